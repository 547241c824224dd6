/*
 * Strokes read live from a tablet, written as a paint script so that
 * `tolvane paint --tablet` replays them exactly as it replays a stroke file
 * (pressure to size and opacity).
 */
#ifndef TVN_CLI_TABLET_STROKES_H
#define TVN_CLI_TABLET_STROKES_H

#include <stddef.h>

typedef struct TvnTabletOptions {
  const char *device;   /* evdev path, NULL for the first pressure device */
  const char *packets;  /* file of "status x y pressure" lines for the scripted tablet, or NULL */
  double seconds;       /* how long to read a live tablet */
  int brushSize;
} TvnTabletOptions;

/* Reads the tablet and returns the paint script (malloc'd, *length bytes),
 * or NULL after a message when there is no tablet or no memory. */
char *tvn_tablet_record(const TvnTabletOptions *opt, size_t *length);

#endif
