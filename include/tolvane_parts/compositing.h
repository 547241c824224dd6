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
