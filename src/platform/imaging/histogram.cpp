// Histograms: each thread counts its own rows into private bins, and the
// partial counts are summed at the end. Integer sums do not depend on the
// order they are added in, so the result is the same for any thread count.
#include "platform/imaging/histogram.h"

#include "core/parallel.h"

#include <cstdint>
#include <cstring>
#include <mutex>
#include <limits>

namespace tvn::imaging {

namespace {

constexpr int kBins = 256;

bool ValidImage(const uint8_t* pixels, int w, int h, int bpp, int rowBytes) {
  if (!pixels || w <= 0 || h <= 0 || bpp < 1 || bpp > 4) return false;
  if (int64_t(rowBytes) < int64_t(w) * bpp) return false;
  return int64_t(w) * h <= int64_t(std::numeric_limits<uint32_t>::max());
}

// Runs count(row, local) for every row, local being the calling thread's
// `planes` x 256 private bins, and adds all private bins into out[plane]
// (null planes are skipped).
template <class Count>
void CountRows(const uint8_t* pixels, int w, int h, int rowBytes, int planes, uint32_t* const* out,
               Count count) {
  std::mutex sum;
  ParallelForBlocks(0, h, int64_t(w) * h > 1000, [&](int64_t first, int64_t last) {
    uint32_t local[4][kBins] = {};
    for (int64_t y = first; y < last; ++y) count(pixels + int64_t(rowBytes) * y, local);
    // Integer sums: the order in which blocks add theirs does not matter.
    std::lock_guard<std::mutex> lock(sum);
    for (int p = 0; p < planes; ++p)
      if (out[p])
        for (int i = 0; i < kBins; ++i) out[p][i] += local[p][i];
  });
}

}  // namespace

int get_brightness_histogram(const uint8_t* pixels, int w, int h, int bpp, int rowBytes, uint32_t* bins,
                             int flags) {
  (void)flags;
  if (!bins || !ValidImage(pixels, w, h, bpp, rowBytes)) return 0;
  std::memset(bins, 0, sizeof(uint32_t) * kBins);
  uint32_t* const out[1] = {bins};
  CountRows(pixels, w, h, rowBytes, 1, out, [w, bpp](const uint8_t* p, uint32_t (*local)[kBins]) {
    if (bpp >= 3) {
      for (int x = 0; x < w; ++x, p += bpp) ++local[0][(p[0] + p[1] + p[2]) / 3];
    } else {
      for (int x = 0; x < w; ++x, p += bpp) ++local[0][p[0]];
    }
  });
  return 1;
}

int get_channel_histograms(const uint8_t* pixels, int w, int h, int bpp, int rowBytes, uint32_t* bins0,
                           uint32_t* bins1, uint32_t* bins2, uint32_t* bins3, int flags) {
  (void)flags;
  if (!ValidImage(pixels, w, h, bpp, rowBytes)) return 0;
  uint32_t* const all[4] = {bins0, bins1, bins2, bins3};
  for (uint32_t* b : all)
    if (b) std::memset(b, 0, sizeof(uint32_t) * kBins);
  // Only the channels the image has are counted.
  uint32_t* const out[4] = {bins0, bpp > 1 ? bins1 : nullptr, bpp > 2 ? bins2 : nullptr,
                            bpp > 3 ? bins3 : nullptr};
  CountRows(pixels, w, h, rowBytes, bpp, out, [w, bpp](const uint8_t* p, uint32_t (*local)[kBins]) {
    for (int x = 0; x < w; ++x, p += bpp)
      for (int c = 0; c < bpp; ++c) ++local[c][p[c]];
  });
  return 1;
}

}  // namespace tvn::imaging
