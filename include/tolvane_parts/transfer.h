/* ---- Layer pixel transfer ---------------------------------------------- */
TVN_API void TVN_LoadRGBA32Layer(const uint8_t *src, int32_t rowBytes, int32_t layer, int32_t x, int32_t y,
                                 int32_t width, int32_t height, int32_t masked);
TVN_API void TVN_GetRGBA32Layer(uint8_t *dst, int32_t rowBytes, int32_t layer);
