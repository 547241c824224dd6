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

TVN_API void TVN_GetRGBA32Layer(uint8_t *dst, int32_t rowBytes, int32_t layer);
TVN_API void TVN_GetRGBA32(uint8_t *dst, int32_t rowBytes);
TVN_API void TVN_GetRGB24(uint8_t *dst, int32_t rowBytes);
TVN_API void TVN_GetRGB24Layer(uint8_t *dst, int32_t rowBytes, int32_t layer);
TVN_API void TVN_GetRGB24FromAlpha(uint8_t *dst, int32_t rowBytes);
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
