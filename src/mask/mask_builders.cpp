// Mask builders from caller images: every pixel that passes a test gets the
// value of the builder's level, the others keep theirs.
#include <cmath>
#include <cstdlib>

#include "core/parallel.h"
#include "core/colour_space.h"
#include "core/guard.h"
#include "core/state.h"
#include "mask/state.h"

namespace tvn {
namespace {

// For each page pixel i: if match(i) the mask value becomes `value`.
template <class Match>
void MarkWhere(uint16_t value, Match match) {
  const int64_t n = PagePixels();
  uint16_t* m = MaskPlane;
  ParallelFor(0, n, n > kMaskParallelPixels, [&](int64_t i) {
    if (match(i)) m[i] = value;
  });
}

// Percent tolerances of the byte ranges: trunc(percent * 2.56). Kept as a
// double so that absurd percentages compare sensibly instead of overflowing
// an integer conversion.
double ByteTolerance(float percent) { return std::trunc(double(percent) * 2.56); }

// A hue lies within tol degrees of h0, allowing for the wrap at 360 on
// either side.
bool HueWithin(double h, double h0, double tol) {
  return std::fabs(h - h0) <= tol || std::fabs(h - (h0 - 360.0)) <= tol || std::fabs(h - 360.0 - h0) <= tol;
}

}  // namespace
}  // namespace tvn

using namespace tvn;

extern "C" {

TVN_API void TVN_CreateMaskFromRGBAImageColor(const uint8_t* img, int32_t r, int32_t g, int32_t b, int32_t level) {
  Guard("CreateMaskFromRGBAImageColor", [&] {
    if (!img || !MaskPlane) return;
    MarkWhere(MaskLevelValue(level), [&](int64_t i) {
      const uint8_t* p = img + i * 4;
      return p[0] == r && p[1] == g && p[2] == b;
    });
  });
}

TVN_API void TVN_CreateMaskFromRGB24ImageColor(const uint8_t* img, int32_t r, int32_t g, int32_t b, int32_t level) {
  Guard("CreateMaskFromRGB24ImageColor", [&] {
    if (!img || !MaskPlane) return;
    MarkWhere(MaskLevelValue(level), [&](int64_t i) {
      const uint8_t* p = img + i * 3;
      return p[0] == r && p[1] == g && p[2] == b;
    });
  });
}

TVN_API void TVN_CreateMaskFromRGBAImageColorRange(const uint8_t* img, int32_t r, int32_t g, int32_t b,
                                                   float percent, int32_t level) {
  Guard("CreateMaskFromRGBAImageColorRange", [&] {
    if (!img || !MaskPlane) return;
    const double t = ByteTolerance(percent);
    MarkWhere(MaskLevelValue(level), [&](int64_t i) {
      const uint8_t* p = img + i * 4;
      return double(std::llabs(int64_t(p[0]) - r)) <= t && double(std::llabs(int64_t(p[1]) - g)) <= t &&
             double(std::llabs(int64_t(p[2]) - b)) <= t;
    });
  });
}

TVN_API void TVN_CreateMaskFromRGBAImageAlphaRange(const uint8_t* img, int32_t a, float percent, int32_t level) {
  Guard("CreateMaskFromRGBAImageAlphaRange", [&] {
    if (!img || !MaskPlane) return;
    const double t = ByteTolerance(percent);
    MarkWhere(MaskLevelValue(level), [&](int64_t i) {
      return double(std::llabs(int64_t(img[i * 4 + 3]) - a)) <= t;
    });
  });
}

TVN_API void TVN_CreateMaskFromRGBAImageLuminanceRange(const uint8_t* img, int32_t r, int32_t g, int32_t b,
                                                       float percent, int32_t level) {
  Guard("CreateMaskFromRGBAImageLuminanceRange", [&] {
    if (!img || !MaskPlane) return;
    const double t = ByteTolerance(percent);
    const int64_t ref = (int64_t(r) + g + b) / 3;
    MarkWhere(MaskLevelValue(level), [&](int64_t i) {
      const uint8_t* p = img + i * 4;
      const int64_t lum = (int64_t(p[0]) + p[1] + p[2]) / 3;
      return double(std::llabs(lum - ref)) <= t;
    });
  });
}

TVN_API void TVN_CreateMaskFromRGBAImageHueRange(const uint8_t* img, int32_t r, int32_t g, int32_t b,
                                                 float percent, int32_t level) {
  Guard("CreateMaskFromRGBAImageHueRange", [&] {
    if (!img || !MaskPlane) return;
    double h0, s0, v0;
    RGBToHSV(r, g, b, h0, s0, v0);
    const double tol = std::trunc(double(percent) * 1.8);
    // Greys have hue -1 and are tested like any other hue.
    MarkWhere(MaskLevelValue(level), [&](int64_t i) {
      const uint8_t* p = img + i * 4;
      double h, s, v;
      RGBToHSV(p[0], p[1], p[2], h, s, v);
      return HueWithin(h, h0, tol);
    });
  });
}

TVN_API void TVN_CreateMaskFromRGBAImageHSLRange(const uint8_t* img, int32_t r, int32_t g, int32_t b,
                                                 double hueTol, double satTol, double lumTol, int32_t level) {
  Guard("CreateMaskFromRGBAImageHSLRange", [&] {
    if (!img || !MaskPlane) return;
    double h0, s0, l0;
    RGBToHSL(r, g, b, h0, s0, l0);
    const double tol = hueTol * 180.0;
    MarkWhere(MaskLevelValue(level), [&](int64_t i) {
      const uint8_t* p = img + i * 4;
      double h, s, l;
      RGBToHSL(p[0], p[1], p[2], h, s, l);
      return HueWithin(h, h0, tol) && std::fabs(s - s0) <= satTol && std::fabs(l - l0) <= lumTol;
    });
  });
}

TVN_API void TVN_CreateMaskFromFloodMask(const uint8_t* map, int32_t level) {
  Guard("CreateMaskFromFloodMask", [&] {
    if (!map || !MaskPlane) return;
    MarkWhere(MaskLevelValue(level), [&](int64_t i) { return map[i] == 1; });
  });
}

TVN_API void TVN_CreateMaskFromDiff_RGBA32(const uint8_t* a, const uint8_t* b, int32_t value) {
  Guard("CreateMaskFromDiff_RGBA32", [&] {
    if (!a || !b || !MaskPlane) return;
    // The value is a raw mask value, not a level.
    MarkWhere(uint16_t(value), [&](int64_t i) {
      const uint8_t* p = a + i * 4;
      const uint8_t* q = b + i * 4;
      return p[0] != q[0] || p[1] != q[1] || p[2] != q[2] || p[3] != q[3];
    });
  });
}

}  // extern "C"
