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
