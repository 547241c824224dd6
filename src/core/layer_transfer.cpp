// Moving pixels between host buffers and the 16-bit layers: loads (plain and
// weakened by the selection mask and texture), reads, raw block copies,
// conversions of caller-owned RGBA64 buffers, and fills.
//
// Host rows are `rowBytes` apart. A row-bytes value smaller than the bytes a
// call touches in one row (negative included) is refused: the call does
// nothing. Page-sized host buffers exchange the part of the layer that lies
// on the page, so a layer of another size is never read or written outside
// its own pixels.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/parallel.h"
#include "core/alloc.h"
#include "core/guard.h"
#include "core/pixel_formats.h"
#include "core/state.h"
#include "core/vector_rows.h"

namespace tvn {
namespace {

struct Extent {
  int32_t w = 0, h = 0;
  bool empty() const { return w <= 0 || h <= 0; }
};

// The part of a layer that a page-sized host buffer covers.
Extent OnPage(const LayerRecord* L) {
  return {std::min(L->width, PageWidth), std::min(L->height, PageHeight)};
}

bool RowFits(int32_t rowBytes, int64_t touched) { return int64_t(rowBytes) >= touched; }
// RGBA64 host rows must also keep 16-bit alignment.
bool Row16Fits(int32_t rowBytes, int64_t touched) { return RowFits(rowBytes, touched) && rowBytes % 2 == 0; }

inline uint16_t* LayerRow(const LayerRecord* L, int64_t y) { return L->pixels + y * L->stride; }

template <class T>
inline T* Offset(T* base, int64_t bytes) {
  using Byte = std::conditional_t<std::is_const_v<T>, const uint8_t, uint8_t>;
  return reinterpret_cast<T*>(reinterpret_cast<Byte*>(base) + bytes);
}

// One source pixel over one layer pixel with byte coverage c.
inline void LoadMaskedPixel(uint16_t* d, const uint8_t* s, uint32_t c, bool lockAlpha) {
  if (c == 0) return;
  if (c == kFullCoverage) {
    // Full coverage writes the colour even under a transparent source pixel.
    d[0] = To16(s[0]);
    d[1] = To16(s[1]);
    d[2] = To16(s[2]);
    if (!lockAlpha) d[3] = To16(s[3]);
    return;
  }
  const uint32_t rest = kFullCoverage - c;
  const uint32_t a = s[3], a0 = d[3];
  if (a0 == 0) {
    // Nothing underneath to blend with: the colour is the source's, only the
    // alpha is weakened.
    d[0] = To16(s[0]);
    d[1] = To16(s[1]);
    d[2] = To16(s[2]);
    if (!lockAlpha) d[3] = uint16_t((c * a) >> 8);
  } else if (a != 0) {
    for (int k = 0; k < 3; ++k) d[k] = uint16_t(((c * s[k]) + ((rest * d[k]) >> 8)) >> 8);
    if (!lockAlpha) d[3] = uint16_t(((c * a) + ((a0 * rest) >> 8)) >> 8);
  } else {
    // A transparent source pixel erases in proportion to the coverage.
    if (!lockAlpha) d[3] = uint16_t((a0 * rest) >> 16);
  }
}

inline void LoadPlainPixel(uint16_t* d, const uint8_t* s, bool lockAlpha) {
  if (lockAlpha) {
    d[0] = To16(s[0]);
    d[1] = To16(s[1]);
    d[2] = To16(s[2]);
  } else if (s[3] == 0) {
    d[0] = d[1] = d[2] = d[3] = 0;
  } else {
    d[0] = To16(s[0]);
    d[1] = To16(s[1]);
    d[2] = To16(s[2]);
    d[3] = To16(s[3]);
  }
}

// n pixels of plain writes, four at a time where the vector unit allows:
// each byte is widened into the high byte of its value, then the rule of
// LoadPlainPixel applied lane-wise (a transparent source pixel clears the
// whole layer pixel; lock-alpha keeps the old alpha values).
void LoadPlainRow(uint16_t* d, const uint8_t* s, int64_t n, bool lockAlpha) {
  int64_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i alphaBytes = _mm_set1_epi32(int32_t(0xFF000000u));
  const __m128i alphaValues = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
  for (; i + 4 <= n; i += 4, s += 16, d += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    __m128i lo = _mm_unpacklo_epi8(zero, v), hi = _mm_unpackhi_epi8(zero, v);
    __m128i* out = reinterpret_cast<__m128i*>(d);
    if (lockAlpha) {
      const __m128i oldLo = _mm_loadu_si128(out), oldHi = _mm_loadu_si128(out + 1);
      lo = _mm_or_si128(_mm_andnot_si128(alphaValues, lo), _mm_and_si128(alphaValues, oldLo));
      hi = _mm_or_si128(_mm_andnot_si128(alphaValues, hi), _mm_and_si128(alphaValues, oldHi));
    } else {
      const __m128i clear = _mm_cmpeq_epi32(_mm_and_si128(v, alphaBytes), zero);  // per pixel
      lo = _mm_andnot_si128(_mm_unpacklo_epi32(clear, clear), lo);
      hi = _mm_andnot_si128(_mm_unpackhi_epi32(clear, clear), hi);
    }
    _mm_storeu_si128(out, lo);
    _mm_storeu_si128(out + 1, hi);
  }
#endif
  for (; i < n; ++i, s += 4, d += 4) LoadPlainPixel(d, s, lockAlpha);
}

// Four pixels under full coverage: every byte shifted into its value, the
// transparent ones included; lock-alpha keeps the old alpha values.
inline void LoadFullBlock(uint16_t* d, const uint8_t* s, bool lockAlpha) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
  __m128i lo = _mm_unpacklo_epi8(zero, v), hi = _mm_unpackhi_epi8(zero, v);
  __m128i* out = reinterpret_cast<__m128i*>(d);
  if (lockAlpha) {
    const __m128i alphaValues = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
    lo = _mm_or_si128(_mm_andnot_si128(alphaValues, lo), _mm_and_si128(alphaValues, _mm_loadu_si128(out)));
    hi = _mm_or_si128(_mm_andnot_si128(alphaValues, hi), _mm_and_si128(alphaValues, _mm_loadu_si128(out + 1)));
  }
  _mm_storeu_si128(out, lo);
  _mm_storeu_si128(out + 1, hi);
#else
  for (int k = 0; k < 4; ++k) LoadMaskedPixel(d + 4 * k, s + 4 * k, kFullCoverage, lockAlpha);
#endif
}

// How the coverage of four page pixels from `i` on stands. Selections are
// mostly wholly in or wholly out, so blocks of four pixels whose coverage is
// full for all four (no texture below 128, mask high bytes all 255) take the
// full write at once, blocks that are wholly outside (mask high bytes all 0,
// or texture all 0) are skipped, and the others go pixel by pixel.
enum class Cover { Full, None, Mixed };
inline Cover BlockCover(const uint16_t* mask, const uint8_t* tex, int64_t i) {
  bool full = true, none = false;
  if (mask) {
    const uint32_t all = uint32_t(mask[i]) & mask[i + 1] & mask[i + 2] & mask[i + 3];
    const uint32_t any = uint32_t(mask[i]) | mask[i + 1] | mask[i + 2] | mask[i + 3];
    full = (all >> 8) == 0xFF;
    none = (any >> 8) == 0;
  }
  if (tex) {
    uint32_t t;
    std::memcpy(&t, tex + i, 4);
    full = full && (t & 0x80808080u) == 0x80808080u;
    none = none || t == 0;
  }
  return none ? Cover::None : full ? Cover::Full : Cover::Mixed;
}

inline const uint16_t* MaskFrom(int64_t pageIndex) {
  return MaskEnabled && MaskPlane ? MaskPlane + pageIndex : nullptr;
}
inline const uint8_t* TextureFrom(int64_t pageIndex) { return TexturePlane ? TexturePlane + pageIndex : nullptr; }

// n pixels of masked writes starting at page pixel `pageIndex`, block by
// block as BlockCover sorts them.
void LoadMaskedRow(uint16_t* d, const uint8_t* s, int64_t n, int64_t pageIndex, bool lockAlpha) {
  const uint16_t* mask = MaskFrom(pageIndex);
  const uint8_t* tex = TextureFrom(pageIndex);
  int64_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const Cover cover = BlockCover(mask, tex, i);
    if (cover == Cover::None) continue;
    if (cover == Cover::Full) {
      LoadFullBlock(d + i * 4, s + i * 4, lockAlpha);
      continue;
    }
    for (int64_t k = i; k < i + 4; ++k) LoadMaskedPixel(d + k * 4, s + k * 4, ByteCoverage(pageIndex + k), lockAlpha);
  }
  for (; i < n; ++i) LoadMaskedPixel(d + i * 4, s + i * 4, ByteCoverage(pageIndex + i), lockAlpha);
}

// One RGB24 pixel over a layer pixel with byte coverage c; alpha is kept.
inline void LoadRGB24Pixel(uint16_t* d, const uint8_t* s, uint32_t c) {
  if (c == 0) return;
  for (int k = 0; k < 3; ++k) d[k] = c == kFullCoverage ? To16(s[k]) : CoverageBlend(To16(s[k]), d[k], c);
}

// n RGB24 pixels of a masked load starting at page pixel `pageIndex`: runs
// of fully covered blocks go through the vector row, skipped blocks are
// left, mixed ones go pixel by pixel.
void LoadRGB24MaskedRow(uint16_t* d, const uint8_t* s, int64_t n, int64_t pageIndex) {
  const uint16_t* mask = MaskFrom(pageIndex);
  const uint8_t* tex = TextureFrom(pageIndex);
  int64_t i = 0, run = 0;  // pixels run .. i - 1: fully covered, not yet written
  auto flush = [&] {
    if (i > run) vec::LoadRGB24Row(d + run * 4, s + run * 3, i - run);
  };
  for (; i + 4 <= n; i += 4) {
    const Cover cover = BlockCover(mask, tex, i);
    if (cover == Cover::Full) continue;
    flush();
    run = i + 4;
    if (cover == Cover::Mixed)
      for (int64_t k = i; k < i + 4; ++k) LoadRGB24Pixel(d + k * 4, s + k * 3, ByteCoverage(pageIndex + k));
  }
  flush();
  for (; i < n; ++i) LoadRGB24Pixel(d + i * 4, s + i * 3, ByteCoverage(pageIndex + i));
}

// The general loader: the source's first pixel lands at (x, y) of the layer.
// Mask and texture are read at the page position of each layer pixel; layer
// pixels off the page have none and take the plain write.
void LoadRGBA32(const uint8_t* src, int32_t rowBytes, const LayerRecord* L, int32_t x, int32_t y, int32_t width,
                int32_t height, bool masked) {
  if (!src || !L || !L->pixels || width <= 0 || height <= 0) return;
  const int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
  const int64_t skipX = x < 0 ? -int64_t(x) : 0, skipY = y < 0 ? -int64_t(y) : 0;
  const int64_t x1 = std::min<int64_t>(int64_t(x) + width, L->width);
  const int64_t y1 = std::min<int64_t>(int64_t(y) + height, L->height);
  if (x1 <= x0 || y1 <= y0) return;
  const int64_t cols = x1 - x0;
  if (!RowFits(rowBytes, (skipX + cols) * 4)) return;

  const bool useMask = masked && CoverageApplies();
  const bool lockAlpha = L->lockAlpha != 0;
  const int64_t pageW = PageWidth, pageH = PageHeight;
  // Columns x0 .. xm - 1 lie on the page and take the masked write.
  const int64_t xm = std::clamp<int64_t>(pageW, x0, x1);
  ParallelFor(y0, y1, (y1 - y0) * cols > 1000, [&](int64_t py) {
    const uint8_t* s = src + (py - y0 + skipY) * rowBytes + skipX * 4;
    uint16_t* d = LayerRow(L, py) + x0 * 4;
    int64_t px = x0;
    if (useMask && py < pageH) {
      LoadMaskedRow(d, s, xm - x0, py * pageW + x0, lockAlpha);
      s += (xm - x0) * 4;
      d += (xm - x0) * 4;
      px = xm;
    }
    LoadPlainRow(d, s, x1 - px, lockAlpha);
  });
}

void FillLayer(const LayerRecord* L, uint16_t r, uint16_t g, uint16_t b, uint16_t a) {
  for (int64_t y = 0; y < L->height; ++y) {
    uint16_t* d = LayerRow(L, y);
    for (int32_t x = 0; x < L->width; ++x, d += 4) {
      d[0] = r;
      d[1] = g;
      d[2] = b;
      d[3] = a;
    }
  }
}

void FillLayer8(const LayerRecord* L, int32_t r, int32_t g, int32_t b, int32_t a) {
  FillLayer(L, To16(uint32_t(r)), To16(uint32_t(g)), To16(uint32_t(b)), To16(uint32_t(a)));
}

// n values to their high bytes, sixteen at a time where the vector unit
// allows.
inline void HighBytes(const uint16_t* s, uint8_t* d, int64_t n) {
  int64_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16) {
    const __m128i a = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)), 8);
    const __m128i b = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 8)), 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_packus_epi16(a, b));
  }
#endif
  for (; i < n; ++i) d[i] = To8(s[i]);
}

// Layer to RGBA32 or RGB24 host rows (high bytes), over the part on the page.
template <int Bytes>
void ReadLayer8(uint8_t* dst, int32_t rowBytes, const LayerRecord* L, bool parallel) {
  const Extent e = OnPage(L);
  if (!dst || e.empty() || !RowFits(rowBytes, int64_t(e.w) * Bytes)) return;
  ParallelFor(0, e.h, parallel, [&](int32_t y) {
    const uint16_t* s = LayerRow(L, y);
    uint8_t* d = dst + int64_t(y) * rowBytes;
    if constexpr (Bytes == 4) {
      HighBytes(s, d, int64_t(e.w) * 4);
    } else {
      vec::ReadRGB24Row(d, s, e.w);
    }
  });
}

// RGBA64 host rows to RGBA32 or RGB24 host rows, width x height pixels.
template <int Bytes>
void Convert64To8(uint8_t* dst, int32_t dstRowBytes, const uint16_t* src, int32_t srcRowBytes, int32_t width,
                  int32_t height) {
  if (!dst || !src || width <= 0 || height <= 0) return;
  if (!RowFits(dstRowBytes, int64_t(width) * Bytes) || !Row16Fits(srcRowBytes, int64_t(width) * 8)) return;
  for (int32_t y = 0; y < height; ++y) {
    const uint16_t* s = Offset(src, int64_t(y) * srcRowBytes);
    uint8_t* d = dst + int64_t(y) * dstRowBytes;
    for (int32_t x = 0; x < width; ++x, s += 4, d += Bytes)
      for (int k = 0; k < Bytes; ++k) d[k] = To8(s[k]);
  }
}

// A rectangle of an RGBA64 buffer with `rowPixels` pixels a row into packed
// RGBA32 or RGB24.
template <int Bytes>
void Rect64To8(const uint16_t* src, int32_t x, int32_t y, int32_t width, int32_t height, int32_t rowPixels,
               uint8_t* dst) {
  if (!src || !dst || x < 0 || y < 0 || width <= 0 || height <= 0) return;
  if (int64_t(rowPixels) < int64_t(x) + width) return;
  const uint16_t* base = src + (int64_t(y) * rowPixels + x) * 4;
  for (int64_t r = 0; r < height; ++r) {
    const uint16_t* s = base + r * rowPixels * 4;
    uint8_t* d = dst + r * width * Bytes;
    for (int32_t c = 0; c < width; ++c, s += 4, d += Bytes)
      for (int k = 0; k < Bytes; ++k) d[k] = To8(s[k]);
  }
}

}  // namespace
}  // namespace tvn

using namespace tvn;

extern "C" {

// ---- Loading ----------------------------------------------------------------

TVN_API void TVN_LoadRGBA32Layer(const uint8_t* src, int32_t rowBytes, int32_t layer, int32_t x, int32_t y,
                                 int32_t width, int32_t height, int32_t masked) {
  Guard("LoadRGBA32Layer",
        [&] { LoadRGBA32(src, rowBytes, LayerAt(layer), x, y, width, height, masked != 0); });
}

TVN_API void TVN_LoadRGBA32(const uint8_t* src, int32_t rowBytes, int32_t masked) {
  Guard("LoadRGBA32", [&] {
    // The source is a page-sized image: a layer larger than the page (kept
    // across a page resize) takes only the part the page covers.
    const LayerRecord* L = CurrentWithPixels();
    if (L)
      LoadRGBA32(src, rowBytes, L, 0, 0, std::min(L->width, PageWidth), std::min(L->height, PageHeight),
                 masked != 0);
  });
}

TVN_API void TVN_LoadRGBA32Into(const uint8_t* src, int32_t rowBytes, int32_t layer, int32_t x, int32_t y,
                                int32_t width, int32_t height) {
  Guard("LoadRGBA32Into", [&] { LoadRGBA32(src, rowBytes, LayerAt(layer), x, y, width, height, true); });
}

// The one loader that takes B, G, R: device-independent bitmap rows.
TVN_API void TVN_Load(const uint8_t* src, int32_t rowBytes, int32_t width, int32_t height) {
  Guard("Load", [&] {
    const LayerRecord* L = CurrentWithPixels();
    if (!src || !L) return;
    const Extent e = OnPage(L);
    const int32_t w = std::min(width, e.w), h = std::min(height, e.h);
    if (w <= 0 || h <= 0 || !RowFits(rowBytes, int64_t(w) * 3)) return;
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* s = src + int64_t(y) * rowBytes;
      uint16_t* d = LayerRow(L, y);
      for (int32_t x = 0; x < w; ++x, s += 3, d += 4) {
        d[0] = To16(s[2]);
        d[1] = To16(s[1]);
        d[2] = To16(s[0]);
        d[3] = 0xFFFF;
      }
    }
  });
}

TVN_API void TVN_LoadRGB24(const uint8_t* src, int32_t rowBytes, int32_t masked) {
  Guard("LoadRGB24", [&] {
    const LayerRecord* L = CurrentWithPixels();
    if (!src || !L) return;
    const Extent e = OnPage(L);
    if (e.empty() || !RowFits(rowBytes, int64_t(e.w) * 3)) return;
    const bool useMask = masked && CoverageApplies();
    // Each layer value depends on its own source byte and coverage only.
    ParallelFor(0, e.h, int64_t(e.w) * e.h > 1000, [&](int32_t y) {
      const uint8_t* s = src + int64_t(y) * rowBytes;
      uint16_t* d = LayerRow(L, y);
      if (useMask)
        LoadRGB24MaskedRow(d, s, e.w, PageIndex(0, y));
      else
        vec::LoadRGB24Row(d, s, e.w);
    });
  });
}

TVN_API void TVN_LoadRGB24ToAlpha(const uint8_t* src, int32_t rowBytes, int32_t masked) {
  Guard("LoadRGB24ToAlpha", [&] {
    const LayerRecord* L = CurrentWithPixels();
    if (!src || !L) return;
    const Extent e = OnPage(L);
    if (e.empty() || !RowFits(rowBytes, int64_t(e.w) * 3)) return;
    for (int32_t y = 0; y < e.h; ++y) {
      const uint8_t* s = src + int64_t(y) * rowBytes;
      uint16_t* d = LayerRow(L, y);
      for (int32_t x = 0; x < e.w; ++x, s += 3, d += 4) {
        if (!masked) {
          d[3] = To16((uint32_t(s[0]) + s[1] + s[2]) / 3);
          continue;
        }
        // Under a selection the first byte alone is the grey.
        const uint32_t c = WordCoverage(x, y);
        if (c == kFullCoverage)
          d[3] = To16(s[0]);
        else if (c != 0)
          d[3] = CoverageBlend(To16(s[0]), d[3], c);
      }
    }
  });
}

// ---- Reading ------------------------------------------------------------------

TVN_API void TVN_GetRGBA32Layer(uint8_t* dst, int32_t rowBytes, int32_t layer) {
  Guard("GetRGBA32Layer", [&] {
    if (const LayerRecord* L = LayerAt(layer)) ReadLayer8<4>(dst, rowBytes, L, PagePixels() > 1000);
  });
}

TVN_API void TVN_GetRGBA32(uint8_t* dst, int32_t rowBytes) {
  Guard("GetRGBA32", [&] {
    // The same work as GetRGBA32Layer, so the same split (each byte depends
    // on one layer value only).
    if (const LayerRecord* L = CurrentWithPixels()) ReadLayer8<4>(dst, rowBytes, L, PagePixels() > 1000);
  });
}

TVN_API void TVN_GetRGB24(uint8_t* dst, int32_t rowBytes) {
  Guard("GetRGB24", [&] {
    if (const LayerRecord* L = CurrentWithPixels()) ReadLayer8<3>(dst, rowBytes, L, PagePixels() > 1000);
  });
}

TVN_API void TVN_GetRGB24Layer(uint8_t* dst, int32_t rowBytes, int32_t layer) {
  Guard("GetRGB24Layer", [&] {
    if (const LayerRecord* L = LayerAt(layer)) ReadLayer8<3>(dst, rowBytes, L, PagePixels() > 1000);
  });
}

TVN_API void TVN_GetRGB24FromAlpha(uint8_t* dst, int32_t rowBytes) {
  Guard("GetRGB24FromAlpha", [&] {
    const LayerRecord* L = CurrentWithPixels();
    if (!dst || !L) return;
    const Extent e = OnPage(L);
    if (e.empty() || !RowFits(rowBytes, int64_t(e.w) * 3)) return;
    for (int32_t y = 0; y < e.h; ++y) {
      const uint16_t* s = LayerRow(L, y);
      uint8_t* d = dst + int64_t(y) * rowBytes;
      for (int32_t x = 0; x < e.w; ++x, s += 4, d += 3) d[0] = d[1] = d[2] = To8(s[3]);
    }
  });
}

// The rectangle is cut to the layer; destination pixels for the part outside
// the layer are left as they are.
TVN_API void TVN_GetRGBA64LayerRect(uint16_t* dst, int32_t dstRowBytes, int32_t layer, int32_t x, int32_t y,
                                    int32_t width, int32_t height) {
  Guard("GetRGBA64LayerRect", [&] {
    const LayerRecord* L = LayerAt(layer);
    if (!dst || !L || width <= 0 || height <= 0) return;
    const int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
    const int64_t x1 = std::min<int64_t>(int64_t(x) + width, L->width);
    const int64_t y1 = std::min<int64_t>(int64_t(y) + height, L->height);
    if (x1 <= x0 || y1 <= y0 || !Row16Fits(dstRowBytes, (x1 - x) * 8)) return;
    for (int64_t py = y0; py < y1; ++py)
      std::memcpy(Offset(dst, (py - y) * dstRowBytes + (x0 - x) * 8), LayerRow(L, py) + x0 * 4,
                  size_t((x1 - x0) * 8));
  });
}

TVN_API void TVN_GetRGBA64Layer(uint16_t* dst, int32_t rowBytes, int32_t layer) {
  Guard("GetRGBA64Layer", [&] {
    const LayerRecord* L = LayerAt(layer);
    if (!dst || !L) return;
    const Extent e = OnPage(L);
    if (e.empty() || !Row16Fits(rowBytes, int64_t(e.w) * 8)) return;
    for (int32_t y = 0; y < e.h; ++y)
      std::memcpy(Offset(dst, int64_t(y) * rowBytes), LayerRow(L, y), size_t(e.w) * 8);
  });
}

TVN_API void TVN_SetRGBA64Layer(const uint16_t* src, int32_t rowBytes, int32_t layer) {
  Guard("SetRGBA64Layer", [&] {
    const LayerRecord* L = LayerAt(layer);
    if (!src || !L) return;
    const Extent e = OnPage(L);
    if (e.empty() || !Row16Fits(rowBytes, int64_t(e.w) * 8)) return;
    for (int32_t y = 0; y < e.h; ++y)
      std::memcpy(LayerRow(L, y), Offset(src, int64_t(y) * rowBytes), size_t(e.w) * 8);
  });
}

}  // extern "C"

namespace {
// Bytes of a raw page-sized layer block, never more than the layer holds.
int64_t RawBytes(const LayerRecord* L) {
  return std::min<int64_t>(PagePixels(), int64_t(L->width) * L->height) * 8;
}
}  // namespace

extern "C" {

TVN_API void TVN_GetLayerData(uint16_t* dst, int32_t layer) {
  Guard("GetLayerData", [&] {
    const LayerRecord* L = LayerAt(layer);
    if (dst && L) std::memcpy(dst, L->pixels, size_t(RawBytes(L)));
  });
}

TVN_API void TVN_SetLayerData(const uint16_t* src, int32_t layer) {
  Guard("SetLayerData", [&] {
    const LayerRecord* L = LayerAt(layer);
    if (src && L) std::memcpy(L->pixels, src, size_t(RawBytes(L)));
  });
}

TVN_API void TVN_CopyLayerData(int32_t srcLayer, int32_t dstLayer) {
  Guard("CopyLayerData", [&] {
    const LayerRecord* s = LayerAt(srcLayer);
    const LayerRecord* d = LayerAt(dstLayer);
    if (!s || !d || s == d) return;
    std::memcpy(d->pixels, s->pixels, size_t(std::min(RawBytes(s), RawBytes(d))));
  });
}

// ---- Conversions of caller-owned RGBA64 buffers -----------------------------------

// x and y only place the rectangle for the caller; src already points at its
// first pixel, so the result is width x height pixels whatever they are.
TVN_API void TVN_GetRGBA32FromRGBA64Rect(uint8_t* dst, int32_t dstRowBytes, const uint16_t* src, int32_t srcRowBytes,
                                         int32_t x, int32_t y, int32_t width, int32_t height) {
  Guard("GetRGBA32FromRGBA64Rect", [&] { Convert64To8<4>(dst, dstRowBytes, src, srcRowBytes, width, height); });
}

TVN_API void TVN_GetRGBA32FromRGBA64(uint8_t* dst, int32_t dstRowBytes, int32_t width, int32_t height,
                                     const uint16_t* src, int32_t srcRowBytes) {
  Guard("GetRGBA32FromRGBA64", [&] { Convert64To8<4>(dst, dstRowBytes, src, srcRowBytes, width, height); });
}

TVN_API void TVN_GetRGB24FromRGBA64Rect(uint8_t* dst, int32_t dstRowBytes, const uint16_t* src, int32_t srcRowBytes,
                                        int32_t x, int32_t y, int32_t width, int32_t height) {
  Guard("GetRGB24FromRGBA64Rect", [&] { Convert64To8<3>(dst, dstRowBytes, src, srcRowBytes, width, height); });
}

TVN_API void TVN_GetRGB24FromRGBA64(uint8_t* dst, int32_t dstRowBytes, const uint16_t* src, int32_t srcRowBytes) {
  Guard("GetRGB24FromRGBA64",
        [&] { Convert64To8<3>(dst, dstRowBytes, src, srcRowBytes, PageWidth, PageHeight); });
}

// The rectangle is cut to the page (rowPixels is normally PageWidth).
TVN_API void TVN_RGBA64RectToRGBA32(const uint16_t* src, int32_t x, int32_t y, int32_t width, int32_t height,
                                    int32_t rowPixels, int32_t reserved, uint8_t* dst) {
  Guard("RGBA64RectToRGBA32", [&] {
    x = std::max(x, 0);
    y = std::max(y, 0);
    if (int64_t(x) + width >= PageWidth) width = PageWidth - x;
    if (int64_t(y) + height >= PageHeight) height = PageHeight - y;
    Rect64To8<4>(src, x, y, width, height, rowPixels, dst);
  });
}

// Not cut to the page: the source may be larger than the page. A rectangle
// starting above or left of the source is refused.
TVN_API void TVN_RGBA64RectToRGBA24(const uint16_t* src, int32_t x, int32_t y, int32_t width, int32_t height,
                                    int32_t rowPixels, int32_t reserved, uint8_t* dst) {
  Guard("RGBA64RectToRGBA24", [&] { Rect64To8<3>(src, x, y, width, height, rowPixels, dst); });
}

// ---- Fills ------------------------------------------------------------------------

TVN_API void TVN_Clear(int32_t r, int32_t g, int32_t b, int32_t a) {
  Guard("Clear", [&] {
    if (const LayerRecord* L = CurrentWithPixels()) FillLayer8(L, r, g, b, a);
  });
}

TVN_API void TVN_ClearLayer(int32_t layer, int32_t r, int32_t g, int32_t b, int32_t a) {
  Guard("ClearLayer", [&] {
    if (const LayerRecord* L = LayerAt(layer)) FillLayer8(L, r, g, b, a);
  });
}

// Fills through the 16-bit mask alone (the texture plays no part). Partly
// selected pixels blend their colour and become opaque.
TVN_API void TVN_ClearMasked(int32_t r, int32_t g, int32_t b, int32_t a) {
  Guard("ClearMasked", [&] {
    const LayerRecord* L = CurrentWithPixels();
    if (!L) return;
    if (!MaskEnabled || !MaskPlane) {
      FillLayer8(L, r, g, b, a);
      return;
    }
    const uint16_t fill[4] = {To16(uint32_t(r)), To16(uint32_t(g)), To16(uint32_t(b)), To16(uint32_t(a))};
    for (int32_t y = 0; y < L->height; ++y) {
      uint16_t* d = LayerRow(L, y);
      for (int32_t x = 0; x < L->width; ++x, d += 4) {
        // Pixels of a layer larger than the page have no mask: plain fill.
        const uint32_t h = (x < PageWidth && y < PageHeight) ? MaskPlane[PageIndex(x, y)] : 0xFFFFu;
        if (h == 0) continue;
        if (h == 0xFFFF) {
          std::memcpy(d, fill, sizeof fill);
          continue;
        }
        for (int k = 0; k < 3; ++k) d[k] = CoverageBlend(fill[k], d[k], h);
        d[3] = 0xFFFF;
      }
    }
  });
}

// A fill that behaves like loading a flat image masked: lock-alpha, mask and
// texture all apply.
TVN_API void TVN_ClearMaskedAlpha(int32_t r, int32_t g, int32_t b, int32_t a) {
  Guard("ClearMaskedAlpha", [&] {
    const LayerRecord* L = CurrentWithPixels();
    if (!L) return;
    if (!MaskEnabled && !L->lockAlpha) {
      FillLayer8(L, r, g, b, a);
      return;
    }
    // One flat image of the layer's own size, so that a layer of any size is
    // covered and the loader never reads past the image.
    const int64_t pixels = int64_t(L->width) * L->height;
    if (pixels <= 0 || int64_t(L->width) * 4 > INT32_MAX) return;
    uint8_t* buf = x_NewCharUndoReduce(pixels * 4);
    if (!buf) return;
    const uint8_t px[4] = {uint8_t(r), uint8_t(g), uint8_t(b), uint8_t(a)};
    for (int64_t i = 0; i < pixels; ++i) std::memcpy(buf + i * 4, px, 4);
    LoadRGBA32(buf, L->width * 4, L, 0, 0, L->width, L->height, true);
    FreeBlock(buf);
  });
}

TVN_API void TVN_ClearRGBA64(uint16_t* buf, int32_t rowBytes, int32_t r16, int32_t g16, int32_t b16, int32_t a16) {
  Guard("ClearRGBA64", [&] {
    if (!buf || PagePixels() <= 0 || !Row16Fits(rowBytes, int64_t(PageWidth) * 8)) return;
    const uint16_t v[4] = {uint16_t(r16), uint16_t(g16), uint16_t(b16), uint16_t(a16)};
    for (int32_t y = 0; y < PageHeight; ++y) {
      uint16_t* d = Offset(buf, int64_t(y) * rowBytes);
      for (int32_t x = 0; x < PageWidth; ++x, d += 4) std::memcpy(d, v, sizeof v);
    }
  });
}

TVN_API void TVN_ClearRGBA32(uint8_t* buf, int32_t rowBytes, int32_t r, int32_t g, int32_t b, int32_t a) {
  Guard("ClearRGBA32", [&] {
    if (!buf || PagePixels() <= 0 || !RowFits(rowBytes, int64_t(PageWidth) * 4)) return;
    const uint8_t v[4] = {uint8_t(r), uint8_t(g), uint8_t(b), uint8_t(a)};
    for (int32_t y = 0; y < PageHeight; ++y) {
      uint8_t* d = buf + int64_t(y) * rowBytes;
      for (int32_t x = 0; x < PageWidth; ++x, d += 4) std::memcpy(d, v, 4);
    }
  });
}

TVN_API void TVN_ClearRGBA32Buf(uint8_t* buf, int32_t width, int32_t height, int32_t r, int32_t g, int32_t b,
                                int32_t a) {
  Guard("ClearRGBA32Buf", [&] {
    if (!buf || width <= 0 || height <= 0) return;
    const uint8_t v[4] = {uint8_t(r), uint8_t(g), uint8_t(b), uint8_t(a)};
    const int64_t n = int64_t(width) * height;
    for (int64_t i = 0; i < n; ++i) std::memcpy(buf + i * 4, v, 4);
  });
}

}  // extern "C"
