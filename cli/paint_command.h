/*
 * `tolvane paint`: replays a paint-script file (docs/paint-script.md) with
 * the host's built-in brushes. The replay itself is reusable: the demo
 * paints its strokes through it.
 */
#ifndef TVN_CLI_PAINT_COMMAND_H
#define TVN_CLI_PAINT_COMMAND_H

#include <stddef.h>
#include <stdio.h>

typedef struct TvnPaintOptions {
  int slot;     /* the layer that takes the strokes; it becomes the current layer */
  int maxBrush; /* the page's maximum brush size */
  int smooth;   /* pen samples joined by curves (1) or straight lines (0) */
  FILE *log;    /* skipped records and problems; NULL = stderr */
} TvnPaintOptions;

typedef struct TvnPaintStats {
  long records, strokes, dabs, skipped, problems;
} TvnPaintStats;

/* Replays a script on the current page. Returns 1 when the script was
 * replayed (records this host does not replay are reported and skipped),
 * 0 when the engine reported an error (its text is printed). */
int tvn_paint_replay(const char *text, size_t length, const char *name, const TvnPaintOptions *opt,
                     TvnPaintStats *stats);

/* The blend buffers and paint layer the replay expects; run once after the
 * page is made. */
void tvn_paint_prepare_page(void);

int tvn_cli_paint(int argc, char **argv);
void tvn_cli_paint_usage(FILE *out);

#endif
