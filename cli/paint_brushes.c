#include "paint_brushes.h"

#include <ctype.h>
#include <math.h>
#include <string.h>
#include <strings.h>

#include "tolvane.h"

/* Blend buffers: 0 carries the smear's paint, 1 the image brush's picture,
 * so that switching between the two does not make either pick up again. */
enum { SMEAR_BUFFER = 0, IMAGE_BUFFER = 1 };

/* Side of the built-in image brush picture (smaller on pages whose brushes
 * are smaller: the engine takes no picture larger than its largest brush). */
#define IMAGE_SIDE 64

static const TvnBrush kBrushes[] = {
    /* name, summary, kind, edge, grit size/cell/dot/length, blend/primary/remix,
     * spacing, sizeMin, alphaMin, alphaFull, densityMin */
    {"round", "firm round brush; pressure widens and darkens the line", TVN_BRUSH_PAINT, 60, 0, 0, 0, 0, 0, 0, 0,
     0.12, 0.30, 0.35, 1.0, 1.0},
    {"airbrush", "very soft spray built up from faint dabs; pressure sprays more paint", TVN_BRUSH_PAINT, 255,
     0, 0, 0, 0, 0, 0, 0, 0.08, 1.0, 0.0, 0.10, 1.0},
    {"grit", "dry chalk: speckled grit dots; pressure lets more dots through", TVN_BRUSH_PAINT, 40, 2, 150, 190,
     6, 0, 0, 0, 0.20, 0.50, 0.60, 1.0, 0.35},
    {"smear", "smudges the layer's own colours along the stroke (blend buffer with remix)", TVN_BRUSH_SMEAR, 170,
     0, 0, 0, 0, 200, 0, 1, 0.06, 1.0, 0.30, 0.80, 1.0},
    {"image", "stamps a flower picture in the current colour (image brush)", TVN_BRUSH_IMAGE, 0, 0, 0, 0, 0, 256,
     0, 0, 0.70, 0.45, 1.0, 1.0, 1.0},
    {"eraser", "lowers the layer's alpha; pressure widens it", TVN_BRUSH_ERASER, 90, 0, 0, 0, 0, 0, 0, 0, 0.12,
     0.40, 0.50, 1.0, 1.0},
    {"mask", "paints the selection mask: light colours protect, dark ones free", TVN_BRUSH_MASK, 120, 0, 0, 0, 0,
     0, 0, 0, 0.12, 0.50, 1.0, 1.0, 1.0},
};

#define BRUSH_COUNT ((int)(sizeof kBrushes / sizeof kBrushes[0]))

const TvnBrush *tvn_brush_find(const char *name) {
  if (!name) return NULL;
  for (int i = 0; i < BRUSH_COUNT; ++i)
    if (strcasecmp(kBrushes[i].name, name) == 0) return &kBrushes[i];
  return NULL;
}

const TvnBrush *tvn_brush_default(void) { return &kBrushes[0]; }
int tvn_brush_count(void) { return BRUSH_COUNT; }
const TvnBrush *tvn_brush_at(int i) { return i >= 0 && i < BRUSH_COUNT ? &kBrushes[i] : NULL; }

void tvn_brush_print_list(FILE *out) {
  for (int i = 0; i < BRUSH_COUNT; ++i) fprintf(out, "  %-9s %s\n", kBrushes[i].name, kBrushes[i].summary);
}

int tvn_brush_mix_mode_valid(int m) {
  return m == 32 || m == 33 || (m >= 34 && m <= 48) || (m >= 249 && m <= 262) || m == 295 || m == 340 ||
         m == 387 || m == 388 || m == 425;
}

static int effective_mix_mode(const TvnBrushState *st) { return st->mixMode ? st->mixMode : 32; }

int tvn_brush_uses_paint_layer(const TvnBrushState *st) {
  int kind = st->brush->kind;
  /* The effect mix modes combine the paint with what lies under the dab, so
   * they must paint straight into the layer: in an empty paint layer they
   * would only meet transparency. */
  return (kind == TVN_BRUSH_PAINT || kind == TVN_BRUSH_IMAGE) && effective_mix_mode(st) == 32;
}

/* A five-petal flower: petals in the current colour, lighter toward their
 * tips, round a golden centre; a one-pixel soft edge. */
static void make_flower(uint8_t *rgba, int side, const int color[3]) {
  const double c = (side - 1) * 0.5, radius = side * 0.5 - 1;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      uint8_t *p = rgba + (y * side + x) * 4;
      double dx = x - c, dy = y - c, r = sqrt(dx * dx + dy * dy), th = atan2(dy, dx);
      double edge = radius * (0.55 + 0.45 * fabs(cos(2.5 * th)));
      double a = edge - r + 0.5;
      a = a < 0 ? 0 : a > 1 ? 1 : a;
      double rgb[3];
      if (r < radius * 0.22) {
        static const double kGold[3] = {240, 186, 40};
        double shade = 1.0 - 0.35 * (r / (radius * 0.22));
        for (int k = 0; k < 3; ++k) rgb[k] = kGold[k] * shade;
      } else {
        double t = r / edge; /* 0 at the centre, 1 at the tip */
        for (int k = 0; k < 3; ++k) rgb[k] = color[k] * (0.7 + 0.3 * t) + 255 * 0.35 * t * t;
      }
      for (int k = 0; k < 3; ++k) p[k] = (uint8_t)(rgb[k] > 255 ? 255 : rgb[k] < 0 ? 0 : rgb[k]);
      p[3] = (uint8_t)lround(a * 255);
    }
}

static int clamped_size(const TvnBrushState *st) {
  return st->size < 1 ? 1 : st->size > st->maxSize ? st->maxSize : st->size;
}

void tvn_brush_apply(TvnBrushState *st) {
  const TvnBrush *b = st->brush;
  TVN_SetSize(clamped_size(st));
  TVN_SetTool(1.0f, b->gritSize, b->gritCell, b->gritDot, b->shapeEdge, 0, b->gritLength, b->blendStrength,
              b->primaryStrength, b->remix, 0, 0, 0, "", "", 0);
  TVN_SetMixMode(effective_mix_mode(st), st->mixValue > 0 ? st->mixValue : 256);
  TVN_SetImageBrushMode(b->kind == TVN_BRUSH_IMAGE);
  TVN_SetDensity(st->density);
  TVN_SetRotateBrushMode(0, 0);
  if (b->kind == TVN_BRUSH_SMEAR) TVN_SelectBlendBuffer(SMEAR_BUFFER);
  if (b->kind == TVN_BRUSH_IMAGE) TVN_SelectBlendBuffer(IMAGE_BUFFER);
  /* The mask maker stays on until the next tool load. */
  if (b->kind == TVN_BRUSH_MASK) TVN_SetMaskMakerOn();
  st->picked = 0;
}

/* Pressure to dab side: from sizeMin of the brush size at no pressure up to
 * the whole size at full pressure. */
static int dab_side(const TvnBrushState *st, double pressure) {
  double f = st->brush->sizeMin + (1.0 - st->brush->sizeMin) * pressure;
  int side = (int)lround(clamped_size(st) * f);
  return side < 1 ? 1 : side;
}

double tvn_brush_spacing(const TvnBrushState *st, double pressure) {
  return st->brush->spacing * dab_side(st, pressure);
}

static double next_random(TvnBrushState *st) {
  st->random = st->random * 1103515245u + 12345u;
  return ((st->random >> 16) & 0x7FFF) / 32767.0;
}

int tvn_brush_dab(TvnBrushState *st, double x, double y, double pressure, double dirX, double dirY) {
  const TvnBrush *b = st->brush;
  int ix = (int)floor(x + 0.5), iy = (int)floor(y + 0.5);

  /* Opacity: a paint-layer stroke carries the brush opacity in the layer,
   * so its dabs use the full range; direct strokes carry it in every dab. */
  double base = tvn_brush_uses_paint_layer(st) ? 100.0 : st->opacity;
  double alpha = base * b->alphaFull * (b->alphaMin + (1.0 - b->alphaMin) * pressure);
  int percent = (int)lround(alpha);
  if (percent < 1) return 0; /* a dab that paints nothing */
  TVN_SetAlpha(percent > 100 ? 100 : percent);
  TVN_SetScaleSize(dab_side(st, pressure));
  if (b->gritSize > 0) {
    int density = (int)lround(1 + (st->density - 1) * (b->densityMin + (1.0 - b->densityMin) * pressure));
    TVN_SetDensity(density);
  }
  if (st->rotate) {
    double deg = st->angle;
    if (st->follow) deg += atan2(dirY, dirX) * (180.0 / M_PI);
    if (st->jitter > 0) deg += (next_random(st) - 0.5) * st->jitter;
    TVN_SetRotateBrushMode(1, (int)lround(fmod(deg, 360.0)));
  }

  if (!st->picked) {
    /* The stroke's paint: the smear takes up the layer under its first dab,
     * the image brush loads its picture sized to the brush. */
    if (b->kind == TVN_BRUSH_SMEAR) TVN_CopyBlendBufferSurface(ix, iy, 0, 0);
    if (b->kind == TVN_BRUSH_IMAGE) {
      uint8_t flower[IMAGE_SIDE * IMAGE_SIDE * 4];
      int side = st->maxSize < IMAGE_SIDE ? st->maxSize : IMAGE_SIDE;
      make_flower(flower, side, st->color);
      TVN_LoadImageBrushFromRGBA32(flower, side, side);
      TVN_CopyFromImageBrush(0);
    }
    st->picked = 1;
  }
  if (b->kind == TVN_BRUSH_ERASER) TVN_SetEraseModeOn();
  TVN_DrawDabGrit(ix, iy, st->color[0] << 8, st->color[1] << 8, st->color[2] << 8);
  TVN_DecDrawingLength();
  return 1;
}
