/*
 * The drawing band of the demo: a gradient, shapes, text and a flood fill,
 * each drawn by the engine's tools into its own tile of one layer, the tile
 * kept by the selection mask.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "demo.h"
#include "tolvane.h"

enum { TILES = 4, GAP = 8 };

/* Opens only the tile x0..x1 - 1, y0..y1 - 1 of the mask. */
static void open_tile(uint16_t *mask, int w, int h, int x0, int y0, int x1, int y1) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) mask[(size_t)y * w + x] = (x >= x0 && x < x1 && y >= y0 && y < y1) ? 0xFFFF : 0;
  TVN_SetMaskData16(mask);
}

int tvn_demo_drawing_band(const TvnDemoBand *band) {
  const int w = TVN_GetPageWidth(), h = TVN_GetPageHeight(), slot = band->firstSlot;
  uint16_t *mask = malloc((size_t)w * h * 2);
  if (!mask || slot >= TVN_LAYER_SLOTS || !TVN_CreateLayer(slot, w, h)) {
    free(mask);
    fprintf(stderr, "demo: no room for the drawing band\n");
    return 0;
  }
  TVN_SetLayerOptions(slot, 1, 0, 100.0f, "Normal");
  TVN_SetLayer(slot);
  TVN_EnableMask(1);
  const int tileW = (band->w - (TILES - 1) * GAP) / TILES, y0 = band->y, y1 = band->y + band->h;
  int x = band->x;

  /* A four-colour linear gradient across the tile. */
  open_tile(mask, w, h, x, y0, x + tileW, y1);
  TVN_IPLGradient(40, 60, 160, 40, 170, 190, 250, 210, 80, 220, 60, 60, 4, x, y0, x + tileW, y1, "Linear");
  TVN_IPLAllocSrcBuffer32();
  TVN_SetTextFont("DejaVu Sans", 18, 700, 0);
  TVN_IPLText(255, 255, 255, x + 8, y0 + 6, 0, 0, 0, 0, "Gradient", 1);
  TVN_IPLFreeSrcBuffer32();

  /* Shapes: a radial glow, a half-transparent rectangle and ellipses. */
  x += tileW + GAP;
  open_tile(mask, w, h, x, y0, x + tileW, y1);
  TVN_IPLRectangle(250, 246, 236, x, y0, x + tileW, y1, 100.0f);
  TVN_IPLEllipse(230, 120, 40, x + 10, y0 + 8, x + 70, y1 - 8, 100.0f);
  TVN_IPLRectangle(40, 110, 200, x + 50, y0 + 16, x + 120, y1 - 14, 60.0f);
  TVN_IPLEllipse(30, 160, 90, x + 110, y0 + 20, x + tileW - 10, y1 - 4, 85.0f);

  /* Text in two fonts. */
  x += tileW + GAP;
  open_tile(mask, w, h, x, y0, x + tileW, y1);
  TVN_IPLRectangle(30, 34, 48, x, y0, x + tileW, y1, 100.0f);
  TVN_IPLAllocSrcBuffer32();
  TVN_IPLUpdateSrcBuffer32();
  TVN_SetTextFont("DejaVu Serif", 26, 400, 1);
  TVN_IPLText(250, 220, 120, x + 10, y0 + 4, 0, 0, 0, 0, "tolvane", 0);
  TVN_IPLUpdateSrcBuffer32();
  TVN_SetTextFont("DejaVu Sans Mono", 14, 400, 0);
  TVN_IPLText(160, 210, 250, x + 12, y0 + 42, 0, 0, 0, 0, "FreeType + fontconfig", 0);
  TVN_IPLFreeSrcBuffer32();
  TVN_SetTextFont(NULL, 0, 0, 0);

  /* A ring drawn as two ellipses, then the flood fill paints its inside. */
  x += tileW + GAP;
  open_tile(mask, w, h, x, y0, x + tileW, y1);
  TVN_IPLRectangle(250, 246, 236, x, y0, x + tileW, y1, 100.0f);
  const int cx = x + tileW / 2, cy = (y0 + y1) / 2;
  TVN_IPLEllipse(60, 60, 70, cx - 60, cy - 30, cx + 60, cy + 30, 100.0f);
  TVN_IPLEllipse(250, 246, 236, cx - 52, cy - 23, cx + 52, cy + 23, 100.0f);
  TVN_IPLFloodFill(240, 180, 40, cx, cy, 2000, "Paint Connected");

  /* The mask open again for what the demo paints next. */
  for (size_t i = 0; i < (size_t)w * h; ++i) mask[i] = 0xFFFF;
  TVN_SetMaskData16(mask);
  free(mask);
  fprintf(stderr, "demo: drawing band, a gradient, shapes, text and a flood fill\n");
  return slot + 1;
}
