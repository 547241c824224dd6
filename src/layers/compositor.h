// The rectangle compositor: lays a rectangle of one RGBA64 image over a
// rectangle of another with the per-pixel blend rule (layers/blend_rule.h).
#pragma once
#include <cstdint>

namespace tvn {

// Merges source columns x..x+width-1 of rows y..y+height-1 into the
// destination with its top-left at (dx, dy). Strides count 16-bit values per
// row. mask (RGBA64, addressed like the source) scales the source alpha by
// its grey when maskMode is 73 and the mask pixel's alpha is non-zero.
// opacity 0..256, strength 0..255; lockAlpha keeps every destination alpha;
// sameMode is set when the source is an alpha mode merged into a layer of the
// same mode. Rectangles are not clipped: they must lie inside both images.
// A null source or destination, or an empty rectangle, does nothing.
//
// Each pixel depends only on its own source, mask and destination pixels,
// so large rectangles are split by rows over the thread team and the
// floating blends of a row are batched through vector kernels; the result is
// the same as a serial pass pixel by pixel (overlapping images with shifted
// positions are always done that way, in row order).
void MergeRGBA64(const uint16_t* source, int32_t x, int32_t y, int32_t width, int32_t height,
                 int32_t sourceStride, const uint16_t* mask, uint16_t* destination, int32_t dx, int32_t dy,
                 int32_t destinationStride, int32_t mode, int32_t maskMode, uint16_t opacity, uint16_t strength,
                 uint8_t lockAlpha, uint8_t sameMode);

// The same with a mask that has its own stride (a mask layer of another size).
void MergeRGBA64MaskStride(const uint16_t* source, int32_t x, int32_t y, int32_t width, int32_t height,
                           int32_t sourceStride, const uint16_t* mask, int32_t maskStride, uint16_t* destination,
                           int32_t dx, int32_t dy, int32_t destinationStride, int32_t mode, int32_t maskMode,
                           uint16_t opacity, uint16_t strength, uint8_t lockAlpha, uint8_t sameMode);

// The generic rule pixel by pixel, serially, with the mode switched per
// pixel: the yardstick for MergeRGBA64 (same arguments, same result).
void MergeRGBA64Reference(const uint16_t* source, int32_t x, int32_t y, int32_t width, int32_t height,
                          int32_t sourceStride, const uint16_t* mask, uint16_t* destination, int32_t dx,
                          int32_t dy, int32_t destinationStride, int32_t mode, int32_t maskMode, uint16_t opacity,
                          uint16_t strength, uint8_t lockAlpha, uint8_t sameMode);

// Widens a page-sized RGBA32 image (every byte shifted left 8, alpha too) and
// merges it over the page-sized dstPixels with strength 255, no mask and
// same-mode off. Does nothing for null buffers, an empty page or when the
// working buffer cannot be allocated.
void MergeRGBA32ToLayer(const uint8_t* image, uint16_t* dstPixels, int32_t mode, int32_t maskMode,
                        int32_t opacity, uint8_t lockAlpha);

// Rectangles above this many pixels are split over the thread team.
constexpr int64_t kMergeParallelPixels = 64 * 1024;

}  // namespace tvn
