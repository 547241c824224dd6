// Seam carving. The picture is held as one 32-bit word a pixel in rows that
// keep their full capacity; removing or duplicating a seam shifts the tail
// of each row by one. Energy and the cumulative-cost pass are recomputed for
// every seam: the energy map with rows split across threads, the cost pass
// row after row.
#include "platform/imaging/seam_carve.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "core/parallel.h"

namespace tvn::imaging {
namespace {

constexpr int64_t kParallelPixels = 16 * 1024;
// Added to the energy of both copies of a duplicated seam.
constexpr int64_t kDuplicatedPenalty = int64_t(1) << 30;

struct Carver {
  int w, h, bpp, cap;        // current width, height, channels, row capacity
  std::vector<uint32_t> px;  // h rows of cap words
  std::vector<int64_t> bias; // protection and duplication penalties, per pixel
  std::vector<int64_t> cost; // cumulative energy
  std::vector<int> seam;     // column of the seam in each row

  int Channel(uint32_t p, int c) const { return int((p >> (8 * c)) & 0xFF); }

  int64_t Energy(int x, int y) const {
    const uint32_t* row = &px[std::size_t(y) * cap];
    const uint32_t l = row[std::max(x - 1, 0)], r = row[std::min(x + 1, w - 1)];
    const uint32_t u = px[std::size_t(std::max(y - 1, 0)) * cap + x];
    const uint32_t d = px[std::size_t(std::min(y + 1, h - 1)) * cap + x];
    int64_t e = 0;
    for (int c = 0; c < bpp; ++c)
      e += std::abs(Channel(r, c) - Channel(l, c)) + std::abs(Channel(d, c) - Channel(u, c));
    return e + bias[std::size_t(y) * cap + x];
  }

  void FindSeam() {
    // Energies in parallel (each from the picture alone), then the
    // cumulative pass row after row on this thread.
    ParallelFor(0, h, int64_t(w) * h > kParallelPixels, [&](int64_t y) {
      int64_t* row = &cost[std::size_t(y) * cap];
      for (int x = 0; x < w; ++x) row[x] = Energy(x, int(y));
    });
    for (int y = 1; y < h; ++y) {
      const int64_t* above = &cost[std::size_t(y - 1) * cap];
      int64_t* here = &cost[std::size_t(y) * cap];
      for (int x = 0; x < w; ++x) {
        int64_t best = above[x];
        if (x > 0) best = std::min(best, above[x - 1]);
        if (x + 1 < w) best = std::min(best, above[x + 1]);
        here[x] += best;
      }
    }
    const int64_t* last = &cost[std::size_t(h - 1) * cap];
    int x = int(std::min_element(last, last + w) - last);
    seam[std::size_t(h - 1)] = x;
    for (int y = h - 2; y >= 0; --y) {
      const int64_t* row = &cost[std::size_t(y) * cap];
      int best = x;
      if (x > 0 && row[x - 1] <= row[best]) best = x - 1;
      if (x + 1 < w && row[x + 1] < row[best]) best = x + 1;
      x = best;
      seam[std::size_t(y)] = x;
    }
  }

  void RemoveSeam() {
    ParallelFor(0, h, int64_t(w) * h > kParallelPixels, [&](int64_t y) {
      const std::size_t o = std::size_t(y) * cap, s = std::size_t(seam[std::size_t(y)]);
      std::memmove(&px[o + s], &px[o + s + 1], (std::size_t(w) - s - 1) * sizeof(uint32_t));
      std::memmove(&bias[o + s], &bias[o + s + 1], (std::size_t(w) - s - 1) * sizeof(int64_t));
    });
    --w;
  }

  void DuplicateSeam() {
    ParallelFor(0, h, int64_t(w) * h > kParallelPixels, [&](int64_t y) {
      const std::size_t o = std::size_t(y) * cap, s = std::size_t(seam[std::size_t(y)]);
      const uint32_t a = px[o + s], b = px[o + std::min<std::size_t>(s + 1, std::size_t(w) - 1)];
      uint32_t mean = 0;
      for (int c = 0; c < 4; ++c)
        mean |= uint32_t((((a >> (8 * c)) & 0xFF) + ((b >> (8 * c)) & 0xFF) + 1) >> 1) << (8 * c);
      std::memmove(&px[o + s + 2], &px[o + s + 1], (std::size_t(w) - s - 1) * sizeof(uint32_t));
      std::memmove(&bias[o + s + 2], &bias[o + s + 1], (std::size_t(w) - s - 1) * sizeof(int64_t));
      px[o + s + 1] = mean;
      bias[o + s] += kDuplicatedPenalty;
      bias[o + s + 1] = bias[o + s];
    });
    ++w;
  }
};

}  // namespace

int seam_carve(const uint8_t* src, int w, int h, int bpp, int srcRowBytes, const uint16_t* mask, int maskStride,
               uint8_t* dst, int dstRowBytes, int delta, int protection, int flags) {
  if (!src || !dst || w <= 0 || h <= 0 || bpp < 1 || bpp > 4) return 0;
  const int64_t nw = int64_t(w) + delta;
  if (nw < 1 || nw > std::numeric_limits<int>::max() / 2) return 0;
  if (int64_t(srcRowBytes) < int64_t(w) * bpp || int64_t(dstRowBytes) < nw * bpp) return 0;
  const bool useMask = mask && (flags & 1);
  if (useMask && maskStride < w) return 0;
  Carver c;
  c.w = w, c.h = h, c.bpp = bpp, c.cap = int(std::max<int64_t>(w, nw));
  try {
    const std::size_t n = std::size_t(c.cap) * std::size_t(h);
    c.px.assign(n, 0);
    c.bias.assign(n, 0);
    c.cost.assign(n, 0);
    c.seam.assign(std::size_t(h), 0);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = src + int64_t(y) * srcRowBytes;
    uint32_t* d = &c.px[std::size_t(y) * c.cap];
    int64_t* b = &c.bias[std::size_t(y) * c.cap];
    for (int x = 0; x < w; ++x, s += bpp) {
      uint32_t p = 0;
      std::memcpy(&p, s, std::size_t(bpp));
      d[x] = p;
      if (useMask) b[x] = int64_t(protection) * (255 - (mask[int64_t(y) * maskStride + x] >> 8));
    }
  }
  while (c.w != nw) {
    c.FindSeam();
    if (c.w > nw)
      c.RemoveSeam();
    else
      c.DuplicateSeam();
  }
  for (int y = 0; y < h; ++y) {
    const uint32_t* s = &c.px[std::size_t(y) * c.cap];
    uint8_t* d = dst + int64_t(y) * dstRowBytes;
    for (int64_t x = 0; x < nw; ++x, d += bpp) std::memcpy(d, &s[x], std::size_t(bpp));
  }
  return 1;
}

}  // namespace tvn::imaging
