// Bilateral filter as two one-dimensional passes, with the two weights
// from tables: the cost grows with the radius, not its square.
#include "platform/imaging/bilateral.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/alloc.h"
#include "platform/imaging/pixel_loop.h"

namespace tvn::imaging {

namespace {

struct Weights {
  std::vector<float> spatial;  // by |offset|
  std::vector<float> range;    // by summed channel difference
};

// The channels a pass filters: their count and which they are. The usual
// case (the first one to three channels of the pixel) is compiled with its
// sizes fixed, so that the loops over channels unroll.
struct Channels {
  int list[4];
  int count;
  bool Leading() const {
    for (int k = 0; k < count; ++k)
      if (list[k] != k) return false;
    return true;
  }
};

// One output pixel: the weighted mean of the `count` neighbours at `step`
// bytes from each other starting at `first`, the centre at `centre`.
// kBpp / kChans of 0 take the sizes from the arguments.
template <int kBpp, int kChans>
inline void FilterPixel(const uint8_t* centre, const uint8_t* first, int count, int64_t step, int centreIndex,
                        uint8_t* q, int bpp, const Channels& ch, const Weights& wt) {
  const int b = kBpp ? kBpp : bpp, n = kChans ? kChans : ch.count;
  auto chan = [&](int k) { return kChans ? k : ch.list[k]; };
  float acc[4] = {0, 0, 0, 0}, total = 0;
  const float* spatial = wt.spatial.data();
  const float* range = wt.range.data();
  for (int j = 0; j < count; ++j) {
    const uint8_t* p = first + j * step;
    int diff = 0;
    for (int k = 0; k < n; ++k) diff += std::abs(p[chan(k)] - centre[chan(k)]);
    const float weight = spatial[std::abs(j - centreIndex)] * range[diff];
    total += weight;
    for (int k = 0; k < n; ++k) acc[k] += weight * p[chan(k)];
  }
  for (int c = 0; c < b; ++c) q[c] = centre[c];
  for (int k = 0; k < n; ++k) q[chan(k)] = uint8_t(acc[k] / total + 0.5f);
}

// Both passes for one image kind. The row pass: pixel x from its neighbours
// across. The column pass for row y: every pixel from its neighbours above
// and below, walked along the row so that the rows read stay in cache.
template <int kBpp, int kChans>
struct Passes {
  static void Row(const uint8_t* in, uint8_t* out, int w, int bpp, int radius, const Channels& ch,
                  const Weights& wt) {
    for (int x = 0; x < w; ++x) {
      const int lo = std::max(0, x - radius), hi = std::min(w - 1, x + radius);
      FilterPixel<kBpp, kChans>(in + int64_t(x) * bpp, in + int64_t(lo) * bpp, hi - lo + 1, bpp, x - lo,
                                out + int64_t(x) * bpp, bpp, ch, wt);
    }
  }
  static void Columns(const uint8_t* plane, int64_t rowLen, int y, int w, int h, uint8_t* out, int bpp,
                      int radius, const Channels& ch, const Weights& wt) {
    const int lo = std::max(0, y - radius), hi = std::min(h - 1, y + radius);
    for (int x = 0; x < w; ++x) {
      const uint8_t* column = plane + int64_t(x) * bpp;
      FilterPixel<kBpp, kChans>(column + rowLen * y, column + rowLen * lo, hi - lo + 1, rowLen, y - lo,
                                out + int64_t(x) * bpp, bpp, ch, wt);
    }
  }
};

template <int kBpp, int kChans>
void Filter(const uint8_t* src, int w, int h, int bpp, int srcRowBytes, uint8_t* mid, uint8_t* dst,
            int dstRowBytes, int radius, const Channels& ch, const Weights& wt) {
  const int64_t rowLen = int64_t(w) * bpp;
  ForEachRow(w, h, [&](int y) {
    Passes<kBpp, kChans>::Row(src + int64_t(srcRowBytes) * y, mid + rowLen * y, w, bpp, radius, ch, wt);
  });
  ForEachRow(w, h, [&](int y) {
    Passes<kBpp, kChans>::Columns(mid, rowLen, y, w, h, dst + int64_t(dstRowBytes) * y, bpp, radius, ch, wt);
  });
}

}  // namespace

int bilateral_filter(const uint8_t* src, int w, int h, int bpp, int srcRowBytes, uint8_t* dst, int dstRowBytes,
                     int radius, double spatialSigma, double rangeSigma, int channelFlags) {
  if (!ValidImage(src, w, h, bpp, srcRowBytes) || !ValidImage(dst, w, h, bpp, dstRowBytes) ||
      std::isnan(spatialSigma) || std::isnan(rangeSigma))
    return 0;
  radius = std::clamp(radius, 1, 64);
  const double sigmaS = spatialSigma > 0 && std::isfinite(spatialSigma) ? spatialSigma : radius / 2.0;
  const double sigmaR = std::max(rangeSigma, 0.1);
  Channels ch{{0, 0, 0, 0}, 0};
  for (int c = 0; c < bpp; ++c)
    if (channelFlags & (1 << c)) ch.list[ch.count++] = c;
  const int chanCount = ch.count;
  Weights wt;
  wt.spatial.resize(size_t(radius) + 1);
  for (int d = 0; d <= radius; ++d) wt.spatial[size_t(d)] = float(std::exp(-d * d / (2 * sigmaS * sigmaS)));
  wt.range.resize(size_t(255 * 4 + 1));
  for (size_t d = 0; d < wt.range.size(); ++d) {
    const double v = double(d) / std::max(chanCount, 1);
    wt.range[d] = float(std::exp(-v * v / (2 * sigmaR * sigmaR)));
  }
  // The row pass writes a packed copy; the column pass reads it into dst.
  const int64_t rowLen = int64_t(w) * bpp;
  ScopedBlock mid(rowLen * h);
  if (!mid.p) return 0;
  if (ch.Leading() && ch.count == 3 && bpp == 3)
    Filter<3, 3>(src, w, h, bpp, srcRowBytes, mid.p, dst, dstRowBytes, radius, ch, wt);
  else if (ch.Leading() && ch.count == 3 && bpp == 4)
    Filter<4, 3>(src, w, h, bpp, srcRowBytes, mid.p, dst, dstRowBytes, radius, ch, wt);
  else
    Filter<0, 0>(src, w, h, bpp, srcRowBytes, mid.p, dst, dstRowBytes, radius, ch, wt);
  return 1;
}

}  // namespace tvn::imaging
