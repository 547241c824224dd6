// Hue/saturation/lightness and hue/saturation/value shifts of a host RGBA32
// buffer. Each pixel goes through the double-precision colour-space
// conversions and back; alpha is never touched.
#include <cstdint>

#include "core/parallel.h"
#include "core/colour_space.h"
#include "core/guard.h"
#include "tolvane.h"

namespace tvn {
namespace {

constexpr int64_t kParallelPixels = 1000;

// One correction each way: a shift of 720 can leave a hue above 360, which
// the conversion back folds once more on its own.
double ShiftHue(double h, int32_t dh) {
  h += dh;
  if (h > 360.0) {
    h = h - 360.0;
  } else if (h < 0.0) {
    h = h + 360.0;
  }
  return h;
}

double ShiftUnit(double v, int32_t d) {
  v += d * 0.01;
  if (v < 0.0) return 0.0;
  if (v > 1.0) return 1.0;
  return v;
}

// Every pixel is independent of the others, so rows may run in parallel.
template <class F>
void ForEachPixel(uint8_t* buf, int32_t w, int32_t h, F fn) {
  if (!buf || w <= 0 || h <= 0) return;
  const int64_t rowBytes = int64_t(w) * 4;
  ParallelFor(0, h, int64_t(w) * h > kParallelPixels, [&](int32_t y) {
    uint8_t* p = buf + int64_t(y) * rowBytes;
    for (int32_t x = 0; x < w; ++x, p += 4) fn(p);
  });
}

}  // namespace
}  // namespace tvn

using namespace tvn;

extern "C" {

TVN_API void TVN_ProcessBuffer_HSLAdjust(uint8_t* buf, int32_t w, int32_t h, int32_t dh, int32_t ds,
                                         int32_t dl) {
  Guard("TVN_ProcessBuffer_HSLAdjust", [&] {
    ForEachPixel(buf, w, h, [&](uint8_t* p) {
      double hue, s, l;
      RGBToHSL(p[0], p[1], p[2], hue, s, l);
      hue = ShiftHue(hue, dh);
      s = ShiftUnit(s, ds);
      l = ShiftUnit(l, dl);
      HSLToRGB(hue, s, l, p[0], p[1], p[2]);
    });
  });
}

TVN_API void TVN_ProcessBuffer_HSVAdjust(uint8_t* buf, int32_t w, int32_t h, int32_t dh, int32_t ds,
                                         int32_t dv) {
  Guard("TVN_ProcessBuffer_HSVAdjust", [&] {
    ForEachPixel(buf, w, h, [&](uint8_t* p) {
      double hue, s, v;
      RGBToHSV(p[0], p[1], p[2], hue, s, v);
      if (hue == -1.0) {
        // Grey has no hue to turn and no saturation to scale: only the
        // value moves.
        hue = 0.0;
        s = 0.0;
      } else {
        hue = ShiftHue(hue, dh);
        s = ShiftUnit(s, ds);
      }
      v = ShiftUnit(v, dv);
      HSVToRGB(hue, s, v, p[0], p[1], p[2]);
    });
  });
}

}  // extern "C"
