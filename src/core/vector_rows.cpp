/*
 * Converts rows of pixels between packed 8-bit RGB, 16-bit RGBA and separate planes, and computes
 * luma and per-pixel scaling. The public row functions ask UseAvx2 which of two loops gets their
 * arguments, after LumaRow has dealt with pixel sizes the vector loop has no layout for. An AVX2
 * loop takes whole blocks while enough pixels remain for its loads, then leaves the rest of the
 * row to its plain twin, so a change to one rule has to be made in both.
 */
#include "core/vector_rows.h"

#include <atomic>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tvn::vec {

namespace {

// Relaxed access is enough, as the flag publishes no other data.
std::atomic<bool> g_plain{false};

// ---- Plain loops: the rules themselves ---------------------------------------

void LoadRGB24Plain(uint16_t* d, const uint8_t* s, int64_t n) {
  // d[3], the alpha, is skipped, so the destination must already hold valid alpha.
  for (int64_t i = 0; i < n; ++i, s += 3, d += 4) {
    d[0] = uint16_t(s[0] << 8);
    d[1] = uint16_t(s[1] << 8);
    d[2] = uint16_t(s[2] << 8);
  }
}

void ReadRGB24Plain(uint8_t* d, const uint16_t* s, int64_t n) {
  for (int64_t i = 0; i < n; ++i, s += 4, d += 3) {
    d[0] = uint8_t(s[0] >> 8);
    d[1] = uint8_t(s[1] >> 8);
    d[2] = uint8_t(s[2] >> 8);
  }
}

// The weights add up to 256, so white stays white: (255 * 256 + 128) >> 8 = 255, and the result
// fits a byte without a clamp.
inline uint8_t Luma(const uint8_t* p) { return uint8_t((77 * p[0] + 150 * p[1] + 29 * p[2] + 128) >> 8); }

void LumaPlain(const uint8_t* p, int bpp, uint8_t* out, int64_t n) {
  for (int64_t i = 0; i < n; ++i, p += bpp) out[i] = Luma(p);
}

void InterleavePlain(const uint8_t* a, const uint8_t* b, const uint8_t* c, uint8_t* out, int64_t n) {
  for (int64_t i = 0; i < n; ++i, out += 3) {
    out[0] = a[i];
    out[1] = b[i];
    out[2] = c[i];
  }
}

void ScalePlain(const uint8_t* in, const float* k, uint8_t* out, int64_t n) {
  // Adding 0.5 before the truncating cast rounds to nearest. With k at most 1 the largest sum is
  // 255.5, which still truncates to 255.
  for (int64_t i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c) out[i * 3 + c] = uint8_t(in[i * 3 + c] * k[i] + 0.5f);
}

#if defined(__x86_64__)
#pragma GCC push_options
#pragma GCC target("avx2")

// Byte shuffles of 3-byte pixels.
struct Masks {
  // Interleave: output block k of 16 bytes takes plane s's byte m[k][s][i].
  alignas(16) uint8_t interleave[3][3][16];
  Masks() {
    for (int k = 0; k < 3; ++k)
      for (int s = 0; s < 3; ++s)
        for (int i = 0; i < 16; ++i) {
          const int j = 16 * k + i;
          // Output byte j belongs to plane j % 3 at index j / 3: for k = 1, i = 0, j is 16, so it
          // takes byte 5 of plane 1. An index of 0x80 makes the shuffle write zero, which lets the
          // three shuffled planes be ORed together.
          interleave[k][s][i] = j % 3 == s ? uint8_t(j / 3) : 0x80;
        }
  }
};
const Masks kMasks;

void LoadRGB24Avx2(uint16_t* d, const uint8_t* s, int64_t n) {
  // Four pixels a step; the 16-byte read of 12 bytes stops 4 bytes short of
  // the row's end.
  const __m256i spread = _mm256_setr_epi8(-128, 0, -128, 1, -128, 2, -128, -128, -128, 3, -128, 4, -128, 5, -128,
                                          -128, -128, 6, -128, 7, -128, 8, -128, -128, -128, 9, -128, 10, -128, 11,
                                          -128, -128);
  // All ones in the fourth 16-bit value of a pixel, to pick out the alpha already in the
  // destination.
  const __m256i alpha = _mm256_setr_epi16(0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1);
  int64_t i = 0;
  // The load takes 16 bytes though 12 are used: six pixels left are 18 bytes, while five would be
  // 15 and the load would run past the row.
  for (; i + 6 <= n; i += 4, s += 12, d += 16) {
    const __m256i v = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)));
    __m256i* out = reinterpret_cast<__m256i*>(d);
    const __m256i old = _mm256_and_si256(_mm256_loadu_si256(out), alpha);
    _mm256_storeu_si256(out, _mm256_or_si256(_mm256_shuffle_epi8(v, spread), old));
  }
  // s and d have moved with the blocks, so they already point at the first pixel left over.
  LoadRGB24Plain(d, s, n - i);
}

void ReadRGB24Avx2(uint8_t* d, const uint16_t* s, int64_t n) {
  // Closes the gaps left by the alpha bytes: each 128-bit lane ends up with 12 colour bytes
  // followed by four zeros.
  const __m256i drop = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -128, -128, -128, -128, 0, 1, 2, 4,
                                        5, 6, 8, 9, 10, 12, 13, 14, -128, -128, -128, -128);
  int64_t i = 0;
  for (; i + 8 <= n; i += 8, s += 32, d += 24) {
    // The shift must come before the pack, which reads its input as signed and would turn values
    // from 0x8000 up into 0.
    const __m256i a = _mm256_srli_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s)), 8);
    const __m256i b = _mm256_srli_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 16)), 8);
    // The pack works within lanes and yields quarters a0 b0 a1 b1; 0xD8 swaps the middle two to
    // restore pixel order.
    const __m256i rgba = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
    const __m256i rgb = _mm256_shuffle_epi8(rgba, drop);
    const __m128i lo = _mm256_castsi256_si128(rgb), hi = _mm256_extracti128_si256(rgb, 1);
    // The first four bytes of hi fill the zeros at 12..15 and its other eight go to 16..23.
    // Exactly 24 bytes are written, so nothing beyond the eight pixels is touched.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_or_si128(lo, _mm_slli_si128(hi, 12)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 16), _mm_srli_si128(hi, 4));
  }
  ReadRGB24Plain(d, s, n - i);
}

// Luma of eight pixels held as 32-bit R G B x lanes.
inline void Luma8(__m256i v, uint8_t* out) {
  const __m256i low = _mm256_set1_epi32(0x00FF00FF);
  // Splits each pixel into 16-bit pairs (R, B) and (G, x), so that one multiply-add gives 77 R +
  // 29 B and the other 150 G + 0 x. The fourth byte therefore never affects the luma.
  const __m256i rb = _mm256_and_si256(v, low), gx = _mm256_and_si256(_mm256_srli_epi32(v, 8), low);
  __m256i y = _mm256_add_epi32(_mm256_madd_epi16(rb, _mm256_set1_epi32((29 << 16) | 77)),
                               _mm256_madd_epi16(gx, _mm256_set1_epi32(150)));
  y = _mm256_srli_epi32(_mm256_add_epi32(y, _mm256_set1_epi32(128)), 8);
  // Both packs stay within lanes, so the low four bytes of each lane hold its own four lumas:
  // pixels 0..3 in the low lane, 4..7 in the high one.
  const __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(y, y), _mm256_setzero_si256());
  const int lo = _mm_cvtsi128_si32(_mm256_castsi256_si128(bytes));
  const int hi = _mm_cvtsi128_si32(_mm256_extracti128_si256(bytes, 1));
  __builtin_memcpy(out, &lo, 4);
  __builtin_memcpy(out + 4, &hi, 4);
}

void LumaAvx2(const uint8_t* p, int bpp, uint8_t* out, int64_t n) {
  int64_t i = 0;
  if (bpp == 4) {
    // Eight 4-byte pixels fill the 32-byte load exactly, so no spare pixels are needed here.
    for (; i + 8 <= n; i += 8, p += 32) Luma8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), out + i);
  } else {
    const __m256i widen = _mm256_setr_epi8(0, 1, 2, -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11, -128, 0, 1, 2,
                                           -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11, -128);
    // Two 16-byte reads of 12 bytes each; the second stops 4 bytes short.
    for (; i + 10 <= n; i += 8, p += 24) {
      // The second load covers bytes 12..27. Ten pixels are 30 bytes, but nine would be 27, one
      // too few.
      const __m256i v = _mm256_setr_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)));
      Luma8(_mm256_shuffle_epi8(v, widen), out + i);
    }
  }
  LumaPlain(p, bpp, out + i, n - i);
}

void InterleaveAvx2(const uint8_t* a, const uint8_t* b, const uint8_t* c, uint8_t* out, int64_t n) {
  __m128i m[3][3];
  // The aligned load relies on the table's alignas(16) and on rows of 16 bytes.
  for (int k = 0; k < 3; ++k)
    for (int s = 0; s < 3; ++s) m[k][s] = _mm_load_si128(reinterpret_cast<const __m128i*>(kMasks.interleave[k][s]));
  int64_t i = 0;
  for (; i + 16 <= n; i += 16, out += 48) {
    const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    const __m128i vc = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + i));
    for (int k = 0; k < 3; ++k) {
      const __m128i o = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(va, m[k][0]), _mm_shuffle_epi8(vb, m[k][1])),
                                     _mm_shuffle_epi8(vc, m[k][2]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * k), o);
    }
  }
  // The planes are indexed by i and need the offset, whereas out was advanced in the loop.
  InterleavePlain(a + i, b + i, c + i, out, n - i);
}

void ScaleAvx2(const uint8_t* in, const float* k, uint8_t* out, int64_t n) {
  // Eight pixels a step: the factor of pixel j / 3 for byte j.
  const __m256i f0 = _mm256_setr_epi32(0, 0, 0, 1, 1, 1, 2, 2);
  // Bytes 8..15 straddle pixels: byte 8 is the last of pixel 2, 9..11 are pixel 3, 12..14 pixel 4,
  // and 15 the first of pixel 5.
  const __m256i f1 = _mm256_setr_epi32(2, 3, 3, 3, 4, 4, 4, 5);
  const __m256i f2 = _mm256_setr_epi32(5, 5, 6, 6, 6, 7, 7, 7);
  const __m256 half = _mm256_set1_ps(0.5f);
  int64_t i = 0;
  for (; i + 8 <= n; i += 8, in += 24, out += 24) {
    const __m256 kk = _mm256_loadu_ps(k + i);
    // Scales the eight bytes at off, with f choosing the factor for each. The conversion
    // truncates, like the cast in the plain loop.
    auto part = [&](int off, __m256i f) {
      const __m256 v = _mm256_cvtepi32_ps(
          _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + off))));
      // A product, then a sum, each rounded as the plain loop rounds them.
      return _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(v, _mm256_permutevar8x32_ps(kk, f)), half));
    };
    const __m256i a = part(0, f0), b = part(8, f1), c = part(16, f2);
    const __m256i ab = _mm256_permute4x64_epi64(_mm256_packus_epi32(a, b), 0xD8);
    const __m256i cc = _mm256_permute4x64_epi64(_mm256_packus_epi32(c, c), 0xD8);
    // Packing by lanes leaves bytes 0..7 and 16..23 in the low lane and 8..15 in the high one,
    // hence the order of the three stores below.
    const __m256i bytes = _mm256_packus_epi16(ab, cc);
    const __m128i lo = _mm256_castsi256_si128(bytes), hi = _mm256_extracti128_si256(bytes, 1);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), lo);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 8), hi);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi64(lo, lo));
  }
  ScalePlain(in, k + i, out, n - i);
}

#pragma GCC pop_options
#endif

}  // namespace

void SetPlainLoops(bool on) { g_plain.store(on, std::memory_order_relaxed); }

bool UseAvx2() {
#if defined(__x86_64__)
  // The processor is asked once, on the first call; the flag is read on later calls too, so a test
  // can switch loops at any time.
  static const bool have = __builtin_cpu_supports("avx2");
  return have && !g_plain.load(std::memory_order_relaxed);
#else
  return false;
#endif
}

#if defined(__x86_64__)
#define TVN_DISPATCH(avx2, plain, ...) return UseAvx2() ? avx2(__VA_ARGS__) : plain(__VA_ARGS__)
#else
#define TVN_DISPATCH(avx2, plain, ...) return plain(__VA_ARGS__)
#endif

void LoadRGB24Row(uint16_t* d, const uint8_t* s, int64_t n) { TVN_DISPATCH(LoadRGB24Avx2, LoadRGB24Plain, d, s, n); }
void ReadRGB24Row(uint8_t* d, const uint16_t* s, int64_t n) { TVN_DISPATCH(ReadRGB24Avx2, ReadRGB24Plain, d, s, n); }
void LumaRow(const uint8_t* p, int bpp, uint8_t* out, int64_t n) {
  // Pixels of one or two bytes give their first byte as luma, and larger ones use their first
  // three. They must not reach LumaAvx2, which treats any size other than 4 as 3.
  if (bpp != 3 && bpp != 4) {
    for (int64_t i = 0; i < n; ++i, p += bpp) out[i] = bpp >= 3 ? Luma(p) : p[0];
    return;
  }
  TVN_DISPATCH(LumaAvx2, LumaPlain, p, bpp, out, n);
}
void InterleaveRow3(const uint8_t* a, const uint8_t* b, const uint8_t* c, uint8_t* out, int64_t n) {
  TVN_DISPATCH(InterleaveAvx2, InterleavePlain, a, b, c, out, n);
}
void ScaleRGB24Row(const uint8_t* in, const float* k, uint8_t* out, int64_t n) {
  TVN_DISPATCH(ScaleAvx2, ScalePlain, in, k, out, n);
}

#undef TVN_DISPATCH

}  // namespace tvn::vec
