/* ---- Selection mask ----------------------------------------------------- */
/* The mask holds one 16-bit value per page pixel: 0xFFFF takes paint fully,
 * 0 is fully protected. Builders that take a level L (0..255, the protection
 * to apply) store ((0xFFFF - L) << 8) in 16 bits: L = 0 stores 0xFF00,
 * L = 255 stores 0. Caller images are page-sized unless a size is given;
 * RGBA32 images have rows of PageWidth * 4 bytes, R,G,B images either a
 * row-bytes argument or rows of PageWidth * 3 bytes. */

/* Switches, display options and raw access. */
TVN_API void TVN_EnableMask(int32_t flag);
TVN_API void TVN_DisplayMask(int32_t flag);
TVN_API void TVN_SetMaskOptions(int32_t r1, int32_t g1, int32_t b1, int32_t r2, int32_t g2, int32_t b2,
                                int32_t full);
TVN_API void TVN_SetMaskMakerOn(void);
TVN_API void TVN_GetMaskData16(uint16_t *dst);
TVN_API void TVN_SetMaskData16(const uint16_t *src);
/* The protection at (x, y): 0xFFFF - value; 0 off the page, with the mask
 * disabled or without a current layer. */
TVN_API int32_t TVN_GetMask64(int32_t x, int32_t y);

/* Whole-mask operations. */
TVN_API void TVN_InvertMask(void);
TVN_API void TVN_ClearMask(int32_t r, int32_t g, int32_t b);
TVN_API void TVN_SaveMask(uint8_t *dst, int32_t rowBytes);
TVN_API void TVN_LoadMask(const uint8_t *src, int32_t rowBytes, int32_t width, int32_t height);
/* name: "Add", "Subtract" or "Replace" (anything else acts as "Add"). */
TVN_API void TVN_CombineMask(const uint8_t *img, int32_t rowBytes, int32_t flag, int32_t level, const char *name);
TVN_API void TVN_CreateMaskFromImage(void);
TVN_API void TVN_CreateMaskFromImageLuma(void);
TVN_API void TVN_CreateMaskFromAlpha(void);
TVN_API void TVN_CreateImageFromMask(void);
/* kind 0 sets, 1 adds, 2 subtracts the mask into the current layer's alpha. */
TVN_API void TVN_CreateAlphaFromMask(int32_t kind);

/* Builders from caller images: matching pixels get the level's value. */
TVN_API void TVN_CreateMaskFromRGBAImageColor(const uint8_t *img, int32_t r, int32_t g, int32_t b, int32_t level);
TVN_API void TVN_CreateMaskFromRGB24ImageColor(const uint8_t *img, int32_t r, int32_t g, int32_t b, int32_t level);
TVN_API void TVN_CreateMaskFromRGBAImageColorRange(const uint8_t *img, int32_t r, int32_t g, int32_t b,
                                                   float percent, int32_t level);
TVN_API void TVN_CreateMaskFromRGBAImageAlphaRange(const uint8_t *img, int32_t a, float percent, int32_t level);
TVN_API void TVN_CreateMaskFromRGBAImageLuminanceRange(const uint8_t *img, int32_t r, int32_t g, int32_t b,
                                                       float percent, int32_t level);
TVN_API void TVN_CreateMaskFromRGBAImageHueRange(const uint8_t *img, int32_t r, int32_t g, int32_t b,
                                                 float percent, int32_t level);
TVN_API void TVN_CreateMaskFromRGBAImageHSLRange(const uint8_t *img, int32_t r, int32_t g, int32_t b,
                                                 double hueTol, double satTol, double lumTol, int32_t level);
/* map: one byte a page pixel; bytes equal to 1 are marked. */
TVN_API void TVN_CreateMaskFromFloodMask(const uint8_t *map, int32_t level);
/* Pixels where the two images differ get the raw 16-bit value. */
TVN_API void TVN_CreateMaskFromDiff_RGBA32(const uint8_t *a, const uint8_t *b, int32_t value);

/* The mask applied to caller RGBA32 images. */
TVN_API void TVN_ApplyMaskToAlpha_RGBA32(uint8_t *img);
/* Inclusive page rectangle; the image's first pixel is its top-left. */
TVN_API void TVN_ApplyMaskToAlphaRect_RGBA32(uint8_t *img, int32_t rowBytes, int32_t x0, int32_t y0, int32_t x1,
                                             int32_t y1);
TVN_API void TVN_ReplaceFromRGBAImageAlphaRange(uint8_t *img, int32_t a, float percent, int32_t r, int32_t g,
                                                int32_t b, int32_t a2);
