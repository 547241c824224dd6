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
