// The smoothing family of the engine effects: four directional propagation
// filters (value blur, two noise reductions, anti-alias), two edge-aware
// neighbourhood blurs and the box blur.
//
// The propagation filters work in place on destination and scan in eight
// directions; each write is read again by the next pixel of the scan, which
// is what spreads values along it. Their integer mix divides by 65536 in two
// shifts of 8, so a neighbour mixed at full weight still loses one step;
// that last bit is part of the look and is kept.
//
// Weights and thresholds come from sliders that are 0..1 in normal use; the
// arithmetic is done in 64 bits so that absurd slider values stay defined
// and only end up clamped.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/parallel.h"
#include "effects/effect_context.h"

namespace tvn {

namespace {

// trunc(v) toward zero, held inside the range of int64 (NaN gives 0).
int64_t TruncI64(double v) {
  if (!(v > -9.0e18 && v < 9.0e18)) return v > 0.0 ? int64_t(9.0e18) : (v < 0.0 ? -int64_t(9.0e18) : 0);
  return int64_t(v);
}

uint8_t ClampByte(int64_t v) { return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// trunc(v) clamped to 0..255; clamping first gives the same byte.
uint8_t TruncClampByte(double v) {
  if (!(v > 0.0)) return 0;
  if (v >= 255.0) return 255;
  return uint8_t(int32_t(v));
}

// n mixed towards c with weight w of 65535 on n.
uint8_t Mix(int64_t w, int64_t n, int64_t c) {
  return ClampByte((((w * n) >> 8) + ((c * (65535 - w)) >> 8)) >> 8);
}

int64_t Weight(double v) { return TruncI64(v * 65535); }
int64_t Level(double v) { return TruncI64(v * 255); }

bool HasImage() {
  return Effect.source && Effect.destination && Effect.width > 0 && Effect.height > 0 && Effect.stride >= 4;
}

// ---- Directional propagation -------------------------------------------

// One scan: columns and rows each run from a start to an inclusive end in
// a direction; n and d are the neighbour and the diagonal, relative to the
// current pixel.
struct Scan {
  bool xDown, yDown;  // columns W-1 down to 2 / rows H-1 down to 2
  bool yFromOne;      // rows 1 up to H-2 (pass 3)
  int32_t ndx, ndy, ddx, ddy;
};

constexpr Scan kScans[8] = {
    {false, false, false, +1, 0, +1, +1},  // 1
    {true, true, false, -1, 0, -1, -1},    // 2
    {true, false, true, -1, 0, -1, +1},    // 3
    {false, true, false, +1, 0, +1, -1},   // 4
    {false, false, false, 0, +1, +1, +1},  // 5
    {true, true, false, 0, -1, -1, -1},    // 6
    {true, false, false, 0, +1, -1, +1},   // 7
    {false, true, false, 0, -1, +1, -1},   // 8
};

// Runs visit(c, n, d) over the eight scans of destination. Images below
// 2 x 2 are left alone: their ranges would end before they start.
template <class F>
void PropagatePasses(F visit) {
  if (!Effect.destination || Effect.width < 2 || Effect.height < 2 || Effect.stride < Effect.width * 4) return;
  const int32_t W = Effect.width, H = Effect.height;
  const int64_t stride = Effect.stride;
  uint8_t* const base = Effect.destination;
  for (const Scan& s : kScans) {
    const int32_t x0 = s.xDown ? W - 1 : 0, x1 = s.xDown ? 2 : W - 3, dx = s.xDown ? -1 : 1;
    const int32_t y0 = s.yDown ? H - 1 : (s.yFromOne ? 1 : 0);
    const int32_t y1 = s.yDown ? 2 : (s.yFromOne ? H - 2 : H - 3);
    const int32_t dy = s.yDown ? -1 : 1;
    const int64_t nOff = s.ndy * stride + s.ndx * 4, dOff = s.ddy * stride + s.ddx * 4;
    for (int32_t y = y0; dy > 0 ? y <= y1 : y >= y1; y += dy) {
      uint8_t* row = base + y * stride;
      for (int32_t x = x0; dx > 0 ? x <= x1 : x >= x1; x += dx) {
        uint8_t* c = row + int64_t(x) * 4;
        visit(c, c + nOff, c + dOff);
      }
    }
  }
}

void MixAll(uint8_t* n, const uint8_t* c, int64_t w) {
  for (int i = 0; i < 4; ++i) n[i] = Mix(w, n[i], c[i]);
}

// ---- Box blur ------------------------------------------------------------

// Index of the sample taken for window position i on a line of `size`
// samples, with the wrap rule: one short of a true period at either end,
// held inside the line when the window is wider than the line.
int64_t WrapIndex(int64_t i, int64_t size) {
  if (i < 0) return std::max<int64_t>(i + size - 1, 0);
  if (i >= size) return std::min<int64_t>(i - size + 1, size - 1);
  return i;
}

// A line of samples: `size` pixels `step` bytes apart.
struct Line {
  const uint8_t* p;
  int64_t step, size;
  const uint8_t* at(int64_t m) const { return p + m * step; }
};

void AddPixel(int64_t sum[4], const uint8_t* q, int64_t times = 1) {
  for (int c = 0; c < 4; ++c) sum[c] += times * q[c];
}

void AddRange(int64_t sum[4], const Line& L, int64_t a, int64_t b) {
  for (int64_t m = a; m <= b; ++m) AddPixel(sum, L.at(m));
}

// Sum over window positions lo..hi. The wrapped window is summed piecewise
// (positions piling up on an end sample are counted, not visited), so the
// cost is bounded by the line length whatever the radius.
void WindowSum(const Line& L, int64_t lo, int64_t hi, bool wrap, int64_t sum[4]) {
  sum[0] = sum[1] = sum[2] = sum[3] = 0;
  const int64_t size = L.size;
  AddRange(sum, L, std::max<int64_t>(lo, 0), std::min(hi, size - 1));
  if (!wrap) return;
  if (lo < 0) {
    const int64_t b = std::min<int64_t>(hi, -1);
    const int64_t onFirst = std::min(b, 1 - size);  // i + size - 1 <= 0
    if (onFirst >= lo) AddPixel(sum, L.at(0), onFirst - lo + 1);
    for (int64_t i = std::max(lo, 2 - size); i <= b; ++i) AddPixel(sum, L.at(i + size - 1));
  }
  if (hi >= size) {
    const int64_t a = std::max(lo, size);
    const int64_t fromLast = std::max(a, 2 * size - 2);  // i - size + 1 >= size - 1
    for (int64_t i = a; i <= std::min(hi, 2 * size - 3); ++i) AddPixel(sum, L.at(i - size + 1));
    if (hi >= fromLast) AddPixel(sum, L.at(size - 1), hi - fromLast + 1);
  }
}

// Moves a window sum from position pos - 1 to pos.
void Slide(const Line& L, int64_t pos, int64_t r, bool wrap, int64_t sum[4]) {
  const int64_t out = pos - 1 - r, in = pos + r;
  if (wrap) {
    const uint8_t* o = L.at(WrapIndex(out, L.size));
    const uint8_t* n = L.at(WrapIndex(in, L.size));
    for (int c = 0; c < 4; ++c) sum[c] += int64_t(n[c]) - o[c];
    return;
  }
  if (out >= 0) AddPixel(sum, L.at(out), -1);
  if (in < L.size) AddPixel(sum, L.at(in));
}

int64_t Divisor(int64_t pos, int64_t r, int64_t size, bool wrap) {
  if (wrap) return 2 * r + 1;
  return std::min(size - 1, pos + r) - std::max<int64_t>(0, pos - r) + 1;
}

void StoreMean(uint8_t* q, const int64_t sum[4], int64_t divisor) {
  for (int c = 0; c < 4; ++c) q[c] = uint8_t(sum[c] / divisor);
}

struct BoxGeometry {
  int32_t W, H;
  int64_t stride, r;
  bool wrap, parallel;
};

// Column windows. Rows are split statically over the threads; each thread
// starts its column sums at the first row it is given and slides them down
// from there, so every row costs the same whatever the radius.
void VerticalPass(const uint8_t* src, uint8_t* dst, const BoxGeometry& g, std::vector<int64_t>& scratch) {
  const int64_t perThread = int64_t(g.W) * 4;
  ParallelForBlocks(0, g.H, g.parallel, [&](int64_t first, int64_t last) {
    int64_t* sums = scratch.data() + par::ThreadIndex() * perThread;
    int32_t ready = -1;  // the row the sums can slide to
    for (int32_t y = int32_t(first); y < int32_t(last); ++y) {
      for (int32_t x = 0; x < g.W; ++x) {
        const Line col{src + int64_t(x) * 4, g.stride, g.H};
        if (y == ready)
          Slide(col, y, g.r, g.wrap, sums + x * 4);
        else
          WindowSum(col, int64_t(y) - g.r, int64_t(y) + g.r, g.wrap, sums + x * 4);
      }
      const int64_t divisor = Divisor(y, g.r, g.H, g.wrap);
      uint8_t* out = dst + y * g.stride;
      for (int32_t x = 0; x < g.W; ++x) StoreMean(out + int64_t(x) * 4, sums + x * 4, divisor);
      ready = y + 1;
    }
  });
}

// Row windows: each row slides its own sum from left to right.
void HorizontalPass(const uint8_t* src, uint8_t* dst, const BoxGeometry& g) {
  ParallelFor(0, g.H, g.parallel, [&](int32_t y) {
    const Line row{src + y * g.stride, 4, g.W};
    uint8_t* out = dst + y * g.stride;
    int64_t sum[4];
    WindowSum(row, -g.r, g.r, g.wrap, sum);
    for (int32_t x = 0; x < g.W; ++x) {
      if (x > 0) Slide(row, x, g.r, g.wrap, sum);
      StoreMean(out + int64_t(x) * 4, sum, Divisor(x, g.r, g.W, g.wrap));
    }
  });
}

// ---- Box blur, radii up to kFastRadius ----------------------------------
//
// The same window sums, held in 32 bits, and the same integer means: for a
// sum s < 2^22 and a divisor d, trunc((s + 0.5) * (1/d)) in single precision
// is exactly the integer quotient s / d. The rounded product lies within
// about (s + 0.5) / d * 2^-23 of the true (s + 0.5) / d, less than the
// 0.5 / d by which that stands clear of the whole numbers around it. Sums
// stay below 255 * (2 * kFastRadius + 1) < 2^22 (every such sum and divisor
// has also been checked exhaustively).
constexpr int64_t kFastRadius = 4096;

inline uint8_t MeanByte(int32_t sum, float inverse) {
  return uint8_t(int32_t((float(sum) + 0.5f) * inverse));
}

// n window sums become n means.
void StoreMeans(uint8_t* out, const int32_t* sums, int64_t n, float inverse) {
  for (int64_t i = 0; i < n; ++i) out[i] = MeanByte(sums[i], inverse);
}

// W means along a row: the window sums (four channels) move by adding the
// pixel at `in` and taking away the one at `out`, then each is divided by
// its position's divisor (inverse[x]).
void SlideRow(const uint8_t* in, const uint8_t* out, int64_t W, int32_t sum[4], const float* inverse,
              uint8_t* row) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128 half = _mm_set1_ps(0.5f);
  __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sum));
  auto widen = [&](const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(v), zero), zero);
  };
  for (int64_t x = 0; x < W; ++x, in += 4, out += 4) {
    s = _mm_add_epi32(s, _mm_sub_epi32(widen(in), widen(out)));
    const __m128 mean = _mm_mul_ps(_mm_add_ps(_mm_cvtepi32_ps(s), half), _mm_set1_ps(inverse[x]));
    const __m128i q = _mm_cvttps_epi32(mean);
    const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(q, q), zero));
    std::memcpy(row + x * 4, &bytes, 4);
  }
#else
  for (int64_t x = 0; x < W; ++x, in += 4, out += 4)
    for (int c = 0; c < 4; ++c) {
      sum[c] += int32_t(in[c]) - int32_t(out[c]);
      row[x * 4 + c] = MeanByte(sum[c], inverse[x]);
    }
#endif
}

// Column windows. Each thread starts its column sums at the first row of
// its static share and slides them down from there.
void VerticalPassFast(const uint8_t* src, uint8_t* dst, const BoxGeometry& g, std::vector<int32_t>& scratch) {
  const int64_t n = int64_t(g.W) * 4;
  ParallelForBlocks(0, g.H, g.parallel, [&](int64_t first, int64_t last) {
    int32_t* sums = scratch.data() + par::ThreadIndex() * n;
    int32_t ready = -1;
    for (int32_t y = int32_t(first); y < int32_t(last); ++y) {
      if (y == ready) {
        const int64_t out = int64_t(y) - 1 - g.r, in = int64_t(y) + g.r;
        const uint8_t* add = nullptr;
        const uint8_t* sub = nullptr;
        if (g.wrap) {
          add = src + WrapIndex(in, g.H) * g.stride;
          sub = src + WrapIndex(out, g.H) * g.stride;
        } else {
          if (in < g.H) add = src + in * g.stride;
          if (out >= 0) sub = src + out * g.stride;
        }
        if (add && sub) {
          for (int64_t i = 0; i < n; ++i) sums[i] += int32_t(add[i]) - int32_t(sub[i]);
        } else if (add) {
          for (int64_t i = 0; i < n; ++i) sums[i] += add[i];
        } else if (sub) {
          for (int64_t i = 0; i < n; ++i) sums[i] -= sub[i];
        }
      } else {
        for (int32_t x = 0; x < g.W; ++x) {
          int64_t sum[4];
          WindowSum(Line{src + int64_t(x) * 4, g.stride, g.H}, int64_t(y) - g.r, int64_t(y) + g.r, g.wrap, sum);
          for (int c = 0; c < 4; ++c) sums[int64_t(x) * 4 + c] = int32_t(sum[c]);
        }
      }
      StoreMeans(dst + y * g.stride, sums, n, 1.0f / float(Divisor(y, g.r, g.H, g.wrap)));
      ready = y + 1;
    }
  });
}

// Row windows, in place on `img`. Each row is first laid out as the samples
// its windows take, position -r - 1 to W + r - 1 (the wrap rule's picks, or
// zero beyond the edges of a cut window), so that sliding is one add and one
// subtract a channel. `copy` receives each row's input (keepInput) or its
// result: the copies between the passes of the effect, made while the row
// is at hand.
void HorizontalPassFast(uint8_t* img, uint8_t* copy, bool keepInput, const BoxGeometry& g,
                        std::vector<uint8_t>& scratch) {
  const int64_t r = g.r, W = g.W;
  const int64_t padPixels = W + 2 * r + 1;
  std::vector<float> inverse(std::size_t(g.W));
  for (int32_t x = 0; x < g.W; ++x) inverse[std::size_t(x)] = 1.0f / float(Divisor(x, r, W, g.wrap));
  ParallelForBlocks(0, g.H, g.parallel, [&](int64_t first, int64_t last) {
    uint8_t* pad = scratch.data() + par::ThreadIndex() * padPixels * 4;
    for (int32_t y = int32_t(first); y < int32_t(last); ++y) {
      uint8_t* row = img + y * g.stride;
      std::memcpy(pad + (r + 1) * 4, row, std::size_t(W * 4));
      for (int64_t k = 0; k <= r; ++k) {  // positions -r - 1 .. -1 and W .. W + r - 1
        uint8_t* lo = pad + k * 4;
        uint8_t* hi = pad + (r + 1 + W + k) * 4;
        if (g.wrap) {
          std::memcpy(lo, row + WrapIndex(k - r - 1, W) * 4, 4);
          if (k < r) std::memcpy(hi, row + WrapIndex(W + k, W) * 4, 4);
        } else {
          std::memset(lo, 0, 4);
          if (k < r) std::memset(hi, 0, 4);
        }
      }
      if (keepInput) std::memcpy(copy + y * g.stride, row, std::size_t(W * 4));
      int32_t sum[4] = {0, 0, 0, 0};
      for (int64_t k = 0; k <= 2 * r; ++k)
        for (int c = 0; c < 4; ++c) sum[c] += pad[k * 4 + c];
      SlideRow(pad + (2 * r + 1) * 4, pad, W, sum, inverse.data(), row);
      if (!keepInput) std::memcpy(copy + y * g.stride, row, std::size_t(W * 4));
    }
  });
}

}  // namespace

void EffectValueBlur() {
  Effect.inPlace = 1;
  const int64_t wBright = Weight(Effect.v1), wDark = Weight(Effect.v2);
  PropagatePasses([&](const uint8_t* c, uint8_t* n, const uint8_t*) {
    const int32_t bc = Brightness(c), bn = Brightness(n);
    if (bc > bn)
      MixAll(n, c, wBright);
    else if (bc < bn)
      MixAll(n, c, wDark);
  });
}

void EffectNoiseReduction() {
  Effect.inPlace = 1;
  Effect.v1 = 1 - Effect.v1 * 0.5;
  const int64_t threshold = Level(Effect.v2), w = Weight(Effect.v1);
  PropagatePasses([&](const uint8_t* c, uint8_t* n, const uint8_t*) {
    if (std::llabs(int64_t(Brightness(c)) - Brightness(n)) < threshold) MixAll(n, c, w);
  });
}

void EffectNoiseReductionRGB() {
  Effect.inPlace = 1;
  Effect.v1 = 1 - Effect.v1 * 0.5;
  Effect.v3 = 1 - Effect.v3 * 0.5;
  Effect.v5 = 1 - Effect.v5 * 0.5;
  const int64_t threshold[3] = {Level(Effect.v2), Level(Effect.v4), Level(Effect.v6)};
  const int64_t w[3] = {Weight(Effect.v1), Weight(Effect.v3), Weight(Effect.v5)};
  PropagatePasses([&](const uint8_t* c, uint8_t* n, const uint8_t*) {
    for (int i = 0; i < 3; ++i)
      if (std::llabs(int64_t(c[i]) - n[i]) < threshold[i]) n[i] = Mix(w[i], n[i], c[i]);
  });
}

void EffectAntiAlias() {
  Effect.inPlace = 1;
  const int64_t tBright = Level(1 - Effect.v3), tDark = Level(1 - Effect.v4);
  const double k1 = Effect.v1, k2 = Effect.v2;
  PropagatePasses([&](const uint8_t* c, uint8_t* n, const uint8_t* d) {
    const int64_t bc = Brightness(c), bn = Brightness(n), bd = Brightness(d);
    double k;
    if (bc - bn > tBright && bd >= bc)
      k = k1;
    else if (bn - bc > tDark && bd <= bc)
      k = k2;
    else
      return;
    for (int i = 0; i < 4; ++i) n[i] = TruncClampByte(k * n[i] + (1 - k) * c[i]);
  });
}

void EffectAdaptiveBlur() {
  if (!HasImage()) return;
  const double t = (1 - Effect.v1) * 255;
  const double kBright = Effect.v2, kDark = Effect.v3;
  for (int32_t y = 1; y <= Effect.height - 2; ++y) {
    for (int32_t x = 1; x <= Effect.width - 2; ++x) {
      // Copies first: with inPlace 1 the pixel itself is written below.
      uint8_t px[5][4];  // centre, left, right, up, down
      const int32_t nx[5] = {x, x - 1, x + 1, x, x}, ny[5] = {y, y, y, y - 1, y + 1};
      for (int j = 0; j < 5; ++j) std::memcpy(px[j], EffectReadPtr(nx[j], ny[j]), 4);
      const int32_t bc = Brightness(px[0]);
      double k = 0.0;
      bool decided = false;
      for (int j = 1; j < 5 && !decided; ++j) {
        const int32_t bn = Brightness(px[j]);
        if (bc - bn > t) {
          k = kBright;
          decided = true;
        } else if (bn - bc > t) {
          k = kDark;
          decided = true;
        }
      }
      if (!decided) continue;
      uint8_t* out = Effect.destination + int64_t(y) * Effect.stride + int64_t(x) * 4;
      for (int i = 0; i < 4; ++i) {
        const int64_t base = TruncI64((1 - k) * px[0][i]);
        const int64_t s1 = TruncI64(double(base) + k * px[1][i]);
        const int64_t s2 = TruncI64(double(base) + (double(s1) + k * px[2][i]));
        const int64_t s3 = TruncI64(double(base) + (double(s2) + k * px[3][i]));
        const int64_t s4 = TruncI64(double(base) + (double(s3) + k * px[4][i]));
        out[i] = ClampByte(s4 / 4);
      }
    }
  }
}

void EffectDetailBlur() {
  if (!HasImage()) return;
  constexpr double kNinth = 0.1111111111111111;
  const int64_t t = Level(Effect.v1);
  for (int32_t y = 1; y <= Effect.height - 2; ++y) {
    for (int32_t x = 1; x <= Effect.width - 2; ++x) {
      int32_t brightSum = 0, sum[4] = {0, 0, 0, 0};
      for (int32_t dy = -1; dy <= 1; ++dy)
        for (int32_t dx = -1; dx <= 1; ++dx) {
          const uint8_t* q = EffectReadPtr(x + dx, y + dy);
          brightSum += Brightness(q);
          for (int i = 0; i < 4; ++i) sum[i] += q[i];
        }
      const int64_t mean = TruncI64(brightSum * kNinth);
      if (std::llabs(int64_t(Brightness(EffectReadPtr(x, y))) - mean) <= t) continue;
      uint8_t* out = Effect.destination + int64_t(y) * Effect.stride + int64_t(x) * 4;
      for (int i = 0; i < 4; ++i) out[i] = TruncClampByte(sum[i] * kNinth);
    }
  }
}

void EffectBoxBlur() {
  if (!HasImage()) return;
  const double radius = Effect.v1 * 100 + 1;
  if (!(radius >= 1.0)) return;
  BoxGeometry g;
  g.W = Effect.width;
  g.H = Effect.height;
  g.stride = Effect.stride;
  g.r = TruncI64(radius);
  g.wrap = Effect.flag1 == 1;
  g.parallel = (int64_t(g.W) - 1) * (int64_t(g.H) - 1) > 1000;

  const std::size_t bytes = std::size_t(g.stride * g.H);
  uint8_t* dst = Effect.destination;
  // The passes read one image and write the other. Working in place means
  // blurring what destination holds, so that becomes the first input.
  std::vector<uint8_t> own;
  uint8_t* src = Effect.source;
  if (src == dst) {
    own.assign(dst, dst + bytes);
    src = own.data();
  } else if (Effect.inPlace == 1) {
    std::memcpy(src, dst, bytes);
  }
  const std::size_t threads = std::size_t(std::max(par::ThreadCount(), 1));
  if (g.r <= kFastRadius) {
    // The copies of destination over source between the passes are made by
    // the horizontal pass: after an iteration source holds its result (the
    // copy that opens the next iteration), after the last one the result of
    // the last vertical pass (the copy made before the last horizontal pass).
    std::vector<int32_t> sums(threads * std::size_t(g.W) * 4);
    std::vector<uint8_t> pad(threads * std::size_t(g.W + 2 * g.r + 1) * 4);
    for (int iteration = 0; iteration < 3; ++iteration) {
      VerticalPassFast(src, dst, g, sums);
      HorizontalPassFast(dst, src, iteration == 2, g, pad);
    }
    return;
  }
  std::vector<int64_t> scratch(threads * std::size_t(g.W) * 4);
  for (int iteration = 0; iteration < 3; ++iteration) {
    if (iteration > 0) std::memcpy(src, dst, bytes);
    VerticalPass(src, dst, g, scratch);
    std::memcpy(src, dst, bytes);
    HorizontalPass(src, dst, g);
  }
}

}  // namespace tvn

