/* `tolvane capture -o OUT.png`: the whole screen of the X display. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cli_util.h"
#include "image_io.h"
#include "system_commands.h"
#include "tolvane.h"

/* Grabs the X screen into the engine's new RGBA picture, copies it out to a heap buffer and writes
   that as a PNG. The writer frees only its own buffer, so its caller must delete the engine's
   picture afterwards, even when writing failed. The command returns 2 for bad usage and 1 for a
   failure at run time. */
int tvn_write_new_rgba_png(const char *path) {
  int w = TVN_GetNewRGBAWidth(), h = TVN_GetNewRGBAHeight();
  /* A side of 0 or less leaves px NULL too and so takes the same error path. */
  uint8_t *px = w > 0 && h > 0 ? malloc((size_t)w * h * 4) : NULL;
  if (!px) {
    fprintf(stderr, "tolvane: no memory for a %dx%d picture\n", w, h);
    return 0;
  }
  TVN_GetNewRGBA32(px);
  int ok = tvn_image_write(path, px, w, h, 4, 0, 0);
  free(px);
  if (ok) fprintf(stderr, "wrote %s (%dx%d)\n", path, w, h);
  return ok;
}

int tvn_require_display(const char *cmd) {
  const char *d = getenv("DISPLAY");
  /* An empty DISPLAY counts as unset. */
  if (d && *d) return 1;
  fprintf(stderr, "tolvane %s: no X display (DISPLAY is not set)\n", cmd);
  return 0;
}

int tvn_cli_capture(int argc, char **argv) {
  const char *out = NULL;
  for (int i = 2; i < argc; ++i) {
    if (strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
      out = argv[++i];
    } else {
      fprintf(stderr, "usage: tolvane capture -o OUT.png\n");
      return 2;
    }
  }
  if (!out) {
    fprintf(stderr, "usage: tolvane capture -o OUT.png\n");
    return 2;
  }
  if (!tvn_require_display("capture")) return 1;
  tvn_cli_clear_error();
  if (!TVN_ScreenCapture()) {
    /* The general message appears only if the engine recorded no error of its own. */
    if (!tvn_cli_engine_failed("capture"))
      fprintf(stderr, "tolvane capture: the X display %s cannot be opened or read\n", getenv("DISPLAY"));
    return 1;
  }
  int ok = tvn_write_new_rgba_png(out);
  TVN_DeleteNewRGBA();
  return ok ? 0 : 1;
}
