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
