// Flood fill by scanline spans: a span of matching pixels is filled in one
// go and the rows above and below are searched for spans touching it. The
// fill must never come back to pixels it has already taken: where the fill
// colour does not match, the paint shows that; where it does, a plane of
// taken pixels is kept. Colour replacement runs rows in parallel.
#include "platform/imaging/flood_fill.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/large_pages.h"
#include "core/parallel.h"
#include "core/vector_rows.h"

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

// A matching rule given pixel by pixel, read as the scan below reads it:
// at(x, y), and bits(x, y, n) with bit i for pixel x + i (n at most 64).
template <class F>
struct PixelRule {
  F f;
  bool at(int x, int y) const { return f(x, y); }
  uint64_t bits(int x, int y, int n) const {
    uint64_t b = 0;
    for (int i = 0; i < n; ++i) b |= uint64_t(f(x + i, y)) << i;
    return b;
  }
};
template <class F>
PixelRule(F) -> PixelRule<F>;

// The matching rule at a pixel, with the bytes a pixel fixed where it can
// be (four, the usual case) so that the test compiles to one load.
template <int Bpp>
inline bool Near(const uint8_t* img, int64_t rowBytes, int bpp, int x, int y, uint32_t target, int tolerance) {
  const uint8_t* p = img + int64_t(y) * rowBytes + int64_t(x) * (Bpp ? Bpp : bpp);
  if constexpr (Bpp == 4) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return colour_distance2(v, target) <= tolerance;
  }
  return colour_distance2(ColourAt(p, bpp), target) <= tolerance;
}

// Four-byte pixels: the matching of up to 64 pixels at once as bits (bit i
// for pixel x + i), eight at a time on the vector unit where it has AVX2.
struct Match4 {
  const uint8_t* img;
  int64_t rowBytes;
  uint32_t target;
  int tolerance;

  bool at(int x, int y) const { return Near<4>(img, rowBytes, 4, x, y, target, tolerance); }
  uint64_t bits(int x, int y, int n) const {
    const uint8_t* p = img + int64_t(y) * rowBytes + int64_t(x) * 4;
    int i = 0;
    uint64_t b = 0;
#if defined(__x86_64__)
    if (vec::UseAvx2()) {
      b = Bits8(p, n, i);
      p += int64_t(i) * 4;
    }
#endif
    for (; i < n; ++i, p += 4) {
      uint32_t v;
      std::memcpy(&v, p, 4);
      b |= uint64_t(colour_distance2(v, target) <= tolerance) << i;
    }
    return b;
  }
#if defined(__x86_64__)
  // Whole groups of eight from the start; i is left after the last group.
  __attribute__((target("avx2"))) uint64_t Bits8(const uint8_t* p, int n, int& i) const {
    const __m256i low = _mm256_set1_epi32(0x00FF00FF), g = _mm256_set1_epi32(0xFF);
    const __m256i t = _mm256_set1_epi32(int32_t(target));
    const __m256i trb = _mm256_and_si256(t, low), tg = _mm256_and_si256(_mm256_srli_epi32(t, 8), g);
    const __m256i tol = _mm256_set1_epi32(tolerance);
    uint64_t b = 0;
    for (; i + 8 <= n; i += 8, p += 32) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
      // Red and blue in the two 16-bit halves of each lane, green alone:
      // one multiply-add each sums the squared differences.
      const __m256i drb = _mm256_sub_epi16(_mm256_and_si256(v, low), trb);
      const __m256i dg = _mm256_sub_epi16(_mm256_and_si256(_mm256_srli_epi32(v, 8), g), tg);
      const __m256i d = _mm256_add_epi32(_mm256_madd_epi16(drb, drb), _mm256_madd_epi16(dg, dg));
      const uint32_t far = uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(d, tol))));
      b |= uint64_t(~far & 0xFFu) << i;
    }
    return b;
  }
#endif
};

// The 4-connected region around the seed by scanline spans: a span of
// matching pixels is taken in one go, then one seed is pushed for every run
// of matching pixels touching it in the rows above and below. m.at(x, y)
// and m.bits say whether pixels belong to the region and have not been
// taken yet; take(l, r, y) takes pixels l .. r of row y, after which they
// must no longer match. Returns false without memory.
template <class Rule, class Take>
bool ScanRegion(int w, int h, Point seed, const Rule& m, Take&& take) {
  struct Span {
    int y, x;
  };
  std::vector<Span> stack;
  try {
    stack.reserve(1024);
  } catch (const std::bad_alloc&) {
    return false;
  }
  stack.push_back({seed.y, seed.x});
  while (!stack.empty()) {
    const Span s = stack.back();
    stack.pop_back();
    if (!m.at(s.x, s.y)) continue;
    int l = s.x, r = s.x;
    while (r + 1 < w) {
      const int n = std::min(64, w - (r + 1));
      const uint64_t b = m.bits(r + 1, s.y, n);
      const int run = ~b ? __builtin_ctzll(~b) : 64;
      r += std::min(run, n);
      if (run < n) break;
    }
    while (l > 0) {
      const int n = std::min(64, l);
      // Bits of pixels l - n .. l - 1, the nearest to l highest.
      const uint64_t b = m.bits(l - n, s.y, n) << (64 - n);
      const int run = ~b ? __builtin_clzll(~b) : 64;
      l -= std::min(run, n);
      if (run < n) break;
    }
    take(l, r, s.y);
    for (int ny : {s.y - 1, s.y + 1}) {
      if (ny < 0 || ny >= h) continue;
      uint64_t inRun = 0;
      for (int x = l; x <= r; x += 64) {
        const int n = std::min(64, r - x + 1);
        const uint64_t b = m.bits(x, ny, n);
        for (uint64_t starts = b & ~((b << 1) | inRun); starts; starts &= starts - 1)
          stack.push_back({ny, x + __builtin_ctzll(starts)});
        inRun = (b >> (n - 1)) & 1;
      }
    }
  }
  return true;
}

// A zeroed byte plane of w x h (one byte a pixel), or null.
struct TakenPlane {
  uint8_t* p = nullptr;
  TakenPlane(int w, int h) {
    const std::size_t bytes = std::size_t(w) * std::size_t(h);
    p = static_cast<uint8_t*>(std::calloc(bytes, 1));
    PreferLargePages(p, int64_t(bytes));
  }
  ~TakenPlane() { std::free(p); }
  TakenPlane(const TakenPlane&) = delete;
  TakenPlane& operator=(const TakenPlane&) = delete;
};

}  // namespace

int flood_fill_image(uint8_t* img, int w, int h, int bpp, int rowBytes, Point seed, uint32_t colour, int mode,
                     int tolerance, int flags) {
  (void)mode, (void)flags;
  if (!ImageOk(img, w, h, bpp, rowBytes)) return 0;
  if (seed.x < 0 || seed.y < 0 || seed.x >= w || seed.y >= h) return 1;
  uint8_t c[4];
  for (int k = 0; k < 4; ++k) c[k] = uint8_t(colour >> (8 * k));
  const uint32_t target = ColourAt(img + int64_t(seed.y) * rowBytes + int64_t(seed.x) * bpp, bpp);
  // Pixels are recoloured as they are taken: the region is judged on the
  // colours as they were, because a taken pixel is never looked at again
  // and untaken ones are still untouched.
  const auto paint = [&](int l, int r, int y) {
    uint8_t* p = img + int64_t(y) * rowBytes + int64_t(l) * bpp;
    if (bpp == 4) {
      uint32_t v;
      std::memcpy(&v, c, 4);
      for (int x = l; x <= r; ++x, p += 4) std::memcpy(p, &v, 4);
    } else {
      for (int x = l; x <= r; ++x, p += bpp) std::memcpy(p, c, std::size_t(bpp));
    }
  };
  if (colour_distance2(ColourAt(c, bpp), target) > tolerance) {
    // A painted pixel no longer matches, so the paint itself marks the
    // pixels taken: no plane is needed to keep the fill from coming back.
    if (bpp == 4) return ScanRegion(w, h, seed, Match4{img, rowBytes, target, tolerance}, paint) ? 1 : 0;
    return ScanRegion(w, h, seed,
                      PixelRule{[&](int x, int y) { return Near<0>(img, rowBytes, bpp, x, y, target, tolerance); }},
                      paint)
               ? 1
               : 0;
  }
  // The fill colour matches too: a plane keeps the pixels taken.
  const TakenPlane taken(w, h);
  if (!taken.p) return 0;
  uint8_t* seen = taken.p;
  return ScanRegion(
             w, h, seed,
             PixelRule{[&](int x, int y) {
               return !seen[std::size_t(y) * w + x] && Near<0>(img, rowBytes, bpp, x, y, target, tolerance);
             }},
             [&](int l, int r, int y) {
               std::memset(seen + std::size_t(y) * w + l, 1, std::size_t(r - l + 1));
               paint(l, r, y);
             })
             ? 1
             : 0;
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
  const uint32_t target = ColourAt(img + int64_t(seed.y) * rowBytes + int64_t(seed.x) * bpp, bpp);
  if (connected) {
    // The plane starts at 0 everywhere and takes 1 where the region is: it
    // marks the pixels taken itself.
    return ScanRegion(
               w, h, seed,
               PixelRule{[&](int x, int y) {
                 return !plane[int64_t(y) * planeRowBytes + x] && Near<0>(img, rowBytes, bpp, x, y, target, tolerance);
               }},
               [&](int l, int r, int y) { std::memset(plane + int64_t(y) * planeRowBytes + l, 1, std::size_t(r - l + 1)); })
               ? 1
               : 0;
  }
  ParallelFor(0, h, int64_t(w) * h > kParallelPixels, [&](int64_t y) {
    const uint8_t* p = img + y * rowBytes;
    uint8_t* m = plane + y * planeRowBytes;
    for (int x = 0; x < w; ++x, p += bpp) m[x] = colour_distance2(ColourAt(p, bpp), target) <= tolerance;
  });
  return 1;
}

}  // namespace tvn::imaging
