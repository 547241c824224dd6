// Gaussian blur, separable, in two ways chosen by sigma:
//
// - Small sigma: the sampled kernel applied directly, in fixed point (see
//   "Direct kernel" below). The image is cut into tiles of columns; each
//   thread takes one strip of output rows and, tile by tile, keeps a ring of
//   the 2r + 1 source rows around the current row, blurs them down into one
//   intermediate row and that row across into dst, so every source row is
//   read once per tile and strip and the sums read rows that are in cache.
//
// - Larger sigma: Deriche's fourth-order recursive approximation of the
//   Gaussian (a causal and an anti-causal filter whose outputs add up), in
//   double precision: single precision loses the filter at large sigma,
//   where the poles come close to 1. The horizontal pass filters rows into
//   a 16-bit fixed-point intermediate image, several rows side by side in
//   vector lanes; the vertical pass walks down panels of adjacent values of
//   that image row by row, every value of a panel row its own lane. Edge
//   pixels repeated to infinity are a constant input, so both filters start
//   from their steady state for the edge value.
//
// Every row and every panel is computed the same way whatever thread takes
// it, so results do not depend on the thread count. Vector and portable
// code give the same bits: the direct kernel is integer arithmetic, and the
// recursive filter does the same floating-point operations in the same
// order in both, with no multiply-add fused.
#include "platform/imaging/gaussian_blur.h"

#include "core/parallel.h"
#include "platform/imaging/source_copy.h"


#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include <sys/mman.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#define TVN_INLINE __attribute__((always_inline)) inline

namespace tvn::imaging {
namespace {

bool g_portableBlur = false;

// From this sigma on the recursive filter is used; below it the direct
// kernel is the cheaper of the two. The kernel reaches out to 4 sigma: the
// weight it leaves out (under 0.01 %) moves no result by more than a few
// hundredths of a level, as with the recursive filter.
constexpr double kRecursiveFromSigma = 4.0;
constexpr double kDirectReach = 4.0;
constexpr int kMaxDirectRadius = 16;
// Images smaller than this run on the calling thread.
constexpr int64_t kParallelPixels = int64_t(1) << 14;
// Scale of the fixed-point intermediate image of the recursive path.
constexpr double kFixed = 256.0;

struct Job {
  const uint8_t* src;
  int64_t srcStride;
  uint8_t* dst;
  int64_t dstStride;
  int w, h, bpp;
  int64_t rowLen;  // w * bpp
  unsigned selected;
  bool all;  // every channel selected
};

int ThreadsFor(const Job& job) {
  return int64_t(job.w) * job.h >= kParallelPixels ? std::max(1, par::ThreadCount()) : 1;
}

// ---- Direct kernel -------------------------------------------------------
//
// Fixed point throughout, so vector and portable code give the same bits by
// construction (integer sums do not depend on their order):
// - the weights are integers summing to 2^15;
// - down the columns first, from the 8-bit source: each value of the
//   intermediate row is the weighted sum rounded to 1/128 of a level, held
//   as a 16-bit value less kMidBias so that the sum of two of them still
//   fits 16 signed bits;
// - then across that row, rounded to the nearest level.
// Both passes add the two samples at +j and -j first and weight the sum
// once, two such terms a multiply-add instruction.

constexpr int kWeightBits = 15;
constexpr int kMidBits = 7;  // fraction bits of the intermediate
constexpr int kMidBias = 1 << 14;
// Columns are blurred in tiles of about this many values, so that the
// 2r + 1 source rows a tile needs stay in the core's cache.
constexpr int kTileValues = 4096;
// Vector blocks are 16 values; buffers carry this much slack so that the
// last block of a row may read and write past its end.
constexpr int kSlack = 32;

struct Kernel {
  int r = 0;
  int pairs = 0;                              // terms 0..r taken two at a time
  int32_t k[kMaxDirectRadius + 2] = {};       // k[r + 1] is 0: the odd term's partner
  int32_t pairWeight[kMaxDirectRadius / 2 + 1] = {};  // k[2m] | k[2m + 1] << 16
};

// The sampled kernel in integers: the side weights are rounded down, then
// the units still missing from 2^15 go one each to the weights whose
// rounding lost the most (the centre takes an odd unit), so that no weight
// is off by more than one unit and a flat image stays flat. Returns false
// when every side weight is 0: the blur is then the identity.
bool MakeKernel(double sigma, Kernel& q) {
  const int r = std::clamp(int(std::ceil(kDirectReach * sigma)), 1, kMaxDirectRadius);
  double w[kMaxDirectRadius + 1];
  double sum = 0.0;
  for (int j = 0; j <= r; ++j) {
    w[j] = std::exp(-double(j) * j / (2.0 * sigma * sigma));
    sum += j ? 2.0 * w[j] : w[j];
  }
  const double scale = double(1 << kWeightBits) / sum;
  int64_t total = 0;
  double lost[kMaxDirectRadius + 1];
  for (int j = 0; j <= r; ++j) {
    const double t = w[j] * scale;
    q.k[j] = int32_t(std::floor(t));
    lost[j] = t - q.k[j];
    total += j ? 2 * q.k[j] : q.k[j];
  }
  int64_t missing = (int64_t(1) << kWeightBits) - total;
  if (missing % 2) {
    ++q.k[0];
    --missing;
  }
  while (missing >= 2) {
    int best = 1;
    for (int j = 2; j <= r; ++j)
      if (lost[j] > lost[best]) best = j;
    if (lost[best] < 0.0) {  // every side weight already took its unit
      q.k[0] += int32_t(missing);
      break;
    }
    ++q.k[best];
    lost[best] = -1.0;
    missing -= 2;
  }
  bool any = false;
  for (int j = 1; j <= r; ++j) any |= q.k[j] != 0;
  if (!any || q.k[0] >= (1 << kWeightBits)) return false;
  q.r = r;
  q.k[r + 1] = 0;
  q.pairs = r / 2 + 1;
  for (int m = 0; m < q.pairs; ++m)
    q.pairWeight[m] = int32_t(uint32_t(uint16_t(q.k[2 * m])) | (uint32_t(uint16_t(q.k[2 * m + 1])) << 16));
  return true;
}

// One intermediate value from the column sum of weighted samples (scale
// 2^15), and one output byte from the row sum of biased intermediate values
// (scale 2^22, bias 2^29). Both round half up.
TVN_INLINE int32_t MidValue(int32_t acc) {
  return ((acc + (1 << (kWeightBits - kMidBits - 1))) >> (kWeightBits - kMidBits)) - kMidBias;
}
constexpr int kOutShift = kWeightBits + kMidBits;
constexpr int32_t kOutOffset = (kMidBias << kWeightBits) + (1 << (kOutShift - 1));
TVN_INLINE uint8_t OutValue(int32_t acc) { return uint8_t((acc + kOutOffset) >> kOutShift); }

// The ring of widened source rows holds each row twice, at its slot and
// one ring length further on, so that the 2r + 1 rows around any row lie
// back to back, kRowPitch values apart: the passes then address every row
// from one pointer.
constexpr int64_t kRowPitch = (kTileValues + 2 * kMaxDirectRadius * 4 + 15) / 16 * 16 + kSlack;

// Portable passes.
void ToWideRow(const uint8_t* s, int n, int16_t* d, int16_t* twin) {
  for (int i = 0; i < n; ++i) d[i] = twin[i] = s[i];
}
// n intermediate values from the 2r + 1 rows from `top` on (row r is the
// row itself).
void DownRowPortable(const int16_t* top, const Kernel& q, int n, int16_t* out) {
  const int r = q.r;
  const int16_t* centre = top + r * kRowPitch;
  for (int i = 0; i < n; ++i) {
    int32_t acc = q.k[0] * centre[i];
    for (int j = 1; j <= r; ++j) acc += q.k[j] * (centre[i - j * kRowPitch] + centre[i + j * kRowPitch]);
    out[i] = int16_t(MidValue(acc));
  }
}
// n output bytes; mid[i] is the centre of output i, its neighbours lie
// `step` values apart.
void AcrossRowPortable(const int16_t* mid, int step, const Kernel& q, int n, uint8_t* out) {
  const int r = q.r;
  for (int i = 0; i < n; ++i) {
    int32_t acc = q.k[0] * mid[i];
    for (int j = 1; j <= r; ++j) acc += q.k[j] * (mid[i - j * step] + mid[i + j * step]);
    out[i] = OutValue(acc);
  }
}

#if defined(__x86_64__)
#define TVN_AVX2 __attribute__((target("avx2")))
// Everything up to the matching pop, lambdas included, is built for AVX2.
#pragma GCC push_options
#pragma GCC target("avx2")

void ToWideRowAvx2(const uint8_t* s, int n, int16_t* d, int16_t* twin) {
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m256i v = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), v);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(twin + i), v);
  }
  for (; i < n; ++i) d[i] = twin[i] = s[i];
}

TVN_INLINE __m256i Load16(const int16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

// The weighted sum of the terms 0..R of 16 values, term(j) giving term j,
// as two vectors of eight 32-bit sums: values 0..3 and 8..11 in lo, 4..7
// and 12..15 in hi, the order that packing lo with hi undoes. The radius
// (and the distance between samples) are template arguments so that the
// loops unroll, the terms stay in registers and every address is one
// pointer plus a constant.
template <int R, class Term>
TVN_INLINE void WeighTerms(const Term& term, const __m256i* pairWeight, __m256i& lo, __m256i& hi) {
  lo = hi = _mm256_setzero_si256();
#pragma GCC unroll 16
  for (int m = 0; m <= R / 2; ++m) {
    const __m256i a = term(2 * m);
    const __m256i b = 2 * m + 1 <= R ? term(2 * m + 1) : _mm256_setzero_si256();
    lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), pairWeight[m]));
    hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), pairWeight[m]));
  }
}

template <int R>
void DownRowAvx2(const int16_t* top, const Kernel& q, int n, int16_t* out) {
  const __m256i round = _mm256_set1_epi32(1 << (kWeightBits - kMidBits - 1));
  const __m256i bias = _mm256_set1_epi16(int16_t(kMidBias));
  __m256i pw[R / 2 + 1];
  for (int m = 0; m <= R / 2; ++m) pw[m] = _mm256_set1_epi32(q.pairWeight[m]);
  const int16_t* centre = top + R * kRowPitch;
  for (int i = 0; i < n; i += 16) {
    const int16_t* c = centre + i;
    auto term = [&](int j) {
      if (j == 0) return Load16(c);
      return _mm256_add_epi16(Load16(c - j * kRowPitch), Load16(c + j * kRowPitch));
    };
    __m256i lo, hi;
    WeighTerms<R>(term, pw, lo, hi);
    lo = _mm256_srai_epi32(_mm256_add_epi32(lo, round), kWeightBits - kMidBits);
    hi = _mm256_srai_epi32(_mm256_add_epi32(hi, round), kWeightBits - kMidBits);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_sub_epi16(_mm256_packs_epi32(lo, hi), bias));
  }
}

template <int R, int Step>
void AcrossRowAvx2(const int16_t* mid, int, const Kernel& q, int n, uint8_t* out) {
  const __m256i offset = _mm256_set1_epi32(kOutOffset);
  __m256i pw[R / 2 + 1];
  for (int m = 0; m <= R / 2; ++m) pw[m] = _mm256_set1_epi32(q.pairWeight[m]);
  for (int i = 0; i < n; i += 16) {
    const int16_t* c = mid + i;
    auto term = [&](int j) {
      if (j == 0) return Load16(c);
      return _mm256_add_epi16(Load16(c - j * Step), Load16(c + j * Step));
    };
    __m256i lo, hi;
    WeighTerms<R>(term, pw, lo, hi);
    lo = _mm256_srai_epi32(_mm256_add_epi32(lo, offset), kOutShift);
    hi = _mm256_srai_epi32(_mm256_add_epi32(hi, offset), kOutShift);
    const __m256i w16 = _mm256_packs_epi32(lo, hi);
    const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(w16), _mm256_extracti128_si256(w16, 1));
    if (i + 16 <= n) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), bytes);
    } else {  // the row's last values: out holds exactly n
      alignas(16) uint8_t last[16];
      _mm_store_si128(reinterpret_cast<__m128i*>(last), bytes);
      std::memcpy(out + i, last, std::size_t(n - i));
    }
  }
}

using DownRowFn = void (*)(const int16_t*, const Kernel&, int, int16_t*);
using AcrossRowFn = void (*)(const int16_t*, int, const Kernel&, int, uint8_t*);

// Entry r - 1 serves radius r; across, entry [r - 1][bytes per pixel - 1].
template <int... R>
constexpr std::array<DownRowFn, sizeof...(R)> DownTable(std::integer_sequence<int, R...>) {
  return {&DownRowAvx2<R + 1>...};
}
template <int... R>
constexpr std::array<std::array<AcrossRowFn, 4>, sizeof...(R)> AcrossTable(std::integer_sequence<int, R...>) {
  return {std::array<AcrossRowFn, 4>{&AcrossRowAvx2<R + 1, 1>, &AcrossRowAvx2<R + 1, 2>, &AcrossRowAvx2<R + 1, 3>,
                                     &AcrossRowAvx2<R + 1, 4>}...};
}
constexpr auto kDownRows = DownTable(std::make_integer_sequence<int, kMaxDirectRadius>{});
constexpr auto kAcrossRows = AcrossTable(std::make_integer_sequence<int, kMaxDirectRadius>{});
#pragma GCC pop_options
#endif

bool UseAvx2();

int DirectBlur(const Job& job, double sigma) {
  Kernel q;
  if (!MakeKernel(sigma, q)) {
    for (int y = 0; y < job.h; ++y)
      std::memcpy(job.dst + job.dstStride * y, job.src + job.srcStride * y, std::size_t(job.rowLen));
    return 1;
  }
  const int r = q.r, bpp = job.bpp, w = job.w, h = job.h;
  const bool avx2 = UseAvx2();
  const int tilePixels = std::min(w, kTileValues / bpp);
  const int tiles = (w + tilePixels - 1) / tilePixels;
  // Per thread: the doubled ring of widened source rows (a tile and its
  // halo), the intermediate row and one row of output bytes.
  const int ring = 2 * r + 1;
  const int64_t perThread = kRowPitch * (2 * ring + 1) + kRowPitch / 2;  // int16 values
  // The part of each row a tile uses, slack included; only that is cleared.
  const int64_t used = std::min<int64_t>(kRowPitch, (int64_t(tilePixels + 2 * r) * bpp + 15) / 16 * 16 + kSlack);
  const int threads = ThreadsFor(job);
  // Working memory for every part is taken here, before any row of dst is
  // written; each part clears its own share in parallel.
  std::unique_ptr<int16_t[]> work(new (std::nothrow) int16_t[std::size_t(perThread * threads)]);
  if (!work) return 0;

  ParallelTeam(threads, [&](int t, int nt) {
    const int ys = int(int64_t(h) * t / nt), ye = int(int64_t(h) * (t + 1) / nt);
    int16_t* ringRows = work.get() + perThread * t;
    int16_t* mid = ringRows + kRowPitch * 2 * ring;
    uint8_t* outRow = reinterpret_cast<uint8_t*>(mid + kRowPitch);
    for (int k = 0; k <= 2 * ring; ++k) std::fill(ringRows + kRowPitch * k, ringRows + kRowPitch * k + used, 0);
    const int base = ys - r;  // ring slot of source row yy: (yy - base) % ring
    auto slot = [&](int yy) { return ringRows + kRowPitch * ((yy - base) % ring); };
    for (int tile = 0; tile < tiles && ys < ye; ++tile) {
      const int p0 = tile * tilePixels, p1 = std::min(w, p0 + tilePixels);
      const int q0 = std::max(0, p0 - r), q1 = std::min(w, p1 + r);  // pixels blurred down
      const int downValues = (q1 - q0) * bpp;
      const int64_t srcOffset = int64_t(q0) * bpp;
      // mid[0] is pixel p0 - r.
      int16_t* midStart = mid + int64_t(q0 - (p0 - r)) * bpp;
      auto widen = [&](int yy) {
        // The row after this one is fetched meanwhile.
        const uint8_t* next = job.src + job.srcStride * std::clamp(yy + 1, 0, h - 1) + srcOffset;
        for (int i = 0; i < downValues; i += 64) __builtin_prefetch(next + i);
        const uint8_t* s = job.src + job.srcStride * std::clamp(yy, 0, h - 1) + srcOffset;
        int16_t* d = slot(yy);
#if defined(__x86_64__)
        if (avx2) return ToWideRowAvx2(s, downValues, d, d + kRowPitch * ring);
#endif
        ToWideRow(s, downValues, d, d + kRowPitch * ring);
      };
      for (int yy = ys - r; yy < ys + r; ++yy) widen(yy);
      for (int y = ys; y < ye; ++y) {
        widen(y + r);
        const int16_t* top = slot(y - r);
#if defined(__x86_64__)
        if (avx2)
          kDownRows[r - 1](top, q, downValues, midStart);
        else
#endif
          DownRowPortable(top, q, downValues, midStart);
        // Beyond the image the edge pixel repeats.
        for (int p = p0 - r; p < q0; ++p)
          std::memcpy(mid + int64_t(p - (p0 - r)) * bpp, midStart, std::size_t(bpp) * 2);
        for (int p = q1; p < p1 + r; ++p)
          std::memcpy(mid + int64_t(p - (p0 - r)) * bpp, mid + int64_t(q1 - 1 - (p0 - r)) * bpp,
                      std::size_t(bpp) * 2);
        const int outValues = (p1 - p0) * bpp;
        uint8_t* d = job.dst + job.dstStride * y + int64_t(p0) * bpp;
        const int16_t* centre = mid + int64_t(r) * bpp;
        // With every channel selected the row goes straight into dst.
        uint8_t* out = job.all ? d : outRow;
#if defined(__x86_64__)
        if (avx2)
          kAcrossRows[r - 1][bpp - 1](centre, bpp, q, outValues, out);
        else
#endif
          AcrossRowPortable(centre, bpp, q, outValues, out);
        if (!job.all) {
          const uint8_t* s = job.src + job.srcStride * y + int64_t(p0) * bpp;
          for (int i = 0; i < outValues; ++i) d[i] = ((job.selected >> (i % bpp)) & 1u) ? outRow[i] : s[i];
        }
      }
    }
  });
  return 1;
}

// ---- Recursive filter ----------------------------------------------------

// Deriche's approximation exp(-t^2 / 2 sigma^2) ~ sum over k of
// alpha_k exp(-lambda_k t / sigma) + conjugate (t >= 0), with the optimised
// constants of Farneback and Westin. The causal filter is the sampled
// response for t >= 0, the anti-causal one for t < 0. Each conjugate pair of
// poles is one second-order section, the two sections run side by side and
// add up: with poles close to 1 (large sigma) second-order sections stay
// accurate where a single fourth-order recursion does not. The sections are
// scaled so that the whole filter has a DC gain of exactly 1.
struct Section {
  double n0, n1;  // causal: x[i], x[i-1]
  double m1, m2;  // anti-causal: x[i+1], x[i+2]
  double d1, d2;  // feedback on the section's own previous two outputs
  double gainCausal, gainAnti;  // steady-state output per unit constant input
};
struct Deriche {
  Section s[2];
};

Deriche MakeDeriche(double sigma) {
  using cd = std::complex<double>;
  const cd alpha[2] = {{0.84, 1.8675}, {-0.34015, -0.1299}};
  const cd lambda[2] = {{1.783, 0.6318}, {1.723, 1.997}};
  Deriche c{};
  double total = 0.0;
  for (int k = 0; k < 2; ++k) {
    const cd z = std::exp(-lambda[k] / sigma), a = alpha[k];
    Section& q = c.s[k];
    // a / (1 - z q) + conj over q = z^-1, and the mirrored sum of a z^m for
    // m >= 1 over the forward shift.
    q.n0 = 2.0 * a.real();
    q.n1 = -2.0 * (a * std::conj(z)).real();
    q.m1 = 2.0 * (a * z).real();
    q.m2 = -2.0 * std::norm(z) * a.real();
    q.d1 = -2.0 * z.real();
    q.d2 = std::norm(z);
    total += (q.n0 + q.n1 + q.m1 + q.m2) / (1.0 + q.d1 + q.d2);
  }
  for (Section& q : c.s) {
    q.n0 /= total, q.n1 /= total, q.m1 /= total, q.m2 /= total;
    q.gainCausal = (q.n0 + q.n1) / (1.0 + q.d1 + q.d2);
    q.gainAnti = (q.m1 + q.m2) / (1.0 + q.d1 + q.d2);
  }
  return c;
}

// Scalar and vector code below apply the same operations in the same order
// to every sample, so they give the same bits. Per section:
//   causal:      s[i] = ((n0 x[i] + n1 x[i-1]) - d2 s[i-2]) - d1 s[i-1]
//   anti-causal: t[i] = ((m1 x[i+1] + m2 x[i+2]) - d2 t[i+2]) - d1 t[i+1]
// and the result is (float)(s0 + s1) + (t0 + t1): the causal sum is kept as
// float between the two sweeps.
TVN_INLINE uint16_t ToFixed(double v) {
  v = std::min(std::max(v * kFixed + 0.5, 0.0), 65535.0);
  return uint16_t(int(v));
}
TVN_INLINE uint8_t ToByteD(double v) {
  v = std::min(std::max(v + 0.5, 0.0), 255.0);
  return uint8_t(int(v));
}

// One line of n samples, read by load(i) and written by store(i, value).
template <class Load, class Store>
void FilterLine(int n, const Deriche& c, float* P, Load load, Store store) {
  const Section &p = c.s[0], &q = c.s[1];
  double x1 = load(0);
  double p1 = x1 * p.gainCausal, p2 = p1, q1 = x1 * q.gainCausal, q2 = q1;
  for (int i = 0; i < n; ++i) {
    const double x0 = load(i);
    const double u = ((p.n0 * x0 + p.n1 * x1) - p.d2 * p2) - p.d1 * p1;
    const double v = ((q.n0 * x0 + q.n1 * x1) - q.d2 * q2) - q.d1 * q1;
    p2 = p1, p1 = u, q2 = q1, q1 = v, x1 = x0;
    P[i] = float(u + v);
  }
  double xa = load(n - 1), xb = xa;  // x[i+1], x[i+2]
  p1 = p2 = xa * p.gainAnti, q1 = q2 = xa * q.gainAnti;
  for (int i = n - 1; i >= 0; --i) {
    const double u = ((p.m1 * xa + p.m2 * xb) - p.d2 * p2) - p.d1 * p1;
    const double v = ((q.m1 * xa + q.m2 * xb) - q.d2 * q2) - q.d1 * q1;
    p2 = p1, p1 = u, q2 = q1, q1 = v;
    store(i, double(P[i]) + (u + v));
    xb = xa, xa = load(i);
  }
}

// Portable passes: line by line.
void RecursiveAcrossPortable(const Job& job, const Deriche& c, uint16_t* I, int64_t iStride, int y,
                             float* P) {
  const uint8_t* s = job.src + job.srcStride * y;
  uint16_t* out = I + iStride * y;
  const int bpp = job.bpp;
  for (int ch = 0; ch < bpp; ++ch)
    FilterLine(
        job.w, c, P, [&](int i) { return double(s[int64_t(i) * bpp + ch]); },
        [&](int i, double v) { out[int64_t(i) * bpp + ch] = ToFixed(v); });
}

void RecursiveBlockDownPortable(const uint16_t* Q, uint8_t* O, int h, const Deriche& c, float* P) {
  for (int l = 0; l < 8; ++l)
    FilterLine(
        h, c, P, [&](int i) { return double(Q[int64_t(i) * 8 + l]) * (1.0 / kFixed); },
        [&](int i, double v) { O[int64_t(i) * 8 + l] = ToByteD(v); });
}

#if defined(__x86_64__)

// Eight lines side by side, two vectors of four lanes. src.load(i, q) gives
// lanes 4q .. 4q + 3 of sample i; dst.store(i, q, v) writes them.
template <class Src, class Dst>
TVN_AVX2 void FilterLines8(int n, const Deriche& c, float* P, const Src& src, const Dst& dst) {
  struct V {
    __m256d n0, n1, m1, m2, d1, d2, gc, ga;
  };
  V k[2];
  for (int j = 0; j < 2; ++j) {
    const Section& s = c.s[j];
    k[j] = V{_mm256_set1_pd(s.n0), _mm256_set1_pd(s.n1), _mm256_set1_pd(s.m1), _mm256_set1_pd(s.m2),
             _mm256_set1_pd(s.d1), _mm256_set1_pd(s.d2), _mm256_set1_pd(s.gainCausal),
             _mm256_set1_pd(s.gainAnti)};
  }
  // state[q][j]: the last two outputs of section j for lanes 4q .. 4q + 3.
  __m256d s1[2][2], s2[2][2], xa[2], xb[2];
#pragma GCC unroll 2
  for (int q = 0; q < 2; ++q) {
    xa[q] = src.load(0, q);
    for (int j = 0; j < 2; ++j) s1[q][j] = s2[q][j] = _mm256_mul_pd(xa[q], k[j].gc);
  }
  for (int i = 0; i < n; ++i) {
#pragma GCC unroll 2
    for (int q = 0; q < 2; ++q) {
      const __m256d x0 = src.load(i, q);
      __m256d out[2];
#pragma GCC unroll 2
      for (int j = 0; j < 2; ++j) {
        const __m256d ff = _mm256_add_pd(_mm256_mul_pd(k[j].n0, x0), _mm256_mul_pd(k[j].n1, xa[q]));
        out[j] = _mm256_sub_pd(_mm256_sub_pd(ff, _mm256_mul_pd(k[j].d2, s2[q][j])),
                               _mm256_mul_pd(k[j].d1, s1[q][j]));
        s2[q][j] = s1[q][j];
        s1[q][j] = out[j];
      }
      xa[q] = x0;
      _mm_storeu_ps(P + int64_t(i) * 8 + 4 * q, _mm256_cvtpd_ps(_mm256_add_pd(out[0], out[1])));
    }
  }
#pragma GCC unroll 2
  for (int q = 0; q < 2; ++q) {
    xa[q] = xb[q] = src.load(n - 1, q);
    for (int j = 0; j < 2; ++j) s1[q][j] = s2[q][j] = _mm256_mul_pd(xa[q], k[j].ga);
  }
  for (int i = n - 1; i >= 0; --i) {
#pragma GCC unroll 2
    for (int q = 0; q < 2; ++q) {
      __m256d out[2];
#pragma GCC unroll 2
      for (int j = 0; j < 2; ++j) {
        const __m256d ff = _mm256_add_pd(_mm256_mul_pd(k[j].m1, xa[q]), _mm256_mul_pd(k[j].m2, xb[q]));
        out[j] = _mm256_sub_pd(_mm256_sub_pd(ff, _mm256_mul_pd(k[j].d2, s2[q][j])),
                               _mm256_mul_pd(k[j].d1, s1[q][j]));
        s2[q][j] = s1[q][j];
        s1[q][j] = out[j];
      }
      const __m256d causal = _mm256_cvtps_pd(_mm_loadu_ps(P + int64_t(i) * 8 + 4 * q));
      dst.store(i, q, _mm256_add_pd(causal, _mm256_add_pd(out[0], out[1])));
      xb[q] = xa[q];
      xa[q] = src.load(i, q);
    }
  }
}

TVN_AVX2 inline __m128i FixedLanes(__m256d v) {
  v = _mm256_add_pd(_mm256_mul_pd(v, _mm256_set1_pd(kFixed)), _mm256_set1_pd(0.5));
  v = _mm256_min_pd(_mm256_max_pd(v, _mm256_setzero_pd()), _mm256_set1_pd(65535.0));
  const __m128i i32 = _mm256_cvttpd_epi32(v);
  return _mm_packus_epi32(i32, i32);  // four uint16 in the low 8 bytes
}
TVN_AVX2 inline uint32_t ByteLanes(__m256d v) {
  v = _mm256_add_pd(v, _mm256_set1_pd(0.5));
  v = _mm256_min_pd(_mm256_max_pd(v, _mm256_setzero_pd()), _mm256_set1_pd(255.0));
  const __m128i i32 = _mm256_cvttpd_epi32(v);
  const __m128i i16 = _mm_packus_epi32(i32, i32);
  return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(i16, i16)));
}

// Across, four bytes a pixel: lanes 4q .. 4q + 3 are the pixel's channels
// in row q of a pair of rows.
struct PairRGBA {
  const uint8_t* row[2];
  TVN_AVX2 __m256d load(int i, int q) const {
    uint32_t v;
    std::memcpy(&v, row[q] + int64_t(i) * 4, 4);
    return _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(int(v))));
  }
};
struct PairRGBAOut {
  uint16_t* row[2];
  bool second;
  TVN_AVX2 void store(int i, int q, __m256d v) const {
    if (q && !second) return;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(row[q] + int64_t(i) * 4), FixedLanes(v));
  }
};
// Across, other pixel sizes: each lane one (row, channel) of a group of
// rows, gathered one byte at a time.
struct LanesIn {
  const uint8_t* lane[8];
  int bpp;
  TVN_AVX2 __m256d load(int i, int q) const {
    const int64_t o = int64_t(i) * bpp;
    const uint8_t* const* l = lane + 4 * q;
    return _mm256_set_pd(l[3][o], l[2][o], l[1][o], l[0][o]);
  }
};
struct LanesOut {
  uint16_t* lane[8];  // null: lane not used
  int bpp;
  TVN_AVX2 void store(int i, int q, __m256d v) const {
    alignas(16) uint16_t f[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(f), FixedLanes(v));
    const int64_t o = int64_t(i) * bpp;
    for (int k = 0; k < 4; ++k)
      if (lane[4 * q + k]) lane[4 * q + k][o] = f[k];
  }
};
// Down: eight adjacent values of every row, from a panel block
// (Q[i * 8 + lane]) into a byte block of the same layout.
struct BlockIn {
  const uint16_t* base;
  TVN_AVX2 __m256d load(int i, int q) const {
    const __m128i u = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(base + int64_t(i) * 8 + 4 * q));
    return _mm256_mul_pd(_mm256_cvtepi32_pd(_mm_cvtepu16_epi32(u)), _mm256_set1_pd(1.0 / kFixed));
  }
};
struct BlockOut {
  uint8_t* base;
  TVN_AVX2 void store(int i, int q, __m256d v) const {
    const uint32_t r = ByteLanes(v);
    std::memcpy(base + int64_t(i) * 8 + 4 * q, &r, 4);
  }
};

TVN_AVX2 void RecursiveAcrossAvx2(const Job& job, const Deriche& c, uint16_t* I, int64_t iStride, int y0,
                                  int rows, float* P) {
  if (job.bpp == 4) {
    const int second = rows > 1 ? 1 : 0;
    PairRGBA in{{job.src + job.srcStride * y0, job.src + job.srcStride * (y0 + second)}};
    PairRGBAOut out{{I + iStride * y0, I + iStride * (y0 + second)}, second != 0};
    FilterLines8(job.w, c, P, in, out);
    return;
  }
  LanesIn in{};
  LanesOut out{};
  in.bpp = out.bpp = job.bpp;
  for (int l = 0; l < 8; ++l) {
    const int rr = l / job.bpp, ch = l % job.bpp;
    const bool used = rr < rows;
    in.lane[l] = used ? job.src + job.srcStride * (y0 + rr) + ch : job.src;
    out.lane[l] = used ? I + iStride * (y0 + rr) + ch : nullptr;
  }
  FilterLines8(job.w, c, P, in, out);
}

TVN_AVX2 void RecursiveBlockDownAvx2(const uint16_t* Q, uint8_t* O, int h, const Deriche& c, float* P) {
  FilterLines8(h, c, P, BlockIn{Q}, BlockOut{O});
}

bool UseAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has && !g_portableBlur;
}
#else
bool UseAvx2() { return false; }
#endif

// The vertical pass takes panels of kPanel adjacent values of every row: a
// panel is copied out of the intermediate image into blocks of eight values
// (each block contiguous, row after row), the blocks are filtered down, and
// the panel is copied into dst. A panel's buffers stay in the core's
// second-level cache, and the image is read a cache line per row.
constexpr int kPanel = 32;

void PanelDown(const Job& job, const Deriche& c, bool avx2, const uint16_t* I, int64_t iStride, int64_t c0,
               uint16_t* Q, uint8_t* O, float* P) {
  const int h = job.h;
  const int count = int(std::min<int64_t>(kPanel, job.rowLen - c0));
  const int blocks = (count + 7) / 8;
  for (int y = 0; y < h; ++y) {
    const uint16_t* in = I + iStride * y + c0;
    if (y + 8 < h) __builtin_prefetch(in + iStride * 8);
    for (int k = 0; k < blocks; ++k)
      std::memcpy(Q + (int64_t(k) * h + y) * 8, in + 8 * k, 8 * sizeof(uint16_t));
  }
  for (int k = 0; k < blocks; ++k) {
    const uint16_t* q = Q + int64_t(k) * h * 8;
    uint8_t* o = O + int64_t(k) * h * 8;
#if defined(__x86_64__)
    if (avx2) {
      RecursiveBlockDownAvx2(q, o, h, c, P);
      continue;
    }
#endif
    RecursiveBlockDownPortable(q, o, h, c, P);
  }
  bool keep[kPanel];
  for (int v = 0; v < count; ++v) keep[v] = ((job.selected >> ((c0 + v) % job.bpp)) & 1u) != 0;
  for (int y = 0; y < h; ++y) {
    uint8_t* d = job.dst + job.dstStride * y + c0;
    const uint8_t* s = job.src + job.srcStride * y + c0;
    for (int k = 0; k < blocks; ++k) {
      const uint8_t* o = O + (int64_t(k) * h + y) * 8;
      const int n = std::min(8, count - 8 * k);
      if (job.all) {
        std::memcpy(d + 8 * k, o, std::size_t(n));
      } else {
        for (int l = 0; l < n; ++l) d[8 * k + l] = keep[8 * k + l] ? o[l] : s[8 * k + l];
      }
    }
  }
}

// The intermediate image is large and written once: asking for huge pages
// saves most of the page faults of its first touch.
struct HugeBuffer {
  void* p = nullptr;
  explicit HugeBuffer(std::size_t bytes) {
    constexpr std::size_t kHuge = std::size_t(2) << 20;
    const std::size_t rounded = (bytes + kHuge - 1) / kHuge * kHuge;
    p = std::aligned_alloc(kHuge, rounded);
    if (p) madvise(p, rounded, MADV_HUGEPAGE);
  }
  ~HugeBuffer() { std::free(p); }
  HugeBuffer(const HugeBuffer&) = delete;
  HugeBuffer& operator=(const HugeBuffer&) = delete;
};

int RecursiveBlur(const Job& job, double sigma) {
  const Deriche c = MakeDeriche(sigma);
  const bool avx2 = UseAvx2();
  // Rows of the intermediate image are padded to whole blocks of eight
  // values so that every block of a panel can be copied whole.
  const int64_t iStride = (job.rowLen + 7) / 8 * 8;
  HugeBuffer ibuf(std::size_t(iStride * job.h) * sizeof(uint16_t));
  if (!ibuf.p) return 0;
  uint16_t* I = static_cast<uint16_t*>(ibuf.p);
  const int threads = ThreadsFor(job);
  const int64_t lineFloats = int64_t(std::max(job.w, job.h)) * 8;
  const int64_t panelValues = int64_t(job.h) * kPanel;
  const int64_t perThread = lineFloats * 4 + panelValues * 3;  // P, then Q (16-bit), then O (bytes)
  std::unique_ptr<uint8_t[]> work(new (std::nothrow) uint8_t[std::size_t(perThread * threads)]);
  if (!work) return 0;

  // Rows go across in groups that fill the eight lanes.
  const int rowsPerGroup = avx2 ? std::max(1, 8 / job.bpp) : 1;
  const int groups = (job.h + rowsPerGroup - 1) / rowsPerGroup;
  const int64_t panels = (job.rowLen + kPanel - 1) / kPanel;
  ParallelForBlocks(0, groups, threads > 1, [&](int64_t first, int64_t last) {
    float* P = reinterpret_cast<float*>(work.get() + perThread * par::ThreadIndex());
    for (int g = int(first); g < int(last); ++g) {
      const int y0 = g * rowsPerGroup;
      const int rows = std::min(rowsPerGroup, job.h - y0);
      for (int rr = 0; rr < rows; ++rr)
        std::fill(I + iStride * (y0 + rr) + job.rowLen, I + iStride * (y0 + rr + 1), uint16_t(0));
#if defined(__x86_64__)
      if (avx2) {
        RecursiveAcrossAvx2(job, c, I, iStride, y0, rows, P);
        continue;
      }
#endif
      RecursiveAcrossPortable(job, c, I, iStride, y0, P);
    }
  }, threads);
  // Every row is across before any panel goes down.
  ParallelForBlocks(0, panels, threads > 1, [&](int64_t first, int64_t last) {
    uint8_t* mine = work.get() + perThread * par::ThreadIndex();
    float* P = reinterpret_cast<float*>(mine);
    uint16_t* Q = reinterpret_cast<uint16_t*>(mine + lineFloats * 4);
    uint8_t* O = mine + lineFloats * 4 + panelValues * 2;
    for (int64_t p = first; p < last; ++p) PanelDown(job, c, avx2, I, iStride, p * kPanel, Q, O, P);
  }, threads);
  return 1;
}

}  // namespace

void gaussian_blur_force_portable(bool on) { g_portableBlur = on; }

int gaussian_blur(const uint8_t* src, int w, int h, int bpp, int srcRowBytes, uint8_t* dst, int dstRowBytes,
                  double sigma, int channelFlags) {
  if (!src || !dst || w <= 0 || h <= 0 || bpp < 1 || bpp > 4) return 0;
  const int64_t rowLen = int64_t(w) * bpp;
  if (srcRowBytes < rowLen || dstRowBytes < rowLen) return 0;
  if (!std::isfinite(sigma) || !(sigma > 0.0)) return 0;

  // Rows of dst are written while other rows of src are still to be read,
  // so a shared or overlapping image is blurred from a copy.
  std::unique_ptr<uint8_t[]> copy;
  if (!DetachOverlappingSource(src, srcRowBytes, dst, dstRowBytes, rowLen, h, copy)) return 0;

  Job job{src, srcRowBytes, dst, dstRowBytes, w, h, bpp, rowLen, 0u, false};
  job.selected = unsigned(channelFlags) & ((1u << bpp) - 1u);
  job.all = job.selected == (1u << bpp) - 1u;
  if (!job.selected) {
    for (int y = 0; y < h; ++y)
      std::memcpy(dst + int64_t(dstRowBytes) * y, src + int64_t(srcRowBytes) * y, std::size_t(rowLen));
    return 1;
  }
  return sigma < kRecursiveFromSigma ? DirectBlur(job, sigma) : RecursiveBlur(job, sigma);
}

}  // namespace tvn::imaging
