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

/* Number of layer slots (0..271). */
#define TVN_LAYER_SLOTS 272
/* Largest page side in pixels. */
#define TVN_MAX_PAGE_SIDE 10000

/* One layer slot (and the paint layer). pixels == NULL means the slot is
 * empty. Pixels are RGBA64: four uint16 per pixel, straight alpha. */
typedef struct LayerRecord {
  /* The pixels, rows of stride values; NULL for an empty slot. */
  uint16_t *pixels;
  /* Size in pixels. */
  int32_t width;
  int32_t height;
  int32_t stride;      /* width * 4: 16-bit values per row */
  /* Non-zero when the layer takes part in merges and the view. */
  uint8_t visible;
  /* Non-zero when painting keeps the layer's alpha. */
  uint8_t lockAlpha;
  uint16_t opacity;    /* 0..256 */
  uint16_t strength;   /* 0..255 */
  /* Blend-mode name, as given to TVN_SetLayerOptions. */
  char modeName[50];
  int32_t mode;        /* blend-mode number, 0..75 */
  int32_t x0, y0, x1, y1; /* extents; x1, y1 exclusive */
} LayerRecord;

/* ---- Engine state and lifecycle --------------------------------------- */
/* Sides outside 0..10000 become 100. maxBrushSize, the largest dab side the
 * brush engine will be asked for, is clamped to 0..1000 (0: no brush
 * buffers, dabs paint nothing); the brush buffers take about
 * 31 x (maxBrushSize / 1000)^2 MB. */
TVN_API void TVN_CreateImage(void *window, int32_t width, int32_t height, int32_t maxBrushSize, int32_t reserved);
TVN_API void TVN_NewSize(void *window, int32_t width, int32_t height, int32_t maxBrushSize, int32_t reserved);
/* Frees the page and everything sized to it; layers are emptied. */
TVN_API void TVN_DeleteImage(void);
/* The last-error text: set it ("" clears it, longer texts are cut to the
 * engine's buffer) and read it. The pointer returned is the engine's own
 * buffer, whose text changes when the next error is recorded. */
TVN_API void TVN_SetLastError(const char *text);
TVN_API const char *TVN_GetLastError(void);
/* The host's start directory, given with its trailing '/': a paint script
 * that a Lua filter records is written to it followed by
 * "scripts/luapaint.srp". Paths of 1024 characters or more are ignored. */
TVN_API void TVN_SetStartDir(const char *path);
/* Stores the seed the engine's random tables and patterns are built from
 * and reseeds its generator at once. */
TVN_API void TVN_SetRandomSeed(int32_t seed);
/* Memory helpers for hosts: allocate (null on failure) and free engine
 * memory (null is ignored), copy bytes (nothing when a pointer is null).
 * TVN_Floor truncates x >= 0 and gives trunc(x - 1) below 0, so -0.5 gives
 * -1 and -2 gives -3. */
TVN_API void *TVN_Alloc(int32_t bytes);
TVN_API void TVN_Free(void *p);
TVN_API void TVN_Memcpy(void *dst, const void *src, int32_t bytes);
TVN_API float TVN_Floor(float x);
/* Returns its argument; kept for hosts that translate bank addresses. */
TVN_API void *BankAdrs(void *p);

/* ---- Pixel formats and conversions -------------------------------------- */
/* Alpha preparation around filters. 8-bit buffers are RGBA32 (R, G, B, A),
 * 16-bit ones RGBA64; width and height are the buffer's own, rows packed. */
TVN_API void TVN_AdjustRGBA32PreFilter(uint8_t *buf, int32_t width, int32_t height);
TVN_API void TVN_AdjustRGBA32PostFilter(uint8_t *buf, int32_t width, int32_t height);
TVN_API void TVN_AdjustRGBA64PreFilter(uint16_t *buf, int32_t width, int32_t height);
TVN_API void TVN_AdjustRGBA64PostFilter(uint16_t *buf, int32_t width, int32_t height);
/* Un-premultiplies a page-sized RGBA32 buffer when flag is non-zero. */
TVN_API void TVN_AdjustRGBA32ForAlphaComp(int32_t flag, uint8_t *buf);
/* Scales each alpha byte by the selection mask and texture at the same page
 * position; the Rect form takes a width x height block lying at (x, y). */
TVN_API void TVN_AdjustRGBA32ByMaskAndTexture(uint8_t *buf, int32_t width, int32_t height);
TVN_API void TVN_AdjustRGBA32RectByMaskAndTexture(uint8_t *buf, int32_t x, int32_t y, int32_t width,
                                                  int32_t height);
/* Repackers; byte order is kept (R stays first). */
TVN_API void TVN_RGBToRGBA(uint8_t *dst, int32_t width, int32_t height, const uint8_t *src);
TVN_API void TVN_RGBAToRGB(uint8_t *dst, int32_t width, int32_t height, const uint8_t *src);
TVN_API void TVN_RGBAlphaToRGB(uint8_t *dst, int32_t width, int32_t height, const uint8_t *src);
TVN_API void TVN_RGBToRGBAlpha(uint8_t *dst, int32_t width, int32_t height, const uint8_t *src);

/* ---- Layer pixel transfer ---------------------------------------------- */
/* Host rows are rowBytes apart; a row-bytes value smaller than the bytes a
 * call touches in one row makes the call do nothing. "Page-sized" buffers
 * cover PageWidth x PageHeight pixels; the part of the layer on the page is
 * exchanged. 8-bit values load as v << 8 and read back as the high byte. */

/* The general loader: the source's first pixel lands at (x, y) of the layer,
 * clipped to the layer. masked != 0 weakens the write by the selection mask
 * and texture. Honours the layer's lock-alpha. */
TVN_API void TVN_LoadRGBA32Layer(const uint8_t *src, int32_t rowBytes, int32_t layer, int32_t x, int32_t y,
                                 int32_t width, int32_t height, int32_t masked);
TVN_API void TVN_LoadRGBA32(const uint8_t *src, int32_t rowBytes, int32_t masked);
TVN_API void TVN_LoadRGBA32Into(const uint8_t *src, int32_t rowBytes, int32_t layer, int32_t x, int32_t y,
                                int32_t width, int32_t height);
/* B, G, R source; alpha becomes 0xFFFF. */
TVN_API void TVN_Load(const uint8_t *src, int32_t rowBytes, int32_t width, int32_t height);
TVN_API void TVN_LoadRGB24(const uint8_t *src, int32_t rowBytes, int32_t masked);
TVN_API void TVN_LoadRGB24ToAlpha(const uint8_t *src, int32_t rowBytes, int32_t masked);

/* Page-sized reads. RGBA32 forms give the high bytes of the layer (the
 * current one where no layer is named); RGB24 forms its colour as R, G, B;
 * GetRGB24FromAlpha writes the current layer's alpha to all three bytes. */
TVN_API void TVN_GetRGBA32Layer(uint8_t *dst, int32_t rowBytes, int32_t layer);
TVN_API void TVN_GetRGBA32(uint8_t *dst, int32_t rowBytes);
TVN_API void TVN_GetRGB24(uint8_t *dst, int32_t rowBytes);
TVN_API void TVN_GetRGB24Layer(uint8_t *dst, int32_t rowBytes, int32_t layer);
TVN_API void TVN_GetRGB24FromAlpha(uint8_t *dst, int32_t rowBytes);
/* 16-bit access: the rectangle x .. x+width-1, y .. y+height-1 of the
 * layer, the whole layer, or the whole layer overwritten from a page-sized
 * RGBA64 image. */
TVN_API void TVN_GetRGBA64LayerRect(uint16_t *dst, int32_t dstRowBytes, int32_t layer, int32_t x, int32_t y,
                                    int32_t width, int32_t height);
TVN_API void TVN_GetRGBA64Layer(uint16_t *dst, int32_t rowBytes, int32_t layer);
TVN_API void TVN_SetRGBA64Layer(const uint16_t *src, int32_t rowBytes, int32_t layer);
/* Raw copies of PageWidth x PageHeight x 8 bytes of layer memory. */
TVN_API void TVN_GetLayerData(uint16_t *dst, int32_t layer);
TVN_API void TVN_SetLayerData(const uint16_t *src, int32_t layer);
TVN_API void TVN_CopyLayerData(int32_t srcLayer, int32_t dstLayer);

/* Caller-owned RGBA64 buffers to 8-bit. In the Rect forms src points at the
 * rectangle's first pixel; x and y do not move it. */
TVN_API void TVN_GetRGBA32FromRGBA64Rect(uint8_t *dst, int32_t dstRowBytes, const uint16_t *src,
                                         int32_t srcRowBytes, int32_t x, int32_t y, int32_t width, int32_t height);
TVN_API void TVN_GetRGBA32FromRGBA64(uint8_t *dst, int32_t dstRowBytes, int32_t width, int32_t height,
                                     const uint16_t *src, int32_t srcRowBytes);
TVN_API void TVN_GetRGB24FromRGBA64Rect(uint8_t *dst, int32_t dstRowBytes, const uint16_t *src,
                                        int32_t srcRowBytes, int32_t x, int32_t y, int32_t width, int32_t height);
TVN_API void TVN_GetRGB24FromRGBA64(uint8_t *dst, int32_t dstRowBytes, const uint16_t *src, int32_t srcRowBytes);
/* The rectangle at (x, y) of a source with rowPixels pixels a row, into a
 * packed destination. The RGBA32 form cuts the rectangle to the page. */
TVN_API void TVN_RGBA64RectToRGBA32(const uint16_t *src, int32_t x, int32_t y, int32_t width, int32_t height,
                                    int32_t rowPixels, int32_t reserved, uint8_t *dst);
TVN_API void TVN_RGBA64RectToRGBA24(const uint16_t *src, int32_t x, int32_t y, int32_t width, int32_t height,
                                    int32_t rowPixels, int32_t reserved, uint8_t *dst);

/* Fills. Layer fills take 8-bit values (shifted left 8, alpha too). */
TVN_API void TVN_Clear(int32_t r, int32_t g, int32_t b, int32_t a);
TVN_API void TVN_ClearLayer(int32_t layer, int32_t r, int32_t g, int32_t b, int32_t a);
TVN_API void TVN_ClearMasked(int32_t r, int32_t g, int32_t b, int32_t a);
TVN_API void TVN_ClearMaskedAlpha(int32_t r, int32_t g, int32_t b, int32_t a);
TVN_API void TVN_ClearRGBA64(uint16_t *buf, int32_t rowBytes, int32_t r16, int32_t g16, int32_t b16, int32_t a16);
TVN_API void TVN_ClearRGBA32(uint8_t *buf, int32_t rowBytes, int32_t r, int32_t g, int32_t b, int32_t a);
TVN_API void TVN_ClearRGBA32Buf(uint8_t *buf, int32_t width, int32_t height, int32_t r, int32_t g, int32_t b,
                                int32_t a);

/* The imported image (RGBA32 with its own size). */
TVN_API int32_t TVN_GetNewRGBAWidth(void);
TVN_API int32_t TVN_GetNewRGBAHeight(void);
TVN_API int32_t TVN_IsNewRGBA32Transparent(void);
TVN_API void TVN_SetInNewRGBA(void);
TVN_API void TVN_GetNewRGBA32(uint8_t *dst);
TVN_API void TVN_GetNewRGBA24(uint8_t *dst);
TVN_API void TVN_GetNewBGR24(uint8_t *dst, int32_t rowBytes);
/* A width x height packed R, G, B copy, resampled. */
TVN_API void TVN_GetResizedNewRGBA24(uint8_t *dst, int32_t width, int32_t height);

/* ---- Run-length and compressed layer transfer ------------------------- */
/* Line records drop the low byte of every 16-bit value; decoding restores
 * each value as byte << 8.
 *  - Colour records, 5 bytes: run length 1..255, then R, G, B, A.
 *  - Grey records, 2 bytes: run length 1..255, then the value.
 * A line's records cover exactly its pixels; there is no header or count.
 * Encoder output buffers must hold the worst case: 5 bytes per pixel for
 * colour lines, 2 bytes per value for grey lines. Decoders read at most one
 * record per pixel (so never more than that worst case) and never write
 * past the pixel count. */

/* Encodes `count` RGBA64 pixels; returns the bytes written (a multiple of 5),
 * 0 when a pointer is null or count <= 0. */
TVN_API int32_t TVN_RLECompressRGBA64ToRGBA32(const uint16_t *line, uint8_t *out, int32_t count);
/* Decodes colour records into `count` RGBA64 pixels. */
TVN_API void TVN_RLEUncompressRGBA32ToRGBA64(const uint8_t *records, uint16_t *line, int32_t count);
/* Encodes `count` 16-bit values; returns the bytes written (a multiple of 2),
 * 0 when a pointer is null or count <= 0. */
TVN_API int32_t TVN_RLECompressG16ToG8(const uint16_t *line, uint8_t *out, int32_t count);
/* Decodes grey records into `count` 16-bit values. */
TVN_API void TVN_RLEUncompressG8ToG16(const uint8_t *records, uint16_t *line, int32_t count);

/* One page row (PageWidth pixels) of a layer or of the mask plane, as line
 * records. Rows outside 0..PageHeight-1 do nothing (Get returns 0). */
TVN_API int32_t TVN_GetRGBA32LayerLineRLE(uint8_t *out, int32_t layer, int32_t row);
TVN_API void TVN_PutRGBA32LayerLineRLE(const uint8_t *records, int32_t layer, int32_t row);
TVN_API int32_t TVN_GetMaskLineRLE(uint8_t *out, int32_t row);
TVN_API void TVN_PutMaskLineRLE(const uint8_t *records, int32_t row);

/* The whole layer as a zlib-compressed page-sized RGBA32 block (high bytes,
 * rows of PageWidth * 4 bytes). `setting` is the compression level (-1..9,
 * clamped). Returns the block length, 0 when the slot is empty, the output
 * does not fit in `capacity` or compression fails. */
TVN_API int32_t TVN_GetRGBA32LayerCompressed(uint8_t *out, int32_t reserved, int32_t capacity, int32_t layer,
                                             int32_t setting);
/* Restores a block made by TVN_GetRGBA32LayerCompressed into the layer, as
 * TVN_LoadRGBA32Layer does (unmasked, full size). A corrupt or truncated
 * block, or one that does not hold exactly the layer's pixels, leaves the
 * layer unchanged. */
TVN_API void TVN_LoadRGBA32LayerCompressed(const uint8_t *block, int32_t reserved, int32_t length, int32_t layer);

/* ---- Layer stack and layer options ------------------------------------- */
/* Slots 0..271: 0 the trace source, 1 the background, 2..271 the layers
 * stacked in index order. Percentages become opacity 0..256 (x 2.56) and
 * strength 0..255 (x 2.559), truncated. Mode names are matched exactly
 * ("Multiply", "Layer Mask", ...); an unknown name is mode 0, "Normal". */
TVN_API int32_t TVN_CreateLayer(int32_t slot, int32_t width, int32_t height);
TVN_API void TVN_DeleteLayer(int32_t slot);
TVN_API void TVN_SwapLayers(int32_t slotA, int32_t slotB);
TVN_API void TVN_SetLayer(int32_t slot);
TVN_API int32_t TVN_GetLayerNum(void);
TVN_API int32_t TVN_GetLayerCount(void);
TVN_API int32_t TVN_SetLayerOptions(int32_t slot, int32_t visible, int32_t lockAlpha,
                                    float opacityPercent, const char *modeName);
TVN_API void TVN_SetTracingMode(int32_t value);

/* The paint layer: the stroke in progress. */
TVN_API int32_t TVN_CreatePaintLayer(float opacityPercent, float strengthPercent,
                                     const char *modeName);
TVN_API void TVN_ClearPaintLayer(void);
TVN_API void TVN_ClearPaintLayer_old(void);
TVN_API void TVN_DeletePaintLayer(void);
TVN_API void TVN_SetPaintLayerExtents(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
TVN_API void TVN_SwapPaintLayer(int32_t slot);
TVN_API void TVN_BlurPaintLayerAlpha(void);

/* Whole-layer queries and utilities. Extents are inclusive; a layer with
 * nothing to report gives (page width, page height, 0, 0). RGBA32 buffers
 * without a size argument are page-sized. */
TVN_API void TVN_FindDataExtentsLayer(int32_t slot, int32_t *x0, int32_t *y0, int32_t *x1,
                                      int32_t *y1);
TVN_API void TVN_FindDataExtentsLayerEX(int32_t slot, int32_t *x0, int32_t *y0, int32_t *x1,
                                        int32_t *y1);
TVN_API int32_t TVN_IsLayerTransparent(int32_t slot);
TVN_API int32_t TVN_IsSingleColor(int32_t slot);
TVN_API void TVN_InvertAlpha(int32_t slot);
TVN_API void TVN_InvertAlpha_RGBA32(uint8_t *rgba);
TVN_API void TVN_SetLayerAlpha(int32_t slot, int32_t value);
TVN_API void TVN_NormalizeLayerAlpha(int32_t slot);
TVN_API void TVN_SetColorAlpha(int32_t r, int32_t g, int32_t b);
TVN_API void TVN_SetColorAlphaRGBABuf(uint8_t *rgba, int32_t width, int32_t height, int32_t r,
                                      int32_t g, int32_t b);
TVN_API void TVN_SetColorRGBABuf(uint8_t *rgba, int32_t width, int32_t height, int32_t r, int32_t g,
                                 int32_t b);
TVN_API void TVN_SetAlphaFromRGBAImageColor(uint8_t *rgba, int32_t r, int32_t g, int32_t b);
TVN_API void TVN_CreateBlobFromImage(int32_t slot, int32_t kind);

/* ---- Blend modes ------------------------------------------------------- */
/* One pixel through the blend rule. The destination channels are 16-bit
 * values held in 32 bits, read and written through the pointers; sa is the
 * source alpha already weighted by the layer strength
 * (((strength + 1) * alpha) >> 8); opacity 0..256; a non-zero low byte of
 * lockAlpha keeps the destination alpha. */
TVN_API void TVN_MergePixel(uint32_t *r, uint32_t *g, uint32_t *b, uint32_t *a, uint32_t sr, uint32_t sg,
                            uint32_t sb, uint32_t sa, int32_t mode, int32_t opacity, int32_t lockAlpha);
/* Settings the alpha modes read. The opacity is the coverage (percent of
 * 0xFFFF) they paint with where they paint fully; percentages outside 0..100
 * are held to that range. */
TVN_API void TVN_SetAlphaLayerOpacity(float percent);
TVN_API void TVN_SetAlphaLumHighlightStrength(float value);
TVN_API void TVN_SetAlphaLumHighlightTransparent(float value);
/* Fills the "Alpha Smooth Lum4" variant table; until then the 22 variants
 * paint black. The setter's four values are ignored. */
TVN_API void TVN_CalculateAlphaSmoothLum4Values(void);
TVN_API void TVN_SetAlphaSmoothLum4Values(int32_t v1, int32_t v2, int32_t v3, int32_t v4);

/* ---- Layer merge and compositor ---------------------------------------- */
/* Merges take the part of the page that the layers involved cover. A visible
 * "Layer Mask" layer directly above the source scales its alpha by the mask's
 * grey. RGBA64 buffers without a size argument are page-sized. */
TVN_API void TVN_MergeLayer(int32_t srcSlot, int32_t dstSlot);
/* Rectangle (x, y, width, height) of the layer over a packed width x height
 * buffer: page pixel (x + i, y + j) lands at index j * width + i. Parts of
 * the rectangle off the page leave the buffer as it was. */
TVN_API void TVN_MergeLayerIntoRect(int32_t slot, uint16_t *buffer, int32_t x, int32_t y, int32_t width,
                                    int32_t height);
TVN_API void TVN_MergeLayerInto(int32_t slot, uint16_t *buffer);
/* Flattens the visible layers over the rectangle into a packed width x
 * height buffer: cleared to transparent black, the background (visible
 * exactly 1) copied, then slots 2..271 merged in order. Slot 0 never takes
 * part. */
TVN_API void TVN_MergeRect(uint16_t *buffer, int32_t x, int32_t y, int32_t width, int32_t height);
TVN_API void TVN_Merge(uint16_t *buffer);
/* Merges the paint layer's extents into the slot and clears the paint layer.
 * The alpha is kept when the current layer or the brush locks it. An empty
 * or invalid slot leaves everything, the paint layer included, as it is. */
TVN_API void TVN_MergePaintLayer(int32_t slot);
/* A page-sized RGBA32 image merged into the layer with the given mode and
 * opacity (0..256). */
TVN_API void TVN_MergeRGBA32Layer(const uint8_t *image, int32_t slot, int32_t mode, int32_t opacity);
/* Page-view checkerboard greys (low 16 bits of each). */
TVN_API void TVN_SetTransCheckerColor(int32_t grey1, int32_t grey2);

/* ---- Pixel queries ----------------------------------------------------- */
/* "ColorAt" results are 0xAARRGGBB, "RGBAAt" results 0xRRGGBBAA, each the
 * high byte of the 16-bit channel. ColorAt off the page is 0xFFFFFF; RGBAAt
 * holds the position to the page. Missing layers and null buffers give 0. */
TVN_API int32_t TVN_GetRed64(int32_t x, int32_t y);
TVN_API int32_t TVN_GetGreen64(int32_t x, int32_t y);
TVN_API int32_t TVN_GetBlue64(int32_t x, int32_t y);
TVN_API int32_t TVN_GetAlpha64(int32_t x, int32_t y);
TVN_API uint32_t TVN_GetRGBAAt(int32_t x, int32_t y, const uint16_t *buffer);
TVN_API uint32_t TVN_GetRGBAAtSurface(int32_t x, int32_t y);
TVN_API uint32_t TVN_GetRGBAAtUnderLayer(int32_t x, int32_t y);
TVN_API uint32_t TVN_GetRGBAAtLayer(int32_t x, int32_t y, int32_t slot);
TVN_API uint32_t TVN_GetRGBAAtTrace(int32_t x, int32_t y);
TVN_API uint32_t TVN_GetColorAt(int32_t x, int32_t y, const uint16_t *buffer);
TVN_API uint32_t TVN_GetColorAtSurface(int32_t x, int32_t y);
TVN_API uint32_t TVN_GetColorAtUnderLayer(int32_t x, int32_t y);
TVN_API uint32_t TVN_GetColorAtLayer(int32_t x, int32_t y, int32_t slot);
TVN_API uint32_t TVN_GetColorAtPaintLayer(int32_t x, int32_t y);
TVN_API uint32_t TVN_GetColorAtTrace(int32_t x, int32_t y);
/* 0 when nothing can be undone, else the colour at the last save point. */
TVN_API uint32_t TVN_GetColorAtHistory(int32_t x, int32_t y);
/* The flattened colour at (x, y). */
TVN_API uint32_t TVN_GetColorAtMerged(int32_t x, int32_t y);
/* Writes the high bytes of r16, g16, b16 at byte y * rowBytes + x * 3 (R
 * first) when (x, y) is on the page. */
TVN_API void TVN_SetPixelRGB24(uint8_t *buffer, int32_t rowBytes, int32_t x, int32_t y, int32_t r16,
                               int32_t g16, int32_t b16);

/* ---- Page view --------------------------------------------------------- */
/* Draws the page rectangle (x, y, w, h) into a host display buffer of
 * 3-byte pixels in blue, green, red order, dstStride bytes per row: every
 * visible layer composited (the paint layer shown inside the current layer),
 * the tracing image mixed in when tracing is on, a 32 x 32 checkerboard
 * under transparency and the mask tint when the mask is displayed. The
 * rectangle is cut to the page (x and y held to 0, w and h to what is left of
 * the page). The view scale chooses the mapping: 1:1 when ViewScaleF equals
 * ViewScale, a reduction by ViewScaleF (nearest pixel) when it is greater,
 * otherwise an enlargement by the integer ViewScale. The output never
 * exceeds the view size (TVN_SetViewSize). Draws nothing when the current
 * layer holds no pixels; when no layer has been selected at all the call
 * also records "Render Excpt". A null buffer draws nothing. Any stride
 * works, negative (rows upwards) or shorter than a row (rows then overlap and
 * are written in order). The page is not changed. */
TVN_API void TVN_Render(uint8_t *dst, int32_t dstStride, int32_t x, int32_t y, int32_t w, int32_t h);

/* View settings. The view size is the host view in display pixels; it is
 * 0 x 0 until set, and the page view writes at most that many columns and
 * rows, so a host must set it before the first TVN_Render. */
TVN_API void TVN_SetViewSize(int32_t w, int32_t h);
/* scale: the integer enlargement factor; scaleF: the reduction factor. Page
 * creation and resizing set 1 and 1.0. */
TVN_API void TVN_SetScale(int32_t scale, float scaleF);
/* Kept for the host; nothing in the engine reads it. */
TVN_API void TVN_SetOffset(int32_t x, int32_t y);
/* Non-zero: alpha is not written unless a paint layer exists; the paint
 * layer (merged or shown) keeps the layer's alpha. */
TVN_API void TVN_SetAlphaLocked(int32_t value);

/* ---- Brush shapes and textures ----------------------------------------- */
/* Builds the dab footprint for the current Size from a texture script or an
 * image file, rotated by angle degrees; a name of 0 or 1 characters gives the
 * built-in round shape (ShapeEdge soft edge, ShapeInvert). The picture is
 * cached by name and angle, so another Size only resamples. */
TVN_API void TVN_SetBrushShape(const char *name, int32_t angle);
/* The earlier variant: image files only, no shape blur, integer distances. */
TVN_API void TVN_SetBrushShape_ORIGINAL(const char *name, int32_t angle);
/* Frees the cached shape picture (the name is kept). */
TVN_API void TVN_UnloadBrushShape(void);
/* Strength 0..100 of the value blur applied to a shape picture. */
TVN_API void TVN_SetShapeBlur(int32_t blur);
/* Builds the texture plane from a layer slot (0 when it cannot be
 * allocated) and frees it (dabs then ignore texture). */
TVN_API int32_t TVN_CreateTexture(int32_t layer);
TVN_API void TVN_DeleteTexture(void);

/* ---- Blend buffers ----------------------------------------------------- */
/* All operations act on the current buffer. Copies, mixes and tints use the
 * brush square of side Size centred on (x, y), clipped to the page, and do
 * nothing (returning 0) while BlendStrength is 0. */
TVN_API void TVN_SetBlendBufferCount(int32_t n);
TVN_API LayerRecord *TVN_SelectBlendBuffer(int32_t i);
TVN_API void TVN_ClearBlendBuffer(void);
/* Every byte of the buffer becomes the low byte of lo. */
TVN_API void TVN_FillBlendBuffer(int32_t unused1, int32_t unused2, int32_t hi, int32_t lo);
/* Copies the square of a page-sized RGBA64 image, mixed with the current
 * colour by s/256; flag chooses the alpha of transparent source pixels. */
TVN_API int32_t TVN_DoCopyBlendBuffer(int32_t x, int32_t y, const uint16_t *src, int32_t s, int32_t flag);
TVN_API int32_t TVN_CopyBlendBufferSurface(int32_t x, int32_t y, int32_t s, int32_t flag);
TVN_API int32_t TVN_CopyBlendBufferLayer(int32_t n, int32_t x, int32_t y, int32_t s);
TVN_API int32_t TVN_CopyBlendBufferHistory(int32_t x, int32_t y, int32_t s);
TVN_API int32_t TVN_CopyBlendBufferUnderLayer(int32_t x, int32_t y, int32_t s);
TVN_API int32_t TVN_CopyBlendBufferTrace(int32_t x, int32_t y, int32_t s);
/* Fills the square from the mask plane (one 16-bit value a pixel). */
TVN_API int32_t TVN_DoCopyBlendBufferMask(int32_t x, int32_t y, int32_t s);
/* Lets the buffer take up the square of src by amount/256 through MixMode. */
TVN_API int32_t TVN_DoMixBlendBuffer(int32_t x, int32_t y, const uint16_t *src, int32_t amount);
TVN_API int32_t TVN_MixBlendBufferSurface(int32_t x, int32_t y, int32_t amount);
TVN_API int32_t TVN_MixBlendBufferLayer(int32_t n, int32_t x, int32_t y, int32_t amount);
TVN_API int32_t TVN_MixBlendBufferHistory(int32_t x, int32_t y, int32_t amount);
TVN_API int32_t TVN_MixBlendBufferUnderLayer(int32_t x, int32_t y, int32_t amount);
TVN_API int32_t TVN_MixBlendBufferTrace(int32_t x, int32_t y, int32_t amount);
/* Tints the square toward r, g, b (0..255) by amount/256. */
TVN_API int32_t TVN_DoColorBlendBuffer(int32_t x, int32_t y, int32_t r, int32_t g, int32_t b, int32_t spare,
                                       int32_t amount);
/* kind 289 grey, 290 invert, 291 / 292 threshold at level %, 519 alpha from
 * grey; returns trunc(level x 655.35). */
TVN_API int32_t TVN_FilterBlendBuffer(int32_t kind, int32_t level);

/* ---- Image brushes ----------------------------------------------------- */
/* The image brush's picture from a file or from host RGBA32 memory (rows of
 * w * 4 bytes); ignored when either side exceeds the maximum brush size. */
TVN_API void TVN_LoadImageBrush(const char *file);
TVN_API void TVN_LoadImageBrushFromRGBA32(const uint8_t *rgba, int32_t w, int32_t h);
/* A strip of square frames (side = the image height). */
TVN_API void TVN_LoadImageBrushArray(const char *file);
/* Makes frame trunc(frames x fraction) the image brush, 0 <= fraction < 1. */
TVN_API void TVN_CopyFromImageBrushArray(float fraction);
/* Fill: a Size x Size opaque brush of the colour. Color: recolours every
 * pixel, keeping alpha. CopyToImageBrush takes the current blend buffer's
 * top-left Size x Size pixels. SizeImageBrush samples the picture to the
 * dab size; RotateImageBrush turns the sized brush by degrees. */
TVN_API void TVN_FillImageBrush(int32_t r, int32_t g, int32_t b);
TVN_API void TVN_ColorImageBrush(int32_t r, int32_t g, int32_t b);
TVN_API void TVN_CopyToImageBrush(void);
TVN_API void TVN_SizeImageBrush(void);
TVN_API void TVN_RotateImageBrush(int32_t degrees);
/* Sizes the brush and loads it into the current blend buffer; percent 0
 * replaces the buffer, 100 keeps it almost unchanged. */
TVN_API void TVN_CopyFromImageBrush(int32_t percent);
/* Loads the rotated brush; returns trunc(percent x 2.559). */
TVN_API int32_t TVN_CopyFromImageBrushRotate(int32_t percent);
/* Writes the image brush's picture as a PNG file. */
TVN_API void TVN_SaveImageBrush(const char *file);

/* ---- Splines ----------------------------------------------------------- */
/* A smooth curve from (x1, y1) through (x2, y2) to (x3, y3), served as 100
 * points in order; coordinates are read as unsigned. */
TVN_API void TVN_CalcSpline3(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
                             int32_t spare);
TVN_API int32_t TVN_GetSplinePointCount(void);
/* Point i, truncated; past the end, the last point. */
TVN_API int32_t TVN_GetSplinePointX(uint32_t i);
TVN_API int32_t TVN_GetSplinePointY(uint32_t i);

/* ---- Tool and brush settings ------------------------------------------- */
/* Loads a whole tool: shape scale, grit cell size (0 = no grit), grit cell
 * and dot thresholds, soft edge (low byte), per-dab colour jitter, dabs per
 * grit pattern, blend strength, primary colour strength, remix (low byte),
 * two stored bytes, shape inversion (low byte), grit source (texture script
 * or image file; "" = none), shape source and shape angle. Rebuilds the grit
 * patterns from the random seed and the shape; returns the primary colour
 * strength. */
TVN_API int32_t TVN_SetTool(float shapeScale, int32_t gritSize, int32_t gritCellThreshold,
                            int32_t gritDotThreshold, int32_t shapeEdge, int32_t colorVary,
                            int32_t gritLength, int32_t blendStrength, int32_t primaryColorStrength,
                            int32_t blendRemix, int32_t spare11, int32_t shapeInvert, int32_t spare13,
                            const char *gritSource, const char *shapeSource, int32_t shapeAngle);
/* Brush side in pixels (0..1000, and at most the page's maximum brush size);
 * the dab is painted at that size until TVN_SetScaleSize. */
TVN_API void TVN_SetSize(int32_t size);
/* Side of the painted dab (1..min(Size, 999)); the shape is sampled to it. */
TVN_API void TVN_SetScaleSize(int32_t scaled);
/* Grit pixels whose grey is at most density - 1 are painted (256 lets every
 * grit pixel through). */
TVN_API void TVN_SetDensity(int32_t density);
/* Dab opacity in percent (100 or more = full). */
TVN_API void TVN_SetAlpha(int32_t percent);
/* Paint colour, 8-bit components (stored as value << 8), or 16-bit ones. */
TVN_API void TVN_SetColor(int32_t r, int32_t g, int32_t b);
TVN_API void TVN_SetColor16(int32_t r, int32_t g, int32_t b);
/* Four extra colours for the colour-bank mix modes, 8-bit components. */
TVN_API void TVN_SetColorBanks(int32_t r0, int32_t g0, int32_t b0, int32_t r1, int32_t g1, int32_t b1,
                               int32_t r2, int32_t g2, int32_t b2, int32_t r3, int32_t g3, int32_t b3);
/* Colour jitter: per dab, per pixel (colour) and per pixel (lightness). */
TVN_API void TVN_SetColorVary(int32_t vary);
TVN_API void TVN_SetPixColorVary(int32_t amount);
TVN_API void TVN_SetPixLumVary(int32_t amount);
/* Locks and modes (non-zero = on; AlphaLevel >= 1 replaces written alpha). */
TVN_API void TVN_SetColorLocked(int32_t value);
TVN_API void TVN_SetBlobLocked(int32_t value);
TVN_API void TVN_SetAlphaLevel(int32_t value);
TVN_API void TVN_SetImageBrushMode(int32_t value);
TVN_API void TVN_SetSolidBrushMode(int32_t value);
/* mode 1 samples the shape rotated by degrees. */
TVN_API void TVN_SetRotateBrushMode(int32_t mode, int32_t degrees);
/* Area of interest, kept for the host. */
TVN_API void TVN_SetAOI(int32_t x, int32_t y, int32_t w, int32_t h);
/* Colour pick-up from the blend buffer (0..256) and the dab colour's share
 * in it (0..256); remix lets the buffer take up the canvas (low byte). */
TVN_API void TVN_SetBlendStrength(int32_t s);
TVN_API void TVN_SetBlendPrimaryColorStrength(int32_t s);
TVN_API void TVN_SetBlendRemix(int32_t value);
/* Brush mix mode (32 paint, 33 and below multiply, 34.. effects) and its
 * weight 0..256. */
TVN_API void TVN_SetMixMode(int32_t mode, int32_t value);
/* One grit-pattern step; call once per dab. */
TVN_API void TVN_DecDrawingLength(void);
/* The next dab paints the plain colour / erases alpha. */
TVN_API void TVN_TempDisableBlend(void);
TVN_API void TVN_SetEraseModeOn(void);

/* ---- Grit dabs --------------------------------------------------------- */
/* Paints one dab centred at (x, y) with the current brush; r, g, b are 16-bit
 * values of which the high byte is used (the colour becomes the current
 * colour). Paints into the mask while the mask maker is on. */
TVN_API void TVN_DrawDabGrit(int32_t x, int32_t y, int32_t r, int32_t g, int32_t b);
/* Paints one dab into the selection mask with the current colour. */
TVN_API void TVN_DrawDabGritMask(int32_t x, int32_t y);

/* ---- Undo and redo ----------------------------------------------------- */
/* The undo store keeps before-images of the current layer and of the mask
 * under a memory budget, against a back buffer holding both as they were
 * at the last save point. Levels: clears the store and keeps at most
 * min(n, 500) steps (returns that); MB: a fixed budget in megabytes, 0 for
 * an automatic one. */
TVN_API int32_t TVN_SetUndoLevels(int32_t n);
TVN_API void TVN_SetUndoMB(int32_t megabytes);
/* Empties the store and snapshots the current layer into the back buffer. */
TVN_API void TVN_ClearUndo(void);
/* Copies the slot's pixels and the mask into the back buffer. */
TVN_API void TVN_SaveUndoBackBuffer(int32_t slot);
/* Closes an operation: the changed rectangle's old contents (image, mask or
 * both) become an undo step and the back buffer is brought up to date. */
TVN_API void TVN_SaveUndoBuffer(int32_t saveImage, int32_t saveMask);
/* Marks the whole page changed for the next save. */
TVN_API void TVN_InvalidateDirtyUndoCanvas(void);
/* One step back or forward; undo and redo switch to the step's layer. */
TVN_API void TVN_Undo(void);
TVN_API void TVN_Redo(void);
/* 1 when a step can be undone / redone; the steps held (undone ones
 * included) and the steps that can be redone. */
TVN_API int32_t TVN_CanUndo(void);
TVN_API int32_t TVN_CanRedo(void);
TVN_API int32_t TVN_GetUndoCount(void);
TVN_API int32_t TVN_GetRedoCount(void);
/* Releases the oldest steps until that many kilobytes are freed. */
TVN_API void TVN_ReduceUndo(int32_t kilobytes);
/* While paused, saving, undo, redo and back-buffer snapshots do nothing. */
TVN_API void TVN_PauseUndo(void);
TVN_API void TVN_ResumeUndo(void);
/* StartFade puts the before-image of the last step back into its layer
 * without undoing the step (0 when there is no step); UpdateFade and
 * EndFade do nothing. */
TVN_API int32_t TVN_StartFade(void);
TVN_API void TVN_UpdateFade(int32_t value);
TVN_API void TVN_EndFade(void);
/* The budget and the memory in use, in megabytes. */
TVN_API int32_t TVN_GetTotalUndoMemory(void);
TVN_API int32_t TVN_GetCurrentUndoMemory(void);

/* ---- Selection mask ----------------------------------------------------- */
/* The mask holds one 16-bit value per page pixel: 0xFFFF takes paint fully,
 * 0 is fully protected. Builders that take a level L (0..255, the protection
 * to apply) store ((0xFFFF - L) << 8) in 16 bits: L = 0 stores 0xFF00,
 * L = 255 stores 0. Caller images are page-sized unless a size is given;
 * RGBA32 images have rows of PageWidth * 4 bytes, R,G,B images either a
 * row-bytes argument or rows of PageWidth * 3 bytes. */

/* Switches, display options and raw access. */
TVN_API void TVN_EnableMask(int32_t flag);
TVN_API void TVN_DisplayMask(int32_t flag);
TVN_API void TVN_SetMaskOptions(int32_t r1, int32_t g1, int32_t b1, int32_t r2, int32_t g2, int32_t b2,
                                int32_t full);
TVN_API void TVN_SetMaskMakerOn(void);
TVN_API void TVN_GetMaskData16(uint16_t *dst);
TVN_API void TVN_SetMaskData16(const uint16_t *src);
/* The protection at (x, y): 0xFFFF - value; 0 off the page, with the mask
 * disabled or without a current layer. */
TVN_API int32_t TVN_GetMask64(int32_t x, int32_t y);

/* Whole-mask operations. */
TVN_API void TVN_InvertMask(void);
TVN_API void TVN_ClearMask(int32_t r, int32_t g, int32_t b);
TVN_API void TVN_SaveMask(uint8_t *dst, int32_t rowBytes);
TVN_API void TVN_LoadMask(const uint8_t *src, int32_t rowBytes, int32_t width, int32_t height);
/* name: "Add", "Subtract" or "Replace" (anything else acts as "Add"). */
TVN_API void TVN_CombineMask(const uint8_t *img, int32_t rowBytes, int32_t flag, int32_t level, const char *name);
/* The mask from the current layer's grey, luma or alpha; or the current
 * layer made a grey picture of the mask. */
TVN_API void TVN_CreateMaskFromImage(void);
TVN_API void TVN_CreateMaskFromImageLuma(void);
TVN_API void TVN_CreateMaskFromAlpha(void);
TVN_API void TVN_CreateImageFromMask(void);
/* kind 0 sets, 1 adds, 2 subtracts the mask into the current layer's alpha. */
TVN_API void TVN_CreateAlphaFromMask(int32_t kind);

/* Builders from caller images: matching pixels get the level's value. */
TVN_API void TVN_CreateMaskFromRGBAImageColor(const uint8_t *img, int32_t r, int32_t g, int32_t b, int32_t level);
TVN_API void TVN_CreateMaskFromRGB24ImageColor(const uint8_t *img, int32_t r, int32_t g, int32_t b, int32_t level);
TVN_API void TVN_CreateMaskFromRGBAImageColorRange(const uint8_t *img, int32_t r, int32_t g, int32_t b,
                                                   float percent, int32_t level);
TVN_API void TVN_CreateMaskFromRGBAImageAlphaRange(const uint8_t *img, int32_t a, float percent, int32_t level);
TVN_API void TVN_CreateMaskFromRGBAImageLuminanceRange(const uint8_t *img, int32_t r, int32_t g, int32_t b,
                                                       float percent, int32_t level);
TVN_API void TVN_CreateMaskFromRGBAImageHueRange(const uint8_t *img, int32_t r, int32_t g, int32_t b,
                                                 float percent, int32_t level);
TVN_API void TVN_CreateMaskFromRGBAImageHSLRange(const uint8_t *img, int32_t r, int32_t g, int32_t b,
                                                 double hueTol, double satTol, double lumTol, int32_t level);
/* map: one byte a page pixel; bytes equal to 1 are marked. */
TVN_API void TVN_CreateMaskFromFloodMask(const uint8_t *map, int32_t level);
/* Pixels where the two images differ get the raw 16-bit value. */
TVN_API void TVN_CreateMaskFromDiff_RGBA32(const uint8_t *a, const uint8_t *b, int32_t value);

/* The mask applied to caller RGBA32 images. */
TVN_API void TVN_ApplyMaskToAlpha_RGBA32(uint8_t *img);
/* Inclusive page rectangle; the image's first pixel is its top-left. */
TVN_API void TVN_ApplyMaskToAlphaRect_RGBA32(uint8_t *img, int32_t rowBytes, int32_t x0, int32_t y0, int32_t x1,
                                             int32_t y1);
/* Page-sized image: pixels whose alpha is within trunc(percent x 2.56) of a
 * become (r, g, b, a2). */
TVN_API void TVN_ReplaceFromRGBAImageAlphaRange(uint8_t *img, int32_t a, float percent, int32_t r, int32_t g,
                                                int32_t b, int32_t a2);

/* ---- Processing buffers and imaging libraries ------------------------- */
/* The processing buffers are 8-bit working copies of the current layer that
 * tools and effects read and write. They are page-sized: RGBA32 with rows of
 * PageWidth * 4 bytes, RGB24 with rows of PageWidth * 3 bytes. An Alloc call
 * keeps a buffer whose size still fits the page and replaces it otherwise;
 * after a page-size change, run Alloc before use (Set and Update leave a
 * buffer of an older size untouched). */

/* Start (argument unused) and stop of the imaging libraries. Repeated starts
 * and a stop without a start are harmless. */
TVN_API void TVN_IPLInit(int32_t reserved);
TVN_API void TVN_IPLExit(void);

/* Effect source and destination. Alloc of a source fills it from the current
 * layer; Update refills an existing source; Set copies PageWidth * PageHeight
 * * 4 bytes from the host. */
TVN_API void TVN_IPLAllocSrcBuffer32(void);
TVN_API void TVN_IPLUpdateSrcBuffer32(void);
TVN_API void TVN_IPLSetSrcBuffer32(const uint8_t *src);
TVN_API void TVN_IPLFreeSrcBuffer32(void);
TVN_API void TVN_IPLAllocDstBuffer32(void);
TVN_API void TVN_IPLSetDstBuffer32(const uint8_t *src);
TVN_API void TVN_IPLFreeDstBuffer32(void);
TVN_API void TVN_IPLAllocSrcBuffer24(void);
TVN_API void TVN_IPLFreeSrcBuffer24(void);
TVN_API void TVN_IPLAllocDstBuffer24(void);
TVN_API void TVN_IPLFreeDstBuffer24(void);

/* The four work buffers kept across effects, slots 0..3; other slots are
 * ignored. Alloc leaves the contents as they are. */
TVN_API void TVN_IPLAllocWrkBuffer(int32_t slot);
TVN_API void TVN_IPLFreeWrkBuffer32(int32_t slot);
TVN_API void TVN_IPLFreeAllWrkBuffer32(void);

/* Multiplies the effect source's alpha by the selection mask when the mask
 * is enabled. */
TVN_API void TVN_ApplyMaskToAlpha_IPLSrcRGBA(void);

/* Source and destination of the drawing tools. */
TVN_API void TVN_ToolAllocSrcBuffer32(void);
TVN_API void TVN_ToolFreeSrcBuffer32(void);
TVN_API void TVN_ToolAllocDstBuffer32(void);
TVN_API void TVN_ToolFreeDstBuffer32(void);

/* Shifts every pixel of a w x h RGBA32 buffer (rows of w * 4 bytes): hue by
 * dh degrees, saturation and lightness (or value) by -100..100 percent.
 * Alpha is kept. The HSV form leaves the hue and saturation of grey pixels
 * at 0. */
TVN_API void TVN_ProcessBuffer_HSLAdjust(uint8_t *buf, int32_t w, int32_t h, int32_t dh, int32_t ds,
                                         int32_t dl);
TVN_API void TVN_ProcessBuffer_HSVAdjust(uint8_t *buf, int32_t w, int32_t h, int32_t dh, int32_t ds,
                                         int32_t dv);

/* ---- Page geometry ----------------------------------------------------- */
/* Every non-empty slot 1..TopLayerIndex is transformed on an 8-bit copy and
 * re-created at its new size; layer options are kept. The page size itself
 * is not changed: call TVN_NewSize afterwards. Sizes outside 1..10000 do
 * nothing. When a layer's routine fails that layer keeps its pixels and
 * size. New layers are built before old ones are freed; only when memory
 * runs out part-way are the remaining layers deleted and re-created one at
 * a time.
 *
 * TVN_IPLResize: filterName one of "Area Average", "Nearest Neighbor",
 * "Bilinear" (the same as "Nearest Neighbor"), "Bicubic", "Box", "Triangle",
 * "Hamming", "Gaussian", "Bell", "B-Spline", "Cubic 1", "Cubic 2",
 * "Lanczos3", "Sinc", "Hermite", "Hanning", "Catrom", "Adaptive" and
 * "Mitchell" (both through ImageMagick); any other name (or NULL) is
 * "Lanczos3".
 * TVN_IPLSeamCarvingRGBA: changes the width by removing (or duplicating)
 * seams of least energy; pixels an enabled mask protects from paint are
 * protected from carving too.
 * Layers are re-created at newWidth x newHeight: rows below the page's
 * height start as a new slot does.
 * TVN_IPLResizePage: canvas size; anchor "TL", "TC", "TR", "ML", "MC", "MR",
 * "BL", "BC" or "BR" (any other is "TL"); the background slot is filled
 * with (red, green, blue), slots 2..253 with transparent, 254.. with white.
 * TVN_IPLCrop: keeps x0 <= x < x1, y0 <= y < y1, cut to the page first; a
 * rectangle with nothing on the page does nothing.
 * TVN_IPLPan: shifts SrcBuffer32 by (dx, dy) (wrap != 0: wrapped around,
 * else transparent where nothing arrives) and merges it over the current
 * layer, through mask and texture when the low byte of useMask is set. */
TVN_API void TVN_IPLResize(int32_t newWidth, int32_t newHeight, const char *filterName);
TVN_API void TVN_IPLSeamCarvingRGBA(int32_t newWidth, int32_t newHeight, int32_t reserved);
TVN_API void TVN_IPLResizePage(int32_t newWidth, int32_t newHeight, const char *anchor, int32_t red,
                               int32_t green, int32_t blue);
TVN_API void TVN_IPLCrop(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
TVN_API void TVN_IPLRotateLeft(void);
TVN_API void TVN_IPLRotateRight(void);
TVN_API void TVN_IPLFlipHorizontal(void);
TVN_API void TVN_IPLFlipVertical(void);
TVN_API void TVN_IPLPan(int32_t dx, int32_t dy, int32_t wrap, int32_t red, int32_t green, int32_t blue,
                        int32_t alpha, int32_t useMask);

/* ---- Flood fill and magic wand ----------------------------------------- */
/* A click at (x, y) (off the page: nothing, not even the undo mark) compares
 * the current layer's colours with the colour shown there on the composited
 * surface. Tolerance t: squared RGB distance up to trunc(t * 0.00002 *
 * 195075) (t = 50000 takes every colour); the range modes use t / 500
 * (0..100). Both tools mark the whole page dirty for undo.
 * Fill modes: "Paint Non-connected", "Erase Non-connected", "Paint
 * Connected", "Erase Connected" (erasing paints on the background and on
 * slots above 253), "Paint Alpha Connected" (not on the background), "Paint
 * Alpha Non-Connected". Wand modes: "Non-connected", "Connected", "Color
 * Range", "Luminance Range", "Hue Range", "HSL Range", "Alpha Connected",
 * "Alpha Non-connected"; the wand writes level trunc(s * 2.559) into the
 * selection mask. Unknown mode names do nothing.
 * TVN_ColorRGBA32FromFloodMask: every pixel of the page-sized RGBA32 image
 * whose byte in the page-sized plane is exactly 1 becomes (red, green, blue,
 * alpha). */
TVN_API void TVN_IPLFloodFill(int32_t red, int32_t green, int32_t blue, int32_t x, int32_t y, int32_t t,
                              const char *modeName);
TVN_API void TVN_IPLMaskWand(int32_t x, int32_t y, int32_t t, int32_t s, const char *modeName);
TVN_API void TVN_ColorRGBA32FromFloodMask(uint8_t *img, const uint8_t *plane, int32_t red, int32_t green,
                                          int32_t blue, int32_t alpha);

/* ---- Bump, photo pop, blur and warp tools ------------------------------ */
/* The bump and warp tools need both 32-bit processing buffers at the page's
 * size and do nothing without them.
 * TVN_IPLDisplacementBumpRGBA: displaces SrcBuffer32 (premultiplied by the
 * caller) by the slope of the page-sized RGBA32 height image's grey levels,
 * times amount x 5; uncovered pixels take fill (red + green * 256 + blue *
 * 65536 + alpha * 16777216); the result is unpremultiplied and loaded
 * through mask and texture.
 * TVN_IPLDisplacementBumpISLFile: the same with the texture of the script at
 * path tiled over the page as the height image (amount unscaled); the low
 * byte of randomOffset = 1 reseeds rand() from the clock and starts the
 * tiling at a random phase. A script that cannot be loaded or run does
 * nothing.
 * TVN_IPLPhotoPop: sharpen, Hyper Contrast (twice when the low byte of
 * extra is 1) and saturation (0..100, 50 = unchanged) on the current layer;
 * 1 when the final load ran.
 * TVN_BlurMoreBufferRGB24: blurs a host w x h RGB24 buffer (rows w * 3
 * bytes) in place with size / 5 and strength 0..100 percent.
 * TVN_WarpPointToPoint: pushes the picture around (x0, y0) to (x1, y1) and
 * loads it (through mask and texture when maskFlag is 1); SrcBuffer32 is
 * left premultiplied. */
TVN_API void TVN_IPLDisplacementBumpRGBA(const uint8_t *heightImage, double amount, uint32_t fill);
TVN_API void TVN_IPLDisplacementBumpISLFile(const char *path, double amount, int32_t randomOffset,
                                            uint32_t fill);
TVN_API int32_t TVN_IPLPhotoPop(int32_t contrast, double saturation, int32_t extra);
TVN_API void TVN_BlurMoreBufferRGB24(uint8_t *buffer, int32_t w, int32_t h, int32_t size, int32_t strength);
TVN_API void TVN_WarpPointToPoint(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t maskFlag);

/* ---- Shapes, text and gradients ---------------------------------------- */
/* Shapes and gradients are merged over the current layer (Normal) through
 * mask and texture; opacity and strength are 0..100 percent (x 2.559).
 * Every call marks the whole page dirty for undo.
 * TVN_IPLRectangle / TVN_IPLEllipse: the box from (x0, y0) to (x1, y1);
 * horizontally the second corner's column is left out (x0 < x1: x0..x1 - 1,
 * else x1 + 1..x0), vertically both rows are kept. Ellipse semi-axes are at
 * least 2.
 * TVN_IPLText: one line of text (UTF-8) in the text font, the top of its
 * box at (x, y), anti-aliased, in (red, green, blue); alphaAware != 0 draws
 * premultiplied, so text over transparent pixels keeps its own colour. Needs
 * SrcBuffer32.
 * TVN_BuildTextBrushClips: one PNG a character, "<folder>/clip<i>.png"
 * (i from 0), in the text-brush font; all clips as high as the font's line.
 * TVN_IPLGradient: stops run from point 1 (0 %) to point 2 (100 %): style
 * "Linear" along the line, any other style radially around point 1 out to
 * the distance of point 2. count 2..4 (more are 4): that many opaque
 * colours at steps of 100 / (count - 1) percent (integer). count 0: colour
 * 1 alone, its alpha the inverse of stops 255 -> 0, so transparent at point
 * 1 and opaque at point 2; count 1 the other way round.
 * TVN_IPLMaskRectangle / TVN_IPLMaskEllipse: the shape at level trunc(
 * strength x 2.559) combined into the selection mask by combine "Add",
 * "Subtract" or "Replace"; invert = 1 inverts the shape first. */
TVN_API void TVN_IPLRectangle(int32_t red, int32_t green, int32_t blue, int32_t x0, int32_t y0, int32_t x1,
                              int32_t y1, float opacity);
TVN_API void TVN_IPLEllipse(int32_t red, int32_t green, int32_t blue, int32_t x0, int32_t y0, int32_t x1,
                            int32_t y1, float opacity);
TVN_API void TVN_IPLText(int32_t red, int32_t green, int32_t blue, int32_t x, int32_t y, int32_t unused1,
                         int32_t unused2, int32_t unused3, int32_t unused4, const char *text, int32_t alphaAware);
TVN_API void TVN_BuildTextBrushClips(int32_t red, int32_t green, int32_t blue, const char *characters,
                                     const char *folder);
TVN_API void TVN_IPLGradient(int32_t red1, int32_t green1, int32_t blue1, int32_t red2, int32_t green2,
                             int32_t blue2, int32_t red3, int32_t green3, int32_t blue3, int32_t red4,
                             int32_t green4, int32_t blue4, int32_t count, int32_t x1, int32_t y1, int32_t x2,
                             int32_t y2, const char *style);
TVN_API void TVN_IPLMaskEllipse(int32_t x0, int32_t y0, int32_t x1, int32_t y1, float strength, int32_t invert,
                                const char *combine);
TVN_API void TVN_IPLMaskRectangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, float strength,
                                  int32_t invert, const char *combine);
/* The font dialogs: there is no system font chooser on Linux, so both
 * return 0 (cancelled) and change nothing; choose the fonts with
 * TVN_SetTextFont / TVN_SetTextBrushFont. */
TVN_API int32_t TVN_ChooseFont(void);
TVN_API int32_t TVN_ChooseTextBrushFont(void);

/* ---- Named effects ----------------------------------------------------- */
/* Runs the effect called effectName (exact, case-sensitive) on the current
 * layer. The effect reads the layer through the processing buffers and
 * writes its result back into the layer with the selection mask and the
 * texture honoured.
 *
 * Before the call allocate both 32-bit processing buffers
 * (TVN_IPLAllocSrcBuffer32, TVN_IPLAllocDstBuffer32) and refresh the source
 * (TVN_IPLUpdateSrcBuffer32): some effects read it as it stands.
 *
 * Arguments, all read only where the effect uses them:
 *   reserved            never read
 *   effectName          the effect's name (see TVN_IPLGetEffectName)
 *   seed                random seed of effects that draw random numbers;
 *                       0 picks one (rand() % 32767)
 *   p1..p6              sliders, mostly 0..1000 read as tenths (0.0..100.0)
 *   p7                  selector: variant, method, direction, or the work
 *                       buffer slot (0..3) of the buffer commands
 *   p8                  second selector or count (the blend mode of
 *                       "Merge from Buffer")
 *   flag1..flag5        check boxes, low byte read (mostly tested for 1)
 *   p9                  a further value, passed on as a byte
 *   red, green, blue    the effect's colour, 0..255 each
 *   text                a file or script path or other text
 *
 * Returns 0 (and does nothing) when either 32-bit processing buffer is not
 * allocated at the current page size; 1 otherwise, also for a name that
 * matches no effect and after a failure inside the effect ("IPLImageProc
 * Excpt" is then the last error; what the effect already wrote stays). Every
 * call that returns 1 frees the 24-bit processing buffers and marks the whole
 * page dirty for undo. Apart from the processing buffers (and the work
 * buffers, which only the buffer commands write) the current layer is the
 * only thing an effect changes. */
TVN_API int32_t TVN_IPLImageProcess(int32_t reserved, const char *effectName, int32_t seed, int32_t p1,
                                    int32_t p2, int32_t p3, int32_t p4, int32_t p5, int32_t p6, int32_t p7,
                                    int32_t p8, int32_t flag1, int32_t flag2, int32_t flag3, int32_t flag4,
                                    int32_t flag5, int32_t p9, int32_t red, int32_t green, int32_t blue,
                                    const char *text);

/* Linux additions: the effect catalogue.
 * The names TVN_IPLImageProcess knows, in catalogue (menu) order, index 0 up
 * to TVN_IPLGetEffectCount() - 1. TVN_IPLGetEffectName returns a static
 * string, or NULL for an index outside that range. TVN_IPLIsEffectAvailable
 * is 1 when this build implements the effect at that index, 0 when it does
 * not (the name is then accepted and does nothing) or the index is out of
 * range. */
TVN_API int32_t TVN_IPLGetEffectCount(void);
TVN_API const char *TVN_IPLGetEffectName(int32_t i);
TVN_API int32_t TVN_IPLIsEffectAvailable(int32_t i);

/* ---- Filter plug-ins ---------------------------------------------------- */
/* Plug-ins of the Photoshop filter interface. Linux has no host library for
 * them: TVN_PhotoshopPluginScan searches nothing and returns 0, and
 * TVN_PhotoshopPluginNextName returns an empty text at once (the engine's
 * 1024-byte name buffer, valid until the next call). Found plug-ins would
 * be named "second :: third :: first", newest first. The catalogue row
 * "Adobe Compatible Plug-ins" leaves the layer unchanged, as a failed host
 * call does. */
TVN_API int32_t TVN_PhotoshopPluginScan(const char *folder);
TVN_API const char *TVN_PhotoshopPluginNextName(void);

/* ---- Lua filter scripts ------------------------------------------------- */
/* Runs the Lua 5.1 script at scriptPath as a filter on the current layer.
 * SrcBuffer32 and DstBuffer32 must be allocated (TVN_IPLAllocSrcBuffer32 /
 * TVN_IPLAllocDstBuffer32, SrcBuffer32 filled from the current layer);
 * without them the call does nothing. The script reads SrcBuffer32 and
 * writes DstBuffer32 through the functions it is given (get_rgb, set_rgb,
 * ...); when it ends without error DstBuffer32 is loaded into the current
 * layer through the selection mask and texture.
 *
 * The script sees variantVal = variant, sliderVal1..6 = slider * 0.001,
 * styleVal1..2 = style + 1 and flagVal1..6 = booleans of the flags' low
 * bytes, besides width, height, bound_x0..bound_y1 and the MERGE_ numbers.
 *
 * A script that cannot be loaded or fails while running shows one message
 * captioned "Lua Script Error" with Lua's message (see TVN_SetMessageSink)
 * and leaves the layer as the script's flush and merge calls left it. A
 * paint script opened by the filter is closed when the run ends, and is
 * written to StartDir followed by "scripts/luapaint.srp" (so the start
 * directory is given with its trailing '/'). Its lines end in CR LF. */
TVN_API void TVN_LuaFilterRun(const char *scriptPath, int32_t variant, int32_t slider1, int32_t slider2,
                              int32_t slider3, int32_t slider4, int32_t slider5, int32_t slider6,
                              int32_t style1, int32_t style2, int32_t flag1, int32_t flag2, int32_t flag3,
                              int32_t flag4, int32_t flag5, int32_t flag6);

/* ---- Image files -------------------------------------------------------- */
/* Readers decode the whole file before anything is replaced: a file that is
 * missing, empty, truncated, corrupt, a directory, or whose header claims a
 * side above TVN_MAX_PAGE_SIDE returns 0 and leaves NewRGBA (and a caller
 * buffer) as it was. The format comes from the content: PNG, JPEG, TIFF,
 * GIF (first frame), BMP, enhanced metafiles (rendered at the page size
 * over the brush colour) and everything ImageMagick decodes (WebP, TGA,
 * PCX, PSD, ...). Library messages never reach standard output or error. */
TVN_API int32_t TVN_ReadFromFile(const char *path);
/* Through ImageMagick alone. */
TVN_API int32_t TVN_ImportFromFile(const char *path);
TVN_API int32_t TVN_ReadFromFileRAW(const char *path);
/* Camera raw through LibRaw (8-bit RGB, alpha 255). */
TVN_API int32_t TVN_ReadFromFileRAW_OLD(const char *path);
/* Into a caller buffer, only when the picture is exactly width x height:
 * packed R, G, B or R, G, B, A. */
TVN_API int32_t TVN_ReadFromFileRGB24(uint8_t *dst, int32_t width, int32_t height, const char *path);
TVN_API int32_t TVN_ReadFromFileRGBA32(uint8_t *dst, int32_t width, int32_t height, const char *path);
/* 72, 96, 150, 200, 300, 450 or 600 from a BMP, JPEG, PNG, TIFF or PSD
 * header (within 1 of one of those), else 72. */
TVN_API int32_t TVN_GetDPIFromFile(const char *path);
/* 0 when the file is not a readable PNG. */
TVN_API int32_t TVN_GetWidthFromPNG(const char *path);
TVN_API int32_t TVN_GetHeightFromPNG(const char *path);
/* Writers: the extension (any case) alone picks the format; the path's own
 * ending is not looked at. RGB24: ".bmp", ".png", ".jpg", ".gif" (256
 * colours), ".pcx", ".psd", ".emf" and ".wmf" (both a minimal EMF). RGBA32:
 * ".png", ".tga", ".tif". Non-zero on success; 0 for other extensions. The
 * file is written beside the destination and renamed over it when
 * complete, so a failure leaves an existing file unchanged. */
TVN_API int32_t TVN_WriteToFileRGB24(const uint8_t *pixels, int32_t width, int32_t height, const char *path,
                                     const char *ext, int32_t dpi);
TVN_API int32_t TVN_WriteToFileRGBA32(const uint8_t *pixels, int32_t width, int32_t height, const char *path,
                                      const char *ext, int32_t dpi);
/* The flattened page, composited and written one row at a time. RGB24:
 * ".bmp", ".png", ".jpg"; RGB32: ".png", ".tga", ".tif". Return 0 always. */
TVN_API int32_t TVN_SavePageToFileRGB24(const char *path, const char *ext, int32_t dpi);
TVN_API int32_t TVN_SavePageToFileRGB32(const char *path, const char *ext, int32_t dpi);
/* A 24-bit BMP whose longer side is `size` (transparent areas white). */
TVN_API int32_t TVN_MakeThumbnail(const char *src, const char *dst, int32_t size);
/* A quality-75 JPEG fitted inside maxWidth x maxHeight, never enlarged. */
TVN_API int32_t TVN_MakeWebPic(const char *src, const char *dst, int32_t maxWidth, int32_t maxHeight);
TVN_API void TVN_DeleteNewRGBA(void);

/* ---- Animation and document export ------------------------------------- */
/* One AVI at a time; frames are 1000 / period per second, each a key frame,
 * encoded with the codec set by TVN_SetAVICodec. The stream takes the size
 * of the first frame; the RGB24 writer accepts only frames of the page size
 * at TVN_CreateAVI. Any failure stops the recording until TVN_CloseAVI,
 * which puts the file in place (an AVI without frames writes nothing). */
TVN_API void TVN_CreateAVI(const char *path, int32_t period);
/* A 24- or 32-bit BMP file as the next frame; other files are ignored. */
TVN_API void TVN_WriteAVI(const char *bitmapPath);
TVN_API void TVN_WriteAVI_RGB24(const uint8_t *pixels, int32_t width, int32_t height);
TVN_API void TVN_CloseAVI(void);
/* One animated GIF at a time, of the page size, looping for ever; each
 * frame gets its own 256-colour palette and delay / 10 hundredths of a
 * second. palette: 1024 bytes (256 entries of R, G, B, unused) for the
 * global colour table, or NULL. Returns delay / 10. Frames of another size
 * are ignored. */
TVN_API int32_t TVN_CreateGIF(const char *path, int32_t delay, const uint8_t *palette);
TVN_API void TVN_WriteGIF_RGB24(const uint8_t *pixels, int32_t width, int32_t height);
TVN_API void TVN_CloseGIF(void);
/* PDF from image files: each added image becomes a page at 96 dpi with
 * 20-point borders of grey 196. The added files are deleted once the PDF
 * holds them (a failed build deletes nothing and records the reason as the
 * last error). MakePDF returns 1 when the PDF was written, else 0. The
 * slide show shows each page 4 s with a 1 s box-in transition. */
TVN_API void TVN_I2PDF_Reset(void);
TVN_API int32_t TVN_I2PDF_AddImage(const char *path);
TVN_API int32_t TVN_I2PDF_MakePDF(const char *path);
TVN_API int32_t TVN_I2PDF_MakePDFSlideshow(const char *path);
/* Softens the current layer: Gaussian blur, radius 5, sigma 5. */
TVN_API void TVN_SetGrid(int32_t unused);

/* Linux additions: file settings.
 * TVN_SetJPEGQuality: the quality (1..100) of the JPEGs that
 * TVN_WriteToFileRGB24 and TVN_SavePageToFileRGB24 write; 0 restores 97.
 * TVN_SetAVICodec: the libavcodec encoder of the next TVN_CreateAVI's
 * frames, in place of the compression dialog ("mjpeg", "mpeg4",
 * "libx264", "ffv1", ...); NULL or "" restores the default "mjpeg", which
 * every common player opens. An unknown name makes the recording fail at
 * its first frame.
 * TVN_I2PDF_SetBorder: the border of the PDF pages, 0..1000 points (20
 * until set; a negative value restores 20). */
TVN_API void TVN_SetJPEGQuality(int32_t quality);
TVN_API void TVN_SetAVICodec(const char *name);
TVN_API void TVN_I2PDF_SetBorder(int32_t points);
/* ---- Host services ----------------------------------------------------- */
/* A Linux library draws no window frames, so the window metrics are fixed
 * values: those of a current desktop at 96 dots per inch, the padded border
 * (4) included. Colours are 0x00BBGGRR: button face 0xF0F0F0, button text 0.
 * Caption 27, small caption 21, fixed frame 7, sizing frame 8. */
TVN_API int32_t TVN_GetWindowBackgroundColor(void);
TVN_API int32_t TVN_GetWindowTextColor(void);
TVN_API int32_t TVN_GetWindowCaptionSize(void);
TVN_API int32_t TVN_GetWindowSmallCaptionSize(void);
TVN_API int32_t TVN_GetWindowFixedFrameSize(void);
TVN_API int32_t TVN_GetWindowSizedFrameSize(void);
/* Keeps (left, top, right - 1, bottom - 1) as the host window's normal
 * rectangle (read back with TVN_GetWindowBasePos) and returns 1; no window
 * is moved. */
TVN_API int32_t TVN_SetWindowBasePos(int32_t left, int32_t top, int32_t right, int32_t bottom);
/* Accepted and ignored: the host redraws its own windows. SetWindowRedraw
 * returns 0, what a window returns for the redraw message. */
TVN_API int32_t TVN_SetWindowRedraw(void *window, int32_t flag);
TVN_API void TVN_RedrawWindow(void *window);
/* 1 when a compositing manager runs on the X display (it owns the
 * _NET_WM_CM_S<screen> selection), else 0, also without a display. */
TVN_API int32_t TVN_IsCompositionEnabled(void);
/* 1 once after a display change was reported (TVN_PostDisplayChange), then 0. */
TVN_API int32_t TVN_IsDisplayChanged(void);
/* The system directory, "/usr/share" (its "fonts" folder holds the system
 * fonts, as the Windows directory's did). The text is the engine's and stays
 * valid until the next call. */
TVN_API const char *TVN_GetDirInfo(void);
/* 1 when the file now has the new path; an existing file at the new path is
 * not replaced (the call then returns 0). */
TVN_API int32_t TVN_RenameFile(const char *oldPath, const char *newPath);
/* Accepted and ignored (no grid state exists in the engine). */
TVN_API void TVN_SetGridSpacing(int32_t value);
/* Memory in megabytes (bytes >> 20, low 32 bits), from the kernel: physical
 * memory (MemTotal, MemAvailable); the "page file" is the commit limit and
 * what of it is uncommitted (CommitLimit, CommitLimit - Committed_AS); the
 * virtual space is the process's address space (its RLIMIT_AS, else 2^47
 * bytes) and what of it the process does not use (minus VmSize). */
TVN_API int32_t TVN_GetTotalPhyMemory(void);
TVN_API int32_t TVN_GetAvailPhyMemory(void);
TVN_API int32_t TVN_GetTotalPgMemory(void);
TVN_API int32_t TVN_GetAvailPgMemory(void);
TVN_API int32_t TVN_GetTotalVirMemory(void);
TVN_API int32_t TVN_GetAvailVirMemory(void);
/* The mouse hook. A library cannot hook a Linux host's event loop: these
 * calls are accepted (RegisterMouseHook returns NULL, no hook exists) and the
 * host reports presses with TVN_PostMouseDown, in client coordinates of the
 * canvas window. TVN_GetMouseDownX/Y return the last left or right press. */
TVN_API void TVN_SetMouseHookCanvas(void *window);
TVN_API void *TVN_RegisterMouseHook(void *window);
TVN_API void TVN_DeregisterMouseHook(void);
TVN_API int32_t TVN_GetMouseDownX(void);
TVN_API int32_t TVN_GetMouseDownY(void);

/* ---- Tablet input ------------------------------------------------------- */
/* One tablet context, polled. The driver is a Linux evdev device that
 * reports absolute X, Y and pressure (the first such /dev/input/event*
 * device, or the one named by TVN_SetTabletDevice), or the scripted tablet
 * (TVN_UseScriptedTablet). Positions are screen pixels (the tablet mapped
 * onto the X screen; device units without a display) less the origin.
 * Returns 0 when no tablet can be opened, else 1. */
TVN_API int32_t TVN_InitTablet(void *window);
/* With a context open: the origin becomes the window's client origin on the
 * screen, the window given to TVN_InitTablet taken as an X window id; (0, 0)
 * without a display. */
TVN_API void TVN_SetTabletOrigin(void);
TVN_API void TVN_CloseTablet(void);
/* The pressure ramp restarts at 10; queued packets (up to 1000) are dropped. */
TVN_API void TVN_ResetTabletPressure(void);
/* Fetches up to 256 queued packets; their number (0 without a tablet). A
 * device that went away (unplugged), once its last packets are fetched,
 * closes the context: the call returns 0 with "ReadTabletPackets Excpt". */
TVN_API int32_t TVN_ReadTabletPackets(void);
/* 1..100 for a fetched packet; past the last packet the stored pressure is
 * returned and then raised by 25 up to 100; without a tablet the stored
 * pressure (100 at load). */
TVN_API int32_t TVN_ReadTabletPressure(uint32_t index);
/* trunc(raw x 100 / range) of PacketBuffer[index], 0..255, no count check. */
TVN_API int32_t TVN_ReadRawTabletPressure(int32_t index);
/* Status bits: 0x01 out of proximity, 0x02 packets were lost before this
 * one, 0x10 the eraser end. */
TVN_API int32_t TVN_IsPacketInvert(uint32_t index);
TVN_API int32_t TVN_PacketStatus(uint32_t index);
TVN_API int32_t TVN_ReadTabletX(uint32_t index);
TVN_API int32_t TVN_ReadTabletY(uint32_t index);

/* ---- Clipboard and screen capture -------------------------------------- */
/* The clipboard holds one RGBA32 picture: the host's provider when one is
 * set (TVN_SetClipboardProvider), else the X11 CLIPBOARD selection when an X
 * display can be opened (offered as image/png; image/png, image/bmp and
 * image/jpeg are read from other programs), else an in-process clipboard.
 * Alpha convention: a rectangle copy of a fully opaque picture stores alpha
 * 0 everywhere, of a fully transparent one alpha 1 in its first pixel; a
 * read turns a picture whose alpha is 0 everywhere opaque. Outside the
 * process (provider, X11) an all-0 alpha is sent as 255, so other programs
 * see the picture as it looks. Pictures with a side above 10000 are refused
 * both ways. Copies that the clipboard refuses record "<Name> Excpt". */
TVN_API void TVN_ToClipboard(int32_t useMask);
/* |x0 - x1| x |y0 - y1| from (min x, min y); off-page parts are transparent. */
TVN_API void TVN_ToClipboardRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
/* The caller's pixels are not changed (mask and marking work on a copy). */
TVN_API void TVN_RGBA32ToClipboardRect(const uint8_t *pixels, int32_t x, int32_t y, int32_t width, int32_t height,
                                       int32_t useMask);
TVN_API int32_t TVN_FromClipboard(void);
TVN_API int32_t TVN_FromClipboardInto(int32_t x, int32_t y, int32_t centred);
/* size: the longer side; angle in hundredths of a degree, anticlockwise;
 * opacity 0..256. The transformed picture is cached by (size, angle,
 * smooth) until TVN_ClearClipEX2Cache. Returns 0. */
TVN_API int32_t TVN_FromClipboardIntoEX2(int32_t x, int32_t y, int32_t size, int32_t angle, int32_t centred,
                                         int32_t smooth, int32_t opacity, int32_t toPaintLayer, int32_t useMask);
TVN_API int32_t TVN_FromClipboardWarpSize(int32_t x, int32_t y, int32_t width, int32_t height, int32_t smooth,
                                          int32_t opacity, int32_t toPaintLayer, int32_t useMask);
TVN_API void TVN_ClearClipEX2Cache(void);
/* direction 1 horizontal, otherwise vertical. */
TVN_API void TVN_ClipboardFlip(int32_t direction);
/* Returns 0 whatever happened. */
TVN_API int32_t TVN_FromClipboardToFile(const char *path, const char *extension, int32_t dpi);
TVN_API void TVN_ToClipboardFromFile(const char *path);
TVN_API void TVN_FromClipboardToImageBrush(int32_t size);
TVN_API void TVN_FromClipboardToImageBrushFile(const char *path, int32_t size);
/* A grey PNG: grey = density (alpha, or darkness for opaque pictures). */
TVN_API void TVN_FromClipboardToShapeFile(const char *path, int32_t size, int32_t angle);
/* The root window of the X display's default screen; 0 without a display. */
TVN_API int32_t TVN_ScreenCapture(void);
TVN_API int32_t TVN_ScreenCaptureInto(void);

/* ---- Scanner acquisition ------------------------------------------------ */
/* Through SANE (local devices). IsTwain: 1 when SANE lists a device.
 * TwainSelectSource: 1 when the device chosen with TVN_SelectScanner (the
 * first device when none was) is there. TwainAcquire: 1 when NewRGBA holds
 * the scanned picture (alpha 255); 0 and NewRGBA unchanged when there is no
 * device, the device fails, the picture has a side above 10000 or Escape is
 * pressed (TVN_PostEscapeKey) while scanning. Progress goes to the message
 * sink as debugger text ("Scanning 40%\n"). */
TVN_API int32_t TVN_IsTwain(void);
TVN_API int32_t TVN_TwainSelectSource(void);
TVN_API int32_t TVN_TwainAcquire(void);

/* ---- Linux additions: clipboard, scanner, tablet, window events --------- */
/* A clipboard the host owns (toolkits that keep the clipboard themselves).
 * put receives a packed RGBA32 picture (valid during the call) and returns
 * non-zero when it took it. get returns the host's picture (packed RGBA32,
 * read during the call only) and its size, or NULL when it has none. Both
 * null restore the engine's own clipboard. The callbacks run on the calling
 * thread. */
typedef int32_t (*TVN_ClipboardPutPicture)(const uint8_t *rgba, int32_t width, int32_t height, void *user);
typedef const uint8_t *(*TVN_ClipboardGetPicture)(int32_t *width, int32_t *height, void *user);
TVN_API void TVN_SetClipboardProvider(TVN_ClipboardPutPicture put, TVN_ClipboardGetPicture get, void *user);
/* While the engine owns the X11 selection a thread of its own serves it.
 * TVN_ClipboardServe waits up to milliseconds while it still does (another
 * program taking the clipboard ends it) and returns 1 when it still owns it.
 * TVN_ClipboardRelease hands the picture to a clipboard manager when one
 * runs, then stops the thread; the engine does the same when the process
 * exits. */
TVN_API int32_t TVN_ClipboardServe(int32_t milliseconds);
TVN_API void TVN_ClipboardRelease(void);
/* Names the SANE device ("test:0", ...); NULL or "" chooses the first.
 * Returns 1 when that device is there, else 0 (keeping the last choice).
 * TVN_GetScannerName: the chosen device's name ("" before any choice). */
TVN_API int32_t TVN_SelectScanner(const char *name);
TVN_API const char *TVN_GetScannerName(void);
/* The evdev device TVN_InitTablet opens ("/dev/input/event5"); NULL or ""
 * picks the first pressure device. Also turns the scripted tablet off. */
TVN_API void TVN_SetTabletDevice(const char *path);
/* The next TVN_InitTablet opens the scripted tablet with this pressure
 * range (max <= min turns it off). Packets are fed with
 * TVN_FeedTabletPacket (1 when queued, 0 when no scripted tablet is open);
 * 1024 wait at most, the oldest going first. */
TVN_API void TVN_UseScriptedTablet(int32_t pressureMin, int32_t pressureMax);
TVN_API int32_t TVN_FeedTabletPacket(int32_t status, int32_t x, int32_t y, int32_t pressure);
/* Sets the tablet origin directly (hosts that know their window position). */
TVN_API void TVN_SetTabletOriginPoint(int32_t x, int32_t y);
/* The normal rectangle last given to TVN_SetWindowBasePos: rect[0..3]. */
TVN_API void TVN_GetWindowBasePos(int32_t *rect);
/* Window events the engine hears of from the host: a display change (read
 * by TVN_IsDisplayChanged) and a mouse press, button 1 left, 2 middle, 3
 * right, at (x, y) of the canvas window (left and right are recorded). */
TVN_API void TVN_PostDisplayChange(void);
TVN_API void TVN_PostMouseDown(int32_t button, int32_t x, int32_t y);

/* ---- Linux additions: OpenRaster documents ------------------------------ */
/* Loads the OpenRaster document (.ora) at path into the page. The whole
 * document is read and checked first; on any refusal the page is left as it
 * was, the result is 0 and the last-error text is "LoadOpenRaster: " and the
 * reason (not a zip archive, stack.xml or a layer PNG missing, truncated or
 * damaged, a source path leaving the archive, a member declaring more bytes
 * than its picture can take, a side above TVN_MAX_PAGE_SIDE, more layers
 * than slots 2..271). Then the page is made anew at the document's size
 * (TVN_CreateImage with the window and maximum brush size of the page
 * before; the undo store starts empty) and each layer, bottom first, fills
 * the next slot: slot 1 when the bottom layer is opaque over the whole
 * page, Normal, visible and at full opacity, else slots from 2. Each slot
 * takes the layer's pixels at its x, y offset (cut at the page's edges),
 * its visibility, opacity (x 256, rounded), name and blend mode: svg:
 * operations as their engine counterparts (svg:color as "HSL Color",
 * svg:hue/saturation/luminosity as "HSL Hue"/"HSL Sat"/"HSL Lum",
 * svg:plus as "Add", svg:color-dodge/burn as "Dodge"/"Burn"), "tolvane:"
 * operations as the engine mode they name, and any other operation as
 * "Normal" with a warning to the message sink (caption "OpenRaster").
 * Nested stacks are flattened: a stack that is not isolated passes its
 * children through; an isolated one (isolation "isolate", opacity below 1,
 * another operation, or hidden) becomes one layer composited from its
 * visible children. The layer marked selected="true", else the topmost,
 * becomes the current layer. Returns 1 when loaded. */
TVN_API int32_t TVN_LoadOpenRaster(const char *path);
/* Writes the page as an OpenRaster document: "mimetype" stored first and
 * uncompressed, stack.xml, one 8-bit RGBA PNG per non-empty slot 1..271
 * (cut to the rectangle outside which every channel is 0, with its offset),
 * mergedimage.png (the page as TVN_Merge flattens it) and
 * Thumbnails/thumbnail.png (at most 256 pixels a side). Blend modes without
 * an OpenRaster operation are written as "tolvane:" and the mode's name in
 * lower case with hyphens ("tolvane:alpha-smooth-lum4-gold"); lock-alpha as
 * tolvane:lock-alpha="true"; the current layer as selected="true". The file
 * is written beside path and renamed over it when complete: on failure (0,
 * last error "SaveOpenRaster: " and the reason) nothing is replaced.
 * Returns 1 when written. */
TVN_API int32_t TVN_SaveOpenRaster(const char *path);
/* Layer names, kept per slot for documents that carry them (at most 255
 * bytes; longer names are cut at a character boundary). A name follows its
 * layer through TVN_SwapLayers; TVN_CreateImage and TVN_DeleteImage clear
 * them all. NULL clears it; slots outside 0..271 are
 * ignored. TVN_GetLayerName returns the engine's own buffer ("" for no name
 * or a bad slot). */
TVN_API void TVN_SetLayerName(int32_t slot, const char *name);
TVN_API const char *TVN_GetLayerName(int32_t slot);
/* The options of a non-empty slot: visible and lock-alpha flags, opacity
 * 0..256, and the blend mode's name (written to modeName, at least 50
 * bytes; "Normal" for a name the engine does not know). Any output may be
 * NULL. Returns 1, or 0 (nothing written) for an empty or bad slot. */
TVN_API int32_t TVN_GetLayerOptions(int32_t slot, int32_t *visible, int32_t *lockAlpha, int32_t *opacity,
                                    char *modeName);


/* ---- Linux additions: messages and keyboard ----------------------------- */
/* Receives what the engine would have shown in a modal message box (caption
 * and text, both non-null) or sent to the debugger (caption null, text as
 * the script gave it, without an added line end). The call is synchronous:
 * the engine waits until the sink returns, as it waited for the box to be
 * closed. The strings are valid only during the call. */
typedef void (*TVN_MessageSink)(const char *caption, const char *text, void *user);
/* Sets the sink and the pointer passed back to it. A null sink restores the
 * default, which writes message boxes as "[caption] text" lines and debugger
 * text as it is to standard error. */
TVN_API void TVN_SetMessageSink(TVN_MessageSink sink, void *user);
/* Tells the engine that the user pressed Escape: the next is_escape() of a
 * running script returns 1, later ones 0 until the next press. Safe to call
 * from any thread or from a signal handler. */
TVN_API void TVN_PostEscapeKey(void);


/* ---- Linux additions --------------------------------------------------- */
/* Version of the engine as "major.minor.patch". */
TVN_API const char *TVN_GetVersion(void);
/* Threads used by the parallel row loops. n = 0 restores the default (one
 * per processor available to the process); other values are clamped to
 * 1 .. 4 x that processor count, so a negative n means one thread. The
 * threads are started here (or at the first parallel call), never while a
 * loop runs; threads the system cannot start leave a smaller team.
 * TVN_GetThreadCount returns the team size in use. Results never depend
 * on the count. */
TVN_API void TVN_SetThreadCount(int32_t n);
TVN_API int32_t TVN_GetThreadCount(void);
/* The text font (TVN_IPLText) and the text-brush font
 * (TVN_BuildTextBrushClips), in place of the font dialogs: fontconfig family
 * name (NULL or "" = the default), size = character height in pixels (<= 0:
 * 16), weight 100..900 (400 normal, 700 bold; <= 0: 400), italic != 0. A
 * family fontconfig does not know is drawn in DejaVu Sans. */
TVN_API void TVN_SetTextFont(const char *family, int32_t size, int32_t weight, int32_t italic);
TVN_API void TVN_SetTextBrushFont(const char *family, int32_t size, int32_t weight, int32_t italic);
/* Page geometry, for hosts that did not keep it. */
TVN_API int32_t TVN_GetPageWidth(void);
TVN_API int32_t TVN_GetPageHeight(void);

#ifdef __cplusplus
}
#endif

#endif /* TOLVANE_H */
