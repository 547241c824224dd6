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
