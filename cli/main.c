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
 *   tolvane capture / scan / clipboard   the screen, a scanner, the clipboard
 */
#include <stdio.h>
#include <string.h>

#include "cli_util.h"
#include "demo.h"
#include "effect_command.h"
#include "lua_command.h"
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
          "  capture -o OUT.png                    the screen of the X display\n"
          "  scan -o OUT.png [--device NAME]       one picture from a SANE scanner\n"
          "  clipboard copy IN.png | paste -o OUT.png   pictures through the X11 clipboard\n"
          "Options before the command:\n"
          "  --threads N   threads for the engine's parallel loops (default: one per core);\n"
          "                results do not depend on it\n"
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
  const char *cmd = argv[1];
  if (strcmp(cmd, "info") == 0) return cmd_info();
  if (strcmp(cmd, "demo") == 0) return tvn_cli_demo(argc, argv);
  if (strcmp(cmd, "paint") == 0) return tvn_cli_paint(argc, argv);
  if (strcmp(cmd, "lua") == 0) return tvn_cli_lua(argc, argv);
  if (strcmp(cmd, "render") == 0) return tvn_cli_render(argc, argv);
  if (strcmp(cmd, "capture") == 0) return tvn_cli_capture(argc, argv);
  if (strcmp(cmd, "scan") == 0) return tvn_cli_scan(argc, argv);
  if (strcmp(cmd, "clipboard") == 0) return tvn_cli_clipboard(argc, argv);
  /* The effect commands read their arguments with their own name first. */
  if (strcmp(cmd, "effects") == 0) return tvn_cli_effects(argc - 1, argv + 1);
  if (strcmp(cmd, "effect") == 0) return tvn_cli_effect(argc - 1, argv + 1);
  if (strcmp(cmd, "help") == 0 || strcmp(cmd, "-h") == 0 || strcmp(cmd, "--help") == 0) {
    usage(stdout);
    return 0;
  }
  fprintf(stderr, "tolvane: unknown command \"%s\"\n", cmd);
  usage(stderr);
  return 2;
}
