/*
 * The host's half of a stroke: where the dabs fall. The engine paints one
 * dab per call; the host turns pen samples (position and pressure) into a
 * row of dabs spaced evenly along the pen's path, a fraction of the dab's
 * own size apart, so that a stroke looks the same however fast the pen
 * moved.
 *
 * Between samples the path follows a Catmull-Rom curve through the samples
 * (or straight lines), so a sparse row of samples still gives a round curve;
 * pressure changes linearly from one sample to the next.
 */
#ifndef TVN_CLI_DAB_PATH_H
#define TVN_CLI_DAB_PATH_H

/* One dab: centre, pressure 0..1 and the direction of travel (a unit vector,
 * (1, 0) for a dab that has none yet). */
typedef void (*TvnDabFn)(void *user, double x, double y, double pressure, double dirX, double dirY);
/* The distance from a dab painted at `pressure` to the next one, in pixels
 * (at least 1 is used). */
typedef double (*TvnSpacingFn)(void *user, double pressure);

typedef struct TvnPenSample {
  double x, y, p;
} TvnPenSample;

typedef struct TvnDabPath {
  TvnDabFn dab;
  TvnSpacingFn spacing;
  void *user;
  int smooth;
  TvnPenSample *samples;
  int count, capacity;
  double need;  /* distance from the last dab to the next */
  double walked; /* distance walked since the last dab */
  double lastX, lastY; /* end of the path drawn so far */
  double dirX, dirY;
  long dabs; /* dabs placed in this path */
  int failed; /* out of memory */
} TvnDabPath;

void tvn_path_begin(TvnDabPath *p, int smooth, TvnDabFn dab, TvnSpacingFn spacing, void *user);
/* Adds a pen sample; the first one places a dab at once. */
void tvn_path_add(TvnDabPath *p, double x, double y, double pressure);
/* Draws what is still held back (the smooth path needs one sample of look
 * ahead) and releases the samples. */
void tvn_path_end(TvnDabPath *p);

#endif
