// Mirroring images in place: rows are independent, so both flips split
// their work across threads by rows (or pairs of rows).
#include "core/parallel.h"
#include "platform/imaging/flip.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace tvn::imaging {
namespace {
// Work must exceed this many pixels before it is split across threads; vertical_flip counts bytes,
// so it compares against four times as much.
constexpr int64_t kParallelPixels = 1000;
}

int horizontal_flip(uint8_t* img, int w, int h, int bpp, int rowBytes) {
  if (!img || w <= 0 || h <= 0 || bpp <= 0 || int64_t(rowBytes) < int64_t(w) * bpp) return 0;
  ParallelFor(0, h, int64_t(w) * h > kParallelPixels, [&](int y) {
    uint8_t* row = img + int64_t(rowBytes) * y;
    if (bpp == 4) {
      uint32_t* p = reinterpret_cast<uint32_t*>(row);
      uint32_t a, b;
      for (int64_t l = 0, r = w - 1; l < r; ++l, --r) {
        // Both pixels are loaded before either is stored, and memcpy also allows rows that are not
        // 4-byte aligned.
        std::memcpy(&a, p + l, 4);
        std::memcpy(&b, p + r, 4);
        std::memcpy(p + l, &b, 4);
        std::memcpy(p + r, &a, 4);
      }
      // Ends the lambda for this row only, not horizontal_flip.
      return;
    }
    for (int64_t l = 0, r = w - 1; l < r; ++l, --r)
      std::swap_ranges(row + l * bpp, row + (l + 1) * bpp, row + r * bpp);
  });
  return 1;
}

int vertical_flip(uint8_t* img, int rowBytes, int h) {
  if (!img || rowBytes <= 0 || h <= 0) return 0;
  // Rounds down: h = 5 gives the pairs 0-4 and 1-3, and row 2 stays put.
  const int pairs = h / 2;
  ParallelFor(0, pairs, int64_t(rowBytes) * h > kParallelPixels * 4, [&](int y) {
    // Swaps all rowBytes, so any padding moves with its row.
    std::swap_ranges(img + int64_t(rowBytes) * y, img + int64_t(rowBytes) * (y + 1),
                     img + int64_t(rowBytes) * (h - 1 - y));
  });
  return 1;
}

}  // namespace tvn::imaging
