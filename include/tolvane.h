/*
 * tolvane — painting and image-processing engine.
 *
 * One document (the page) lives inside the library: 272 layer slots of 16-bit
 * RGBA pixels, a paint layer, a 16-bit selection mask, a texture plane, a back
 * buffer and an undo store. Every call below works on that page. The host
 * calls from one thread; the engine is not re-entrant.
 *
 * Conventions
 *  - Every entry point catches its own failures: on failure it stores
 *    "<Name> Excpt" as the last-error text and returns its neutral result
 *    (0, a null pointer or nothing). Success never clears the text.
 *  - Null buffers, empty slots, slots outside 0..271 and out-of-range sizes
 *    make a call do nothing or return its neutral value.
 *  - 8 -> 16 bits is a shift left by 8 (255 becomes 0xFF00); 16 -> 8 bits is
 *    the high byte. Host RGBA32 is bytes R, G, B, A; RGB24 is R, G, B.
 *  - Window handles are void*; results documented as BOOL are int.
 */
#ifndef TOLVANE_H
#define TOLVANE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(TVN_BUILDING)
#define TVN_API __attribute__((visibility("default")))
#else
#define TVN_API
#endif

#define TVN_LAYER_SLOTS 272
#define TVN_MAX_PAGE_SIDE 10000

/* One layer slot (and the paint layer). pixels == NULL means the slot is
 * empty. Pixels are RGBA64: four uint16 per pixel, straight alpha. */
typedef struct LayerRecord {
  uint16_t *pixels;
  int32_t width;
  int32_t height;
  int32_t stride;      /* width * 4: 16-bit values per row */
  uint8_t visible;
  uint8_t lockAlpha;
  uint16_t opacity;    /* 0..256 */
  uint16_t strength;   /* 0..255 */
  char modeName[50];
  int32_t mode;        /* blend-mode number, 0..75 */
  int32_t x0, y0, x1, y1; /* extents; x1, y1 exclusive */
} LayerRecord;

/* ---- Engine state and lifecycle --------------------------------------- */
TVN_API void TVN_CreateImage(void *window, int32_t width, int32_t height, int32_t maxBrushSize, int32_t reserved);
TVN_API void TVN_NewSize(void *window, int32_t width, int32_t height, int32_t maxBrushSize, int32_t reserved);
TVN_API void TVN_DeleteImage(void);
TVN_API void TVN_SetLastError(const char *text);
TVN_API const char *TVN_GetLastError(void);
TVN_API void TVN_SetStartDir(const char *path);
TVN_API void TVN_SetRandomSeed(int32_t seed);
TVN_API void *TVN_Alloc(int32_t bytes);
TVN_API void TVN_Free(void *p);
TVN_API void TVN_Memcpy(void *dst, const void *src, int32_t bytes);
TVN_API float TVN_Floor(float x);
TVN_API void *BankAdrs(void *p);

#include "tolvane_parts/formats.h"
#include "tolvane_parts/transfer.h"
#include "tolvane_parts/rle.h"
#include "tolvane_parts/layers.h"
#include "tolvane_parts/compositing.h"
#include "tolvane_parts/render.h"
#include "tolvane_parts/brush.h"
#include "tolvane_parts/brush_tools.h"
#include "tolvane_parts/undo.h"
#include "tolvane_parts/mask.h"
#include "tolvane_parts/imaging.h"
#include "tolvane_parts/effects.h"
#include "tolvane_parts/scripting.h"

/* ---- Linux additions --------------------------------------------------- */
/* Version of the engine as "major.minor.patch". */
TVN_API const char *TVN_GetVersion(void);
/* Threads used by the parallel row loops; n <= 0 restores the default
 * (one per core). Results never depend on the count. */
TVN_API void TVN_SetThreadCount(int32_t n);
TVN_API int32_t TVN_GetThreadCount(void);
/* Page geometry, for hosts that did not keep it. */
TVN_API int32_t TVN_GetPageWidth(void);
TVN_API int32_t TVN_GetPageHeight(void);

#ifdef __cplusplus
}
#endif

#endif /* TOLVANE_H */
