// Alpha preparation around filters, alpha scaling by mask and texture, and
// the small RGB / RGBA / alpha repackers the host uses.
//
// Filters (blurs, smoothing, geometry) run on premultiplied colour so that
// transparent pixels do not bleed their colour into opaque ones; the pre
// and post filters wrap them. The factors are formed exactly as written
// (a * (1/255), then its reciprocal) in double precision: changing that
// order moves the truncation of individual pixels.
#include <algorithm>
#include <cmath>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/parallel.h"
#include "core/guard.h"
#include "core/pixel_formats.h"
#include "core/state.h"

namespace tvn {
namespace {

constexpr double kInv255 = 1.0 / 255.0;
constexpr double kInv65535 = 1.0 / 65535.0;

// width * height in 64 bits, or 0 when the buffer is empty or the sizes are bad.
int64_t BufferPixels(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return 0;
  return int64_t(width) * height;
}

// Un-premultiplies one 8-bit colour value: v / (a / 255), clamped to 255.
inline uint8_t Unpremultiply8(uint8_t v, double inverse) {
  const double r = std::trunc(double(v) * inverse);
  return r >= 255.0 ? uint8_t(255) : uint8_t(r);
}

inline uint16_t Unpremultiply16(uint16_t v, double inverse) {
  const double r = std::trunc(double(v) * inverse);
  return r >= 65535.0 ? uint16_t(65535) : uint16_t(r);
}

// The reciprocal of alpha as a fraction of the full 8-bit scale.
inline double InverseAlpha8(uint32_t a) { return 1.0 / (double(a) * kInv255); }

// The 8-bit pre and post filters map each colour byte through a function of
// that byte and the pixel's alpha alone. The vector code below evaluates it
// four pixels at a time; elsewhere, and for the last pixels of a row, it is
// looked up in tables made once for all 256 x 256 pairs, each entry computed
// by the filter's own expression, which is three look-ups a pixel instead of
// three double multiplications and a division. Alphas the filters leave
// alone (0 and 255) map every byte to itself.
struct AlphaTables {
  uint8_t colour[256][256];  // [alpha][value]
  uint8_t alpha[256];        // the new alpha byte
  double inverse[256];       // post filter: 1 / (a * (1/255)), 0 for the alphas left alone
};

const AlphaTables& PreFilterTables() {
  static const AlphaTables t = [] {
    AlphaTables m{};
    for (uint32_t a = 0; a < 256; ++a) {
      m.alpha[a] = uint8_t(a);
      const double f = double(a) * kInv255;
      for (uint32_t v = 0; v < 256; ++v)
        // The +1 lifts white under partial alpha onto a whole step (255 at
        // alpha 128 becomes 128, not 127).
        m.colour[a][v] = (a == 0 || a == 255) ? uint8_t(v) : uint8_t(std::trunc(double(v + 1) * f));
    }
    return m;
  }();
  return t;
}

const AlphaTables& PostFilterTables() {
  static const AlphaTables t = [] {
    AlphaTables m{};
    for (uint32_t a = 0; a < 256; ++a) {
      // Filters leave alpha 254 where 255 was meant (the premultiplied
      // round trip loses the top step); it is snapped back to opaque.
      m.alpha[a] = a == 254 ? uint8_t(255) : uint8_t(a);
      const double inv = (a == 0 || a == 255) ? 0.0 : InverseAlpha8(a);
      m.inverse[a] = inv;
      for (uint32_t v = 0; v < 256; ++v)
        m.colour[a][v] = (a == 0 || a == 255) ? uint8_t(v) : Unpremultiply8(uint8_t(v), inv);
    }
    return m;
  }();
  return t;
}

// Rows [y0, y1) of a packed RGBA32 buffer through the tables.
void MapRows(uint8_t* buf, int64_t rowBytes, int64_t width, int64_t y0, int64_t y1, const AlphaTables& t) {
  for (int64_t y = y0; y < y1; ++y) {
    uint8_t* p = buf + y * rowBytes;
    for (int64_t x = 0; x < width; ++x, p += 4) {
      const uint8_t* m = t.colour[p[3]];
      const uint8_t r = m[p[0]], g = m[p[1]], b = m[p[2]];
      p[0] = r;
      p[1] = g;
      p[2] = b;
      p[3] = t.alpha[p[3]];
    }
  }
}

#if defined(__x86_64__)
#pragma GCC push_options
#pragma GCC target("avx2")
// The filters four pixels at a time: each lane does the double operations
// of the scalar expression (the alpha factor a * (1/255) or, for the post
// filter, its reciprocal as tabulated; the product; truncation), which IEEE
// arithmetic rounds the same way in a vector lane as in a scalar register,
// so the bytes are those of the tables. Pixels whose alpha is 0 or 255 are
// put back unchanged.
template <bool Post>
void FilterRowAvx2(uint8_t* p, int64_t n, const AlphaTables& t) {
  const __m256d inv255 = _mm256_set1_pd(kInv255), one = _mm256_set1_pd(1.0);
  const __m128i channel[3] = {_mm_setr_epi8(0, -1, -1, -1, 4, -1, -1, -1, 8, -1, -1, -1, 12, -1, -1, -1),
                              _mm_setr_epi8(1, -1, -1, -1, 5, -1, -1, -1, 9, -1, -1, -1, 13, -1, -1, -1),
                              _mm_setr_epi8(2, -1, -1, -1, 6, -1, -1, -1, 10, -1, -1, -1, 14, -1, -1, -1)};
  const __m128i top = _mm_set1_epi32(255), nearTop = _mm_set1_epi32(254), lowBit = _mm_set1_epi32(1);
  int64_t i = 0;
  for (; i + 4 <= n; i += 4, p += 16) {
    const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i a = _mm_srli_epi32(px, 24);
    __m256d f;
    __m128i out;
    if constexpr (Post) {
      f = _mm256_set_pd(t.inverse[p[15]], t.inverse[p[11]], t.inverse[p[7]], t.inverse[p[3]]);
      out = _mm_or_si128(a, _mm_and_si128(_mm_cmpeq_epi32(a, nearTop), lowBit));  // 254 becomes 255
    } else {
      f = _mm256_mul_pd(_mm256_cvtepi32_pd(a), inv255);
      out = a;
    }
    out = _mm_slli_epi32(out, 24);
    for (int c = 0; c < 3; ++c) {
      __m256d v = _mm256_cvtepi32_pd(_mm_shuffle_epi8(px, channel[c]));
      if constexpr (!Post) v = _mm256_add_pd(v, one);
      __m128i q = _mm256_cvttpd_epi32(_mm256_mul_pd(v, f));
      if constexpr (Post) q = _mm_min_epi32(q, top);
      out = _mm_or_si128(out, _mm_slli_epi32(q, 8 * c));
    }
    const __m128i keep = _mm_or_si128(_mm_cmpeq_epi32(a, _mm_setzero_si128()), _mm_cmpeq_epi32(a, top));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_blendv_epi8(out, px, keep));
  }
  MapRows(p, 0, n - i, 0, 1, t);
}
#pragma GCC pop_options

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

// Both 8-bit filters: rows on the thread team above 1000 pixels. Pixels are
// independent, so the team gives the same bytes as one thread.
template <bool Post>
void MapBuffer(uint8_t* buf, int32_t width, int32_t height, const AlphaTables& t) {
  const int64_t rowBytes = int64_t(width) * 4;
  const bool parallel = int64_t(width) * height > 1000;
#if defined(__x86_64__)
  if (HasAvx2()) {
    ParallelFor(0, height, parallel, [&](int32_t y) {
      FilterRowAvx2<Post>(buf + y * rowBytes, width, t);
    });
    return;
  }
#endif
  ParallelFor(0, height, parallel, [&](int32_t y) {
    MapRows(buf, rowBytes, width, y, y + 1, t);
  });
}

void ScaleAlphaByWordCoverage(uint8_t* px, int64_t pageIndex) {
  const uint32_t c = WordCoverage(pageIndex);
  px[3] = uint8_t(std::trunc(double(c) * kInv65535 * double(px[3])));
}

}  // namespace
}  // namespace tvn

using namespace tvn;

extern "C" {

TVN_API void TVN_AdjustRGBA32PreFilter(uint8_t* buf, int32_t width, int32_t height) {
  Guard("AdjustRGBA32PreFilter", [&] {
    if (!buf || !BufferPixels(width, height)) return;
    MapBuffer<false>(buf, width, height, PreFilterTables());
  });
}

TVN_API void TVN_AdjustRGBA32PostFilter(uint8_t* buf, int32_t width, int32_t height) {
  Guard("AdjustRGBA32PostFilter", [&] {
    if (!buf || !BufferPixels(width, height)) return;
    MapBuffer<true>(buf, width, height, PostFilterTables());
  });
}

TVN_API void TVN_AdjustRGBA64PreFilter(uint16_t* buf, int32_t width, int32_t height) {
  Guard("AdjustRGBA64PreFilter", [&] {
    const int64_t n = BufferPixels(width, height);
    if (!buf || !n) return;
    const int64_t rowValues = int64_t(width) * 4;
    ParallelFor(0, height, n > 1000, [&](int32_t y) {
      uint16_t* p = buf + y * rowValues;
      for (int32_t x = 0; x < width; ++x, p += 4) {
        const uint32_t a = p[3];
        if (a == 0) continue;
        const double f = double(a) * kInv65535;
        for (int k = 0; k < 3; ++k) p[k] = uint16_t(std::trunc(double(p[k]) * f));
      }
    });
  });
}

TVN_API void TVN_AdjustRGBA64PostFilter(uint16_t* buf, int32_t width, int32_t height) {
  Guard("AdjustRGBA64PostFilter", [&] {
    const int64_t n = BufferPixels(width, height);
    if (!buf || !n) return;
    for (int64_t i = 0; i < n; ++i) {
      uint16_t* p = buf + i * 4;
      const uint32_t a = p[3];
      if (a == 0) continue;
      const double inv = 1.0 / (double(a) * kInv65535);
      for (int k = 0; k < 3; ++k) p[k] = Unpremultiply16(p[k], inv);
    }
  });
}

TVN_API void TVN_AdjustRGBA32ForAlphaComp(int32_t flag, uint8_t* buf) {
  Guard("AdjustRGBA32ForAlphaComp", [&] {
    if (!flag || !buf) return;
    const int64_t n = PagePixels();
    for (int64_t i = 0; i < n; ++i) {
      uint8_t* p = buf + i * 4;
      const uint32_t a = p[3];
      if (a == 0) continue;
      const double inv = InverseAlpha8(a);
      for (int k = 0; k < 3; ++k) p[k] = Unpremultiply8(p[k], inv);
    }
  });
}

TVN_API void TVN_AdjustRGBA32ByMaskAndTexture(uint8_t* buf, int32_t width, int32_t height) {
  Guard("AdjustRGBA32ByMaskAndTexture", [&] {
    if (!buf || !BufferPixels(width, height) || !CoverageApplies()) return;
    // Buffer pixel (col, row) is page pixel (col, row); pixels of a buffer
    // wider or taller than the page have no page pixel and stay as they are.
    const int32_t cols = std::min(width, PageWidth), rows = std::min(height, PageHeight);
    for (int32_t y = 0; y < rows; ++y) {
      uint8_t* p = buf + int64_t(y) * width * 4;
      for (int32_t x = 0; x < cols; ++x) ScaleAlphaByWordCoverage(p + int64_t(x) * 4, PageIndex(x, y));
    }
  });
}

TVN_API void TVN_AdjustRGBA32RectByMaskAndTexture(uint8_t* buf, int32_t x, int32_t y, int32_t width,
                                                  int32_t height) {
  Guard("AdjustRGBA32RectByMaskAndTexture", [&] {
    if (!buf || !BufferPixels(width, height) || !CoverageApplies()) return;
    const int64_t px0 = std::max<int64_t>(x, 0), py0 = std::max<int64_t>(y, 0);
    const int64_t px1 = std::min<int64_t>(int64_t(x) + width, PageWidth);
    const int64_t py1 = std::min<int64_t>(int64_t(y) + height, PageHeight);
    for (int64_t py = py0; py < py1; ++py) {
      uint8_t* row = buf + (py - y) * width * 4;
      for (int64_t px = px0; px < px1; ++px)
        ScaleAlphaByWordCoverage(row + (px - x) * 4, py * PageWidth + px);
    }
  });
}

TVN_API void TVN_RGBToRGBA(uint8_t* dst, int32_t width, int32_t height, const uint8_t* src) {
  Guard("RGBToRGBA", [&] {
    const int64_t n = BufferPixels(width, height);
    if (!dst || !src || !n) return;
    for (int64_t i = 0; i < n; ++i) {
      dst[i * 4 + 0] = src[i * 3 + 0];
      dst[i * 4 + 1] = src[i * 3 + 1];
      dst[i * 4 + 2] = src[i * 3 + 2];
    }
  });
}

TVN_API void TVN_RGBAToRGB(uint8_t* dst, int32_t width, int32_t height, const uint8_t* src) {
  Guard("RGBAToRGB", [&] {
    const int64_t n = BufferPixels(width, height);
    if (!dst || !src || !n) return;
    for (int64_t i = 0; i < n; ++i) {
      dst[i * 3 + 0] = src[i * 4 + 0];
      dst[i * 3 + 1] = src[i * 4 + 1];
      dst[i * 3 + 2] = src[i * 4 + 2];
    }
  });
}

TVN_API void TVN_RGBAlphaToRGB(uint8_t* dst, int32_t width, int32_t height, const uint8_t* src) {
  Guard("RGBAlphaToRGB", [&] {
    const int64_t n = BufferPixels(width, height);
    if (!dst || !src || !n) return;
    for (int64_t i = 0; i < n; ++i) {
      const uint8_t a = src[i * 4 + 3];
      dst[i * 3 + 0] = a;
      dst[i * 3 + 1] = a;
      dst[i * 3 + 2] = a;
    }
  });
}

TVN_API void TVN_RGBToRGBAlpha(uint8_t* dst, int32_t width, int32_t height, const uint8_t* src) {
  Guard("RGBToRGBAlpha", [&] {
    const int64_t n = BufferPixels(width, height);
    if (!dst || !src || !n) return;
    for (int64_t i = 0; i < n; ++i) {
      const uint32_t sum = uint32_t(src[i * 3]) + src[i * 3 + 1] + src[i * 3 + 2];
      dst[i * 4 + 3] = uint8_t(sum / 3);
    }
  });
}

}  // extern "C"
