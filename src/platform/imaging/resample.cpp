// Separable resampling: a horizontal pass into a float intermediate, then a
// vertical pass into the destination. Each output sample is a normalised
// weighted sum over its source window; when shrinking, the kernel is
// stretched by the scale so that every source pixel contributes (no
// aliasing from skipped pixels). Windows are cut at the image edges and
// their weights renormalised, so a flat image stays exactly flat.
#include "platform/imaging/resample.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <numbers>
#include <vector>

namespace tvn::imaging {
namespace {

double Sinc(double x) {
  if (x == 0.0) return 1.0;
  x *= std::numbers::pi;
  return std::sin(x) / x;
}

double Lanczos3(double x) {
  x = std::fabs(x);
  return x < 3.0 ? Sinc(x) * Sinc(x / 3.0) : 0.0;
}

// Keys cubic with a = -0.5 (Catmull-Rom).
double Bicubic(double x) {
  constexpr double a = -0.5;
  x = std::fabs(x);
  if (x < 1.0) return ((a + 2.0) * x - (a + 3.0)) * x * x + 1.0;
  if (x < 2.0) return ((a * x - 5.0 * a) * x + 8.0 * a) * x - 4.0 * a;
  return 0.0;
}

// For every output position along one axis: the first source index and
// `taps` weights (zero-padded to the widest window).
struct Taps {
  int taps = 0;
  std::vector<int> first;
  std::vector<float> weights;  // dstLen * taps
};

Taps BuildTaps(int srcLen, int dstLen, int filter) {
  Taps t;
  t.first.resize(dstLen);
  const double scale = double(dstLen) / double(srcLen);
  if (filter == kFilterNearest) {
    t.taps = 1;
    t.weights.assign(dstLen, 1.0f);
    for (int i = 0; i < dstLen; ++i)
      t.first[i] = int(std::min<int64_t>(srcLen - 1, (2 * int64_t(i) + 1) * srcLen / (2 * int64_t(dstLen))));
    return t;
  }
  double (*kernel)(double) = filter == kFilterLanczos3 ? Lanczos3 : Bicubic;
  const double radius = filter == kFilterLanczos3 ? 3.0 : 2.0;
  const double stretch = scale < 1.0 ? 1.0 / scale : 1.0;  // kernel widening when shrinking
  const double support = radius * stretch;
  t.taps = std::min(srcLen, int(std::ceil(support * 2.0)) + 2);
  t.weights.assign(size_t(dstLen) * t.taps, 0.0f);
  std::vector<double> w(t.taps);
  for (int i = 0; i < dstLen; ++i) {
    const double center = (i + 0.5) / scale;  // in source coordinates, pixel centres at j + 0.5
    int left = int(std::floor(center - support));
    int right = int(std::ceil(center + support));
    left = std::max(left, 0);
    right = std::min(right, srcLen);
    if (right - left > t.taps) right = left + t.taps;
    double sum = 0.0;
    int n = 0;
    for (int j = left; j < right; ++j, ++n) {
      w[n] = kernel((j + 0.5 - center) / stretch);
      sum += w[n];
    }
    float* out = &t.weights[size_t(i) * t.taps];
    if (n == 0 || std::fabs(sum) < 1e-12) {
      // Degenerate window: take the nearest source pixel.
      t.first[i] = std::clamp(int(center), 0, srcLen - 1);
      out[0] = 1.0f;
      continue;
    }
    t.first[i] = left;
    for (int k = 0; k < n; ++k) out[k] = float(w[k] / sum);
  }
  return t;
}

inline uint8_t ToByte(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return uint8_t(v + 0.5f);
}

}  // namespace

int resize(const uint8_t* src, int w, int h, int srcRowBytes, uint8_t* dst, int nw, int nh, int dstRowBytes,
           int bytesPerPixel, int filter, int reserved) {
  (void)reserved;
  if (!src || !dst || w <= 0 || h <= 0 || nw <= 0 || nh <= 0) return 0;
  if (bytesPerPixel < 1 || bytesPerPixel > 8) return 0;
  const int bpp = bytesPerPixel;
  if (int64_t(srcRowBytes) < int64_t(w) * bpp || int64_t(dstRowBytes) < int64_t(nw) * bpp) return 0;
  if (filter != kFilterLanczos3 && filter != kFilterNearest) filter = kFilterBicubic;

  try {
    const Taps tx = BuildTaps(w, nw, filter);
    const Taps ty = BuildTaps(h, nh, filter);
    const int64_t rowValues = int64_t(nw) * bpp;
    std::vector<float> tmp(size_t(int64_t(h) * rowValues));

    // Horizontal: every source row to nw samples.
#pragma omp parallel for schedule(static) if (int64_t(h) * nw > 1000)
    for (int y = 0; y < h; ++y) {
      const uint8_t* in = src + int64_t(y) * srcRowBytes;
      float* out = &tmp[size_t(int64_t(y) * rowValues)];
      for (int i = 0; i < nw; ++i) {
        const float* wt = &tx.weights[size_t(i) * tx.taps];
        const int first = tx.first[i];
        const int n = std::min(tx.taps, w - first);
        for (int c = 0; c < bpp; ++c) {
          float acc = 0.0f;
          for (int k = 0; k < n; ++k) acc += wt[k] * float(in[int64_t(first + k) * bpp + c]);
          out[int64_t(i) * bpp + c] = acc;
        }
      }
    }

    // Vertical: every output row from the intermediate rows of its window.
#pragma omp parallel for schedule(static) if (int64_t(nh) * nw > 1000)
    for (int j = 0; j < nh; ++j) {
      const float* wt = &ty.weights[size_t(j) * ty.taps];
      const int first = ty.first[j];
      const int n = std::min(ty.taps, h - first);
      uint8_t* out = dst + int64_t(j) * dstRowBytes;
      for (int64_t v = 0; v < rowValues; ++v) {
        float acc = 0.0f;
        for (int k = 0; k < n; ++k) acc += wt[k] * tmp[size_t(int64_t(first + k) * rowValues + v)];
        out[v] = ToByte(acc);
      }
    }
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return 1;
}

}  // namespace tvn::imaging
