/*
 * Turns a file into the engine's current page and the page back into a file, choosing between
 * OpenRaster and a plain picture by the path's extension alone. Opening creates the page and then
 * fills its layers; saving reads whatever page the engine holds at that moment, so a page has to
 * exist first. No state is kept here between calls, since the page lives in the engine.
 */
#include "document_io.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "cli_util.h"
#include "image_io.h"
#include "tolvane.h"

int tvn_document_is_ora(const char *path) {
  const size_t n = path ? strlen(path) : 0;
  return n >= 4 && strcasecmp(path + n - 4, ".ora") == 0;
}

int tvn_document_top_slot(void) {
  /* Slot 0 is left out of the search, which lets 0 mean that no slot is filled. */
  for (int n = TVN_LAYER_SLOTS - 1; n >= 1; --n)
    if (TVN_GetLayerOptions(n, NULL, NULL, NULL, NULL)) return n;
  return 0;
}

int tvn_document_open(const char *path, int maxBrush) {
  if (tvn_document_is_ora(path)) {
    /* The document takes the page's window and brush size. */
    TVN_CreateImage(NULL, 1, 1, maxBrush, 0);
    TVN_CalculateAlphaSmoothLum4Values();
    TVN_SetLastError("");
    if (!TVN_LoadOpenRaster(path)) {
      fprintf(stderr, "tolvane: cannot open %s: %s\n", path, TVN_GetLastError());
      return 0;
    }
    return 1;
  }
  int w, h;
  uint8_t *pixels = tvn_image_read_rgba(path, &w, &h);
  if (!pixels) return 0;
  int transparent = 0;
  for (size_t i = 0; i < (size_t)w * h && !transparent; ++i) transparent = pixels[i * 4 + 3] != 255;
  tvn_cli_clear_error();
  TVN_CreateImage(NULL, w, h, maxBrush, 0);
  TVN_CalculateAlphaSmoothLum4Values();
  /* A refused size shows up as a page that differs from the request. */
  if (TVN_GetPageWidth() != w || TVN_GetPageHeight() != h) {
    fprintf(stderr, "tolvane: %s is %dx%d; pages are 1..%d pixels a side\n", path, w, h, TVN_MAX_PAGE_SIDE);
    free(pixels);
    return 0;
  }
  /* An opaque picture is the background; one with transparency is a layer,
   * so that the view shows its transparency on the checkerboard. */
  const int slot = transparent ? 2 : 1;
  TVN_CreateLayer(slot, w, h);
  TVN_SetLayerOptions(slot, 1, 0, 100.0f, "Normal");
  TVN_LoadRGBA32Layer(pixels, w * 4, slot, 0, 0, w, h, 0);
  TVN_SetLayer(slot);
  free(pixels);
  return !tvn_cli_engine_failed(path);
}

int tvn_document_save(const char *path) {
  if (tvn_document_is_ora(path)) {
    TVN_SetLastError("");
    if (!TVN_SaveOpenRaster(path)) {
      fprintf(stderr, "tolvane: cannot write %s: %s\n", path, TVN_GetLastError());
      return 0;
    }
    return 1;
  }
  const int w = TVN_GetPageWidth(), h = TVN_GetPageHeight();
  const size_t n = (size_t)w * (size_t)h;
  uint16_t *merged = malloc(n * 8);
  uint8_t *pixels = malloc(n * 4);
  int ok = merged && pixels;
  if (ok) {
    tvn_cli_clear_error();
    TVN_Merge(merged);
    /* Merge delivers four 16-bit channels a pixel (8 bytes); the high byte is kept, so 0xFFFF
       becomes 255 and 0x80FF becomes 128. */
    for (size_t i = 0; i < n * 4; ++i) pixels[i] = (uint8_t)(merged[i] >> 8);
    ok = !tvn_cli_engine_failed("flattening the page") && tvn_image_write(path, pixels, w, h, 4, 0, 0);
  } else {
    fprintf(stderr, "tolvane: cannot write %s: out of memory\n", path);
  }
  free(merged);
  free(pixels);
  return ok;
}
