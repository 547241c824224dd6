/*
 * tolvane — the reference command-line host. It drives the engine only
 * through the public header, as a desktop host would.
 *
 *   tolvane info                         version and page limits
 *   tolvane demo -o out.png              a picture that shows the engine at work
 *   tolvane paint STROKES.srp -o out.png replays a paint script
 *   tolvane lua SCRIPT IN.png OUT.png    runs a Lua filter
 *   tolvane render PAGE.png -o view.png  the page view at a zoom
 *   tolvane effects / effect "NAME" ...  the effect catalogue, one effect
 *   tolvane convert / thumbnail / animate / pdf   picture files
 *   tolvane edit IN OUT OP...            geometry, fills, shapes, text in a chain
 *   tolvane capture / scan / clipboard   the screen, a scanner, the clipboard
 *   tolvane ora pack / unpack            OpenRaster documents from layers and back
 */
#include <stdio.h>
#include <string.h>

#include "cli_util.h"
#include "demo.h"
#include "gallery_command.h"
#include "edit_command.h"
#include "effect_command.h"
#include "file_commands.h"
#include "image_io.h"
#include "lua_command.h"
#include "ora_command.h"
#include "paint_command.h"
#include "render_command.h"
#include "system_commands.h"
#include "tolvane.h"

static int cmd_info(void) {
  printf("tolvane %s\n", TVN_GetVersion());
  printf("page side:        1 .. %d pixels (larger or negative sides become 100)\n", TVN_MAX_PAGE_SIDE);
  printf("layer slots:      %d (0 trace source, 1 background, 2..%d picture layers)\n", TVN_LAYER_SLOTS,
         TVN_LAYER_SLOTS - 1);
  printf("pixel format:     RGBA, 16 bits per channel, straight alpha\n");
  printf("selection mask:   16 bits per pixel\n");
  printf("undo entries:     500 at most\n");
  printf("threads:          %d\n", TVN_GetThreadCount());
  return 0;
}

static void usage(FILE *out) {
  fprintf(out,
          "usage: tolvane COMMAND ...\n"
          "  info                                  version and page limits\n"
          "  demo -o OUT.png                       a picture of what the engine can do\n"
          "  paint STROKES.srp -o OUT.png [...]    replay a paint script\n"
          "  lua SCRIPT.lua IN.png OUT.png [...]   run a Lua filter\n"
          "  render PAGE.png -o VIEW.png [...]     the page view at a zoom, with layers\n"
          "  effects                               the effect catalogue\n"
          "  effect \"NAME\" [...] IN.png OUT.png    run one named effect\n"
          "  convert IN OUT [--quality N --dpi N]  change a picture's format\n"
          "  thumbnail IN OUT --size N             a thumbnail (or --fit WxH: a web picture)\n"
          "  animate FRAME... -o OUT.gif|OUT.avi   an animated GIF or an AVI of the frames\n"
          "  pdf IMAGE... -o OUT.pdf               a PDF document (or --slideshow)\n"
          "  ora pack LAYER.png... -o DOC.ora      an OpenRaster document of layers\n"
          "  ora unpack DOC.ora DIR                its layers as pictures\n"
          "render, paint and effect also read and write OpenRaster documents (.ora).\n"
          "Pictures: any format the engine reads; outputs take the format of their\n"
          "extension (" TVN_IMAGE_EXTENSIONS ").\n"
          "  gallery IN -o SHEET.png [...]         every effect on one picture, in a grid\n"
          "  edit IN OUT OP [OP ...]               resize, crop, turn, fill, draw, text, effects\n"
          "  capture -o OUT.png                    the screen of the X display\n"
          "  scan -o OUT.png [--device NAME]       one picture from a SANE scanner\n"
          "  clipboard copy IN.png | paste -o OUT.png   pictures through the X11 clipboard\n"
          "Options before the command:\n"
          "  --threads N   threads for the engine's parallel loops (default: one per core);\n"
          "                results do not depend on it\n"
          "Options any command takes:\n"
          "  --quality N   JPEG quality 1..100 of the pictures written (default 97)\n"
          "  --dpi N       resolution written into the pictures (default none)\n"
          "Run a command with --help for its options.\n");
}

int main(int argc, char **argv) {
  while (argc >= 3 && strcmp(argv[1], "--threads") == 0) {
    int n;
    if (!tvn_parse_int(argv[2], &n) || n < 1 || n > 1024) {
      fprintf(stderr, "tolvane: --threads wants 1..1024\n");
      return 2;
    }
    TVN_SetThreadCount(n);
    /* The commands read their arguments from argv[2] on. */
    argv[2] = argv[0];
    argv += 2;
    argc -= 2;
  }
  if (argc < 2) {
    usage(stderr);
    return 2;
  }
  /* --quality and --dpi apply to every picture a command writes. */
  int quality = 0, dpi = 0;
  for (int i = 2; i + 1 < argc;) {
    int *target = strcmp(argv[i], "--quality") == 0 ? &quality : strcmp(argv[i], "--dpi") == 0 ? &dpi : NULL;
    if (!target) {
      ++i;
      continue;
    }
    if (!tvn_parse_int(argv[i + 1], target) || *target < 1 || *target > (target == &quality ? 100 : 100000)) {
      fprintf(stderr, "tolvane: %s wants 1..%d\n", argv[i], target == &quality ? 100 : 100000);
      return 2;
    }
    /* convert reads them itself (its dpi defaults to the input's). */
    if (strcmp(argv[1], "convert") == 0) {
      i += 2;
      continue;
    }
    memmove(argv + i, argv + i + 2, (size_t)(argc - i - 2 + 1) * sizeof *argv);
    argc -= 2;
  }
  tvn_image_set_defaults(quality, dpi);
  const char *cmd = argv[1];
  if (strcmp(cmd, "info") == 0) return cmd_info();
  if (strcmp(cmd, "demo") == 0) return tvn_cli_demo(argc, argv);
  if (strcmp(cmd, "paint") == 0) return tvn_cli_paint(argc, argv);
  if (strcmp(cmd, "lua") == 0) return tvn_cli_lua(argc, argv);
  if (strcmp(cmd, "render") == 0) return tvn_cli_render(argc, argv);
  if (strcmp(cmd, "convert") == 0) return tvn_cli_convert(argc, argv);
  if (strcmp(cmd, "thumbnail") == 0) return tvn_cli_thumbnail(argc, argv);
  if (strcmp(cmd, "animate") == 0) return tvn_cli_animate(argc, argv);
  if (strcmp(cmd, "pdf") == 0) return tvn_cli_pdf(argc, argv);
  if (strcmp(cmd, "capture") == 0) return tvn_cli_capture(argc, argv);
  if (strcmp(cmd, "scan") == 0) return tvn_cli_scan(argc, argv);
  if (strcmp(cmd, "clipboard") == 0) return tvn_cli_clipboard(argc, argv);
  if (strcmp(cmd, "ora") == 0) return tvn_cli_ora(argc, argv);
  /* The effect commands read their arguments with their own name first. */
  if (strcmp(cmd, "effects") == 0) return tvn_cli_effects(argc - 1, argv + 1);
  if (strcmp(cmd, "effect") == 0) return tvn_cli_effect(argc - 1, argv + 1);
  if (strcmp(cmd, "gallery") == 0) return tvn_cli_gallery(argc - 1, argv + 1);
  if (strcmp(cmd, "edit") == 0) return tvn_cli_edit(argc - 1, argv + 1);
  if (strcmp(cmd, "help") == 0 || strcmp(cmd, "-h") == 0 || strcmp(cmd, "--help") == 0) {
    usage(stdout);
    return 0;
  }
  fprintf(stderr, "tolvane: unknown command \"%s\"\n", cmd);
  usage(stderr);
  return 2;
}
