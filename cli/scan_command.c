/* `tolvane scan -o OUT.png [--device NAME]`: one picture from a SANE device. */
#include <stdio.h>
#include <string.h>

#include "cli_util.h"
#include "system_commands.h"
#include "tolvane.h"

static void usage(FILE *out) {
  fprintf(out,
          "usage: tolvane scan -o OUT.png [--device NAME]\n"
          "  Scans one picture through SANE (the first local device, or NAME as\n"
          "  `scanimage -L` lists it). Progress goes to standard error.\n");
}

/* The steps depend on each other: a scanner must be found, then selected, before acquiring fills
   the import image that is written out. Bad usage returns 2, a failed scan or write 1. */
int tvn_cli_scan(int argc, char **argv) {
  const char *out = NULL, *device = NULL;
  for (int i = 2; i < argc; ++i) {
    const char *next = i + 1 < argc ? argv[i + 1] : NULL;
    if (strcmp(argv[i], "-o") == 0 && next) {
      out = argv[++i];
    } else if (strcmp(argv[i], "--device") == 0 && next) {
      device = argv[++i];
    } else if (strcmp(argv[i], "-h") == 0 || strcmp(argv[i], "--help") == 0) {
      usage(stdout);
      return 0;
    } else {
      /* An option without its value lands here too, since the branches above require next. */
      usage(stderr);
      return 2;
    }
  }
  if (!out) {
    usage(stderr);
    return 2;
  }
  tvn_cli_clear_error();
  if (!TVN_IsTwain()) {
    fprintf(stderr, "tolvane scan: no scanner (SANE lists no local device)\n");
    return 1;
  }
  if (!TVN_SelectScanner(device)) {
    fprintf(stderr, "tolvane scan: no scanner called %s\n", device ? device : "(first)");
    return 1;
  }
  fprintf(stderr, "scanning from %s\n", TVN_GetScannerName());
  if (!TVN_TwainAcquire()) {
    /* The general message appears only when the engine has recorded no error of its own. */
    if (!tvn_cli_engine_failed("scan")) fprintf(stderr, "tolvane scan: the scan failed or was cancelled\n");
    return 1;
  }
  /* The import image is released after the write, whether or not that succeeded, so the result is
     kept in ok first. */
  int ok = tvn_write_new_rgba_png(out);
  TVN_DeleteNewRGBA();
  return ok ? 0 : 1;
}
