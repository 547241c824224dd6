/*
 * Turns tablet packets, live or fed from a file, into paint-script text held in one growing
 * buffer. tvn_tablet_record picks the source, opens the tablet, then polls for packets and uses
 * add to append records as the pen touches, moves and lifts. Allocation failure is remembered in
 * the buffer and looked at once, after the tablet is closed.
 */
#include "tablet_strokes.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "cli_util.h"
#include "tolvane.h"

typedef struct Text {
  char *s;
  size_t n, cap;
  int failed;
} Text;

/* Each formatted piece must fit in line, because the copy uses the full length vsnprintf reports.
   After a failure later calls add nothing, while the old block stays valid for the caller to free. */
static void add(Text *t, const char *fmt, ...) {
  char line[128];
  va_list ap;
  va_start(ap, fmt);
  int k = vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  if (t->failed || k < 0) return;
  /* The extra byte is for the terminator, which n leaves out, so the next piece overwrites it. */
  if (t->n + (size_t)k + 1 > t->cap) {
    size_t cap = t->cap ? t->cap * 2 : 4096;
    while (cap < t->n + (size_t)k + 1) cap *= 2;
    char *grown = realloc(t->s, cap);
    if (!grown) {
      t->failed = 1;
      return;
    }
    t->s = grown;
    t->cap = cap;
  }
  memcpy(t->s + t->n, line, (size_t)k + 1);
  t->n += (size_t)k;
}

/* Feeds the scripted tablet from the file; the number of packets, or -1. */
static int feed(const char *path) {
  FILE *f = fopen(path, "r");
  if (!f) {
    fprintf(stderr, "tolvane paint: cannot read %s\n", path);
    return -1;
  }
  int n = 0, status, x, y, pressure;
  /* Reading stops at the first entry that is not four integers; refused packets are not counted. */
  while (fscanf(f, "%d %d %d %d", &status, &x, &y, &pressure) == 4)
    if (TVN_FeedTabletPacket(status, x, y, pressure)) ++n;
  fclose(f);
  return n;
}

static void sleep_ms(int ms) {
  struct timespec ts = {ms / 1000, (long)(ms % 1000) * 1000000L};
  nanosleep(&ts, NULL);
}

char *tvn_tablet_record(const TvnTabletOptions *opt, size_t *length) {
  if (opt->packets)
    TVN_UseScriptedTablet(0, 1024);
  else
    TVN_SetTabletDevice(opt->device);
  if (!TVN_InitTablet(NULL)) {
    if (opt->device)
      fprintf(stderr, "tolvane paint: no tablet at %s (it must report absolute X, Y and pressure)\n", opt->device);
    else
      fprintf(stderr, "tolvane paint: no tablet (no readable /dev/input device reports pressure)\n");
    return NULL;
  }
  TVN_ResetTabletPressure();
  if (opt->packets && feed(opt->packets) < 0) {
    TVN_CloseTablet();
    return NULL;
  }
  Text t = {0};
  add(&t, "1554\nSetBrushSize\n%d\nSetBrushOpacity\n100\n", opt->brushSize);
  int down = 0, strokes = 0;
  double until = tvn_seconds() + opt->seconds;
  if (!opt->packets) fprintf(stderr, "paint: reading the tablet for %.0f s\n", opt->seconds);
  for (;;) {
    tvn_cli_clear_error();
    int n = TVN_ReadTabletPackets();
    if (n == 0) {
      if (tvn_cli_engine_failed("the tablet went away (unplugged?); painting what was drawn")) break;
      /* A packet file ends at the first empty read. For a live tablet the deadline is tested only
         when no packets wait. */
      if (opt->packets || tvn_seconds() >= until) break;
      sleep_ms(10);
      continue;
    }
    for (int i = 0; i < n; ++i) {
      int x = TVN_ReadTabletX((unsigned)i), y = TVN_ReadTabletY((unsigned)i);
      /* Bit 0 of the status overrides pressure: a packet with it set never counts as touching. */
      int touching = TVN_ReadRawTabletPressure(i) > 0 && !(TVN_PacketStatus((unsigned)i) & 1);
      double p = TVN_ReadTabletPressure((unsigned)i) / 100.0;
      if (touching && !down) {
        add(&t, "DrawStart\n%d\n%d\n-1\n", x, y);
        ++strokes;
      }
      /* The first touching packet yields both DrawStart and a plot at the same point. A pressure
         reading of 50 is written as 0.5. */
      if (touching) add(&t, "SmoothPlot2\n%d\n%d\n%.14g\n0\n0\n", x, y, p);
      if (!touching && down) add(&t, "DrawStop\n1\n");
      down = touching;
    }
  }
  /* Closes a stroke still open when reading ended, so each DrawStart has its DrawStop. */
  if (down) add(&t, "DrawStop\n1\n");
  add(&t, "ScriptEnd\n");
  TVN_CloseTablet();
  if (t.failed) {
    free(t.s);
    fprintf(stderr, "tolvane paint: no memory for the tablet strokes\n");
    return NULL;
  }
  fprintf(stderr, "paint: %d strokes from the tablet\n", strokes);
  *length = t.n;
  return t.s;
}
