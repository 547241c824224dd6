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
TVN_API void TVN_LoadImageBrush(const char *file);
TVN_API void TVN_LoadImageBrushFromRGBA32(const uint8_t *rgba, int32_t w, int32_t h);
/* A strip of square frames (side = the image height). */
TVN_API void TVN_LoadImageBrushArray(const char *file);
/* Makes frame trunc(frames x fraction) the image brush, 0 <= fraction < 1. */
TVN_API void TVN_CopyFromImageBrushArray(float fraction);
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
