// The resampler: flat images stay flat under every filter, nearest and area
// average give their defining values, identity sizes copy, ringing is held
// to the sample range, bad arguments are refused, neither the thread
// count nor the vector loops change a single byte, and an image held in the
// high bytes of 16-bit values resamples to exactly the 8-bit result.
#include <gtest/gtest.h>
#include "tolvane.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "platform/imaging/resample.h"

namespace {

using tvn::imaging::resize;
using tvn::imaging::resize16;
using tvn::imaging::resize_high_bytes;
namespace im = tvn::imaging;

// Every code the resampler knows, and a few it does not (those resample as Lanczos3).
const int kAllFilters[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 15, 17, 18, 9, 14, 16, 42, -1};
// Kernels that are 1 at 0 and 0 at every other whole number: at the same
// size they reproduce the source.
const int kInterpolating[] = {0, 1, 2, 7, 8, 10, 11, 12, 13, 15, 17, 18, 42};

struct Size {
  int w, h, nw, nh;
};
// Growing, shrinking, one axis only, mixed, degenerate and large reductions.
const Size kSizes[] = {{13, 9, 13, 9},  {13, 9, 40, 23},  {40, 23, 13, 9}, {40, 23, 40, 7},  {17, 11, 53, 11},
                       {30, 20, 7, 45}, {1, 1, 9, 5},     {9, 5, 1, 1},    {300, 4, 3, 4},   {4, 250, 4, 2},
                       {2, 2, 3, 3},    {160, 120, 5, 3}, {5, 3, 160, 120}};

std::vector<uint8_t> Noise(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = uint8_t(rng());
  return v;
}

// Runs with a given thread count and restores the default afterwards.
class PlatformResampleThreads : public ::testing::Test {
 protected:
  void TearDown() override {
    TVN_SetThreadCount(0);
    im::detail::set_resample_plain_loops(false);
  }
};

TEST(PlatformResample, FlatImageStaysFlatForEveryFilter) {
  for (int bpp : {1, 3, 4, 8}) {
    for (const Size& s : kSizes) {
      // A different level in each channel, so a mixed-up channel shows.
      std::vector<uint8_t> src(size_t(s.w) * s.h * bpp);
      for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(7 + 31 * (i % bpp));
      for (int f : kAllFilters) {
        std::vector<uint8_t> dst(size_t(s.nw) * s.nh * bpp, 0xAB);
        ASSERT_EQ(resize(src.data(), s.w, s.h, s.w * bpp, dst.data(), s.nw, s.nh, s.nw * bpp, bpp, f, 0), 1);
        size_t wrong = 0;
        for (size_t i = 0; i < dst.size(); ++i) wrong += dst[i] != 7 + 31 * (i % bpp);
        ASSERT_EQ(wrong, 0u) << "bpp " << bpp << " filter " << f << " " << s.w << "x" << s.h << " -> " << s.nw << "x"
                             << s.nh;
      }
    }
  }
}

TEST(PlatformResample, FlatStaysFlatAtTheExtremes) {
  // 0 and 255 are where a kernel with negative lobes would over- or undershoot.
  for (uint8_t level : {uint8_t(0), uint8_t(255)}) {
    std::vector<uint8_t> src(37 * 21 * 4, level), dst(91 * 8 * 4);
    for (int f : kAllFilters) {
      ASSERT_EQ(resize(src.data(), 37, 21, 37 * 4, dst.data(), 91, 8, 91 * 4, 4, f, 0), 1);
      for (uint8_t v : dst) ASSERT_EQ(v, level) << "filter " << f;
    }
  }
}

TEST(PlatformResample, NearestDoublesEveryPixelExactly) {
  // 3 x 2 RGBA to 6 x 4: each source pixel becomes a 2 x 2 block.
  const std::vector<uint8_t> src = Noise(3 * 2 * 4, 1);
  std::vector<uint8_t> dst(6 * 4 * 4);
  ASSERT_EQ(resize(src.data(), 3, 2, 12, dst.data(), 6, 4, 24, 4, im::kFilterNearest, 0), 1);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x)
      ASSERT_EQ(0, std::memcmp(&dst[(y * 6 + x) * 4], &src[((y / 2) * 3 + x / 2) * 4], 4)) << x << "," << y;
}

TEST(PlatformResample, NearestHonoursRowStrides) {
  // Padding bytes after each row are neither read as pixels nor written.
  const uint8_t src[2 * 5] = {1, 2, 3, 99, 99, 4, 5, 6, 99, 99};  // 3 x 2 grey, stride 5
  uint8_t dst[4 * 8];
  std::memset(dst, 0xEE, sizeof dst);
  ASSERT_EQ(resize(src, 3, 2, 5, dst, 6, 4, 8, 1, im::kFilterNearest, 0), 1);
  const uint8_t row0[8] = {1, 1, 2, 2, 3, 3, 0xEE, 0xEE};
  const uint8_t row3[8] = {4, 4, 5, 5, 6, 6, 0xEE, 0xEE};
  EXPECT_EQ(0, std::memcmp(dst, row0, 8));
  EXPECT_EQ(0, std::memcmp(dst + 24, row3, 8));
}

TEST(PlatformResample, AreaAverageOfTwoByTwoIsTheMean) {
  // Channel means: (10+20+30+40)/4 = 25, (0+255+255+255)/4 = 191.25,
  // (1+2+3+6)/4 = 3, (200+200+100+100)/4 = 150.
  const uint8_t src[16] = {10, 0, 1, 200, 20, 255, 2, 200, 30, 255, 3, 100, 40, 255, 6, 100};
  uint8_t dst[4];
  ASSERT_EQ(resize(src, 2, 2, 8, dst, 1, 1, 4, 4, im::kFilterAreaAverage, 0), 1);
  EXPECT_EQ(dst[0], 25);
  EXPECT_EQ(dst[1], 191);
  EXPECT_EQ(dst[2], 3);
  EXPECT_EQ(dst[3], 150);
}

TEST(PlatformResample, AreaAverageSharesPixelsThatStraddleTwoOutputs) {
  // 3 -> 2: output 0 covers pixel 0 and half of pixel 1, output 1 the other
  // half and pixel 2: (0 + 45) / 1.5 = 30 and (45 + 180) / 1.5 = 150.
  const uint8_t src[3] = {0, 90, 180};
  uint8_t dst[2];
  ASSERT_EQ(resize(src, 3, 1, 3, dst, 2, 1, 2, 1, im::kFilterAreaAverage, 0), 1);
  EXPECT_EQ(dst[0], 30);
  EXPECT_EQ(dst[1], 150);
}

TEST(PlatformResample, AreaAverageOfLargeBlocksIsTheirMean) {
  // Reductions by 20 (both axes) and by 300 (the weights are then so small
  // that the precision of the sums matters) against plain block means.
  struct Case {
    int side, out;
  } cases[] = {{200, 10}, {600, 2}};
  for (const Case& c : cases) {
    std::vector<uint8_t> src(size_t(c.side) * c.side);
    std::mt19937 rng(5);
    for (auto& v : src) v = uint8_t(rng() % 256);
    std::vector<uint8_t> dst(size_t(c.out) * c.out);
    ASSERT_EQ(resize(src.data(), c.side, c.side, c.side, dst.data(), c.out, c.out, c.out, 1, im::kFilterAreaAverage, 0),
              1);
    const int b = c.side / c.out;
    for (int oy = 0; oy < c.out; ++oy)
      for (int ox = 0; ox < c.out; ++ox) {
        double sum = 0.0;
        for (int y = oy * b; y < oy * b + b; ++y)
          for (int x = ox * b; x < ox * b + b; ++x) sum += src[size_t(y) * c.side + x];
        EXPECT_LT(std::fabs(dst[size_t(oy) * c.out + ox] - sum / (b * b)), 1.0) << c.side << " at " << ox << "," << oy;
      }
  }
}

TEST(PlatformResample, TriangleDoublingInterpolatesBetweenCentres) {
  // Output centres fall at source positions 0.25, 0.75, 1.25, 1.75; pixel
  // centres at 0.5 and 1.5. The outer outputs see one pixel only (the window
  // is cut at the edge and renormalised); the inner ones mix 3:1.
  const uint8_t src[2] = {0, 100};
  uint8_t dst[4];
  ASSERT_EQ(resize(src, 2, 1, 2, dst, 4, 1, 4, 1, im::kFilterTriangle, 0), 1);
  EXPECT_EQ(dst[0], 0);
  EXPECT_EQ(dst[1], 25);
  EXPECT_EQ(dst[2], 75);
  EXPECT_EQ(dst[3], 100);
}

TEST(PlatformResample, IdentitySizeCopiesForInterpolatingKernels) {
  for (int bpp : {1, 3, 4}) {
    const std::vector<uint8_t> src = Noise(size_t(29) * 17 * bpp, 2);
    for (int f : kInterpolating) {
      std::vector<uint8_t> dst(src.size());
      ASSERT_EQ(resize(src.data(), 29, 17, 29 * bpp, dst.data(), 29, 17, 29 * bpp, bpp, f, 0), 1);
      EXPECT_EQ(dst, src) << "bpp " << bpp << " filter " << f;
    }
  }
}

TEST(PlatformResample, UnchangedAxisIsCopiedWhileTheOtherIsResampled) {
  // Width only: every column of a vertically striped image keeps its rows.
  std::vector<uint8_t> src(8 * 6);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) src[y * 8 + x] = uint8_t(y * 40);
  std::vector<uint8_t> dst(19 * 6);
  ASSERT_EQ(resize(src.data(), 8, 6, 8, dst.data(), 19, 6, 19, 1, im::kFilterLanczos3, 0), 1);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 19; ++x) ASSERT_EQ(dst[y * 19 + x], y * 40) << x << "," << y;
}

TEST(PlatformResample, RingingIsHeldToTheRangeNotWrapped) {
  // A hard step enlarged with the sharpest kernels overshoots on both
  // sides; the overshoot must end at 0 and 255, never wrap around.
  std::vector<uint8_t> src(16);
  for (int i = 0; i < 16; ++i) src[i] = i < 8 ? 0 : 255;
  for (int f : {im::kFilterLanczos3, im::kFilterSinc, im::kFilterCatmullRom, im::kFilterHanning}) {
    std::vector<uint8_t> dst(64);
    ASSERT_EQ(resize(src.data(), 16, 1, 16, dst.data(), 64, 1, 64, 1, f, 0), 1);
    int at255 = 0, at0 = 0;
    for (int i = 0; i < 64; ++i) {
      if (i < 28) {
        EXPECT_LT(dst[i], 16) << "filter " << f << " at " << i;
      }
      if (i >= 36) {
        EXPECT_GT(dst[i], 239) << "filter " << f << " at " << i;
      }
      at255 += dst[i] == 255;
      at0 += dst[i] == 0;
    }
    EXPECT_GT(at255, 0);
    EXPECT_GT(at0, 0);
  }
}

TEST(PlatformResample, SixteenBitPath) {
  // Flat stays flat for every filter, at the top of the range too.
  for (int ch = 1; ch <= 4; ++ch) {
    std::vector<uint16_t> src(size_t(21) * 13 * ch);
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint16_t(i % ch == 0 ? 65535 : 1000 * (i % ch) + 7);
    for (int f : kAllFilters) {
      for (const Size& s : {Size{21, 13, 50, 9}, Size{21, 13, 4, 30}, Size{21, 13, 21, 13}}) {
        std::vector<uint16_t> dst(size_t(s.nw) * s.nh * ch);
        ASSERT_EQ(resize16(src.data(), 21, 13, 21 * ch * 2, dst.data(), s.nw, s.nh, s.nw * ch * 2, ch, f, 0), 1);
        for (size_t i = 0; i < dst.size(); ++i) ASSERT_EQ(dst[i], src[i % ch]) << "ch " << ch << " filter " << f;
      }
    }
  }
  // Nearest doubles exactly; area average of 2 x 2 is the mean
  // ((1000 + 2000 + 3000 + 4002) / 4 = 2500.5 -> 2501; (0 + 0 + 65535 + 65535) / 4 = 32767.5 -> 32768).
  const uint16_t px[8] = {1000, 0, 2000, 0, 3000, 65535, 4002, 65535};
  uint16_t mean[2];
  ASSERT_EQ(resize16(px, 2, 2, 8, mean, 1, 1, 4, 2, im::kFilterAreaAverage, 0), 1);
  EXPECT_EQ(mean[0], 2501);
  EXPECT_EQ(mean[1], 32768);
  uint16_t big[4 * 4 * 2];
  ASSERT_EQ(resize16(px, 2, 2, 8, big, 4, 4, 16, 2, im::kFilterNearest, 0), 1);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      EXPECT_EQ(big[(y * 4 + x) * 2], px[((y / 2) * 2 + x / 2) * 2]);
      EXPECT_EQ(big[(y * 4 + x) * 2 + 1], px[((y / 2) * 2 + x / 2) * 2 + 1]);
    }
  // Identity copies with an interpolating kernel; ringing is held to 0..65535.
  std::vector<uint16_t> noise(17 * 5 * 4), same(noise.size());
  std::mt19937 rng(9);
  for (auto& v : noise) v = uint16_t(rng());
  ASSERT_EQ(resize16(noise.data(), 17, 5, 17 * 8, same.data(), 17, 5, 17 * 8, 4, im::kFilterLanczos3, 0), 1);
  EXPECT_EQ(same, noise);
  std::vector<uint16_t> step(16), up(64);
  for (int i = 0; i < 16; ++i) step[i] = i < 8 ? 0 : 65535;
  ASSERT_EQ(resize16(step.data(), 16, 1, 32, up.data(), 64, 1, 128, 1, im::kFilterLanczos3, 0), 1);
  for (int i = 36; i < 64; ++i) EXPECT_GT(up[i], 60000) << i;
  for (int i = 0; i < 28; ++i) EXPECT_LT(up[i], 4000) << i;
}

TEST(PlatformResample, BadArgumentsReturnZeroAndLeaveDstAlone) {
  uint8_t src[64] = {}, dst[64];
  std::memset(dst, 0x5A, sizeof dst);
  struct Call {
    const uint8_t* s;
    int w, h, sr;
    uint8_t* d;
    int nw, nh, dr, bpp;
  } calls[] = {
      {nullptr, 2, 2, 8, dst, 2, 2, 8, 4},  // no source
      {src, 2, 2, 8, nullptr, 2, 2, 8, 4},  // no destination
      {src, 0, 2, 8, dst, 2, 2, 8, 4},      // empty source
      {src, 2, -1, 8, dst, 2, 2, 8, 4},     // negative height
      {src, 2, 2, 8, dst, 0, 2, 8, 4},      // empty destination
      {src, 2, 2, 8, dst, 2, -3, 8, 4},     // negative new height
      {src, 2, 2, 7, dst, 2, 2, 8, 4},      // source rows too short
      {src, 2, 2, 8, dst, 2, 2, 7, 4},      // destination rows too short
      {src, 2, 2, -8, dst, 2, 2, 8, 4},     // negative stride
      {src, 2, 2, 8, dst, 2, 2, 8, 0},      // no bytes per pixel
      {src, 1, 1, 9, dst, 1, 1, 9, 9},      // more than 8 bytes per pixel
  };
  for (const Call& c : calls) {
    for (int f : {im::kFilterLanczos3, im::kFilterNearest, im::kFilterAreaAverage}) {
      EXPECT_EQ(resize(c.s, c.w, c.h, c.sr, c.d, c.nw, c.nh, c.dr, c.bpp, f, 0), 0);
    }
  }
  for (uint8_t b : dst) ASSERT_EQ(b, 0x5A);

  // The 16-bit forms: resize16 takes 1..4 values a pixel, the high-byte
  // form 1..8 as resize() does.
  uint16_t s16[32] = {}, d16[32];
  for (auto& v : d16) v = 0x1234;
  using Resize16 = int (*)(const uint16_t*, int, int, int, uint16_t*, int, int, int, int, int, int);
  const struct {
    Resize16 fn;
    int tooMany;
  } forms[] = {{resize16, 5}, {resize_high_bytes, 9}};
  for (const auto& form : forms) {
    const int over = form.tooMany;
    EXPECT_EQ(form.fn(nullptr, 2, 2, 16, d16, 2, 2, 16, 4, 8, 0), 0);
    EXPECT_EQ(form.fn(s16, 2, 2, 16, nullptr, 2, 2, 16, 4, 8, 0), 0);
    EXPECT_EQ(form.fn(s16, 2, 2, 16, d16, 2, 2, 16, 0, 8, 0), 0);                // no channels
    EXPECT_EQ(form.fn(s16, 1, 1, over * 2, d16, 1, 1, over * 2, over, 8, 0), 0);  // too many
    EXPECT_EQ(form.fn(s16, 2, 2, 15, d16, 2, 2, 16, 4, 8, 0), 0);               // rows too short
    EXPECT_EQ(form.fn(s16, 2, 2, 17, d16, 2, 2, 17, 1, 8, 0), 0);               // odd stride
    EXPECT_EQ(form.fn(s16, 2, 0, 16, d16, 2, 2, 16, 4, 18, 0), 0);              // empty source
    EXPECT_EQ(form.fn(s16, 2, 2, 16, d16, 0, 2, 16, 4, 18, 0), 0);              // empty destination
  }
  for (uint16_t v : d16) ASSERT_EQ(v, 0x1234);
}

TEST_F(PlatformResampleThreads, ThreadsAndVectorLoopsGiveTheSameBytes) {
  // The reference: one thread, plain loops. Sizes cover both pass orders,
  // each single-axis pass and a reduction large enough for the
  // floating-point path.
  const Size sizes[] = {{151, 103, 259, 197}, {259, 197, 151, 103}, {200, 150, 47, 31},
                        {125, 90, 125, 311},  {251, 90, 77, 90},    {1203, 37, 4, 9}};
  for (int bpp : {1, 3, 4, 8}) {
    for (const Size& s : sizes) {
      const std::vector<uint8_t> src = Noise(size_t(s.w) * s.h * bpp, unsigned(bpp * 131 + s.w));
      for (int f : {im::kFilterLanczos3, im::kFilterAreaAverage, im::kFilterMitchell, im::kFilterBox}) {
        std::vector<uint8_t> ref(size_t(s.nw) * s.nh * bpp), fast(ref.size(), 1);
        TVN_SetThreadCount(1);
        im::detail::set_resample_plain_loops(true);
        ASSERT_EQ(resize(src.data(), s.w, s.h, s.w * bpp, ref.data(), s.nw, s.nh, s.nw * bpp, bpp, f, 0), 1);
        TVN_SetThreadCount(7);
        im::detail::set_resample_plain_loops(false);
        ASSERT_EQ(resize(src.data(), s.w, s.h, s.w * bpp, fast.data(), s.nw, s.nh, s.nw * bpp, bpp, f, 0), 1);
        ASSERT_EQ(ref, fast) << "bpp " << bpp << " filter " << f << " " << s.w << "x" << s.h << " -> " << s.nw << "x"
                             << s.nh;
      }
    }
  }
  // 16-bit.
  std::vector<uint16_t> src16(size_t(300) * 200 * 4);
  std::mt19937 rng(3);
  for (auto& v : src16) v = uint16_t(rng());
  for (const Size& s : {Size{300, 200, 611, 97}, Size{300, 200, 41, 433}}) {
    std::vector<uint16_t> one(size_t(s.nw) * s.nh * 4), many(one.size());
    TVN_SetThreadCount(1);
    ASSERT_EQ(resize16(src16.data(), 300, 200, 2400, one.data(), s.nw, s.nh, s.nw * 8, 4, 8, 0), 1);
    TVN_SetThreadCount(6);
    ASSERT_EQ(resize16(src16.data(), 300, 200, 2400, many.data(), s.nw, s.nh, s.nw * 8, 4, 8, 0), 1);
    EXPECT_EQ(one, many);
  }
}

TEST_F(PlatformResampleThreads, HighBytesGiveTheEightBitResizeWidened) {
  // The reference: the 16-bit image narrowed to its high bytes, resize()
  // on one thread with the plain loops, the result widened. The source's
  // low bytes are noise, which must not reach the output; rows are padded
  // on both sides, and the padding of the output must stay as it was.
  // Sizes: identity, both pass orders (large enough to be split among
  // threads), each single-axis pass, a reduction that takes the
  // floating-point path, and degenerate ones.
  const Size sizes[] = {{37, 23, 37, 23}, {151, 103, 259, 197}, {259, 197, 151, 103}, {40, 23, 40, 7},
                        {17, 11, 53, 11}, {900, 6, 3, 2},       {1, 1, 9, 5},         {9, 5, 1, 1}};
  constexpr int kPad = 3;  // values after each row
  for (int ch : {1, 3, 4, 8}) {
    for (const Size& s : sizes) {
      const int srcRow = s.w * ch + kPad, dstRow = s.nw * ch + kPad;
      std::vector<uint16_t> src(size_t(srcRow) * s.h);
      std::mt19937 rng(unsigned(ch * 977 + s.w * 31 + s.nw));
      for (auto& v : src) v = uint16_t(rng());
      std::vector<uint8_t> narrow(size_t(s.w) * s.h * ch), ref8(size_t(s.nw) * s.nh * ch);
      for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w * ch; ++x) narrow[size_t(y) * s.w * ch + x] = uint8_t(src[size_t(y) * srcRow + x] >> 8);
      for (int f : kAllFilters) {
        TVN_SetThreadCount(1);
        im::detail::set_resample_plain_loops(true);
        ASSERT_EQ(resize(narrow.data(), s.w, s.h, s.w * ch, ref8.data(), s.nw, s.nh, s.nw * ch, ch, f, 0), 1);
        im::detail::set_resample_plain_loops(false);
        for (int threads : {1, 5}) {
          TVN_SetThreadCount(threads);
          std::vector<uint16_t> dst(size_t(dstRow) * s.nh, 0x5A5A);
          ASSERT_EQ(resize_high_bytes(src.data(), s.w, s.h, srcRow * 2, dst.data(), s.nw, s.nh, dstRow * 2, ch, f, 0),
                    1);
          size_t wrong = 0;
          for (int y = 0; y < s.nh; ++y)
            for (int x = 0; x < dstRow; ++x) {
              const uint16_t want =
                  x < s.nw * ch ? uint16_t(ref8[size_t(y) * s.nw * ch + x] << 8) : uint16_t(0x5A5A);
              wrong += dst[size_t(y) * dstRow + x] != want;
            }
          ASSERT_EQ(wrong, 0u) << "channels " << ch << " filter " << f << " threads " << threads << " " << s.w << "x"
                               << s.h << " -> " << s.nw << "x" << s.nh;
        }
      }
    }
  }
}

}  // namespace
