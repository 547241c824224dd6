/*
 * `tolvane clipboard copy IN.png [--wait SECONDS]` and
 * `tolvane clipboard paste -o OUT.png`: pictures through the X11 CLIPBOARD.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cli_util.h"
#include "image_io.h"
#include "system_commands.h"
#include "tolvane.h"

/* Moves pictures between image files and the X11 clipboard. The dispatcher parses the options,
   requires a display and hands over to copy or paste. Copy gives the file's pixels to the engine
   and then stays alive to serve them; paste fetches a picture into the engine and writes it with
   the capture command's PNG writer. Both clear the engine's error text first, so a later check
   sees only new errors. */
static void usage(FILE *out) {
  fprintf(out,
          "usage: tolvane clipboard copy IN.png [--wait SECONDS]\n"
          "       tolvane clipboard paste -o OUT.png\n"
          "  copy puts the picture on the X11 clipboard and serves it until another\n"
          "  program takes the clipboard or SECONDS pass (default 30); a running\n"
          "  clipboard manager keeps it after that. paste writes the clipboard's\n"
          "  picture (PNG, BMP or JPEG offered by another program).\n");
}

static int copy(const char *in, int waitSeconds) {
  int w, h;
  uint8_t *px = tvn_image_read_rgba(in, &w, &h);
  if (!px) return 1;
  tvn_cli_clear_error();
  TVN_RGBA32ToClipboardRect(px, 0, 0, w, h, 0);
  free(px);
  if (tvn_cli_engine_failed("copy")) return 1;
  /* A call with no waiting time tests ownership before success is reported. */
  if (!TVN_ClipboardServe(0)) {
    fprintf(stderr, "tolvane clipboard: the X display did not give the clipboard to this program\n");
    return 1;
  }
  fprintf(stderr, "copied %s (%dx%d); serving it for up to %d s\n", in, w, h, waitSeconds);
  /* The argument is in milliseconds: the longest wait, 86400 s, becomes 86400000, which still fits
     an int. Nonzero means the time ran out, and both outcomes exit with 0. */
  int kept = TVN_ClipboardServe(waitSeconds * 1000);
  fprintf(stderr, kept ? "time is up\n" : "another program took the clipboard\n");
  TVN_ClipboardRelease();
  return 0;
}

static int paste(const char *out) {
  tvn_cli_clear_error();
  if (!TVN_FromClipboard()) {
    if (!tvn_cli_engine_failed("paste")) fprintf(stderr, "tolvane clipboard: the clipboard holds no picture\n");
    return 1;
  }
  int ok = tvn_write_new_rgba_png(out);
  TVN_DeleteNewRGBA();
  return ok ? 0 : 1;
}

int tvn_cli_clipboard(int argc, char **argv) {
  if (argc < 3) {
    usage(stderr);
    return 2;
  }
  const char *verb = argv[2], *file = NULL, *out = NULL;
  int waitSeconds = 30;
  for (int i = 3; i < argc; ++i) {
    const char *next = i + 1 < argc ? argv[i + 1] : NULL;
    if (strcmp(argv[i], "-o") == 0 && next) {
      out = argv[++i];
    } else if (strcmp(argv[i], "--wait") == 0 && next) {
      if (!tvn_parse_int(argv[++i], &waitSeconds) || waitSeconds < 0 || waitSeconds > 86400) {
        fprintf(stderr, "tolvane clipboard: --wait wants 0..86400 seconds\n");
        return 2;
      }
    } else if (argv[i][0] != '-' && !file) {
      /* Only one bare file name is taken; a second one ends in the usage text. */
      file = argv[i];
    } else {
      usage(stderr);
      return 2;
    }
  }
  /* Help is answered before the display check, so it works without X. */
  if (strcmp(verb, "-h") == 0 || strcmp(verb, "--help") == 0) {
    usage(stdout);
    return 0;
  }
  int isCopy = strcmp(verb, "copy") == 0, isPaste = strcmp(verb, "paste") == 0;
  if ((!isCopy && !isPaste) || (isCopy && !file) || (isPaste && !out)) {
    usage(stderr);
    return 2;
  }
  /* Without a display the engine's clipboard lives in this process only,
   * which is no use to a command that ends at once. */
  if (!tvn_require_display("clipboard")) return 1;
  return isCopy ? copy(file, waitSeconds) : paste(out);
}
