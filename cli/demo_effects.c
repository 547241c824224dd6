/*
 * The demo's effect strip: one picture repeated in tiles along the band at
 * the foot of the page, each tile but the first run through a named effect
 * by TVN_IPLImageProcess, as a host's effects menu would. The selection mask
 * opens one tile at a time, so every effect lands only in its own tile.
 */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "demo.h"
#include "tolvane.h"

typedef struct StripEffect {
  const char *name;
  int p1, p2, p7, p3;
} StripEffect;

/* The first tile of each strip is the untouched picture. */
static const StripEffect kStrip[] = {
    {NULL, 0, 0, 0, 0},
    {"Gaussian Blur", 60, 0, 0, 0},
    {"Charcoal", 200, 200, 0, 0},
    {"Bas Relief", 500, 0, 0, 0},
    {"Glow", 300, 600, 0, 0},
    {"Vignette", 600, 500, 0, 0},
    {"Horizontal Flip", 0, 0, 0, 0},
};
/* Filters and stylize rows. */
static const StripEffect kFilterStrip[] = {
    {NULL, 0, 0, 0, 0},
    {"Emboss", 300, 500, 0, 600},
    {"Halftone", 120, 0, 0, 0},
    {"Crackle", 150, 0, 80, 0},
    {"Edge2", 100, 100, 0, 100},
    {"Mosaic", 160, 0, 0, 0},
    {"Add Gaussian Noise", 100, 1000, 0, 0},
};
enum { STRIP_TILES = sizeof kStrip / sizeof kStrip[0], STRIP_GAP = 4 };
_Static_assert(sizeof kFilterStrip / sizeof kFilterStrip[0] == STRIP_TILES, "both strips have the same tiles");

/* A small colour study: a diagonal hue ramp under two discs and a bar, with
 * a transparent corner so the alpha handling of each effect shows. */
static void draw_tile(uint8_t *img, int pageW, int x0, int y0, int w, int h) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t *p = img + ((size_t)(y0 + y) * pageW + (x0 + x)) * 4;
      const double t = (double)(x + y) / (w + h);
      double r = 0.5 + 0.5 * cos(6.2832 * t), g = 0.5 + 0.5 * cos(6.2832 * (t - 0.33)),
             b = 0.5 + 0.5 * cos(6.2832 * (t - 0.67));
      int a = 255;
      const double d1 = hypot(x - w * 0.32, y - h * 0.5), d2 = hypot(x - w * 0.7, y - h * 0.38);
      if (d1 < h * 0.3) r = 0.95, g = 0.92, b = 0.2;
      if (d2 < h * 0.22) r = 0.1, g = 0.15, b = 0.45;
      if (y > h * 0.72 && y < h * 0.84 && x > w * 0.1 && x < w * 0.9) r = g = b = 0.05;
      if (x > w * 0.8 && y > h * 0.75) a = 0;
      p[0] = (uint8_t)(r * 255), p[1] = (uint8_t)(g * 255), p[2] = (uint8_t)(b * 255), p[3] = (uint8_t)a;
    }
}

int tvn_demo_effect_strip(const TvnDemoBand *band, int which) {
  const StripEffect *strip = which == 0 ? kStrip : kFilterStrip;
  const int W = TVN_GetPageWidth(), H = TVN_GetPageHeight();
  const int slot = band->firstSlot;
  const int tileW = (band->w - (STRIP_TILES - 1) * STRIP_GAP) / STRIP_TILES;
  uint8_t *img = calloc((size_t)W * H, 4);
  uint16_t *mask = malloc((size_t)W * H * 2);
  if (!img || !mask || tileW < 4) {
    free(img);
    free(mask);
    fprintf(stderr, "demo: no room for the effect strip\n");
    return 0;
  }
  for (int i = 0; i < STRIP_TILES; ++i)
    draw_tile(img, W, band->x + i * (tileW + STRIP_GAP), band->y, tileW, band->h);
  TVN_CreateLayer(slot, W, H);
  TVN_SetLayerOptions(slot, 1, 0, 100.0f, "Normal");
  TVN_LoadRGBA32Layer(img, W * 4, slot, 0, 0, W, H, 0);
  TVN_SetLayer(slot);

  int ran = 0;
  for (int i = 1; i < STRIP_TILES; ++i) {
    const int x0 = band->x + i * (tileW + STRIP_GAP);
    memset(mask, 0, (size_t)W * H * 2);
    for (int y = band->y; y < band->y + band->h; ++y)
      for (int x = x0; x < x0 + tileW; ++x) mask[(size_t)y * W + x] = 0xFFFF;
    TVN_SetMaskData16(mask);
    TVN_IPLAllocSrcBuffer32();
    TVN_IPLAllocDstBuffer32();
    TVN_IPLUpdateSrcBuffer32();
    const StripEffect *e = &strip[i];
    if (TVN_IPLImageProcess(0, e->name, 11, e->p1, e->p2, e->p3, 0, 0, 0, e->p7, 0, 0, 0, 0, 0, 0, 0, 40, 30, 20,
                            "")) {
      ++ran;
    }
  }
  TVN_IPLFreeSrcBuffer32();
  TVN_IPLFreeDstBuffer32();
  /* Leave the mask open for what the demo paints next. */
  for (size_t i = 0; i < (size_t)W * H; ++i) mask[i] = 0xFFFF;
  TVN_SetMaskData16(mask);
  free(mask);
  free(img);
  fprintf(stderr, "demo: %s strip, %d effects through the named-effect dispatcher\n", which == 0 ? "effect" : "filter", ran);
  return slot + 1;
}
