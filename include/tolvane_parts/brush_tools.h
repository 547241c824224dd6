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
