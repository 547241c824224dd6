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
