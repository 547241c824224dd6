#include "dab_path.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

void tvn_path_begin(TvnDabPath *p, int smooth, TvnDabFn dab, TvnSpacingFn spacing, void *user) {
  memset(p, 0, sizeof *p);
  p->smooth = smooth;
  p->dab = dab;
  p->spacing = spacing;
  p->user = user;
  p->dirX = 1.0;
}

static double clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

static double next_spacing(TvnDabPath *p, double pressure) {
  double d = p->spacing(p->user, pressure);
  return d >= 1.0 ? d : 1.0;
}

/* Walks the straight piece from the end of the path to (x, y), whose
 * pressure runs from p0 to p1, and places every dab that falls on it. */
static void walk(TvnDabPath *p, double x, double y, double p0, double p1) {
  double ax = p->lastX, ay = p->lastY, dx = x - ax, dy = y - ay;
  double len = sqrt(dx * dx + dy * dy);
  if (len <= 1e-9) return;
  p->dirX = dx / len;
  p->dirY = dy / len;
  double at = 0; /* distance along this piece */
  while (p->need - p->walked <= len - at) {
    at += p->need - p->walked;
    p->walked = 0;
    double t = at / len, pressure = p0 + (p1 - p0) * t;
    p->dab(p->user, ax + dx * t, ay + dy * t, pressure, p->dirX, p->dirY);
    ++p->dabs;
    p->need = next_spacing(p, pressure);
  }
  p->walked += len - at;
  p->lastX = x;
  p->lastY = y;
}

/* The segment from sample b to sample c; a and d are its neighbours (the
 * end samples stand in for missing ones). */
static void segment(TvnDabPath *p, const TvnPenSample *a, const TvnPenSample *b, const TvnPenSample *c,
                    const TvnPenSample *d) {
  if (!p->smooth) {
    walk(p, c->x, c->y, b->p, c->p);
    return;
  }
  double chord = hypot(c->x - b->x, c->y - b->y);
  /* Pieces of about two pixels follow the curve closely enough for dabs. */
  int pieces = (int)ceil(chord / 2.0);
  if (pieces < 1) pieces = 1;
  if (pieces > 512) pieces = 512;
  double prevP = b->p;
  for (int i = 1; i <= pieces; ++i) {
    double t = (double)i / pieces, t2 = t * t, t3 = t2 * t;
    double x = 0.5 * (2 * b->x + (c->x - a->x) * t + (2 * a->x - 5 * b->x + 4 * c->x - d->x) * t2 +
                      (3 * b->x - a->x - 3 * c->x + d->x) * t3);
    double y = 0.5 * (2 * b->y + (c->y - a->y) * t + (2 * a->y - 5 * b->y + 4 * c->y - d->y) * t2 +
                      (3 * b->y - a->y - 3 * c->y + d->y) * t3);
    double pr = b->p + (c->p - b->p) * t;
    walk(p, x, y, prevP, pr);
    prevP = pr;
  }
}

void tvn_path_add(TvnDabPath *p, double x, double y, double pressure) {
  if (p->failed || !isfinite(x) || !isfinite(y)) return;
  pressure = isfinite(pressure) ? clamp01(pressure) : 0;
  if (p->count == p->capacity) {
    int cap = p->capacity ? p->capacity * 2 : 64;
    TvnPenSample *grown = realloc(p->samples, sizeof *grown * (size_t)cap);
    if (!grown) {
      p->failed = 1;
      return;
    }
    p->samples = grown;
    p->capacity = cap;
  }
  TvnPenSample *s = p->samples;
  s[p->count++] = (TvnPenSample){x, y, pressure};
  int n = p->count;
  if (n == 1) {
    p->lastX = x;
    p->lastY = y;
    p->dab(p->user, x, y, pressure, p->dirX, p->dirY);
    ++p->dabs;
    p->need = next_spacing(p, pressure);
    p->walked = 0;
    return;
  }
  if (!p->smooth) {
    segment(p, NULL, &s[n - 2], &s[n - 1], NULL);
    return;
  }
  /* The segment before the newest sample waits for the sample after it. */
  if (n >= 3) segment(p, &s[n >= 4 ? n - 4 : n - 3], &s[n - 3], &s[n - 2], &s[n - 1]);
}

void tvn_path_end(TvnDabPath *p) {
  int n = p->count;
  if (p->smooth && !p->failed && n >= 2) {
    TvnPenSample *s = p->samples;
    segment(p, &s[n >= 3 ? n - 3 : n - 2], &s[n - 2], &s[n - 1], &s[n - 1]);
  }
  free(p->samples);
  p->samples = NULL;
  p->count = p->capacity = 0;
}
