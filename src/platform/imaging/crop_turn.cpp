// Crop and quarter turns: plain pixel moves, split across threads by output
// rows (each output row is written by one thread only).
#include "platform/imaging/crop_turn.h"

#include <cstring>

#include "core/parallel.h"

namespace tvn::imaging {
namespace {

constexpr int64_t kParallelPixels = 1000;

bool ImageOk(const uint8_t* img, int w, int h, int bpp, int rowBytes) {
  return img && w > 0 && h > 0 && bpp > 0 && bpp <= 16 && int64_t(rowBytes) >= int64_t(w) * bpp;
}

// Gathers output row `y` of a turned image: pixel x of it comes from
// src + x * step + start (all in bytes).
template <int Bpp>
void GatherRow(const uint8_t* start, int64_t step, uint8_t* out, int n, int bpp) {
  const int size = Bpp > 0 ? Bpp : bpp;
  for (int x = 0; x < n; ++x, start += step, out += size) std::memcpy(out, start, std::size_t(size));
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
  ParallelFor(0, oh, int64_t(w) * h > kParallelPixels, [&](int64_t y) {
    const uint8_t* start;
    int64_t step;
    if (direction == 0) {
      start = src + (h - 1) * sr + y * bpp;
      step = -sr;
    } else if (direction == 1) {
      start = src + (h - 1 - y) * sr + int64_t(w - 1) * bpp;
      step = -bpp;
    } else {
      start = src + (w - 1 - y) * int64_t(bpp);
      step = sr;
    }
    uint8_t* out = dst + y * dstRowBytes;
    if (bpp == 4)
      GatherRow<4>(start, step, out, ow, bpp);
    else
      GatherRow<0>(start, step, out, ow, bpp);
  });
  return 1;
}

}  // namespace tvn::imaging
