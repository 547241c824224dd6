// Flood fill by scanline spans: a span of matching pixels is filled in one
// go and the rows above and below are searched for spans touching it. A
// visited plane keeps the fill from coming back to pixels it has already
// taken (the fill colour may itself match). Colour replacement runs rows in
// parallel.
#include "platform/imaging/flood_fill.h"

#include <cstring>
#include <new>
#include <vector>

#include "core/parallel.h"

namespace tvn::imaging {
namespace {

constexpr int64_t kParallelPixels = 1000;

bool ImageOk(const uint8_t* img, int w, int h, int bpp, int rowBytes) {
  return img && w > 0 && h > 0 && bpp >= 1 && bpp <= 4 && int64_t(rowBytes) >= int64_t(w) * bpp;
}

// The pixel's colour as a packed RGB value; a grey pixel is (v, v, v).
inline uint32_t ColourAt(const uint8_t* p, int bpp) {
  if (bpp < 3) return uint32_t(p[0]) * 0x010101u;
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
}

// Marks the 4-connected region matching the seed's colour: visit(x, y) is
// called once for every pixel of it. Returns false without memory.
template <class Visit>
bool ConnectedRegion(const uint8_t* img, int w, int h, int bpp, int rowBytes, Point seed, int tolerance,
                     Visit&& visit) {
  if (seed.x < 0 || seed.y < 0 || seed.x >= w || seed.y >= h) return true;
  std::vector<uint8_t> seen;
  struct Span {
    int y, x;
  };
  std::vector<Span> stack;
  try {
    seen.assign(std::size_t(w) * std::size_t(h), 0);
    stack.reserve(1024);
  } catch (const std::bad_alloc&) {
    return false;
  }
  const uint32_t target = ColourAt(img + int64_t(seed.y) * rowBytes + int64_t(seed.x) * bpp, bpp);
  auto matches = [&](int x, int y) {
    if (seen[std::size_t(y) * w + x]) return false;
    return colour_distance2(ColourAt(img + int64_t(y) * rowBytes + int64_t(x) * bpp, bpp), target) <= tolerance;
  };
  stack.push_back({seed.y, seed.x});
  while (!stack.empty()) {
    const Span s = stack.back();
    stack.pop_back();
    if (!matches(s.x, s.y)) continue;
    int l = s.x, r = s.x;
    while (l > 0 && matches(l - 1, s.y)) --l;
    while (r + 1 < w && matches(r + 1, s.y)) ++r;
    uint8_t* seenRow = &seen[std::size_t(s.y) * w];
    std::memset(seenRow + l, 1, std::size_t(r - l + 1));
    for (int x = l; x <= r; ++x) visit(x, s.y);
    // One seed per run of matching pixels in the neighbouring rows.
    for (int ny : {s.y - 1, s.y + 1}) {
      if (ny < 0 || ny >= h) continue;
      bool inRun = false;
      for (int x = l; x <= r; ++x) {
        const bool m = matches(x, ny);
        if (m && !inRun) stack.push_back({ny, x});
        inRun = m;
      }
    }
  }
  return true;
}

}  // namespace

int flood_fill_image(uint8_t* img, int w, int h, int bpp, int rowBytes, Point seed, uint32_t colour, int mode,
                     int tolerance, int flags) {
  (void)mode, (void)flags;
  if (!ImageOk(img, w, h, bpp, rowBytes)) return 0;
  uint8_t c[4];
  for (int k = 0; k < 4; ++k) c[k] = uint8_t(colour >> (8 * k));
  // Pixels are recoloured as they are visited: the region is judged on the
  // colours as they were, because a visited pixel is never looked at again
  // and unvisited ones are still untouched.
  return ConnectedRegion(img, w, h, bpp, rowBytes, seed, tolerance, [&](int x, int y) {
    std::memcpy(img + int64_t(y) * rowBytes + int64_t(x) * bpp, c, std::size_t(bpp));
  }) ? 1 : 0;
}

int colour_replace_image(uint8_t* img, int w, int h, int bpp, int rowBytes, uint32_t from, uint32_t to,
                         int tolerance, int mode) {
  if (!ImageOk(img, w, h, bpp, rowBytes)) return 0;
  const int bytes = (mode & 2) ? bpp : (bpp == 4 ? 3 : bpp);
  uint8_t c[4];
  for (int k = 0; k < 4; ++k) c[k] = uint8_t(to >> (8 * k));
  const uint32_t key = bpp < 3 ? (from & 0xFF) * 0x010101u : from & 0xFFFFFF;
  ParallelFor(0, h, int64_t(w) * h > kParallelPixels, [&](int64_t y) {
    uint8_t* p = img + y * rowBytes;
    for (int x = 0; x < w; ++x, p += bpp)
      if (colour_distance2(ColourAt(p, bpp), key) <= tolerance) std::memcpy(p, c, std::size_t(bytes));
  });
  return 1;
}

int colour_match_mask(const uint8_t* img, int w, int h, int bpp, int rowBytes, uint8_t* plane, int planeRowBytes,
                      Point seed, uint32_t channels, int connected, int tolerance, int flags) {
  (void)channels, (void)flags;
  if (!ImageOk(img, w, h, bpp, rowBytes) || !plane || planeRowBytes < w) return 0;
  for (int y = 0; y < h; ++y) std::memset(plane + int64_t(y) * planeRowBytes, 0, std::size_t(w));
  if (seed.x < 0 || seed.y < 0 || seed.x >= w || seed.y >= h) return 1;
  if (connected) {
    return ConnectedRegion(img, w, h, bpp, rowBytes, seed, tolerance,
                           [&](int x, int y) { plane[int64_t(y) * planeRowBytes + x] = 1; })
               ? 1
               : 0;
  }
  const uint32_t target = ColourAt(img + int64_t(seed.y) * rowBytes + int64_t(seed.x) * bpp, bpp);
  ParallelFor(0, h, int64_t(w) * h > kParallelPixels, [&](int64_t y) {
    const uint8_t* p = img + y * rowBytes;
    uint8_t* m = plane + y * planeRowBytes;
    for (int x = 0; x < w; ++x, p += bpp) m[x] = colour_distance2(ColourAt(p, bpp), target) <= tolerance;
  });
  return 1;
}

}  // namespace tvn::imaging
