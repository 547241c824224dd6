// Crop and quarter turns: plain pixel moves, split across threads by output
// rows (each output row is written by one thread only).
#include "platform/imaging/crop_turn.h"

#include <algorithm>
#include <cstring>

#include "core/parallel.h"

namespace tvn::imaging {
namespace {

constexpr int64_t kParallelPixels = 1000;
// Side of the square tiles of the quarter turns.
constexpr int64_t kTile = 64;

bool ImageOk(const uint8_t* img, int w, int h, int bpp, int rowBytes) {
  return img && w > 0 && h > 0 && bpp > 0 && bpp <= 16 && int64_t(rowBytes) >= int64_t(w) * bpp;
}

}  // namespace

int crop_image(const uint8_t* src, int w, int h, int srcRowBytes, uint8_t* dst, int dstRowBytes, const Rect& r,
               int bpp) {
  if (!ImageOk(src, w, h, bpp, srcRowBytes) || !dst) return 0;
  if (r.left < 0 || r.top < 0 || r.right > w || r.bottom > h || r.left >= r.right || r.top >= r.bottom) return 0;
  const int64_t rowLen = int64_t(r.right - r.left) * bpp;
  if (int64_t(dstRowBytes) < rowLen) return 0;
  const int rows = r.bottom - r.top;
  ParallelFor(0, rows, rowLen / bpp * rows > kParallelPixels, [&](int64_t y) {
    std::memcpy(dst + y * dstRowBytes, src + (r.top + y) * int64_t(srcRowBytes) + int64_t(r.left) * bpp,
                std::size_t(rowLen));
  });
  return 1;
}

int quick_rotate(const uint8_t* src, int w, int h, int srcRowBytes, uint8_t* dst, int dstRowBytes, int direction,
                 int bpp) {
  if (!ImageOk(src, w, h, bpp, srcRowBytes) || !dst || src == dst) return 0;
  if (direction < 0 || direction > 2) return 0;
  const int ow = direction == 1 ? w : h, oh = direction == 1 ? h : w;
  if (int64_t(dstRowBytes) < int64_t(ow) * bpp) return 0;
  const int64_t sr = srcRowBytes;
  // Output (x, y) reads source pixel:
  //   clockwise:      (y, h - 1 - x)
  //   half turn:      (w - 1 - x, h - 1 - y)
  //   anticlockwise:  (w - 1 - y, x)
  // The quarter turns read the source down its columns, so they go in
  // square tiles that stay in the cache; bands of tile rows are split
  // across threads.
  auto source = [&](int64_t x, int64_t y) -> const uint8_t* {
    if (direction == 0) return src + (h - 1 - x) * sr + y * bpp;
    if (direction == 1) return src + (h - 1 - y) * sr + (w - 1 - x) * bpp;
    return src + x * sr + (w - 1 - y) * bpp;
  };
  const int64_t bands = (oh + kTile - 1) / kTile;
  ParallelFor(0, bands, int64_t(w) * h > kParallelPixels, [&](int64_t band) {
    const int64_t y0 = band * kTile, y1 = std::min<int64_t>(y0 + kTile, oh);
    for (int64_t x0 = 0; x0 < ow; x0 += kTile) {
      const int64_t x1 = std::min<int64_t>(x0 + kTile, ow);
      for (int64_t y = y0; y < y1; ++y) {
        uint8_t* out = dst + y * dstRowBytes + x0 * bpp;
        // The two usual sizes with a fixed length, so that each pixel is
        // one move rather than a library call.
        if (bpp == 4) {
          for (int64_t x = x0; x < x1; ++x, out += 4) std::memcpy(out, source(x, y), 4);
        } else if (bpp == 8) {
          for (int64_t x = x0; x < x1; ++x, out += 8) std::memcpy(out, source(x, y), 8);
        } else {
          for (int64_t x = x0; x < x1; ++x, out += bpp) std::memcpy(out, source(x, y), std::size_t(bpp));
        }
      }
    }
  });
  return 1;
}

}  // namespace tvn::imaging
