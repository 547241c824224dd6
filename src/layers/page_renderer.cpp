// The page view renderer: composites a rectangle of the page for display and
// writes it as B, G, R bytes into the host's buffer, at 1:1, reduced by a
// fractional factor (nearest pixel) or enlarged by an integer factor.
//
// Two implementations live here:
//
//  - RenderReference walks the output pixel by pixel and composites each
//    sampled page pixel through the layer list with the generic blend rule,
//    exactly in the order the view is defined. It is short and obviously
//    right, and slow.
//  - TVN_Render composites a page row at a time. For each layer the row is
//    classified in one pass by a loop compiled for that layer's mode (skips,
//    copies and clears are done on the spot; pixels that need the floating
//    blend are collected), then the collected pixels are blended in a second
//    pass, four at a time by vector kernels where the working mode has one.
//    The running colour of the row is kept per pixel in arrays: a state byte
//    (empty, 16-bit, floating), the 16-bit channels and the floating result.
//    Rows are independent, so they are spread over the thread team.
//
// The fast path computes the same operations in the same order as the
// reference (the vector kernels mirror the rule's expressions term by term,
// without fused multiply-adds), so the two agree to the last bit; the tests
// hold them to that.
#include "core/parallel.h"
#include "layers/page_renderer.h"


#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>
#include <immintrin.h>

#include "brush/brush_settings.h"
#include "core/guard.h"
#include "core/state.h"
#include "layers/blend_mode_names.h"
#include "layers/blend_rule.h"
#include "layers/compositing_state.h"
#include "mask/state.h"
#include "tolvane.h"

namespace tvn {
namespace {

using blend::Outcome;

// ---- shared small pieces -------------------------------------------------------

// Output columns (or rows) of a reduction: trunc(q) held to 0..limit. q can
// be anything a host's scale makes of it (negative, infinite).
int64_t ReducedCount(float q, int32_t limit) {
  if (limit <= 0 || !(q >= 1.0f)) return 0;
  if (q >= float(limit)) return limit;
  return int64_t(q);
}

// The page rectangle after clamping: x and y held to 0, w and h to what is
// left of the page (empty when nothing is left).
struct PageRect {
  int64_t x, y, w, h;
};
PageRect ClampRect(int32_t x, int32_t y, int32_t w, int32_t h) {
  PageRect r{std::max<int64_t>(x, 0), std::max<int64_t>(y, 0), w, h};
  r.w = std::min<int64_t>(r.w, int64_t(PageWidth) - r.x);
  r.h = std::min<int64_t>(r.h, int64_t(PageHeight) - r.y);
  return r;
}

// Page positions sampled along one axis by a reduction by f, starting at
// `first`: the position advances by f per output pixel, accumulated in
// single precision. Rounding of a long accumulation could step past the
// rectangle; such samples are held to its last pixel.
std::vector<int32_t> ReducedSamples(int64_t count, int64_t first, int64_t size, float f) {
  std::vector<int32_t> s(static_cast<size_t>(count));
  float acc = 0.0f;
  for (int64_t k = 0; k < count; ++k) {
    s[size_t(k)] = int32_t(first + std::min<int64_t>(int64_t(acc), size - 1));
    acc += f;
  }
  return s;
}

// The finishing steps after the layers: trace mix, checkerboard, mask tint,
// bytes. Everything a row needs, read once per call.
struct Finish {
  const uint16_t* trace = nullptr;  // trace layer pixels when tracing is on
  int64_t traceStride = 0;
  int32_t traceWidth = 0, traceHeight = 0;
  const uint16_t* tintPlane = nullptr;  // mask plane when the mask is shown
  int64_t tintStride = 0;               // its values per row
  bool tintFull = false;
  uint16_t grey1 = 0, grey2 = 0;
  uint16_t tint1[3] = {0, 0, 0}, tint2[3] = {0, 0, 0};
};

Finish ReadFinish() {
  Finish f;
  if (TracingMode && TraceLayer && TraceLayer->pixels) {
    f.trace = TraceLayer->pixels;
    f.traceStride = TraceLayer->stride;
    f.traceWidth = TraceLayer->width;
    f.traceHeight = TraceLayer->height;
  }
  if (MaskDisplayed && MaskEnabled && MaskPlane) {
    f.tintPlane = MaskPlane;
    f.tintStride = MaskStride / 2;
  }
  f.tintFull = MaskTintFull != 0;
  f.grey1 = CheckerGrey1;
  f.grey2 = CheckerGrey2;
  for (int i = 0; i < 3; ++i) {
    f.tint1[i] = MaskTint1[i];
    f.tint2[i] = MaskTint2[i];
  }
  return f;
}

// Finishes one pixel (16-bit R, G, B, A at page position px, py) into three
// bytes B, G, R.
inline void FinishPixel(const Finish& f, uint32_t c[3], uint32_t A, int64_t px, int64_t py, uint8_t* out) {
  if (f.trace && px < f.traceWidth && py < f.traceHeight) {
    const uint16_t* t = f.trace + py * f.traceStride + px * 4;
    for (int i = 0; i < 3; ++i) c[i] = (c[i] + t[i]) >> 1;
  }
  const bool oddCell = (((px >> 5) + (py >> 5)) & 1) != 0;
  if (A < 0xFFFF) {
    const uint32_t g = oddCell ? f.grey1 : f.grey2;
    for (int i = 0; i < 3; ++i) c[i] = (((c[i] * A) >> 8) + ((g * (0xFFFF - A)) >> 8)) >> 8;
  }
  if (f.tintPlane) {
    uint32_t m = f.tintPlane[py * f.tintStride + px];
    if (m != 0xFFFF) {
      if (!f.tintFull) m = (m >> 1) + 0x7FFF;
      const uint16_t* T = oddCell ? f.tint1 : f.tint2;
      for (int i = 0; i < 3; ++i) c[i] = ((((c[i] * m) >> 8) + ((uint32_t(T[i]) * (0xFFFF - m)) >> 8)) >> 16);
      out[0] = uint8_t(c[2]);
      out[1] = uint8_t(c[1]);
      out[2] = uint8_t(c[0]);
      return;
    }
  }
  out[0] = uint8_t(c[2] >> 8);
  out[1] = uint8_t(c[1] >> 8);
  out[2] = uint8_t(c[0] >> 8);
}

// =================================================================================
// The reference: one output pixel after another.
// =================================================================================

struct RefRunning {
  bool floating = false;
  uint32_t v[4] = {0, 0, 0, 0};
  blend::FloatResult f{};
  bool Empty() const { return floating ? !(f.a > 0.0) : v[3] == 0; }
};

const uint16_t* PixelOf(const LayerRecord& L, int64_t px, int64_t py) {
  if (px >= L.width || py >= L.height) return nullptr;  // the layer does not reach here
  return L.pixels + py * L.stride + px * 4;
}

}  // namespace

void RenderReference(uint8_t* dst, int32_t dstStride, int32_t x, int32_t y, int32_t w, int32_t h) {
  if (!dst) return;
  const LayerRecord* current = CurrentWithPixels();
  if (!current) return;
  const PageRect r = ClampRect(x, y, w, h);
  if (r.w <= 0 || r.h <= 0) return;

  std::vector<int32_t> list;
  for (int32_t n = 1; n < kLayerSlots; ++n) {
    const LayerRecord& L = LayerTable[n];
    if (L.pixels && L.visible && L.mode != kModeTexturize3) list.push_back(n);
  }
  const bool background = !list.empty() && list[0] == 1;
  int32_t paintAt = -1;
  if (PaintLayer.pixels)
    for (size_t k = 0; k < list.size(); ++k)
      if (LayerTable[list[k]].pixels == current->pixels) paintAt = int32_t(k);

  std::vector<int64_t> colOf, rowOf;
  if (ViewScaleF == float(ViewScale)) {
    for (int64_t c = 0; c < std::min<int64_t>(r.w, ViewSize.w); ++c) colOf.push_back(r.x + c);
    for (int64_t k = 0; k < std::min<int64_t>(r.h, ViewSize.h); ++k) rowOf.push_back(r.y + k);
  } else if (ViewScaleF > float(ViewScale)) {
    const float f = ViewScaleF;
    for (int32_t s : ReducedSamples(ReducedCount(float(r.w) / f, ViewSize.w), r.x, r.w, f)) colOf.push_back(s);
    for (int32_t s : ReducedSamples(ReducedCount(float(r.h) / f, ViewSize.h), r.y, r.h, f)) rowOf.push_back(s);
  } else {
    const int64_t n = ViewScale;
    if (n > 0) {
      for (int64_t c = 0; c < std::min<int64_t>(r.w * n, ViewSize.w); ++c) colOf.push_back(r.x + c / n);
      for (int64_t k = 0; k < std::min<int64_t>(r.h * n, ViewSize.h); ++k) rowOf.push_back(r.y + k / n);
    }
  }

  const Finish fin = ReadFinish();
  const bool lock = current->lockAlpha != 0 || AlphaLocked != 0;

  for (size_t row = 0; row < rowOf.size(); ++row) {
    const int64_t py = rowOf[row];
    uint8_t* out = dst + int64_t(row) * dstStride;
    for (size_t col = 0; col < colOf.size(); ++col) {
      const int64_t px = colOf[col];
      RefRunning run;
      for (size_t k = 0; k < list.size(); ++k) {
        const LayerRecord& L = LayerTable[list[k]];
        const uint16_t* p = PixelOf(L, px, py);
        if (!p) continue;
        uint32_t d[4] = {p[0], p[1], p[2], p[3]};
        const bool first = k == 0 && background;
        if (first)
          d[3] = 0xFFFF;
        else if (int32_t(k) != paintAt && blend::Skips(d[3], L.mode))
          continue;
        if (int32_t(k) == paintAt) {
          const uint16_t* q = PixelOf(PaintLayer, px, py);
          if (q)
            blend::MergePixel16(d, q[0], q[1], q[2], (uint32_t(q[3]) * (uint32_t(PaintLayer.strength) + 1)) >> 8,
                                PaintLayer.mode, PaintLayer.opacity, lock);
        }
        if (!first && k + 1 < list.size()) {
          const LayerRecord& M = LayerTable[list[k + 1]];
          if (M.mode == kModeLayerMask) {
            const uint16_t* m = PixelOf(M, px, py);
            if (m && m[3] != 0) d[3] = blend::MaskedAlpha(d[3], m[0], m[1], m[2]);
          }
        }
        blend::Source s = blend::Reshape(d[0], d[1], d[2], d[3], L.mode, false);
        s.e = blend::ApplyOpacity(s.e, L.opacity);
        switch (blend::Classify(s, run.Empty() ? 0u : 1u, s.mode)) {
          case Outcome::Keep:
            break;
          case Outcome::Clear:
            run = RefRunning{};
            break;
          case Outcome::Copy:
            run.floating = false;
            for (int i = 0; i < 3; ++i) run.v[i] = blend::Saturate16(s.c[i]);
            run.v[3] = blend::Saturate16(s.e);
            break;
          case Outcome::Blend: {
            const blend::FloatPixel D = run.floating ? blend::Premultiplied(run.f)
                                                     : blend::FloatFromPixel16(run.v[0], run.v[1], run.v[2], run.v[3]);
            run.f = blend::BlendFloat(s.mode, blend::MakeFloatSource(s), D);
            run.floating = true;
            break;
          }
        }
      }
      uint32_t v[4];
      if (run.floating)
        blend::ToPixel16(run.f, v);
      else
        std::copy(run.v, run.v + 4, v);
      FinishPixel(fin, v, v[3], px, py, out + int64_t(col) * 3);
    }
  }
}

// =================================================================================
// The fast path: a page row at a time.
// =================================================================================

namespace {

// State of a running-colour pixel.
enum : uint8_t { kEmpty = 0, kInt = 1, kFloat = 2 };

// Pixels of one layer row that need the floating blend, collected by the
// classifying pass: where they are in the row and the reshaped source
// (colour and coverage). Arrays have room for three entries more than the
// row so that the last group of four can be padded.
struct BlendList {
  int32_t n = 0;
  int32_t* idx = nullptr;
  int32_t* c0 = nullptr;
  int32_t* c1 = nullptr;
  int32_t* c2 = nullptr;
  int32_t* e = nullptr;
  // Repeats the last entry up to a multiple of four: the extra lanes compute
  // the same pixel again and store the same result.
  void Pad() {
    if (n == 0) return;
    int32_t m = n;
    while (m % 4) {
      idx[m] = idx[n - 1];
      c0[m] = c0[n - 1];
      c1[m] = c1[n - 1];
      c2[m] = c2[n - 1];
      e[m] = e[n - 1];
      ++m;
    }
  }
};

// The running colour of a row, one entry per composited column. The four
// values of a pixel lie together, so that a vector kernel reads and writes
// a pixel's colour with one load or store.
struct Running {
  uint8_t* kind;
  uint32_t* v;  // 16-bit R, G, B, A at v[4 * i ..] (kInt)
  double* f;    // the last blend's straight R, G, B and alpha, 0..1, at f[4 * i ..] (kFloat)
};

// The first 32-byte boundary at or after p.
template <typename T>
T* Aligned32(T* p) {
  const uintptr_t a = reinterpret_cast<uintptr_t>(p);
  return reinterpret_cast<T*>((a + 31) & ~uintptr_t(31));
}

// Per-thread work memory for one row.
struct Scratch {
  std::vector<uint8_t> kind;
  std::vector<uint32_t> ints;
  std::vector<double> floats;
  std::vector<int32_t> lists;
  std::vector<uint16_t> pixels, mask, merged;
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> line;  // one enlarged output row
  Running run{};
  BlendList toInt, toFloat;  // blends over a 16-bit / a floating running colour

  void Size(size_t n) {
    kind.assign(n, kEmpty);
    // Room to start both at a 32-byte boundary (the kernels' alignment).
    ints.assign(n * 4 + 8, 0);
    floats.assign(n * 4 + 4, 0.0);
    lists.assign((n + 4) * 10, 0);
    pixels.assign(n * 4, 0);
    mask.assign(n * 4, 0);
    merged.assign(n * 4, 0);
    bytes.assign(n * 3, 0);
    run = Running{kind.data(), Aligned32(ints.data()), Aligned32(floats.data())};
    int32_t* p = lists.data();
    const size_t m = n + 4;
    for (BlendList* L : {&toInt, &toFloat}) {
      L->idx = p;
      L->c0 = p + m;
      L->c1 = p + 2 * m;
      L->c2 = p + 3 * m;
      L->e = p + 4 * m;
      p += 5 * m;
    }
  }
};

// What a classifying pass needs about its layer row.
struct LayerJob {
  const uint16_t* px;    // the sampled pixels, four values each
  const uint16_t* mask;  // the sampled mask pixels, or null
  int32_t mode, family, opacity;
  const Lum4Variant* variant;
  bool forceOpaque;  // the background at the bottom: alpha taken as 0xFFFF
  bool noSkip;       // the paint slot: transparent pixels are not skipped
  bool avx2Rows;     // colour-mode rows may be classified four pixels at a time with AVX2
};

using ClassifyFn = void (*)(const LayerJob&, Scratch&, int32_t begin, int32_t end);

// Where a classifying pass appends: the list's arrays and its length, held
// in locals so that the stores of the pass cannot be taken to alias them.
struct Appender {
  int32_t* __restrict idx;
  int32_t* __restrict c0;
  int32_t* __restrict c1;
  int32_t* __restrict c2;
  int32_t* __restrict e;
  int32_t n;
  explicit Appender(const BlendList& L) : idx(L.idx), c0(L.c0), c1(L.c1), c2(L.c2), e(L.e), n(L.n) {}
  TVN_BLEND_INLINE void Push(int32_t i, const blend::Source& s) {
    idx[n] = i;
    c0[n] = int32_t(s.c[0]);
    c1[n] = int32_t(s.c[1]);
    c2[n] = int32_t(s.c[2]);
    e[n] = int32_t(s.e);
    ++n;
  }
};

// The classifying pass of a layer whose reshaping leaves colour and alpha as
// they are (the colour modes, and "Alpha Normal", which differs only in not
// skipping transparent pixels) or is one of the lightness curves below
// (lumFamily 40, 45, 46, 47, 48 or 70), four pixels at a time, under a layer mask
// or not, or as the opaque background: the pixels' alphas, coverages and outcomes are worked out in the four 64-bit
// lanes of a register, copies and clears are written with blends of the
// running colour, and the pixels that blend are packed into their lists
// through a table of shuffles. The same decisions and values as the loop
// of ClassifyRow, pixel for pixel. Returns where it stopped (the last
// pixels, fewer than four, are left to the caller).
#pragma GCC push_options
#pragma GCC target("avx2")

// Shuffles that pack the 32-bit lanes picked by a 4-bit mask to the front.
struct PackTable {
  alignas(16) uint8_t m[16][16];
  constexpr PackTable() : m{} {
    for (int bits = 0; bits < 16; ++bits) {
      int out = 0;
      for (int lane = 0; lane < 4; ++lane)
        if (bits & (1 << lane)) {
          for (int b = 0; b < 4; ++b) m[bits][out * 4 + b] = uint8_t(lane * 4 + b);
          ++out;
        }
      for (; out < 4; ++out)
        for (int b = 0; b < 4; ++b) m[bits][out * 4 + b] = 0x80;
    }
  }
};
constexpr PackTable kPack;

// Appends the lanes of `bits` of the five entry vectors to list L (an
// Appender, so that its length stays in a register across the stores).
inline void PackInto(Appender& L, int bits, __m128i idx, __m128i c0, __m128i c1, __m128i c2, __m128i e) {
  const __m128i m = _mm_load_si128(reinterpret_cast<const __m128i*>(kPack.m[bits]));
  const int32_t n = L.n;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(L.idx + n), _mm_shuffle_epi8(idx, m));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(L.c0 + n), _mm_shuffle_epi8(c0, m));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(L.c1 + n), _mm_shuffle_epi8(c1, m));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(L.c2 + n), _mm_shuffle_epi8(c2, m));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(L.e + n), _mm_shuffle_epi8(e, m));
  L.n = n + __builtin_popcount(unsigned(bits));
}

// The lightness reshaping of "Alpha Smooth Lum" (45), "... Lum2" (46),
// "... Lum3" (47), "... Lum5" (70) and the Lum4 family (48) for four pixels:
// their colours darkened or lightened by a factor of the alpha and their
// coverage, with the operations of blend::ReshapeAs in its order (every
// value here is far below 2^31, so the truncations are the instruction's).
// c holds the colours channel by channel, a the alphas in 64-bit lanes.
__m128i DarkenOrLighten(__m128i c, __m256d darkV, __m256d lightV, __m256d dark) {
  const __m256d x = _mm256_cvtepi32_pd(c);
  const __m256d d = _mm256_sub_pd(x, _mm256_mul_pd(x, darkV));
  const __m256d l = _mm256_add_pd(x, _mm256_mul_pd(_mm256_sub_pd(_mm256_set1_pd(65535.0), x), lightV));
  return _mm256_cvttpd_epi32(_mm256_max_pd(_mm256_blendv_pd(l, d, dark), _mm256_setzero_pd()));
}

// blend::SmoothRamp in 64-bit lanes.
__m256i SmoothRampV(__m256i a, __m256i O) {
  const __m256i full = _mm256_set1_epi64x(65535);
  __m256i t = _mm256_slli_epi64(_mm256_sub_epi64(_mm256_set1_epi64x(0x23FF), a), 6);
  t = _mm256_blendv_epi8(t, full, _mm256_cmpgt_epi64(t, full));
  const __m256i ramp = _mm256_sub_epi64(full, t);
  const __m256i low = _mm256_cmpgt_epi64(_mm256_set1_epi64x(0x1FFF), a);   // a <= 0x1FFE
  const __m256i rising = _mm256_cmpgt_epi64(_mm256_set1_epi64x(0x23FF), a);  // a < 0x23FF
  return _mm256_andnot_si256(low, _mm256_blendv_epi8(O, ramp, rising));
}

// "Alpha Lum Highlight" (40) lightens by a factor the host sets, which can
// take a channel anywhere: blend::TruncU32 in full (held to 0 .. 2^32 - 1,
// truncated, through the double's bits), low 32 bits per lane.
__m128i LightenAnyV(__m128i c, __m256d v) {  // c: 16-bit colours
  const __m256d x = _mm256_cvtepi32_pd(c);
  __m256d y = _mm256_add_pd(x, _mm256_mul_pd(_mm256_sub_pd(_mm256_set1_pd(65535.0), x), v));
  y = _mm256_min_pd(_mm256_max_pd(y, _mm256_setzero_pd()), _mm256_set1_pd(4294967295.0));
  y = _mm256_add_pd(_mm256_round_pd(y, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC), _mm256_set1_pd(0x1p52));
  return _mm256_castsi256_si128(
      _mm256_permutevar8x32_epi32(_mm256_castpd_si256(y), _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)));
}

void ReshapeLumV(int32_t family, const Lum4Variant& var, __m256i a, __m128i c[3], __m256i& e) {
  const __m256i O = _mm256_set1_epi64x(AlphaLayerOpacity);
  const __m256d aD = _mm256_cvtepi32_pd(
      _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(a, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6))));
  if (family == 40) {
    // Where a >= 0x7FFF and (r + g + b) / 3 > 8000 (r + g + b >= 24003):
    // lightened by (a - 0x7FFF) / 32767 times the strength. Coverage
    // a times the transparency, truncated and held to 65535 (0 stays 0).
    const __m128i sum = _mm_add_epi32(_mm_add_epi32(c[0], c[1]), c[2]);
    const __m128i a4 = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(a, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)));
    const __m128i bright = _mm_and_si128(_mm_cmpgt_epi32(a4, _mm_set1_epi32(0x7FFE)),
                                         _mm_cmpgt_epi32(sum, _mm_set1_epi32(24002)));
    const __m256d f = _mm256_mul_pd(_mm256_mul_pd(_mm256_sub_pd(aD, _mm256_set1_pd(32767.0)), _mm256_set1_pd(1.0 / 32767.0)),
                                    _mm256_set1_pd(double(AlphaLumHighlightStrength)));
    for (int k = 0; k < 3; ++k) c[k] = _mm_blendv_epi8(c[k], LightenAnyV(c[k], f), bright);
    __m256d t = _mm256_mul_pd(aD, _mm256_set1_pd(double(AlphaLumHighlightTransparent)));
    t = _mm256_min_pd(_mm256_max_pd(t, _mm256_setzero_pd()), _mm256_set1_pd(65535.0));
    e = _mm256_cvtepu32_epi64(_mm256_cvttpd_epi32(t));
    return;
  }
  const __m256i painting = _mm256_cmpgt_epi64(a, _mm256_set1_epi64x(0x1FFE));
  if (family == 48) {
    __m256d f = _mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(aD, _mm256_set1_pd(8191.0)), _mm256_set1_pd(double(var.Slope))),
                              _mm256_set1_pd(double(var.Lo)));
    const __m256d knee = _mm256_set1_pd(double(var.Knee));
    f = _mm256_blendv_pd(f, _mm256_add_pd(f, _mm256_mul_pd(_mm256_sub_pd(aD, knee), _mm256_set1_pd(double(var.Boost)))),
                         _mm256_cmp_pd(aD, knee, _CMP_GT_OQ));
    f = _mm256_min_pd(_mm256_max_pd(_mm256_div_pd(f, _mm256_set1_pd(65535.0)), _mm256_setzero_pd()),
                      _mm256_set1_pd(1.0));
    const __m256d half = _mm256_set1_pd(0.5), two = _mm256_set1_pd(2.0);
    const __m256d dark = _mm256_cmp_pd(f, half, _CMP_LE_OQ);
    const __m256d darkV = _mm256_mul_pd(_mm256_sub_pd(half, f), two), lightV = _mm256_mul_pd(_mm256_sub_pd(f, half), two);
    const __m128i keep = _mm256_castsi256_si128(
        _mm256_permutevar8x32_epi32(painting, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)));
    for (int k = 0; k < 3; ++k) c[k] = _mm_blendv_epi8(c[k], DarkenOrLighten(c[k], darkV, lightV, dark), keep);
    e = SmoothRampV(a, O);
    return;
  }
  // 45, 46, 47 and 70 (which takes the colour of 45).
  __m256d dark, darkV, lightV;
  if (family == 47) {
    dark = _mm256_cmp_pd(aD, _mm256_set1_pd(36863.0), _CMP_LT_OQ);  // a < 0x8FFF
    darkV = _mm256_div_pd(_mm256_sub_pd(_mm256_set1_pd(36862.0), aD), _mm256_set1_pd(30000.0));
    lightV = _mm256_div_pd(_mm256_sub_pd(aD, _mm256_set1_pd(36862.0)), _mm256_set1_pd(28672.0));
  } else {
    dark = _mm256_cmp_pd(aD, _mm256_set1_pd(32768.0), _CMP_LT_OQ);  // a < 0x8000
    darkV = _mm256_div_pd(_mm256_sub_pd(_mm256_set1_pd(32767.0), aD),
                          _mm256_set1_pd(family == 46 ? 65535.0 : 32767.0));
    lightV = _mm256_div_pd(_mm256_sub_pd(aD, _mm256_set1_pd(32767.0)), _mm256_set1_pd(32767.0));
  }
  for (int k = 0; k < 3; ++k) c[k] = DarkenOrLighten(c[k], darkV, lightV, dark);
  e = family == 70 ? SmoothRampV(a, O) : _mm256_and_si256(painting, O);
}

int32_t ClassifyColourRowAvx2(const LayerJob& job, Scratch& sc, int32_t begin, int32_t end, bool normal,
                              bool clearsTransparent, bool skipsTransparent, int32_t lumFamily) {
  const Lum4Variant var = *job.variant;
  const uint16_t* __restrict px = job.px;
  const uint16_t* __restrict mk = job.mask;
  uint8_t* __restrict kind = sc.run.kind;
  uint32_t* __restrict V = sc.run.v;
  Appender toInt(sc.toInt), toFloat(sc.toFloat);
  const __m256i field = _mm256_set1_epi64x(0xFFFF), third = _mm256_set1_epi64x(0xAAAAAAABll);
  const bool scale = job.opacity < 255;
  const __m256i factor = _mm256_set1_epi64x(int64_t(uint32_t(job.opacity + 1)));
  const __m256i low32 = _mm256_set1_epi64x(0xFFFFFFFFll), zero = _mm256_setzero_si256();
  const __m256i one = _mm256_set1_epi64x(1), opaqueFrom = _mm256_set1_epi64x(int64_t(blend::kOpaqueCoverage) - 1);
  const __m256i clears = clearsTransparent ? _mm256_set1_epi64x(-1) : zero;
  const __m256i normalMask = normal ? _mm256_set1_epi64x(-1) : zero;
  const __m256i top16 = _mm256_set1_epi32(0xFFFF);
  const __m256i loPixels = _mm256_setr_epi32(0, 0, 0, 0, 2, 2, 2, 2), hiPixels = _mm256_setr_epi32(4, 4, 4, 4, 6, 6, 6, 6);
  const __m256i loAlpha = _mm256_setr_epi32(0, 0, 0, 0, 0, 0, 0, 2), hiAlpha = _mm256_setr_epi32(0, 0, 0, 4, 0, 0, 0, 6);
  const __m256i byChannel = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  const __m256i evenDwords = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
  const __m256i kindBytes = _mm256_setr_epi8(0, 8, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,  //
                                             0, 8, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i lanes = _mm_setr_epi32(0, 1, 2, 3);
  int32_t i = begin;
  for (; i + 4 <= end; i += 4) {
    const __m256i P = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(px + 4 * int64_t(i)));
    __m256i a = job.forceOpaque ? _mm256_set1_epi64x(0xFFFF) : _mm256_srli_epi64(P, 48);
    const __m256i skip = skipsTransparent ? _mm256_cmpeq_epi64(a, zero) : zero;
    if (skipsTransparent && _mm256_movemask_pd(_mm256_castsi256_pd(skip)) == 0xF) continue;
    if (mk) {
      // Where the mask pixel's alpha is not zero: a = ((r + g + b) / 3 * a) >> 16,
      // the division by 3 as a multiplication by its inverse (exact below 2^31).
      const __m256i M = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mk + 4 * int64_t(i)));
      const __m256i sum = _mm256_add_epi64(_mm256_add_epi64(_mm256_and_si256(M, field),
                                                            _mm256_and_si256(_mm256_srli_epi64(M, 16), field)),
                                           _mm256_and_si256(_mm256_srli_epi64(M, 32), field));
      const __m256i grey = _mm256_srli_epi64(_mm256_mul_epu32(sum, third), 33);
      const __m256i masked = _mm256_srli_epi64(_mm256_mul_epu32(grey, a), 16);
      const __m256i unmasked = _mm256_cmpeq_epi64(_mm256_srli_epi64(M, 48), zero);
      a = _mm256_blendv_epi8(masked, a, unmasked);
    }
    // The pixels' values as 32-bit lanes, two pixels a register, and
    // channel by channel: (r, r, g, g, b, b, a, a) of each half, then the
    // halves interleaved by 64 bits.
    // (The channels are only worked out where they are used.)
    const __m256i lo = _mm256_cvtepu16_epi32(_mm256_castsi256_si128(P));
    const __m256i hi = _mm256_cvtepu16_epi32(_mm256_extracti128_si256(P, 1));
    auto channels = [&](__m128i c[3]) {
      const __m256i l2 = _mm256_permutevar8x32_epi32(lo, byChannel), h2 = _mm256_permutevar8x32_epi32(hi, byChannel);
      const __m256i rb = _mm256_unpacklo_epi64(l2, h2), ga = _mm256_unpackhi_epi64(l2, h2);
      c[0] = _mm256_castsi256_si128(rb);
      c[1] = _mm256_castsi256_si128(ga);
      c[2] = _mm256_extracti128_si256(rb, 1);
    };
    __m128i c[3];
    __m256i e = a;
    if (lumFamily) {
      channels(c);
      ReshapeLumV(lumFamily, var, a, c, e);
    }
    // The coverage: ((opacity + 1) * e) >> 8 in 32-bit arithmetic below opacity 255.
    if (scale) e = _mm256_srli_epi64(_mm256_and_si256(_mm256_mul_epu32(e, factor), low32), 8);
    uint32_t k4;
    std::memcpy(&k4, kind + i, 4);
    const __m256i k = _mm256_cvtepu8_epi64(_mm_cvtsi32_si128(int32_t(k4)));
    const __m256i live = _mm256_andnot_si256(skip, _mm256_set1_epi64x(-1));
    const __m256i empty = _mm256_cmpeq_epi64(k, zero);
    const __m256i none = _mm256_cmpeq_epi64(e, zero);
    const __m256i opaque = _mm256_and_si256(normalMask, _mm256_cmpgt_epi64(e, opaqueFrom));
    const __m256i clear = _mm256_and_si256(live, _mm256_and_si256(empty, _mm256_or_si256(clears, none)));
    const __m256i copy = _mm256_and_si256(
        live, _mm256_or_si256(_mm256_andnot_si256(_mm256_or_si256(clears, none), empty),
                              _mm256_andnot_si256(_mm256_or_si256(empty, none), opaque)));
    const __m256i blends =
        _mm256_andnot_si256(_mm256_or_si256(_mm256_or_si256(empty, none), opaque), live);
    const int copyBits = _mm256_movemask_pd(_mm256_castsi256_pd(copy));
    const int clearBits = _mm256_movemask_pd(_mm256_castsi256_pd(clear));
    if (copyBits) {
      const __m256i es = _mm256_min_epu32(e, top16);  // e < 2^32: its upper half is zero
      __m256i* v = reinterpret_cast<__m256i*>(V + 4 * int64_t(i));
      __m256i newLo, newHi;
      if (lumFamily) {  // the reshaped colours (which can pass 0xFFFF) saturated, back to pixel order
        __m128i p0 = _mm_min_epu32(c[0], _mm256_castsi256_si128(top16));
        __m128i p1 = _mm_min_epu32(c[1], _mm256_castsi256_si128(top16));
        __m128i p2 = _mm_min_epu32(c[2], _mm256_castsi256_si128(top16));
        __m128i p3 = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(es, evenDwords));
        const __m128i t0 = _mm_unpacklo_epi32(p0, p1), t1 = _mm_unpacklo_epi32(p2, p3);
        const __m128i t2 = _mm_unpackhi_epi32(p0, p1), t3 = _mm_unpackhi_epi32(p2, p3);
        p0 = _mm_unpacklo_epi64(t0, t1);
        p1 = _mm_unpackhi_epi64(t0, t1);
        p2 = _mm_unpacklo_epi64(t2, t3);
        p3 = _mm_unpackhi_epi64(t2, t3);
        newLo = _mm256_set_m128i(p1, p0);
        newHi = _mm256_set_m128i(p3, p2);
      } else {
        newLo = _mm256_blend_epi32(lo, _mm256_permutevar8x32_epi32(es, loAlpha), 0x88);
        newHi = _mm256_blend_epi32(hi, _mm256_permutevar8x32_epi32(es, hiAlpha), 0x88);
      }
      _mm256_storeu_si256(v, _mm256_blendv_epi8(_mm256_loadu_si256(v), newLo,
                                                _mm256_permutevar8x32_epi32(copy, loPixels)));
      _mm256_storeu_si256(v + 1, _mm256_blendv_epi8(_mm256_loadu_si256(v + 1), newHi,
                                                    _mm256_permutevar8x32_epi32(copy, hiPixels)));
    }
    if (copyBits | clearBits) {
      __m256i nk = _mm256_blendv_epi8(k, one, copy);
      nk = _mm256_blendv_epi8(nk, zero, clear);
      nk = _mm256_shuffle_epi8(nk, kindBytes);
      const uint32_t packed = uint32_t(_mm256_extract_epi16(nk, 0)) | (uint32_t(_mm256_extract_epi16(nk, 8)) << 16);
      std::memcpy(kind + i, &packed, 4);
    }
    const int blendBits = _mm256_movemask_pd(_mm256_castsi256_pd(blends));
    if (blendBits) {
      const __m256i isInt = _mm256_cmpeq_epi64(k, one);
      const int intBits = blendBits & _mm256_movemask_pd(_mm256_castsi256_pd(isInt));
      const int floatBits = blendBits & ~intBits;
      if (!lumFamily) channels(c);
      const __m128i e4 = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(e, evenDwords));
      const __m128i idx = _mm_add_epi32(_mm_set1_epi32(i), lanes);
      if (intBits) PackInto(toInt, intBits, idx, c[0], c[1], c[2], e4);
      if (floatBits) PackInto(toFloat, floatBits, idx, c[0], c[1], c[2], e4);
    }
  }
  sc.toInt.n = toInt.n;
  sc.toFloat.n = toFloat.n;
  return i;
}
#pragma GCC pop_options

// The classifying pass over pixels begin..end-1 of a row, with the mode fixed
// at compile time (M is the family mode; -1 takes it from the job).
template <int32_t M>
void ClassifyRow(const LayerJob& job, Scratch& sc, int32_t begin, int32_t end) {
  if constexpr ((M >= 0 && M <= 32) || M == 40 || (M >= 45 && M <= 48) || M == 70) {
    if (job.avx2Rows && !job.noSkip)
      begin = ClassifyColourRowAvx2(job, sc, begin, end, M == 0, blend::ClearsTransparentDestination(M),
                                    M <= blend::kLastColourMode, M > 32 ? M : 0);
  }
  const int32_t mode = M >= 0 ? M : job.mode;
  const int32_t family = M >= 0 ? M : job.family;
  const Lum4Variant v = *job.variant;
  const int32_t opacity = job.opacity;
  const bool forceOpaque = job.forceOpaque, noSkip = job.noSkip;
  const uint16_t* __restrict px = job.px;
  const uint16_t* __restrict mk = job.mask;
  uint8_t* __restrict kind = sc.run.kind;
  uint32_t* __restrict V = sc.run.v;
  Appender toInt(sc.toInt), toFloat(sc.toFloat);
  for (int32_t i = begin; i < end; ++i) {
    const uint16_t* p = px + 4 * int64_t(i);
    uint32_t a = forceOpaque ? 0xFFFFu : p[3];
    if (!noSkip && blend::Skips(a, mode)) continue;
    if (mk) {
      const uint16_t* m = mk + 4 * int64_t(i);
      if (m[3] != 0) a = blend::MaskedAlpha(a, m[0], m[1], m[2]);
    }
    blend::Source s = blend::ReshapeAs(family, v, p[0], p[1], p[2], a, false);
    s.e = blend::ApplyOpacity(s.e, opacity);
    const uint8_t k = kind[i];
    switch (blend::Classify(s, k, s.mode)) {
      case Outcome::Keep:
        break;
      case Outcome::Clear:
        kind[i] = kEmpty;
        break;
      case Outcome::Copy:
        V[4 * i] = blend::Saturate16(s.c[0]);
        V[4 * i + 1] = blend::Saturate16(s.c[1]);
        V[4 * i + 2] = blend::Saturate16(s.c[2]);
        V[4 * i + 3] = blend::Saturate16(s.e);
        kind[i] = kInt;
        break;
      case Outcome::Blend:
        if (k == kInt)
          toInt.Push(i, s);
        else
          toFloat.Push(i, s);
        break;
    }
  }
  sc.toInt.n = toInt.n;
  sc.toFloat.n = toFloat.n;
}

constexpr int32_t RowFamily(int32_t m) { return m >= kLum4First && m < kLum4First + kLum4Count ? kLum4First : m; }

template <std::size_t... I>
constexpr std::array<ClassifyFn, sizeof...(I)> MakeClassifyTable(std::index_sequence<I...>) {
  return {{&ClassifyRow<RowFamily(int32_t(I))>...}};
}
constexpr std::array<ClassifyFn, kBlendModeCount> kClassify =
    MakeClassifyTable(std::make_index_sequence<kBlendModeCount>());

int32_t WorkingMode(int32_t mode) { return WorkingModeOf(mode); }

// ---- the floating blends ----------------------------------------------------------

// One collected pixel at a time, with the rule's own function.
void BlendScalar(int32_t W, bool intDest, const BlendList& L, const Running& run) {
  for (int32_t j = 0; j < L.n; ++j) {
    const int32_t i = L.idx[j];
    const blend::Source s{{uint32_t(L.c0[j]), uint32_t(L.c1[j]), uint32_t(L.c2[j])}, uint32_t(L.e[j]), W, false};
    const uint32_t* v = run.v + 4 * int64_t(i);
    double* f = run.f + 4 * int64_t(i);
    const blend::FloatPixel D = intDest ? blend::FloatFromPixel16(v[0], v[1], v[2], v[3])
                                        : blend::Premultiplied(blend::FloatResult{{f[0], f[1], f[2]}, f[3]});
    const blend::FloatResult r = blend::BlendFloat(W, blend::MakeFloatSource(s), D);
    f[0] = r.c[0];
    f[1] = r.c[1];
    f[2] = r.c[2];
    f[3] = r.a;
    run.kind[i] = kFloat;
  }
}

// Four collected pixels at a time. The kernels (layers/blend_kernels.inc)
// are written once with the compiler's vector types and compiled twice: for
// the baseline instruction set (two SSE2 lanes per operation) and for AVX2
// with FMA. Every expression mirrors the rule's term by term and in its
// order, so each lane computes exactly what the rule computes for its
// pixel. The helpers
// pass vectors by value but are always inlined, so the calling convention
// the compiler warns about never comes into play.
#pragma GCC diagnostic ignored "-Wpsabi"

typedef double d4 __attribute__((vector_size(32)));
typedef int64_t m4 __attribute__((vector_size(32)));
typedef int32_t i4 __attribute__((vector_size(16)));

#define TVN_VEC inline __attribute__((always_inline))

// The kernels, once for the baseline instruction set and once for AVX2
// with FMA (see the file's head).
namespace base_kernels {
#define TVN_KERNEL_FMA 0
#include "layers/blend_kernels.inc"
#undef TVN_KERNEL_FMA
}  // namespace base_kernels

// FMA is used only where written out (the corrected divisions); no
// expression of the rule may be contracted into one.
#pragma GCC push_options
#pragma GCC target("avx2,fma")
#pragma GCC optimize("fp-contract=off")
namespace avx2_kernels {
#define TVN_KERNEL_FMA 1
#include "layers/blend_kernels.inc"
#undef TVN_KERNEL_FMA
}  // namespace avx2_kernels
#pragma GCC pop_options

void BlendVectorBase(int32_t W, bool intDest, const BlendList& L, const Running& run) {
  base_kernels::BlendVector(W, intDest, L, run);
}
void BlendVectorAvx2(int32_t W, bool intDest, const BlendList& L, const Running& run) {
  avx2_kernels::BlendVector(W, intDest, L, run);
}

RenderKernel g_kernel = RenderKernel::Auto;

RenderKernel ResolvedKernel() {
  if (g_kernel == RenderKernel::Auto) return BestRenderKernel();
  if (g_kernel == RenderKernel::Avx2 && BestRenderKernel() != RenderKernel::Avx2) return RenderKernel::Vector;
  return g_kernel;
}

void BlendCollected(int32_t W, Scratch& sc, RenderKernel kernel) {
  const bool vector = kernel != RenderKernel::Scalar;
  for (BlendList* L : {&sc.toInt, &sc.toFloat}) {
    if (L->n == 0) continue;
    const bool intDest = L == &sc.toInt;
    if (vector) {
      L->Pad();
      if (kernel == RenderKernel::Avx2)
        BlendVectorAvx2(W, intDest, *L, sc.run);
      else
        BlendVectorBase(W, intDest, *L, sc.run);
    } else {
      BlendScalar(W, intDest, *L, sc.run);
    }
    L->n = 0;
  }
}

// ---- the plan of one call ----------------------------------------------------------

// One entry of the layer list, as the rows use it.
struct Entry {
  const uint16_t* pixels;
  int64_t stride;
  int32_t height;
  int32_t covered;  // composited columns that lie on the layer
  int32_t mode, family, working, opacity;
  const Lum4Variant* variant;
  ClassifyFn classify;
  bool backgroundFirst;
  bool paintSlot;
  int32_t mask;  // list index of the "Layer Mask" layer right above, or -1
};

struct Plan {
  std::vector<Entry> layers;
  // The composited columns (page x) in order; `contiguous` when they are
  // x0, x0 + 1, ... so layer rows can be read in place.
  std::vector<int32_t> cols;
  bool contiguous = false;
  // Composited rows (page y) and how many output pixels each composited
  // pixel fills across and down.
  std::vector<int32_t> rows;
  int32_t repeat = 1;
  int64_t outW = 0, outH = 0;
  // The paint layer, merged into the paint slot's pixels.
  const uint16_t* paint = nullptr;
  int64_t paintStride = 0;
  int32_t paintHeight = 0, paintCovered = 0;
  int32_t paintMode = 0, paintOpacity = 0;
  uint32_t paintStrength = 0;
  bool paintLock = false;
  Finish finish;
  RenderKernel kernel = RenderKernel::Scalar;
};

// Composited columns that lie on an image `width` wide (the columns ascend).
int32_t Covered(const std::vector<int32_t>& cols, int32_t width) {
  return int32_t(std::lower_bound(cols.begin(), cols.end(), width) - cols.begin());
}

bool MakePlan(Plan& plan, const LayerRecord& current, int32_t x, int32_t y, int32_t w, int32_t h) {
  const PageRect r = ClampRect(x, y, w, h);
  if (r.w <= 0 || r.h <= 0) return false;

  if (ViewScaleF == float(ViewScale)) {
    plan.outW = std::min<int64_t>(r.w, ViewSize.w);
    plan.outH = std::min<int64_t>(r.h, ViewSize.h);
  } else if (ViewScaleF > float(ViewScale)) {
    const float f = ViewScaleF;
    plan.outW = ReducedCount(float(r.w) / f, ViewSize.w);
    plan.outH = ReducedCount(float(r.h) / f, ViewSize.h);
    if (plan.outW <= 0 || plan.outH <= 0) return false;
    plan.cols = ReducedSamples(plan.outW, r.x, r.w, f);
    plan.rows = ReducedSamples(plan.outH, r.y, r.h, f);
  } else {
    plan.repeat = ViewScale;
    if (plan.repeat <= 0) return false;
    plan.outW = std::min<int64_t>(r.w * plan.repeat, ViewSize.w);
    plan.outH = std::min<int64_t>(r.h * plan.repeat, ViewSize.h);
  }
  if (plan.outW <= 0 || plan.outH <= 0) return false;
  if (plan.cols.empty()) {  // 1:1 and enlargement: whole page pixels in a run
    const int64_t n = plan.repeat;
    plan.cols.resize(size_t((plan.outW + n - 1) / n));
    for (size_t i = 0; i < plan.cols.size(); ++i) plan.cols[i] = int32_t(r.x + int64_t(i));
    plan.rows.resize(size_t((plan.outH + n - 1) / n));
    for (size_t i = 0; i < plan.rows.size(); ++i) plan.rows[i] = int32_t(r.y + int64_t(i));
    plan.contiguous = true;
  }

  for (int32_t n = 1; n < kLayerSlots; ++n) {
    const LayerRecord& L = LayerTable[n];
    if (!L.pixels || !L.visible || L.mode == kModeTexturize3) continue;
    Entry e{};
    e.pixels = L.pixels;
    e.stride = L.stride;
    e.height = L.height;
    e.covered = Covered(plan.cols, L.width);
    e.mode = L.mode;
    e.family = blend::FamilyMode(L.mode);
    e.working = WorkingMode(L.mode);
    e.opacity = L.opacity;
    e.variant = &blend::VariantOf(L.mode);
    e.classify = (L.mode >= 0 && L.mode < kBlendModeCount) ? kClassify[size_t(L.mode)] : &ClassifyRow<-1>;
    e.backgroundFirst = n == 1;  // slot 1 can only be the first entry
    e.paintSlot = PaintLayer.pixels && L.pixels == current.pixels;
    e.mask = -1;
    plan.layers.push_back(e);
  }
  for (size_t k = 0; k + 1 < plan.layers.size(); ++k)
    if (plan.layers[k + 1].mode == kModeLayerMask) plan.layers[k].mask = int32_t(k + 1);

  if (PaintLayer.pixels) {
    plan.paint = PaintLayer.pixels;
    plan.paintStride = PaintLayer.stride;
    plan.paintHeight = PaintLayer.height;
    plan.paintCovered = Covered(plan.cols, PaintLayer.width);
    plan.paintMode = PaintLayer.mode;
    plan.paintOpacity = PaintLayer.opacity;
    plan.paintStrength = PaintLayer.strength;
    plan.paintLock = current.lockAlpha != 0 || AlphaLocked != 0;
  }
  plan.finish = ReadFinish();
  plan.kernel = ResolvedKernel();
  return true;
}

// The sampled pixels 0..count-1 of an image row: in place when the columns
// run contiguously, otherwise gathered into `buffer`.
const uint16_t* SampledRow(const Plan& plan, const uint16_t* row, int32_t count, std::vector<uint16_t>& buffer) {
  if (plan.contiguous) return row + int64_t(plan.cols[0]) * 4;
  uint16_t* out = buffer.data();
  for (int32_t i = 0; i < count; ++i) std::memcpy(out + 4 * int64_t(i), row + int64_t(plan.cols[size_t(i)]) * 4, 8);
  return out;
}

// The paint slot's pixels with the paint layer merged in (the background's
// alpha first taken as 0xFFFF when the slot is the background).
const uint16_t* MergedPaintRow(const Plan& plan, const Entry& e, const uint16_t* px, int32_t count, int64_t py,
                               Scratch& sc) {
  uint16_t* out = sc.merged.data();
  const uint16_t* paint = nullptr;
  int32_t painted = 0;
  if (py < plan.paintHeight) {
    painted = std::min(plan.paintCovered, count);
    paint = SampledRow(plan, plan.paint + py * plan.paintStride, painted, sc.mask);
  }
  for (int32_t i = 0; i < count; ++i) {
    const uint16_t* p = px + 4 * int64_t(i);
    uint32_t d[4] = {p[0], p[1], p[2], e.backgroundFirst ? 0xFFFFu : p[3]};
    if (i < painted) {
      const uint16_t* q = paint + 4 * int64_t(i);
      blend::MergePixel16(d, q[0], q[1], q[2], (uint32_t(q[3]) * (plan.paintStrength + 1)) >> 8, plan.paintMode,
                          plan.paintOpacity, plan.paintLock);
    }
    for (int c = 0; c < 4; ++c) out[4 * int64_t(i) + c] = uint16_t(d[c]);
  }
  return out;
}

// Composites page row py over the plan's columns into the scratch's running
// colour.
void CompositeRow(const Plan& plan, int64_t py, Scratch& sc) {
  std::fill(sc.kind.begin(), sc.kind.end(), kEmpty);
  for (const Entry& e : plan.layers) {
    // A "Layer Mask" layer only modulates the layer below: over an empty
    // pixel it leaves it empty, over anything else it keeps it.
    if (e.mode == kModeLayerMask) continue;
    if (py >= e.height || e.covered == 0) continue;
    const int32_t count = e.covered;
    LayerJob job{};
    job.px = SampledRow(plan, e.pixels + py * e.stride, count, sc.pixels);
    job.mode = e.mode;
    job.family = e.family;
    job.opacity = e.opacity;
    job.variant = e.variant;
    job.forceOpaque = e.backgroundFirst;
    job.avx2Rows = plan.kernel == RenderKernel::Avx2;
    if (e.paintSlot) {
      job.px = MergedPaintRow(plan, e, job.px, count, py, sc);
      job.forceOpaque = false;  // already applied
      job.noSkip = true;
    }
    int32_t masked = 0;
    if (e.mask >= 0 && !e.backgroundFirst) {
      const Entry& m = plan.layers[size_t(e.mask)];
      if (py < m.height) {
        masked = std::min(m.covered, count);
        job.mask = SampledRow(plan, m.pixels + py * m.stride, masked, sc.mask);
      }
    }
    if (masked > 0) e.classify(job, sc, 0, masked);
    job.mask = nullptr;
    if (masked < count) e.classify(job, sc, masked, count);
    BlendCollected(e.working, sc, plan.kernel);
  }
}

// Finishes the composited row into bytes: out[i * 3 ..] for composited
// column i.
// FinishRow's loop four pixels at a time with AVX2, for rows with neither
// trace mix nor mask tint: the running colour in 16-bit values (the
// floating results truncated as ToPixel16 does), the checkerboard under
// whatever is not opaque, the high bytes. The same integer steps as
// FinishPixel. Returns where it stopped (fewer than four pixels left).
#pragma GCC push_options
#pragma GCC target("avx2")
int64_t FinishRowAvx2(const Plan& plan, int64_t py, const Scratch& sc, uint8_t* out, int64_t count) {
  const Running& run = sc.run;
  const Finish& f = plan.finish;
  const __m256d scales = _mm256_setr_pd(blend::kColourScale, blend::kColourScale, blend::kColourScale,
                                        blend::kAlphaScale);
  const __m128i one = _mm_set1_epi32(kInt), two = _mm_set1_epi32(kFloat), full = _mm_set1_epi32(0xFFFF);
  const __m128i grey1 = _mm_set1_epi32(f.grey1), grey2 = _mm_set1_epi32(f.grey2);
  const __m128i cellRow = _mm_set1_epi32(int32_t(py >> 5));
  // Bytes B, G, R of each pixel's (B >> 8) | (G >> 8) << 8 | (R >> 8) << 16, packed to twelve.
  const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  int64_t i = 0;
  for (; i + 4 <= count; i += 4) {
    uint32_t k4;
    std::memcpy(&k4, run.kind + i, 4);
    const __m128i k = _mm_cvtepu8_epi32(_mm_cvtsi32_si128(int32_t(k4)));
    __m128i p[4], q[4];
    for (int l = 0; l < 4; ++l) {
      p[l] = _mm_load_si128(reinterpret_cast<const __m128i*>(run.v + 4 * (i + l)));
      q[l] = _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_load_pd(run.f + 4 * (i + l)), scales));
    }
    // Pixel-major to channel-major.
    auto transpose = [](__m128i* m) {
      const __m128i t0 = _mm_unpacklo_epi32(m[0], m[1]), t1 = _mm_unpacklo_epi32(m[2], m[3]);
      const __m128i t2 = _mm_unpackhi_epi32(m[0], m[1]), t3 = _mm_unpackhi_epi32(m[2], m[3]);
      m[0] = _mm_unpacklo_epi64(t0, t1);
      m[1] = _mm_unpackhi_epi64(t0, t1);
      m[2] = _mm_unpacklo_epi64(t2, t3);
      m[3] = _mm_unpackhi_epi64(t2, t3);
    };
    transpose(p);
    transpose(q);
    const __m128i isInt = _mm_cmpeq_epi32(k, one), isFloat = _mm_cmpeq_epi32(k, two);
    __m128i c[4];
    for (int l = 0; l < 4; ++l) c[l] = _mm_or_si128(_mm_and_si128(isInt, p[l]), _mm_and_si128(isFloat, q[l]));
    const __m128i A = c[3];
    const __m128i cols = _mm_loadu_si128(reinterpret_cast<const __m128i*>(plan.cols.data() + i));
    const __m128i odd = _mm_cmpeq_epi32(_mm_and_si128(_mm_add_epi32(_mm_srai_epi32(cols, 5), cellRow), one), one);
    const __m128i g = _mm_blendv_epi8(grey2, grey1, odd);
    const __m128i under = _mm_andnot_si128(_mm_cmpeq_epi32(A, full), _mm_set1_epi32(-1));
    const __m128i gPart = _mm_srli_epi32(_mm_mullo_epi32(g, _mm_sub_epi32(full, A)), 8);
    for (int l = 0; l < 3; ++l) {
      const __m128i mixed = _mm_srli_epi32(_mm_add_epi32(_mm_srli_epi32(_mm_mullo_epi32(c[l], A), 8), gPart), 8);
      c[l] = _mm_blendv_epi8(c[l], mixed, under);
    }
    const __m128i bgr = _mm_or_si128(_mm_or_si128(_mm_srli_epi32(c[2], 8), _mm_and_si128(c[1], _mm_set1_epi32(0xFF00))),
                                     _mm_slli_epi32(_mm_srli_epi32(c[0], 8), 16));
    const __m128i bytes = _mm_shuffle_epi8(bgr, pack);
    uint8_t* o = out + i * 3;
    const int64_t lo = _mm_cvtsi128_si64(bytes);
    const int32_t hi = _mm_extract_epi32(bytes, 2);
    std::memcpy(o, &lo, 8);
    std::memcpy(o + 8, &hi, 4);
  }
  return i;
}
#pragma GCC pop_options

void FinishRow(const Plan& plan, int64_t py, const Scratch& sc, uint8_t* out, int64_t count) {
  const Running& run = sc.run;
  int64_t i = 0;
  if (plan.kernel == RenderKernel::Avx2 && !plan.finish.trace && !plan.finish.tintPlane)
    i = FinishRowAvx2(plan, py, sc, out, count);
  for (; i < count; ++i) {
    uint32_t c[3], A;
    switch (run.kind[i]) {
      case kInt:
        c[0] = run.v[4 * i];
        c[1] = run.v[4 * i + 1];
        c[2] = run.v[4 * i + 2];
        A = run.v[4 * i + 3];
        break;
      case kFloat: {
        uint32_t v[4];
        const double* f = run.f + 4 * i;
        blend::ToPixel16(blend::FloatResult{{f[0], f[1], f[2]}, f[3]}, v);
        c[0] = v[0];
        c[1] = v[1];
        c[2] = v[2];
        A = v[3];
        break;
      }
      default:
        c[0] = c[1] = c[2] = 0;
        A = 0;
        break;
    }
    FinishPixel(plan.finish, c, A, plan.cols[size_t(i)], py, out + i * 3);
  }
}

void RenderFast(uint8_t* dst, int32_t dstStride, int32_t x, int32_t y, int32_t w, int32_t h) {
  if (!dst) return;
  const LayerRecord* current = CurrentWithPixels();
  if (!current) return;
  Plan plan;
  if (!MakePlan(plan, *current, x, y, w, h)) return;

  const int64_t rowBytes = plan.outW * 3;
  // Rows of a host buffer whose stride is shorter than a row overlap; they
  // are then written one after the other, in order, as a single thread would.
  const bool parallel = plan.outW * plan.outH > kRenderParallelPixels && std::abs(int64_t(dstStride)) >= rowBytes;
  const int threads = parallel ? std::max(1, par::ThreadCount()) : 1;
  // Each thread sizes its own scratch when it takes its first row, so that
  // the zero-filling and the first touch of the pages run in parallel
  // rather than on the calling thread before the rows start.
  std::vector<Scratch> scratch(static_cast<size_t>(threads));
  std::vector<uint8_t> sized(scratch.size(), 0);

  const int64_t composited = int64_t(plan.rows.size());
  const int64_t n = plan.repeat;
  ParallelFor(0, composited, parallel, [&](int64_t q) {
    const size_t t = size_t(par::ThreadIndex());
    Scratch& sc = scratch[t];
    if (!sized[t]) {
      sc.Size(plan.cols.size());
      if (plan.repeat > 1) sc.line.assign(size_t(rowBytes), 0);
      sized[t] = 1;
    }
    const int64_t py = plan.rows[size_t(q)];
    CompositeRow(plan, py, sc);
    uint8_t* first = dst + q * n * int64_t(dstStride);
    if (n == 1) {
      FinishRow(plan, py, sc, first, int64_t(plan.cols.size()));
      return;
    }
    // Enlargement: each composited pixel fills n output pixels across, the
    // row fills n output rows down (cut to the view). The output row is
    // made aside and copied to each of them, so rows of a buffer whose rows
    // overlap get exactly what rows written one by one would leave.
    uint8_t* bytes = sc.bytes.data();
    uint8_t* line = sc.line.data();
    FinishRow(plan, py, sc, bytes, int64_t(plan.cols.size()));
    for (int64_t c = 0; c < plan.outW; ++c) std::memcpy(line + c * 3, bytes + (c / n) * 3, 3);
    const int64_t last = std::min(plan.outH, (q + 1) * n);
    for (int64_t r = q * n; r < last; ++r) std::memcpy(dst + r * int64_t(dstStride), line, size_t(rowBytes));
  });
}

}  // namespace

// Only "Alpha Shader Texture2" and "Alpha Highlight Texture2" work as
// another mode ("Texturize2").
int32_t WorkingModeOf(int32_t mode) {
  const int32_t f = blend::FamilyMode(mode);
  return (f == 41 || f == 42) ? 28 : f;
}

void BlendBatchOver16(int32_t workingMode, BlendBatch& b) {
  if (b.n <= 0) return;
  BlendList L;
  L.n = b.n;
  L.idx = b.idx;
  L.c0 = b.c0;
  L.c1 = b.c1;
  L.c2 = b.c2;
  L.e = b.e;
  const Running run{b.kind, b.v, b.f};
  const RenderKernel kernel = ResolvedKernel();
  if (kernel != RenderKernel::Scalar) {
    L.Pad();
    if (kernel == RenderKernel::Avx2)
      BlendVectorAvx2(workingMode, true, L, run);
    else
      BlendVectorBase(workingMode, true, L, run);
  } else {
    BlendScalar(workingMode, true, L, run);
  }
}

void KernelPieces(RenderKernel kernel, const double* x, int32_t n, double* byAlphaScale, double* byColourScale,
                  double* unit, double* truncated) {
  if (kernel == RenderKernel::Avx2 && BestRenderKernel() == RenderKernel::Avx2)
    avx2_kernels::Pieces(x, n, byAlphaScale, byColourScale, unit, truncated);
  else
    base_kernels::Pieces(x, n, byAlphaScale, byColourScale, unit, truncated);
}

void SetRenderKernel(RenderKernel kernel) { g_kernel = kernel; }

RenderKernel BestRenderKernel() {
  static const RenderKernel best =
      __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") ? RenderKernel::Avx2 : RenderKernel::Vector;
  return best;
}

}  // namespace tvn

using namespace tvn;

extern "C" {

TVN_API void TVN_Render(uint8_t* dst, int32_t dstStride, int32_t x, int32_t y, int32_t w, int32_t h) {
  Guard("Render", [&] {
    // No layer selected yet: there is no layer to show the stroke in, and
    // the call reports itself as failed (nothing is drawn).
    if (!CurrentLayer) {
      SetLastErrorExcpt("Render");
      return;
    }
    RenderFast(dst, dstStride, x, y, w, h);
  });
}

}  // extern "C"
