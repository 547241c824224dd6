// Separable resampling.
//
// Each axis gets a table of windows: for every output sample, the first
// source sample and a fixed number of weights (the kernel evaluated at the
// source pixel centres, stretched by the scale when shrinking, cut at the
// image edges and normalised). All windows of an axis have the same length
// and lie inside the source, so the inner loops never test bounds and never
// read past a row.
//
// 8-bit images run in fixed point: 16-bit weights whose precision is chosen
// per axis (more fraction bits the smaller the weights, so a large shrink
// keeps its accuracy), 32-bit sums and a 16-bit intermediate with 6
// fraction bits. The precision is picked so that no sum can overflow; where
// the error bound would pass half a level (very large reductions) the image
// goes through the floating-point path instead, which also serves 16-bit
// images. Sums of integers do not depend on their order, so the vector
// loops give the same bytes as the plain ones.
//
// The two passes run in the order that costs less: horizontal first when
// the image grows (the vertical pass then works on whole rows), vertical
// first when it shrinks (the horizontal pass sees only the output rows).
// Output rows are handed to the threads in runs of consecutive rows, taken
// as each thread is free; in the horizontal-first order each thread keeps
// the few intermediate rows its vertical windows need in a small ring, so
// a source row is filtered about once per run and the data stays in cache.
//
// Where rows come from and go to is the driver's only link with the
// caller's buffers: 8-bit images are read and written in place, while an
// 8-bit image held in the high bytes of 16-bit values is narrowed a few
// source rows at a time and widened an output row at a time, through the
// same kernels.
#include "core/parallel.h"
#include "platform/imaging/resample.h"

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <numbers>
#include <type_traits>
#include <vector>

namespace tvn::imaging {

namespace detail {
namespace {
std::atomic<bool> g_plain_loops{false};
}
void set_resample_plain_loops(bool on) { g_plain_loops.store(on, std::memory_order_relaxed); }
}  // namespace detail

namespace {

// ---- Kernels --------------------------------------------------------------------------------

constexpr double kPi = std::numbers::pi;

double Sinc(double x) {
  if (x == 0.0) return 1.0;
  x *= kPi;
  return std::sin(x) / x;
}

// Half-open so that a pixel centre exactly between two output pixels
// belongs to one of them only.
double BoxKernel(double x) { return x > -0.5 && x <= 0.5 ? 1.0 : 0.0; }

double TriangleKernel(double x) {
  x = std::fabs(x);
  return x < 1.0 ? 1.0 - x : 0.0;
}

double HammingKernel(double x) {
  x = std::fabs(x);
  return x < 1.0 ? Sinc(x) * (0.54 + 0.46 * std::cos(kPi * x)) : 0.0;
}

// sigma = 1/2.
double GaussianKernel(double x) { return std::fabs(x) < 1.5 ? std::exp(-2.0 * x * x) : 0.0; }

double BellKernel(double x) {
  x = std::fabs(x);
  if (x < 0.5) return 0.75 - x * x;
  if (x < 1.5) {
    const double t = x - 1.5;
    return 0.5 * t * t;
  }
  return 0.0;
}

double BSplineKernel(double x) {
  x = std::fabs(x);
  if (x < 1.0) return (0.5 * x - 1.0) * x * x + 2.0 / 3.0;
  if (x < 2.0) {
    const double t = 2.0 - x;
    return t * t * t / 6.0;
  }
  return 0.0;
}

// The Mitchell-Netravali family of cubics.
double BcCubic(double x, double b, double c) {
  x = std::fabs(x);
  if (x < 1.0) return ((12.0 - 9.0 * b - 6.0 * c) * x * x * x + (-18.0 + 12.0 * b + 6.0 * c) * x * x + (6.0 - 2.0 * b)) / 6.0;
  if (x < 2.0)
    return ((-b - 6.0 * c) * x * x * x + (6.0 * b + 30.0 * c) * x * x + (-12.0 * b - 48.0 * c) * x + (8.0 * b + 24.0 * c)) /
           6.0;
  return 0.0;
}
double MitchellKernel(double x) { return BcCubic(x, 1.0 / 3.0, 1.0 / 3.0); }
// B = 0, C = 1/2: the Catmull-Rom spline, which is also Keys' cubic with a = -1/2.
double CatmullRomKernel(double x) { return BcCubic(x, 0.0, 0.5); }

double Lanczos3Kernel(double x) {
  x = std::fabs(x);
  return x < 3.0 ? Sinc(x) * Sinc(x / 3.0) : 0.0;
}

double SincKernel(double x) {
  x = std::fabs(x);
  if (x >= 4.0) return 0.0;
  const double t = kPi * x / 4.0;
  return Sinc(x) * (0.42 + 0.5 * std::cos(t) + 0.08 * std::cos(2.0 * t));
}

double HermiteKernel(double x) {
  x = std::fabs(x);
  return x < 1.0 ? (2.0 * x - 3.0) * x * x + 1.0 : 0.0;
}

double HanningKernel(double x) {
  x = std::fabs(x);
  return x < 2.0 ? Sinc(x) * (0.5 + 0.5 * std::cos(kPi * x / 2.0)) : 0.0;
}

struct Filter {
  double (*kernel)(double);
  double support;  // the kernel is 0 at and beyond this distance
};

int NormaliseFilterCode(int filter) {
  switch (filter) {
    case kFilterBox: case kFilterTriangle: case kFilterHamming: case kFilterGaussian: case kFilterBell:
    case kFilterBSpline: case kFilterMitchell: case kFilterCubic: case kFilterLanczos3: case kFilterSinc:
    case kFilterHermite: case kFilterHanning: case kFilterCatmullRom: case kFilterAreaAverage:
    case kFilterBicubic: case kFilterNearest:
      return filter;
    default:
      return kFilterLanczos3;
  }
}

Filter FilterFor(int filter) {
  switch (filter) {
    case kFilterBox: case kFilterAreaAverage: return {BoxKernel, 0.5};
    case kFilterTriangle: return {TriangleKernel, 1.0};
    case kFilterHamming: return {HammingKernel, 1.0};
    case kFilterGaussian: return {GaussianKernel, 1.5};
    case kFilterBell: return {BellKernel, 1.5};
    case kFilterBSpline: return {BSplineKernel, 2.0};
    case kFilterMitchell: return {MitchellKernel, 2.0};
    case kFilterCubic: case kFilterCatmullRom: case kFilterBicubic: return {CatmullRomKernel, 2.0};
    case kFilterSinc: return {SincKernel, 4.0};
    case kFilterHermite: return {HermiteKernel, 1.0};
    case kFilterHanning: return {HanningKernel, 2.0};
    default: return {Lanczos3Kernel, 3.0};
  }
}

// ---- Windows --------------------------------------------------------------------------------

// One axis: dstLen windows of `taps` weights each. Window i covers source
// samples first[i] .. first[i] + taps - 1, all inside the source.
struct Windows {
  int taps = 0;
  int longest = 0;        // longest window before padding
  bool identity = false;  // same length and every output is its own source sample
  double maxAbs = 0.0;    // largest |weight|
  double maxSumAbs = 0.0; // largest sum of |weight| over a window
  std::vector<int> first;
  std::vector<double> w;  // dstLen * taps
};

// `granule`: windows are padded with zero weights to a multiple of it where
// the source is long enough, for the vector loops.
Windows BuildWindows(int srcLen, int dstLen, int filter, int granule) {
  const double ratio = double(srcLen) / double(dstLen);  // source samples per output sample
  const bool area = filter == kFilterAreaAverage && ratio > 1.0;
  const Filter f = FilterFor(filter);
  const double stretch = std::max(1.0, ratio);
  const double reach = area ? ratio * 0.5 : f.support * stretch;
  const int bound = int(std::min<int64_t>(srcLen, int64_t(std::ceil(2.0 * reach)) + 3));

  std::vector<int> start(dstLen), count(dstLen);
  std::vector<double> raw(size_t(dstLen) * bound);
  for (int i = 0; i < dstLen; ++i) {
    double* out = &raw[size_t(i) * bound];
    const double centre = (i + 0.5) * ratio;
    int j0, j1;  // inclusive source range
    if (area) {
      const double lo = double(i) * srcLen / dstLen, hi = double(i + 1) * srcLen / dstLen;
      j0 = std::max(0, int(std::floor(lo)));
      j1 = std::min(srcLen - 1, int(std::ceil(hi)) - 1);
      j1 = std::min(j1, j0 + bound - 1);
      for (int j = j0; j <= j1; ++j) out[j - j0] = std::max(0.0, std::min(hi, j + 1.0) - std::max(lo, double(j)));
    } else {
      j0 = std::max(0, int(std::floor(centre - reach - 0.5)));
      j1 = std::min(srcLen - 1, int(std::ceil(centre + reach - 0.5)));
      j1 = std::min(j1, j0 + bound - 1);
      for (int j = j0; j <= j1; ++j) out[j - j0] = f.kernel((j + 0.5 - centre) / stretch);
    }
    int n = j1 - j0 + 1;
    double peak = 0.0;
    for (int k = 0; k < n; ++k) peak = std::max(peak, std::fabs(out[k]));
    // Values that are zero but for rounding (a sinc at whole numbers) would
    // only lengthen the window.
    for (int k = 0; k < n; ++k)
      if (std::fabs(out[k]) <= peak * 1e-9) out[k] = 0.0;
    int lead = 0;
    while (lead < n && out[lead] == 0.0) ++lead;
    while (n > lead && out[n - 1] == 0.0) --n;
    double sum = 0.0;
    for (int k = lead; k < n; ++k) sum += out[k];
    if (n <= lead || std::fabs(sum) < 1e-9) {
      // Nothing under the kernel: take the nearest source sample.
      start[i] = std::clamp(int(centre), 0, srcLen - 1);
      count[i] = 1;
      out[0] = 1.0;
      continue;
    }
    start[i] = j0 + lead;
    count[i] = n - lead;
    for (int k = 0; k < count[i]; ++k) out[k] = out[lead + k] / sum;
  }

  Windows win;
  for (int i = 0; i < dstLen; ++i) win.longest = std::max(win.longest, count[i]);
  int taps = (win.longest + granule - 1) / granule * granule;
  if (taps > srcLen) taps = win.longest;
  win.taps = taps;
  win.first.resize(dstLen);
  win.w.assign(size_t(dstLen) * taps, 0.0);
  win.identity = srcLen == dstLen;
  for (int i = 0; i < dstLen; ++i) {
    const int f0 = std::min(start[i], srcLen - taps);
    const int off = start[i] - f0;
    win.first[i] = f0;
    const double* in = &raw[size_t(i) * bound];
    double* out = &win.w[size_t(i) * taps + off];
    double sumAbs = 0.0;
    for (int k = 0; k < count[i]; ++k) {
      out[k] = in[k];
      win.maxAbs = std::max(win.maxAbs, std::fabs(in[k]));
      sumAbs += std::fabs(in[k]);
    }
    win.maxSumAbs = std::max(win.maxSumAbs, sumAbs);
    if (count[i] != 1 || start[i] != i || std::fabs(in[0] - 1.0) > 1e-9) win.identity = false;
  }
  return win;
}

// ---- Fixed-point weights --------------------------------------------------------------------

constexpr int kMidBits = 6;  // fraction bits of the 16-bit intermediate

struct FixedWeights {
  int bits = 0;           // weights are scaled by 2^bits and sum to exactly 2^bits
  int64_t maxSumAbs = 0;  // largest sum of |weight| over a window
  std::vector<int16_t> w;
};

// Scales the windows to 16-bit integers with as many fraction bits as fit,
// under the condition that valueMax x (sum of |weights|) plus the rounding
// term `roundBits` above the weights' own scale stays inside an int32.
// False when no precision of at least `minBits` fits.
bool Quantise(const Windows& win, int64_t valueMax, int roundExtraBits, int minBits, FixedWeights& out) {
  const size_t n = win.first.size();
  const int taps = win.taps;
  int bits = 22;
  while (bits > minBits && win.maxAbs * double(1 << bits) > 32000.0) --bits;
  out.w.resize(n * taps);
  for (; bits >= minBits; --bits) {
    const int32_t one = 1 << bits;
    bool fits = true;
    int64_t maxSumAbs = 0;
    for (size_t i = 0; i < n && fits; ++i) {
      const double* w = &win.w[i * taps];
      int16_t* q = &out.w[i * taps];
      int32_t sum = 0;
      int big = 0;
      for (int k = 0; k < taps; ++k) {
        const double v = std::nearbyint(w[k] * one);
        if (std::fabs(v) > 32767.0) {
          fits = false;
          break;
        }
        q[k] = int16_t(v);
        sum += q[k];
        if (std::fabs(w[k]) > std::fabs(w[big])) big = k;
      }
      if (!fits) break;
      // Rounding each weight alone leaves the sum a little off; the largest
      // weight takes the difference so that a flat image stays flat.
      const int32_t fixed = int32_t(q[big]) + (one - sum);
      if (fixed > 32767 || fixed < -32768) {
        fits = false;
        break;
      }
      q[big] = int16_t(fixed);
      int64_t sumAbs = 0;
      for (int k = 0; k < taps; ++k) sumAbs += std::abs(int32_t(q[k]));
      maxSumAbs = std::max(maxSumAbs, sumAbs);
    }
    if (!fits) continue;
    const int64_t roundTerm = int64_t(1) << std::max(0, bits + roundExtraBits - 1);
    if (valueMax * maxSumAbs + roundTerm > std::numeric_limits<int32_t>::max()) continue;
    out.bits = bits;
    out.maxSumAbs = maxSumAbs;
    return true;
  }
  return false;
}

// ---- Plain loops: fixed point ---------------------------------------------------------------

inline int16_t SatI16(int32_t v) { return int16_t(std::clamp(v, -32768, 32767)); }
inline uint8_t SatU8(int32_t v) { return uint8_t(std::clamp(v, 0, 255)); }

// Horizontal, 8-bit samples to the 16-bit intermediate: one output pixel.
template <int C>
inline void PixelU8I16(const uint8_t* p, const int16_t* wk, int taps, int shift, int16_t* out) {
  int32_t acc[C] = {};
  for (int k = 0; k < taps; ++k) {
    const int32_t c = wk[k];
    for (int ch = 0; ch < C; ++ch) acc[ch] += c * p[k * C + ch];
  }
  const int32_t rnd = 1 << (shift - 1);
  for (int ch = 0; ch < C; ++ch) out[ch] = SatI16((acc[ch] + rnd) >> shift);
}

template <int C>
void HU8I16(const uint8_t* in, int16_t* out, int n, const int* first, const int16_t* w, int taps, int shift) {
  for (int i = 0; i < n; ++i)
    PixelU8I16<C>(in + int64_t(first[i]) * C, w + int64_t(i) * taps, taps, shift, out + int64_t(i) * C);
}

// Horizontal, the intermediate to 8-bit samples: one output pixel.
template <int C>
inline void PixelI16U8(const int16_t* p, const int16_t* wk, int taps, int shift, uint8_t* out) {
  int32_t acc[C] = {};
  for (int k = 0; k < taps; ++k) {
    const int32_t c = wk[k];
    for (int ch = 0; ch < C; ++ch) acc[ch] += c * p[k * C + ch];
  }
  const int32_t rnd = 1 << (shift - 1);
  for (int ch = 0; ch < C; ++ch) out[ch] = SatU8((acc[ch] + rnd) >> shift);
}

template <int C>
void HI16U8(const int16_t* in, uint8_t* out, int n, const int* first, const int16_t* w, int taps, int shift) {
  for (int i = 0; i < n; ++i)
    PixelI16U8<C>(in + int64_t(first[i]) * C, w + int64_t(i) * taps, taps, shift, out + int64_t(i) * C);
}

// Vertical: every value of a row from the rows of its window, in blocks
// short enough for the sums to stay in registers or the first-level cache.
// Values before `from` are left alone (the vector loops did them).
template <class In, class Out>
void VFixed(const In* const* rows, int taps, const int16_t* w, Out* out, int64_t n, int shift, int64_t from = 0) {
  constexpr int kBlock = 256;
  const int32_t rnd = 1 << (shift - 1);
  int32_t acc[kBlock];
  for (int64_t x0 = from; x0 < n; x0 += kBlock) {
    const int len = int(std::min<int64_t>(kBlock, n - x0));
    for (int x = 0; x < len; ++x) acc[x] = rnd;
    for (int k = 0; k < taps; ++k) {
      const int32_t c = w[k];
      const In* r = rows[k] + x0;
      for (int x = 0; x < len; ++x) acc[x] += c * int32_t(r[x]);
    }
    for (int x = 0; x < len; ++x) {
      if constexpr (sizeof(Out) == 1)
        out[x0 + x] = SatU8(acc[x] >> shift);
      else
        out[x0 + x] = SatI16(acc[x] >> shift);
    }
  }
}

void FinishI16U8(const int16_t* in, uint8_t* out, int64_t n) {
  constexpr int32_t rnd = 1 << (kMidBits - 1);
  for (int64_t x = 0; x < n; ++x) out[x] = SatU8((int32_t(in[x]) + rnd) >> kMidBits);
}

// ---- Vector loops (AVX2) --------------------------------------------------------------------

bool HaveAvx2() {
  static const bool have = __builtin_cpu_supports("avx2");
  return have;
}
bool UseAvx2() { return HaveAvx2() && !detail::g_plain_loops.load(std::memory_order_relaxed); }

// Four 8-bit channels, taps a multiple of 4. Pairs of taps are interleaved
// channel by channel into 16-bit lanes and multiplied-and-added with their
// two weights at once.
__attribute__((target("avx2"))) void HU8I16x4Avx2(const uint8_t* in, int16_t* out, int n, const int* first,
                                                 const int16_t* w, int taps, int shift) {
  const __m256i lo = _mm256_setr_epi8(0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1, 0, -1, 4, -1, 1, -1, 5,
                                      -1, 2, -1, 6, -1, 3, -1, 7, -1);
  const __m256i hi = _mm256_setr_epi8(8, -1, 12, -1, 9, -1, 13, -1, 10, -1, 14, -1, 11, -1, 15, -1, 8, -1, 12, -1, 9,
                                      -1, 13, -1, 10, -1, 14, -1, 11, -1, 15, -1);
  const __m256i pickLo = _mm256_setr_epi32(0, 0, 0, 0, 2, 2, 2, 2);
  const __m256i pickHi = _mm256_setr_epi32(1, 1, 1, 1, 3, 3, 3, 3);
  const __m128i lo4 = _mm256_castsi256_si128(lo), hi4 = _mm256_castsi256_si128(hi);
  const __m128i rnd = _mm_set1_epi32(1 << (shift - 1));
  const __m128i sh = _mm_cvtsi32_si128(shift);
  for (int i = 0; i < n; ++i) {
    const uint8_t* p = in + int64_t(first[i]) * 4;
    const int16_t* wk = w + int64_t(i) * taps;
    __m256i acc = _mm256_setzero_si256();
    int k = 0;
    for (; k + 8 <= taps; k += 8) {
      const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k * 4));
      const __m256i wv = _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(wk + k)));
      acc = _mm256_add_epi32(acc, _mm256_madd_epi16(_mm256_shuffle_epi8(px, lo), _mm256_permutevar8x32_epi32(wv, pickLo)));
      acc = _mm256_add_epi32(acc, _mm256_madd_epi16(_mm256_shuffle_epi8(px, hi), _mm256_permutevar8x32_epi32(wv, pickHi)));
    }
    __m128i a = _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
    for (; k + 4 <= taps; k += 4) {
      const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k * 4));
      const __m128i wv = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(wk + k));
      a = _mm_add_epi32(a, _mm_madd_epi16(_mm_shuffle_epi8(px, lo4), _mm_shuffle_epi32(wv, 0x00)));
      a = _mm_add_epi32(a, _mm_madd_epi16(_mm_shuffle_epi8(px, hi4), _mm_shuffle_epi32(wv, 0x55)));
    }
    a = _mm_sra_epi32(_mm_add_epi32(a, rnd), sh);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + int64_t(i) * 4), _mm_packs_epi32(a, a));
  }
}

// Four 16-bit intermediate channels to 8-bit, taps a multiple of 4.
__attribute__((target("avx2"))) void HI16U8x4Avx2(const int16_t* in, uint8_t* out, int n, const int* first,
                                                 const int16_t* w, int taps, int shift) {
  const __m256i pair = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0, 1, 8, 9, 2, 3, 10, 11,
                                        4, 5, 12, 13, 6, 7, 14, 15);
  const __m256i pick = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
  const __m128i rnd = _mm_set1_epi32(1 << (shift - 1));
  const __m128i sh = _mm_cvtsi32_si128(shift);
  for (int i = 0; i < n; ++i) {
    const int16_t* p = in + int64_t(first[i]) * 4;
    const int16_t* wk = w + int64_t(i) * taps;
    __m256i acc0 = _mm256_setzero_si256(), acc1 = _mm256_setzero_si256();
    int k = 0;
    for (; k + 8 <= taps; k += 8) {
      const __m256i px0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k * 4));
      const __m256i px1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k * 4 + 16));
      const __m256i w0 = _mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(wk + k)));
      const __m256i w1 = _mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(wk + k + 4)));
      acc0 = _mm256_add_epi32(acc0, _mm256_madd_epi16(_mm256_shuffle_epi8(px0, pair), _mm256_permutevar8x32_epi32(w0, pick)));
      acc1 = _mm256_add_epi32(acc1, _mm256_madd_epi16(_mm256_shuffle_epi8(px1, pair), _mm256_permutevar8x32_epi32(w1, pick)));
    }
    for (; k + 4 <= taps; k += 4) {
      const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k * 4));
      const __m256i wv = _mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(wk + k)));
      acc0 = _mm256_add_epi32(acc0, _mm256_madd_epi16(_mm256_shuffle_epi8(px, pair), _mm256_permutevar8x32_epi32(wv, pick)));
    }
    const __m256i acc = _mm256_add_epi32(acc0, acc1);
    __m128i a = _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
    a = _mm_sra_epi32(_mm_add_epi32(a, rnd), sh);
    a = _mm_packs_epi32(a, a);
    a = _mm_packus_epi16(a, a);
    const int32_t px = _mm_cvtsi128_si32(a);
    std::memcpy(out + int64_t(i) * 4, &px, 4);
  }
}

// Vertical, 8-bit rows to the intermediate: 32 values a step, pairs of rows
// interleaved so that one multiply-add takes both of their weights.
__attribute__((target("avx2"))) void VU8I16Avx2(const uint8_t* const* rows, int taps, const int16_t* w, int16_t* out,
                                               int64_t n, int shift) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i rnd = _mm256_set1_epi32(1 << (shift - 1));
  const __m128i sh = _mm_cvtsi32_si128(shift);
  int64_t x = 0;
  for (; x + 32 <= n; x += 32) {
    __m256i a0 = rnd, a1 = rnd, a2 = rnd, a3 = rnd;
    for (int k = 0; k < taps; k += 2) {
      const __m256i r0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k] + x));
      __m256i r1 = zero;
      int32_t wpair = uint16_t(w[k]);
      if (k + 1 < taps) {
        r1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k + 1] + x));
        wpair |= int32_t(uint32_t(uint16_t(w[k + 1])) << 16);
      }
      const __m256i wv = _mm256_set1_epi32(wpair);
      const __m256i l = _mm256_unpacklo_epi8(r0, r1), h = _mm256_unpackhi_epi8(r0, r1);
      a0 = _mm256_add_epi32(a0, _mm256_madd_epi16(_mm256_unpacklo_epi8(l, zero), wv));
      a1 = _mm256_add_epi32(a1, _mm256_madd_epi16(_mm256_unpackhi_epi8(l, zero), wv));
      a2 = _mm256_add_epi32(a2, _mm256_madd_epi16(_mm256_unpacklo_epi8(h, zero), wv));
      a3 = _mm256_add_epi32(a3, _mm256_madd_epi16(_mm256_unpackhi_epi8(h, zero), wv));
    }
    a0 = _mm256_sra_epi32(a0, sh);
    a1 = _mm256_sra_epi32(a1, sh);
    a2 = _mm256_sra_epi32(a2, sh);
    a3 = _mm256_sra_epi32(a3, sh);
    const __m256i p01 = _mm256_packs_epi32(a0, a1);  // values 0..7 | 16..23
    const __m256i p23 = _mm256_packs_epi32(a2, a3);  // values 8..15 | 24..31
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_permute2x128_si256(p01, p23, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x + 16), _mm256_permute2x128_si256(p01, p23, 0x31));
  }
  if (x < n) VFixed<uint8_t, int16_t>(rows, taps, w, out, n, shift, x);
}

// Vertical, intermediate rows to 8-bit samples, 32 values a step.
__attribute__((target("avx2"))) void VI16U8Avx2(const int16_t* const* rows, int taps, const int16_t* w, uint8_t* out,
                                               int64_t n, int shift) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i rnd = _mm256_set1_epi32(1 << (shift - 1));
  const __m128i sh = _mm_cvtsi32_si128(shift);
  int64_t x = 0;
  for (; x + 32 <= n; x += 32) {
    __m256i a0 = rnd, a1 = rnd, a2 = rnd, a3 = rnd;
    for (int k = 0; k < taps; k += 2) {
      const __m256i r00 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k] + x));
      const __m256i r01 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k] + x + 16));
      __m256i r10 = zero, r11 = zero;
      int32_t wpair = uint16_t(w[k]);
      if (k + 1 < taps) {
        r10 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k + 1] + x));
        r11 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k + 1] + x + 16));
        wpair |= int32_t(uint32_t(uint16_t(w[k + 1])) << 16);
      }
      const __m256i wv = _mm256_set1_epi32(wpair);
      a0 = _mm256_add_epi32(a0, _mm256_madd_epi16(_mm256_unpacklo_epi16(r00, r10), wv));  // 0..3 | 8..11
      a1 = _mm256_add_epi32(a1, _mm256_madd_epi16(_mm256_unpackhi_epi16(r00, r10), wv));  // 4..7 | 12..15
      a2 = _mm256_add_epi32(a2, _mm256_madd_epi16(_mm256_unpacklo_epi16(r01, r11), wv));  // 16..19 | 24..27
      a3 = _mm256_add_epi32(a3, _mm256_madd_epi16(_mm256_unpackhi_epi16(r01, r11), wv));  // 20..23 | 28..31
    }
    const __m256i p0 = _mm256_packs_epi32(_mm256_sra_epi32(a0, sh), _mm256_sra_epi32(a1, sh));  // 0..7 | 8..15
    const __m256i p1 = _mm256_packs_epi32(_mm256_sra_epi32(a2, sh), _mm256_sra_epi32(a3, sh));  // 16..23 | 24..31
    const __m256i u = _mm256_packus_epi16(p0, p1);  // 0..7, 16..23 | 8..15, 24..31
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_permute4x64_epi64(u, 0xD8));
  }
  if (x < n) VFixed<int16_t, uint8_t>(rows, taps, w, out, n, shift, x);
}

// Three 8-bit channels, taps a multiple of 4. A group of four pixels is 12
// bytes; the 16-byte loads reach 4 bytes beyond it, so pixels whose window
// ends within 4 bytes of the row's end take the plain loop.
__attribute__((target("avx2"))) void HU8I16x3Avx2(const uint8_t* in, int64_t inValues, int16_t* out, int n,
                                                 const int* first, const int16_t* w, int taps, int shift) {
  const __m256i lo = _mm256_setr_epi8(0, -1, 3, -1, 1, -1, 4, -1, 2, -1, 5, -1, -1, -1, -1, -1, 0, -1, 3, -1, 1, -1, 4,
                                      -1, 2, -1, 5, -1, -1, -1, -1, -1);
  const __m256i hi = _mm256_setr_epi8(6, -1, 9, -1, 7, -1, 10, -1, 8, -1, 11, -1, -1, -1, -1, -1, 6, -1, 9, -1, 7, -1,
                                      10, -1, 8, -1, 11, -1, -1, -1, -1, -1);
  const __m256i pickLo = _mm256_setr_epi32(0, 0, 0, 0, 2, 2, 2, 2);
  const __m256i pickHi = _mm256_setr_epi32(1, 1, 1, 1, 3, 3, 3, 3);
  const __m128i lo4 = _mm256_castsi256_si128(lo), hi4 = _mm256_castsi256_si128(hi);
  const __m128i rnd = _mm_set1_epi32(1 << (shift - 1));
  const __m128i sh = _mm_cvtsi32_si128(shift);
  for (int i = 0; i < n; ++i) {
    const int16_t* wk = w + int64_t(i) * taps;
    int16_t* o = out + int64_t(i) * 3;
    if ((int64_t(first[i]) + taps) * 3 + 4 > inValues) {
      PixelU8I16<3>(in + int64_t(first[i]) * 3, wk, taps, shift, o);
      continue;
    }
    const uint8_t* p = in + int64_t(first[i]) * 3;
    __m256i acc = _mm256_setzero_si256();
    int k = 0;
    for (; k + 8 <= taps; k += 8) {
      const __m256i px = _mm256_inserti128_si256(
          _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k * 3))),
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k * 3 + 12)), 1);
      const __m256i wv = _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(wk + k)));
      acc = _mm256_add_epi32(acc, _mm256_madd_epi16(_mm256_shuffle_epi8(px, lo), _mm256_permutevar8x32_epi32(wv, pickLo)));
      acc = _mm256_add_epi32(acc, _mm256_madd_epi16(_mm256_shuffle_epi8(px, hi), _mm256_permutevar8x32_epi32(wv, pickHi)));
    }
    __m128i a = _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
    for (; k + 4 <= taps; k += 4) {
      const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k * 3));
      const __m128i wv = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(wk + k));
      a = _mm_add_epi32(a, _mm_madd_epi16(_mm_shuffle_epi8(px, lo4), _mm_shuffle_epi32(wv, 0x00)));
      a = _mm_add_epi32(a, _mm_madd_epi16(_mm_shuffle_epi8(px, hi4), _mm_shuffle_epi32(wv, 0x55)));
    }
    a = _mm_packs_epi32(_mm_sra_epi32(_mm_add_epi32(a, rnd), sh), _mm_setzero_si128());
    const int32_t rg = _mm_cvtsi128_si32(a);
    std::memcpy(o, &rg, 4);
    o[2] = int16_t(_mm_extract_epi16(a, 2));
  }
}

// Three intermediate channels to 8-bit, taps a multiple of 4. Four pixels
// are 24 bytes, read as two 16-byte halves of which the second reaches 4
// bytes beyond; windows near the row's end take the plain loop.
__attribute__((target("avx2"))) void HI16U8x3Avx2(const int16_t* in, int64_t inValues, uint8_t* out, int n,
                                                 const int* first, const int16_t* w, int taps, int shift) {
  const __m256i pair = _mm256_setr_epi8(0, 1, 6, 7, 2, 3, 8, 9, 4, 5, 10, 11, -1, -1, -1, -1, 0, 1, 6, 7, 2, 3, 8, 9,
                                        4, 5, 10, 11, -1, -1, -1, -1);
  const __m256i pick = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
  const __m128i rnd = _mm_set1_epi32(1 << (shift - 1));
  const __m128i sh = _mm_cvtsi32_si128(shift);
  for (int i = 0; i < n; ++i) {
    const int16_t* wk = w + int64_t(i) * taps;
    uint8_t* o = out + int64_t(i) * 3;
    if ((int64_t(first[i]) + taps) * 3 + 2 > inValues) {
      PixelI16U8<3>(in + int64_t(first[i]) * 3, wk, taps, shift, o);
      continue;
    }
    const int16_t* p = in + int64_t(first[i]) * 3;
    __m256i acc = _mm256_setzero_si256();
    for (int k = 0; k < taps; k += 4) {
      const __m256i px = _mm256_inserti128_si256(
          _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k * 3))),
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k * 3 + 6)), 1);
      const __m256i wv = _mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(wk + k)));
      acc = _mm256_add_epi32(acc, _mm256_madd_epi16(_mm256_shuffle_epi8(px, pair), _mm256_permutevar8x32_epi32(wv, pick)));
    }
    __m128i a = _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
    a = _mm_sra_epi32(_mm_add_epi32(a, rnd), sh);
    a = _mm_packus_epi16(_mm_packs_epi32(a, a), _mm_setzero_si128());
    const int32_t px = _mm_cvtsi128_si32(a);
    std::memcpy(o, &px, 3);
  }
}

// One 8-bit channel, taps a multiple of 4: the weights line up with the
// samples, eight at a time.
__attribute__((target("avx2"))) void HU8I16x1Avx2(const uint8_t* in, int16_t* out, int n, const int* first,
                                                 const int16_t* w, int taps, int shift) {
  for (int i = 0; i < n; ++i) {
    const uint8_t* p = in + first[i];
    const int16_t* wk = w + int64_t(i) * taps;
    __m128i a = _mm_setzero_si128();
    int k = 0;
    for (; k + 8 <= taps; k += 8) {
      const __m128i px = _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + k)));
      a = _mm_add_epi32(a, _mm_madd_epi16(px, _mm_loadu_si128(reinterpret_cast<const __m128i*>(wk + k))));
    }
    for (; k + 4 <= taps; k += 4) {
      int32_t four;
      std::memcpy(&four, p + k, 4);
      const __m128i px = _mm_cvtepu8_epi16(_mm_cvtsi32_si128(four));
      a = _mm_add_epi32(a, _mm_madd_epi16(px, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(wk + k))));
    }
    a = _mm_add_epi32(a, _mm_shuffle_epi32(a, 0x4E));
    a = _mm_add_epi32(a, _mm_shuffle_epi32(a, 0xB1));
    const int32_t acc = _mm_cvtsi128_si32(a);
    out[i] = SatI16((acc + (1 << (shift - 1))) >> shift);
  }
}

// One intermediate channel to 8-bit, taps a multiple of 4.
__attribute__((target("avx2"))) void HI16U8x1Avx2(const int16_t* in, uint8_t* out, int n, const int* first,
                                                 const int16_t* w, int taps, int shift) {
  for (int i = 0; i < n; ++i) {
    const int16_t* p = in + first[i];
    const int16_t* wk = w + int64_t(i) * taps;
    __m128i a = _mm_setzero_si128();
    int k = 0;
    for (; k + 8 <= taps; k += 8)
      a = _mm_add_epi32(a, _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k)),
                                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(wk + k))));
    for (; k + 4 <= taps; k += 4)
      a = _mm_add_epi32(a, _mm_madd_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + k)),
                                          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(wk + k))));
    a = _mm_add_epi32(a, _mm_shuffle_epi32(a, 0x4E));
    a = _mm_add_epi32(a, _mm_shuffle_epi32(a, 0xB1));
    const int32_t acc = _mm_cvtsi128_si32(a);
    out[i] = SatU8((acc + (1 << (shift - 1))) >> shift);
  }
}

// ---- Dispatch: fixed point ------------------------------------------------------------------

void HorizontalU8I16(const uint8_t* in, int64_t inValues, int16_t* out, int n, int C, const int* first,
                     const int16_t* w, int taps, int shift) {
  if (taps % 4 == 0 && UseAvx2()) {
    if (C == 4) return HU8I16x4Avx2(in, out, n, first, w, taps, shift);
    if (C == 3) return HU8I16x3Avx2(in, inValues, out, n, first, w, taps, shift);
    if (C == 1) return HU8I16x1Avx2(in, out, n, first, w, taps, shift);
  }
  switch (C) {
    case 1: return HU8I16<1>(in, out, n, first, w, taps, shift);
    case 2: return HU8I16<2>(in, out, n, first, w, taps, shift);
    case 3: return HU8I16<3>(in, out, n, first, w, taps, shift);
    case 4: return HU8I16<4>(in, out, n, first, w, taps, shift);
    case 5: return HU8I16<5>(in, out, n, first, w, taps, shift);
    case 6: return HU8I16<6>(in, out, n, first, w, taps, shift);
    case 7: return HU8I16<7>(in, out, n, first, w, taps, shift);
    default: return HU8I16<8>(in, out, n, first, w, taps, shift);
  }
}

void HorizontalI16U8(const int16_t* in, int64_t inValues, uint8_t* out, int n, int C, const int* first,
                     const int16_t* w, int taps, int shift) {
  if (taps % 4 == 0 && UseAvx2()) {
    if (C == 4) return HI16U8x4Avx2(in, out, n, first, w, taps, shift);
    if (C == 3) return HI16U8x3Avx2(in, inValues, out, n, first, w, taps, shift);
    if (C == 1) return HI16U8x1Avx2(in, out, n, first, w, taps, shift);
  }
  switch (C) {
    case 1: return HI16U8<1>(in, out, n, first, w, taps, shift);
    case 2: return HI16U8<2>(in, out, n, first, w, taps, shift);
    case 3: return HI16U8<3>(in, out, n, first, w, taps, shift);
    case 4: return HI16U8<4>(in, out, n, first, w, taps, shift);
    case 5: return HI16U8<5>(in, out, n, first, w, taps, shift);
    case 6: return HI16U8<6>(in, out, n, first, w, taps, shift);
    case 7: return HI16U8<7>(in, out, n, first, w, taps, shift);
    default: return HI16U8<8>(in, out, n, first, w, taps, shift);
  }
}

void VerticalU8I16(const uint8_t* const* rows, int taps, const int16_t* w, int16_t* out, int64_t n, int shift) {
  if (UseAvx2()) return VU8I16Avx2(rows, taps, w, out, n, shift);
  VFixed<uint8_t, int16_t>(rows, taps, w, out, n, shift);
}

void VerticalI16U8(const int16_t* const* rows, int taps, const int16_t* w, uint8_t* out, int64_t n, int shift) {
  if (UseAvx2()) return VI16U8Avx2(rows, taps, w, out, n, shift);
  VFixed<int16_t, uint8_t>(rows, taps, w, out, n, shift);
}

// ---- Plain loops: floating point ------------------------------------------------------------

template <class Out>
inline Out RoundSample(double v) {
  constexpr double top = double(std::numeric_limits<Out>::max());
  if (!(v > 0.0)) return 0;
  if (v >= top) return Out(top);
  return Out(int32_t(v + 0.5));
}

template <class In, int C>
void HToFloat(const In* in, float* out, int n, const int* first, const double* w, int taps) {
  for (int i = 0; i < n; ++i) {
    const In* p = in + int64_t(first[i]) * C;
    const double* wk = w + int64_t(i) * taps;
    double acc[C] = {};
    for (int k = 0; k < taps; ++k)
      for (int ch = 0; ch < C; ++ch) acc[ch] += wk[k] * double(p[k * C + ch]);
    for (int ch = 0; ch < C; ++ch) out[int64_t(i) * C + ch] = float(acc[ch]);
  }
}

template <class Out, int C>
void HFromFloat(const float* in, Out* out, int n, const int* first, const double* w, int taps) {
  for (int i = 0; i < n; ++i) {
    const float* p = in + int64_t(first[i]) * C;
    const double* wk = w + int64_t(i) * taps;
    double acc[C] = {};
    for (int k = 0; k < taps; ++k)
      for (int ch = 0; ch < C; ++ch) acc[ch] += wk[k] * double(p[k * C + ch]);
    for (int ch = 0; ch < C; ++ch) out[int64_t(i) * C + ch] = RoundSample<Out>(acc[ch]);
  }
}

template <class In, class Out>
void VFloat(const In* const* rows, int taps, const double* w, Out* out, int64_t n) {
  constexpr int kBlock = 256;
  double acc[kBlock];
  for (int64_t x0 = 0; x0 < n; x0 += kBlock) {
    const int len = int(std::min<int64_t>(kBlock, n - x0));
    for (int x = 0; x < len; ++x) acc[x] = 0.0;
    for (int k = 0; k < taps; ++k) {
      const double c = w[k];
      const In* r = rows[k] + x0;
      for (int x = 0; x < len; ++x) acc[x] += c * double(r[x]);
    }
    for (int x = 0; x < len; ++x) {
      if constexpr (std::is_same_v<Out, float>)
        out[x0 + x] = float(acc[x]);
      else
        out[x0 + x] = RoundSample<Out>(acc[x]);
    }
  }
}

template <class In>
void HorizontalToFloat(const In* in, float* out, int n, int C, const int* first, const double* w, int taps) {
  switch (C) {
    case 1: return HToFloat<In, 1>(in, out, n, first, w, taps);
    case 2: return HToFloat<In, 2>(in, out, n, first, w, taps);
    case 3: return HToFloat<In, 3>(in, out, n, first, w, taps);
    case 4: return HToFloat<In, 4>(in, out, n, first, w, taps);
    case 5: return HToFloat<In, 5>(in, out, n, first, w, taps);
    case 6: return HToFloat<In, 6>(in, out, n, first, w, taps);
    case 7: return HToFloat<In, 7>(in, out, n, first, w, taps);
    default: return HToFloat<In, 8>(in, out, n, first, w, taps);
  }
}

template <class Out>
void HorizontalFromFloat(const float* in, Out* out, int n, int C, const int* first, const double* w, int taps) {
  switch (C) {
    case 1: return HFromFloat<Out, 1>(in, out, n, first, w, taps);
    case 2: return HFromFloat<Out, 2>(in, out, n, first, w, taps);
    case 3: return HFromFloat<Out, 3>(in, out, n, first, w, taps);
    case 4: return HFromFloat<Out, 4>(in, out, n, first, w, taps);
    case 5: return HFromFloat<Out, 5>(in, out, n, first, w, taps);
    case 6: return HFromFloat<Out, 6>(in, out, n, first, w, taps);
    case 7: return HFromFloat<Out, 7>(in, out, n, first, w, taps);
    default: return HFromFloat<Out, 8>(in, out, n, first, w, taps);
  }
}

// ---- The two-pass driver --------------------------------------------------------------------

struct Plan {
  int w, h, nw, nh, C;
  bool doX, doY, hFirst;
  int tapsY;
  const int* firstY;
  // Source rows one thread holds at once: a vertical window's worth when
  // the vertical pass reads source rows, one otherwise.
  int SourceRowsHeld() const { return doY && (!doX || !hFirst) ? tapsY : 1; }
};

// Where the passes read source rows and write output rows: the caller's
// buffers themselves.
template <class In, class Out>
class RowsInPlace {
 public:
  RowsInPlace(const In* src, int64_t srcStride, Out* dst, int64_t dstStride)
      : src_(reinterpret_cast<const uint8_t*>(src)), dst_(reinterpret_cast<uint8_t*>(dst)), srcStride_(srcStride),
        dstStride_(dstStride) {}
  void Prepare(int /*threads*/, int /*held*/, int64_t /*inValues*/, int64_t /*outValues*/) {}
  const In* Source(int y, int /*thread*/) { return reinterpret_cast<const In*>(src_ + int64_t(y) * srcStride_); }
  Out* Target(int y, int /*thread*/) { return reinterpret_cast<Out*>(dst_ + int64_t(y) * dstStride_); }
  void Commit(int /*y*/, int /*thread*/) {}

 private:
  const uint8_t* src_;
  uint8_t* dst_;
  int64_t srcStride_, dstStride_;
};

// 8-bit samples kept in the high bytes of 16-bit values. Each source row a
// thread needs is narrowed into that thread's own small ring of 8-bit rows
// (a window's worth, each row tagged with its number so that one narrowed
// for the previous output row is not narrowed again), and each output row
// is built in the thread's own 8-bit row and widened into place. The
// kernels thus see exactly the bytes an 8-bit copy of the image would hold,
// while no image-sized 8-bit copy is ever made.
class RowsOfHighBytes {
 public:
  RowsOfHighBytes(const uint16_t* src, int64_t srcStride, uint16_t* dst, int64_t dstStride)
      : src_(reinterpret_cast<const uint8_t*>(src)), dst_(reinterpret_cast<uint8_t*>(dst)), srcStride_(srcStride),
        dstStride_(dstStride) {}
  void Prepare(int threads, int held, int64_t inValues, int64_t outValues) {
    held_ = std::max(held, 1);
    inValues_ = inValues;
    outValues_ = outValues;
    narrow_.resize(size_t(threads) * held_ * inValues);
    tags_.assign(size_t(threads) * held_, -1);
    out_.resize(size_t(threads) * outValues);
  }
  const uint8_t* Source(int y, int thread) {
    const size_t slot = size_t(thread) * held_ + size_t(y % held_);
    uint8_t* row = narrow_.data() + slot * inValues_;
    if (tags_[slot] != y) {
      const uint16_t* s = reinterpret_cast<const uint16_t*>(src_ + int64_t(y) * srcStride_);
      for (int64_t x = 0; x < inValues_; ++x) row[x] = uint8_t(s[x] >> 8);
      tags_[slot] = y;
    }
    return row;
  }
  uint8_t* Target(int /*y*/, int thread) { return out_.data() + size_t(thread) * outValues_; }
  void Commit(int y, int thread) {
    const uint8_t* s = out_.data() + size_t(thread) * outValues_;
    uint16_t* d = reinterpret_cast<uint16_t*>(dst_ + int64_t(y) * dstStride_);
    for (int64_t x = 0; x < outValues_; ++x) d[x] = uint16_t(s[x] << 8);
  }

 private:
  const uint8_t* src_;
  uint8_t* dst_;
  int64_t srcStride_, dstStride_;
  int held_ = 1;
  int64_t inValues_ = 0, outValues_ = 0;
  std::vector<uint8_t> narrow_, out_;
  std::vector<int> tags_;
};

// Threads worth starting: about one per 64K multiply-adds, no more than
// there are output rows.
int ThreadsFor(const Plan& p, int tapsX) {
  const int64_t perRow = int64_t(p.nw) * p.C * (int64_t(p.doX) * tapsX + int64_t(p.doY) * p.tapsY + 1) +
                         (p.hFirst && p.doX ? int64_t(p.h) * p.nw * p.C * tapsX / p.nh : 0);
  const int64_t work = perRow * p.nh;
  const int64_t byWork = work / 65536;
  if (byWork < 2) return 1;
  return int(std::max<int64_t>(1, std::min<int64_t>({byWork, p.nh, par::ThreadCount()})));
}

// body(first, last, part) over [0, rows) in chunks of `chunk` rows handed
// out to the team's parts as they ask for them, `part` (0..threads-1)
// naming the caller's scratch. A part held up by the scheduler delays only
// the chunk it holds, while a fixed share of the rows would hold up the
// whole loop. Every row is computed the same way whichever part computes
// it, so the result does not depend on the split.
template <class F>
void ForRowChunks(int rows, int chunk, int threads, F&& body) {
  if (threads <= 1) {
    ParallelTeam(1, [&](int, int) { body(0, rows, 0); });
    return;
  }
  std::atomic<int> next{0};
  ParallelTeam(threads, [&](int part, int) {
    for (;;) {
      const int first = next.fetch_add(chunk, std::memory_order_relaxed);
      if (first >= rows) return;
      body(first, std::min(rows, first + chunk), part);
    }
  });
}

// Runs the passes the plan asks for, on the rows `io` gives (In, Out: its
// sample types). h1 / v1 filter source rows into the intermediate (first
// pass), h2 / v2 filter intermediate rows into output rows (second pass),
// fin converts an intermediate row when one pass is all there is. v1 and v2
// take the output row index that selects the weights.
template <class In, class Mid, class Out, class Io, class H1, class V1, class H2, class V2, class Fin>
void Drive(const Plan& p, int tapsX, Io& io, H1 h1, V1 v1, H2 h2, V2 v2, Fin fin) {
  const int64_t outValues = int64_t(p.nw) * p.C;
  const int64_t inValues = int64_t(p.w) * p.C;
  const int threads = ThreadsFor(p, tapsX);
  const int taps = p.tapsY;
  io.Prepare(threads, p.SourceRowsHeld(), inValues, outValues);
  // Four chunks a thread or so; a chunk that starts a run of output rows
  // first fills its window of source rows, so the chunks of the
  // horizontal-first order, where that costs a filtered row, are longer.
  const int fair = (p.nh + threads * 4 - 1) / (threads * 4);

  if (!p.doY) {
    // Horizontal only (the height is unchanged).
    std::vector<Mid> tmp(size_t(threads) * outValues);
    ForRowChunks(p.nh, std::max(fair, 4), threads, [&](int y0, int y1, int t) {
      Mid* m = tmp.data() + size_t(t) * outValues;
      for (int y = y0; y < y1; ++y) {
        h1(io.Source(y, t), m);
        fin(m, io.Target(y, t), outValues);
        io.Commit(y, t);
      }
    });
    return;
  }

  if (!p.doX || !p.hFirst) {
    // Vertical first: one intermediate row a thread, then (if the width
    // changes) the horizontal pass straight into the output row.
    const int64_t midValues = inValues;
    std::vector<Mid> tmp(size_t(threads) * midValues);
    std::vector<const In*> ptrs(size_t(threads) * taps);
    ForRowChunks(p.nh, std::max(fair, 4), threads, [&](int j0, int j1, int t) {
      Mid* m = tmp.data() + size_t(t) * midValues;
      const In** rows = ptrs.data() + size_t(t) * taps;
      for (int j = j0; j < j1; ++j) {
        for (int k = 0; k < taps; ++k) rows[k] = io.Source(p.firstY[j] + k, t);
        v1(rows, m, j);
        if (p.doX)
          h2(m, io.Target(j, t));
        else
          fin(m, io.Target(j, t), outValues);
        io.Commit(j, t);
      }
    });
    return;
  }

  // Horizontal first, in chunks of output rows; each part keeps the
  // filtered source rows its windows need in a ring of `taps` rows.
  std::vector<Mid> ring(size_t(threads) * taps * outValues);
  std::vector<int> slotRow(size_t(threads) * taps, -1);
  std::vector<const Mid*> ptrs(size_t(threads) * taps);
  ForRowChunks(p.nh, std::max(fair, 4 * taps), threads, [&](int j0, int j1, int b) {
    Mid* rb = ring.data() + size_t(b) * taps * outValues;
    int* slots = slotRow.data() + size_t(b) * taps;
    const Mid** rows = ptrs.data() + size_t(b) * taps;
    for (int j = j0; j < j1; ++j) {
      for (int k = 0; k < taps; ++k) {
        const int r = p.firstY[j] + k;
        const int s = r % taps;  // the rows of one window fall in distinct slots
        Mid* slot = rb + size_t(s) * outValues;
        if (slots[s] != r) {
          h1(io.Source(r, b), slot);
          slots[s] = r;
        }
        rows[k] = slot;
      }
      v2(rows, io.Target(j, b), j);
      io.Commit(j, b);
    }
  });
}

// Horizontal-first unless filtering the columns first is cheaper. The
// horizontal pass costs about twice as much a tap as the vertical one.
bool HorizontalFirst(int w, int h, int nw, int nh, int tapsX, int tapsY) {
  const double costH = 2.0 * double(h) * nw * tapsX + double(nh) * nw * tapsY;
  const double costV = double(nh) * w * tapsY + 2.0 * double(nh) * nw * tapsX;
  return costH < costV;
}

void CopyRows(const uint8_t* src, int64_t srcStride, uint8_t* dst, int64_t dstStride, int h, int64_t rowBytes) {
  const int threads = int(std::clamp<int64_t>(int64_t(h) * rowBytes / (1 << 20), 1, std::min(h, par::ThreadCount())));
  ParallelFor(0, h, threads > 1, [&](int y) {
    std::memcpy(dst + y * dstStride, src + y * srcStride, size_t(rowBytes));
  }, threads);
}

// ---- Nearest neighbour ----------------------------------------------------------------------

template <int B>
void CopyPixels(const uint8_t* s, uint8_t* d, const int* xs, int nw, int pixelBytes) {
  const int pb = B ? B : pixelBytes;
  for (int x = 0; x < nw; ++x) std::memcpy(d + int64_t(x) * pb, s + int64_t(xs[x]) * pb, size_t(pb));
}

void Nearest(const uint8_t* src, int w, int h, int64_t srcStride, uint8_t* dst, int nw, int nh, int64_t dstStride,
             int pixelBytes) {
  // The source pixel under each output pixel's centre: floor((i + 1/2) x w / nw).
  std::vector<int> xs(nw), ys(nh);
  for (int i = 0; i < nw; ++i) xs[i] = int((2 * int64_t(i) + 1) * w / (2 * int64_t(nw)));
  for (int j = 0; j < nh; ++j) ys[j] = int((2 * int64_t(j) + 1) * h / (2 * int64_t(nh)));
  void (*copy)(const uint8_t*, uint8_t*, const int*, int, int) = CopyPixels<0>;
  switch (pixelBytes) {
    case 1: copy = CopyPixels<1>; break;
    case 2: copy = CopyPixels<2>; break;
    case 3: copy = CopyPixels<3>; break;
    case 4: copy = CopyPixels<4>; break;
    case 6: copy = CopyPixels<6>; break;
    case 8: copy = CopyPixels<8>; break;
    default: break;
  }
  const int threads =
      int(std::clamp<int64_t>(int64_t(nw) * nh / 65536, 1, std::min(nh, par::ThreadCount())));
  ParallelFor(0, nh, threads > 1, [&](int j) {
    copy(src + ys[j] * srcStride, dst + j * dstStride, xs.data(), nw, pixelBytes);
  }, threads);
}

// ---- Floating-point path (16-bit images, and 8-bit ones reduced so much that
// 16-bit weights would lose precision) --------------------------------------------------------

template <class T, class Io>
void ResizeFloat(Io& io, const Plan& plan, const Windows& wx, const Windows& wy) {
  const int C = plan.C;
  const int nw = plan.nw;
  auto h1 = [&](const T* in, float* out) { HorizontalToFloat<T>(in, out, nw, C, wx.first.data(), wx.w.data(), wx.taps); };
  auto v1 = [&](const T* const* rows, float* out, int j) {
    VFloat<T, float>(rows, wy.taps, wy.w.data() + size_t(j) * wy.taps, out, int64_t(plan.w) * C);
  };
  auto h2 = [&](const float* in, T* out) { HorizontalFromFloat<T>(in, out, nw, C, wx.first.data(), wx.w.data(), wx.taps); };
  auto v2 = [&](const float* const* rows, T* out, int j) {
    VFloat<float, T>(rows, wy.taps, wy.w.data() + size_t(j) * wy.taps, out, int64_t(nw) * C);
  };
  auto fin = [](const float* in, T* out, int64_t n) {
    for (int64_t x = 0; x < n; ++x) out[x] = RoundSample<T>(in[x]);
  };
  Drive<T, float, T>(plan, wx.taps, io, h1, v1, h2, v2, fin);
}

// ---- Fixed-point path -----------------------------------------------------------------------

// False when the precision the windows need does not fit 16-bit weights;
// the caller then takes the floating-point path.
template <class Io>
bool ResizeFixed(Io& io, const Plan& plan, const Windows& wx, const Windows& wy) {
  FixedWeights fx, fy;
  // The first pass reads 8-bit samples; the second reads the intermediate,
  // whose magnitude the first pass's weights bound.
  const Windows& first = plan.doX && (plan.hFirst || !plan.doY) ? wx : wy;
  FixedWeights& f1 = &first == &wx ? fx : fy;
  if (!Quantise(first, 255, -kMidBits, kMidBits + 1, f1)) return false;
  const int64_t midMax =
      std::min<int64_t>(32767, (255 * f1.maxSumAbs + (int64_t(1) << (f1.bits - kMidBits)) - 1) >> (f1.bits - kMidBits));
  double errorBound = first.longest * 0.5 / double(int64_t(1) << f1.bits) * 255.0;
  if (plan.doX && plan.doY) {
    const Windows& second = &first == &wx ? wy : wx;
    FixedWeights& f2 = &first == &wx ? fy : fx;
    if (!Quantise(second, midMax, kMidBits, 1, f2)) return false;
    errorBound += second.longest * 0.5 / double(int64_t(1) << f2.bits) * 255.0;
    errorBound += second.maxSumAbs * 0.5 / double(1 << kMidBits);
  } else {
    errorBound += 0.5 / double(1 << kMidBits);
  }
  if (errorBound > 0.45) return false;

  const int C = plan.C;
  const int nw = plan.nw;
  const int shX1 = fx.bits - kMidBits, shX2 = fx.bits + kMidBits;
  const int shY1 = fy.bits - kMidBits, shY2 = fy.bits + kMidBits;
  auto h1 = [&](const uint8_t* in, int16_t* out) {
    HorizontalU8I16(in, int64_t(plan.w) * C, out, nw, C, wx.first.data(), fx.w.data(), wx.taps, shX1);
  };
  auto v1 = [&](const uint8_t* const* rows, int16_t* out, int j) {
    VerticalU8I16(rows, wy.taps, fy.w.data() + size_t(j) * wy.taps, out, int64_t(plan.w) * C, shY1);
  };
  auto h2 = [&](const int16_t* in, uint8_t* out) {
    HorizontalI16U8(in, int64_t(plan.w) * C, out, nw, C, wx.first.data(), fx.w.data(), wx.taps, shX2);
  };
  auto v2 = [&](const int16_t* const* rows, uint8_t* out, int j) {
    VerticalI16U8(rows, wy.taps, fy.w.data() + size_t(j) * wy.taps, out, int64_t(nw) * C, shY2);
  };
  Drive<uint8_t, int16_t, uint8_t>(plan, wx.taps, io, h1, v1, h2, v2, FinishI16U8);
  return true;
}

bool ValidArgs(const void* src, int w, int h, int srcRowBytes, const void* dst, int nw, int nh, int dstRowBytes,
               int pixelBytes) {
  return src && dst && w > 0 && h > 0 && nw > 0 && nh > 0 && int64_t(srcRowBytes) >= int64_t(w) * pixelBytes &&
         int64_t(dstRowBytes) >= int64_t(nw) * pixelBytes;
}

Plan PlanFor(int w, int h, int nw, int nh, int C, const Windows& wx, const Windows& wy) {
  Plan plan{w, h, nw, nh, C, !wx.identity, !wy.identity, true, wy.taps, wy.first.data()};
  plan.hFirst = HorizontalFirst(w, h, nw, nh, wx.taps, wy.taps);
  return plan;
}

// The filtered resampling of 8-bit samples (neither nearest nor a copy):
// fixed point where its precision holds, floating point otherwise.
template <class Io>
void Filter8(Io& io, int w, int h, int nw, int nh, int C, const Windows& wx, const Windows& wy) {
  const Plan plan = PlanFor(w, h, nw, nh, C, wx, wy);
  if (!ResizeFixed(io, plan, wx, wy)) ResizeFloat<uint8_t>(io, plan, wx, wy);
}

// The course every entry point takes once its arguments are checked:
// nearest, a copy when both axes keep their size under an interpolating
// kernel, the filtered resampling otherwise. `granuleX` / `granuleY` pad
// the windows for the vector loops.
template <class NearestFn, class CopyFn, class FilterFn>
int Resample(int w, int h, int nw, int nh, int filter, int granuleX, int granuleY, NearestFn nearest, CopyFn copy,
             FilterFn filtered) {
  filter = NormaliseFilterCode(filter);
  try {
    if (filter == kFilterNearest) {
      nearest();
      return 1;
    }
    const Windows wx = BuildWindows(w, nw, filter, granuleX);
    const Windows wy = BuildWindows(h, nh, filter, granuleY);
    if (wx.identity && wy.identity)
      copy();
    else
      filtered(wx, wy);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return 1;
}

// h rows of rowValues values copied with their low bytes cleared; src may
// be dst.
void HighBytesRows(const uint16_t* src, int64_t srcStride, uint16_t* dst, int64_t dstStride, int h,
                   int64_t rowValues) {
  const int threads =
      int(std::clamp<int64_t>(int64_t(h) * rowValues * 2 / (1 << 20), 1, std::min(h, par::ThreadCount())));
  ParallelFor(0, h, threads > 1, [&](int y) {
    const uint16_t* s = reinterpret_cast<const uint16_t*>(reinterpret_cast<const uint8_t*>(src) + y * srcStride);
    uint16_t* d = reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(dst) + y * dstStride);
    for (int64_t x = 0; x < rowValues; ++x) d[x] = uint16_t(s[x] & 0xFF00);
  }, threads);
}

}  // namespace

int resize(const uint8_t* src, int w, int h, int srcRowBytes, uint8_t* dst, int nw, int nh, int dstRowBytes,
           int bytesPerPixel, int filter, int reserved) {
  (void)reserved;
  if (bytesPerPixel < 1 || bytesPerPixel > 8) return 0;
  if (!ValidArgs(src, w, h, srcRowBytes, dst, nw, nh, dstRowBytes, bytesPerPixel)) return 0;
  return Resample(
      w, h, nw, nh, filter, 4, 2, [&] { Nearest(src, w, h, srcRowBytes, dst, nw, nh, dstRowBytes, bytesPerPixel); },
      [&] { CopyRows(src, srcRowBytes, dst, dstRowBytes, h, int64_t(w) * bytesPerPixel); },
      [&](const Windows& wx, const Windows& wy) {
        RowsInPlace<uint8_t, uint8_t> io(src, srcRowBytes, dst, dstRowBytes);
        Filter8(io, w, h, nw, nh, bytesPerPixel, wx, wy);
      });
}

int resize_high_bytes(const uint16_t* src, int w, int h, int srcRowBytes, uint16_t* dst, int nw, int nh,
                      int dstRowBytes, int channels, int filter, int reserved) {
  (void)reserved;
  if (channels < 1 || channels > 8 || (srcRowBytes & 1) || (dstRowBytes & 1)) return 0;
  if (!ValidArgs(src, w, h, srcRowBytes, dst, nw, nh, dstRowBytes, channels * 2)) return 0;
  return Resample(
      w, h, nw, nh, filter, 4, 2,
      [&] {
        // Nearest moves whole pixels: moving the 16-bit ones and dropping
        // their low bytes gives the same values.
        Nearest(reinterpret_cast<const uint8_t*>(src), w, h, srcRowBytes, reinterpret_cast<uint8_t*>(dst), nw, nh,
                dstRowBytes, channels * 2);
        HighBytesRows(dst, dstRowBytes, dst, dstRowBytes, nh, int64_t(nw) * channels);
      },
      [&] { HighBytesRows(src, srcRowBytes, dst, dstRowBytes, h, int64_t(w) * channels); },
      [&](const Windows& wx, const Windows& wy) {
        RowsOfHighBytes io(src, srcRowBytes, dst, dstRowBytes);
        Filter8(io, w, h, nw, nh, channels, wx, wy);
      });
}

int resize16(const uint16_t* src, int w, int h, int srcRowBytes, uint16_t* dst, int nw, int nh, int dstRowBytes,
             int channels, int filter, int reserved) {
  (void)reserved;
  if (channels < 1 || channels > 4 || (srcRowBytes & 1) || (dstRowBytes & 1)) return 0;
  if (!ValidArgs(src, w, h, srcRowBytes, dst, nw, nh, dstRowBytes, channels * 2)) return 0;
  return Resample(
      w, h, nw, nh, filter, 1, 1,
      [&] {
        Nearest(reinterpret_cast<const uint8_t*>(src), w, h, srcRowBytes, reinterpret_cast<uint8_t*>(dst), nw, nh,
                dstRowBytes, channels * 2);
      },
      [&] {
        CopyRows(reinterpret_cast<const uint8_t*>(src), srcRowBytes, reinterpret_cast<uint8_t*>(dst), dstRowBytes, h,
                 int64_t(w) * channels * 2);
      },
      [&](const Windows& wx, const Windows& wy) {
        RowsInPlace<uint16_t, uint16_t> io(src, srcRowBytes, dst, dstRowBytes);
        ResizeFloat<uint16_t>(io, PlanFor(w, h, nw, nh, channels, wx, wy), wx, wy);
      });
}

}  // namespace tvn::imaging
