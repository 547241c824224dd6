/*
 * The command-line host's built-in brushes, chosen by name with SelectBrush
 * in a paint script. A brush is a set of engine tool settings (shape, grit,
 * blend buffers, mix mode) plus the host's own part: how far apart its dabs
 * fall and how pen pressure maps to dab size and opacity.
 */
#ifndef TVN_CLI_PAINT_BRUSHES_H
#define TVN_CLI_PAINT_BRUSHES_H

#include <stdio.h>

enum TvnBrushKind {
  TVN_BRUSH_PAINT,  /* colour into the paint layer */
  TVN_BRUSH_SMEAR,  /* pushes the layer's colours along (blend buffer with remix) */
  TVN_BRUSH_IMAGE,  /* stamps a picture carried in a blend buffer */
  TVN_BRUSH_ERASER, /* lowers the layer's alpha */
  TVN_BRUSH_MASK    /* paints the selection mask */
};

typedef struct TvnBrush {
  const char *name;
  const char *summary;
  int kind; /* enum TvnBrushKind */
  /* Engine tool settings. */
  int shapeEdge; /* soft rim, 0..255 of the radius */
  int gritSize, gritCell, gritDot, gritLength;
  int blendStrength, primaryStrength, remix;
  /* Host settings. */
  double spacing;   /* dab distance as a fraction of the dab side */
  double sizeMin;   /* dab side at zero pressure, fraction of the brush size */
  double alphaMin;  /* dab opacity at zero pressure, fraction of full */
  double alphaFull; /* dab opacity at full pressure, fraction of the brush opacity */
  double densityMin; /* grit density at zero pressure, fraction of the set density */
} TvnBrush;

/* The current tool of a paint replay. */
typedef struct TvnBrushState {
  const TvnBrush *brush;
  int size;    /* brush side in pixels */
  int opacity; /* percent */
  int density; /* 1..256 */
  int color[3];
  int mixMode, mixValue; /* 0: the plain paint mode 32 */
  int rotate, follow;
  double angle, jitter; /* degrees */
  unsigned random; /* the host's jitter generator */
  int maxSize;
  /* Per stroke. */
  int picked; /* the stroke's first dab has set up the blend buffer */
} TvnBrushState;

/* Case-insensitive lookup; NULL for an unknown name. */
const TvnBrush *tvn_brush_find(const char *name);
const TvnBrush *tvn_brush_default(void);
int tvn_brush_count(void);
const TvnBrush *tvn_brush_at(int i);
void tvn_brush_print_list(FILE *out);

/* Valid brush mix modes: 32, 33, 34..48, 249..262, 295, 340, 387, 388, 425. */
int tvn_brush_mix_mode_valid(int mode);

/* Loads the whole tool into the engine (size, shape, grit, blending, mix
 * mode, density); run after any change of brush or size. */
void tvn_brush_apply(TvnBrushState *st);
/* Whether strokes of the current tool go through the paint layer (plain
 * paint of brushes that have one) or straight into the layer. */
int tvn_brush_uses_paint_layer(const TvnBrushState *st);
/* Distance to the next dab after one at `pressure`. */
double tvn_brush_spacing(const TvnBrushState *st, double pressure);
/* Paints one dab; returns 1 when a dab was painted. */
int tvn_brush_dab(TvnBrushState *st, double x, double y, double pressure, double dirX, double dirY);

#endif
