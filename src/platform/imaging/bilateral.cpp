// Bilateral filter as two one-dimensional passes, with the two weights
// from tables: the cost grows with the radius, not its square.
#include "platform/imaging/bilateral.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "platform/imaging/pixel_loop.h"

namespace tvn::imaging {

namespace {

struct Weights {
  std::vector<float> spatial;  // by |offset|
  std::vector<float> range;    // by summed channel difference
};

// One pass over n pixels of `bpp` bytes at `step` bytes apart in `in`,
// written `outStep` bytes apart into `out`.
void FilterLine(const uint8_t* in, uint8_t* out, int n, int64_t step, int64_t outStep, int bpp, int radius, const int* chans,
                int chanCount, const Weights& wt) {
  for (int i = 0; i < n; ++i) {
    const uint8_t* centre = in + i * step;
    double acc[4] = {0, 0, 0, 0}, total = 0;
    const int lo = std::max(0, i - radius), hi = std::min(n - 1, i + radius);
    for (int j = lo; j <= hi; ++j) {
      const uint8_t* p = in + j * step;
      int diff = 0;
      for (int k = 0; k < chanCount; ++k) diff += std::abs(p[chans[k]] - centre[chans[k]]);
      const double weight = double(wt.spatial[size_t(std::abs(j - i))]) * wt.range[size_t(diff)];
      total += weight;
      for (int k = 0; k < chanCount; ++k) acc[k] += weight * p[chans[k]];
    }
    uint8_t* q = out + i * outStep;
    for (int c = 0; c < bpp; ++c) q[c] = centre[c];
    for (int k = 0; k < chanCount; ++k) q[chans[k]] = ClampByte(acc[k] / total);
  }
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
  int chans[4], chanCount = 0;
  for (int c = 0; c < bpp; ++c)
    if (channelFlags & (1 << c)) chans[chanCount++] = c;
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
  std::unique_ptr<uint8_t[]> mid(new (std::nothrow) uint8_t[size_t(rowLen * h)]);
  if (!mid) return 0;
  ForEachRow(w, h, [&](int y) {
    FilterLine(src + int64_t(srcRowBytes) * y, mid.get() + rowLen * y, w, bpp, bpp, bpp, radius, chans, chanCount,
               wt);
  });
  // Columns in blocks: each thread has its own column buffer.
  ParallelForBlocks(0, w, int64_t(w) * h >= kParallelPixels, [&](int64_t first, int64_t last) {
    std::vector<uint8_t> column(size_t(h) * bpp);
    for (int64_t x = first; x < last; ++x) {
      FilterLine(mid.get() + x * bpp, column.data(), h, rowLen, bpp, bpp, radius, chans, chanCount, wt);
      for (int y = 0; y < h; ++y)
        for (int c = 0; c < bpp; ++c) dst[int64_t(dstRowBytes) * y + x * bpp + c] = column[size_t(y) * bpp + c];
    }
  });
  return 1;
}

}  // namespace tvn::imaging
