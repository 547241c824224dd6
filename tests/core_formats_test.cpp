// 8 <-> 16 bit rules, coverage by mask and texture, alpha preparation around
// filters and the small repackers. Expected values are worked out by hand
// from the integer and floating-point steps the engine fixes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/alloc.h"
#include "core/pixel_formats.h"
#include "core/state.h"
#include "fixture.h"
#include "tolvane.h"

namespace {

using Px8 = std::array<uint8_t, 4>;
using Px16 = std::array<uint16_t, 4>;

// ---- 8 <-> 16 bits ------------------------------------------------------------------

TEST(FormatsBits, EightToSixteenAndBack) {
  // Widening multiplies by 256, so a full 8-bit channel becomes 0xFF00 and not 0xFFFF. Code that
  // tests 16-bit alpha for opacity has to allow for that.
  EXPECT_EQ(tvn::To16(255), 65280);
  EXPECT_EQ(tvn::To16(1), 256);
  EXPECT_EQ(tvn::To16(0), 0);
  EXPECT_EQ(tvn::To8(255), 0);  // the low byte is dropped, no rounding
  EXPECT_EQ(tvn::To8(65535), 255);
  EXPECT_EQ(tvn::To8(65280), 255);
  EXPECT_EQ(tvn::To8(0x80FF), 0x80);
  EXPECT_EQ(tvn::To8(tvn::To16(200)), 200);
}

TEST(FormatsBits, PackedRowsConvertEveryChannelAlphaIncluded) {
  // The count passed below is in pixels, so 2 covers all eight channel values. The second pixel
  // has alpha 0 and its colour must survive.
  const uint8_t in[8] = {0, 1, 128, 255, 10, 20, 30, 0};
  uint16_t wide[8];
  tvn::RGBA32ToRGBA64(in, wide, 2);
  const uint16_t expectWide[8] = {0, 256, 32768, 65280, 2560, 5120, 7680, 0};
  EXPECT_EQ(0, std::memcmp(wide, expectWide, sizeof wide));

  // Values such as 0x00FF and 0x80FF would go up by one if the conversion rounded; they must give
  // 0 and 0x80.
  const uint16_t back[8] = {0x00FF, 0x0100, 0x80FF, 0xFFFF, 0xFF00, 0x1234, 0, 0x7F80};
  uint8_t narrow[8];
  tvn::RGBA64ToRGBA32(back, narrow, 2);
  const uint8_t expectNarrow[8] = {0, 1, 0x80, 255, 255, 0x12, 0, 0x7F};
  EXPECT_EQ(0, std::memcmp(narrow, expectNarrow, sizeof narrow));
}

// ---- Coverage ---------------------------------------------------------------------

class FormatsCoverageTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    // Each test starts with the mask off and turns it on itself, so coverage depends only on what
    // the test sets.
    tvn::MaskEnabled = 0;
  }
  // This fills the plane whether or not the mask is enabled; the tests rely on that to prove a
  // disabled mask is ignored.
  void SetMask(uint16_t v) {
    for (int64_t i = 0; i < tvn::PagePixels(); ++i) tvn::MaskPlane[i] = v;
  }
  void SetTexture(uint8_t v) {
    // An existing plane is reused, so repeated calls do not leak. The plane has one byte per page
    // pixel, unlike the mask with its 16-bit values.
    if (!tvn::TexturePlane) tvn::TexturePlane = tvn::x_NewCharUndoReduce(tvn::PagePixels());
    ASSERT_NE(tvn::TexturePlane, nullptr);
    std::memset(tvn::TexturePlane, v, size_t(tvn::PagePixels()));
  }
};

// The byte variant scales by 2 * texture + 1 and by the mask's high byte + 1, the word variant by
// 2 * texture and by the whole mask value. Zero is a case of its own in the byte variant: a factor
// of 1 would leave 255, but the expected coverage is 0.
struct CoverageCase {
  int texture;  // -1: no texture plane
  int mask;     // -1: mask disabled
  uint32_t byteCoverage;
  uint32_t wordCoverage;
};

TEST_F(FormatsCoverageTest, ByteAndWordVariants) {
  const CoverageCase cases[] = {
      {-1, -1, 0xFFFF, 0xFFFF},
      {0, -1, 0, 0},
      {1, -1, 767, 511},            // (3 * 65535) >> 8;  (2 * 65535) >> 8
      {64, -1, 33023, 32767},       // (129 * 65535) >> 8; (128 * 65535) >> 8
      {127, -1, 65279, 65023},      // (255 * 65535) >> 8; (254 * 65535) >> 8
      {128, -1, 0xFFFF, 0xFFFF},    // 256 and above never weaken
      {250, -1, 0xFFFF, 0xFFFF},
      {-1, 0xFFFF, 0xFFFF, 0xFFFF},
      {-1, 0xFF00, 0xFFFF, 65279},  // high byte 255 is full; (65535 * 65280) >> 16
      {-1, 0x8000, 33023, 32767},   // (65535 * 129) >> 8; (65535 * 32768) >> 16
      {-1, 0x00FF, 0, 254},         // high byte 0; (65535 * 255) >> 16
      {-1, 0, 0, 0},
      {64, 0x8000, 16640, 16383},   // (33023 * 129) >> 8; (32767 * 32768) >> 16
  };
  for (const CoverageCase& k : cases) {
    SCOPED_TRACE(testing::Message() << "texture " << k.texture << " mask " << k.mask);
    if (k.texture >= 0) {
      SetTexture(uint8_t(k.texture));
    } else {
      // The texture has no enable flag in these cases. The plane itself is the switch, so one left
      // by an earlier case must be removed.
      TVN_DeleteTexture();
    }
    tvn::MaskEnabled = k.mask >= 0;
    // The plane is filled with 0 when the mask is off, so reading it by mistake would turn the
    // expected 0xFFFF into 0.
    SetMask(k.mask >= 0 ? uint16_t(k.mask) : 0);  // a disabled mask is not read
    EXPECT_EQ(tvn::ByteCoverage(3, 2), k.byteCoverage);
    EXPECT_EQ(tvn::WordCoverage(3, 2), k.wordCoverage);
  }
}

TEST_F(FormatsCoverageTest, PlanesAreReadAtThePagePosition) {
  tvn::MaskEnabled = 1;
  SetMask(0xFFFF);
  // The position is deliberately not symmetric: with x and y swapped, (2, 5) would be the hole
  // instead of (5, 2).
  tvn::MaskPlane[2 * width_ + 5] = 0;
  EXPECT_EQ(tvn::ByteCoverage(5, 2), 0u);
  EXPECT_EQ(tvn::ByteCoverage(2, 5), 0xFFFFu);
  // This overload takes a linear page index, here 2 * 16 + 5 = 37, and must reach the same mask
  // value.
  EXPECT_EQ(tvn::WordCoverage(int64_t(2) * width_ + 5), 0u);
}

TEST(FormatsCoverage, BlendBringsEachProductDownBeforeTheSum) {
  EXPECT_EQ(tvn::CoverageBlend(0xFF00, 0, 0x8000), 32640);  // (65280 * 32768) >> 8 >> 8
  // (65535 * 32767) >> 8 = 8388224, >> 8 = 32766: the separate shifts lose a step
  EXPECT_EQ(tvn::CoverageBlend(0, 0xFFFF, 0x8000), 32766);
  // The first value is weighted by the coverage and the second by 65535 minus it: 12800 * 33023
  // gives 6449 after both shifts, 49152 * 32512 gives 24384, and the sum is 30833.
  EXPECT_EQ(tvn::CoverageBlend(0x3200, 0xC000, 33023), 30833);
}

// ---- Alpha adjustment by mask and texture ----------------------------------------------

TEST_F(FormatsCoverageTest, AdjustByMaskAndTextureScalesAlphaOnly) {
  std::vector<uint8_t> buf(size_t(tvn::PagePixels()) * 4);
  // The colour bytes differ from each other and from the alphas used, so a write to the wrong
  // channel is noticed. The filters work in place, so every new check needs a refill.
  auto fill = [&](uint8_t a) {
    for (size_t i = 0; i < buf.size(); i += 4) {
      buf[i] = 11;
      buf[i + 1] = 22;
      buf[i + 2] = 33;
      buf[i + 3] = a;
    }
  };
  // Neither plane applies: untouched.
  fill(200);
  TVN_AdjustRGBA32ByMaskAndTexture(buf.data(), width_, height_);
  EXPECT_EQ(buf[4 * 7 + 3], 200);

  // Texture 64: c = 32767, alpha 200 -> trunc(32767 / 65535 * 200) = 99.
  SetTexture(64);
  TVN_AdjustRGBA32ByMaskAndTexture(buf.data(), width_, height_);
  EXPECT_EQ((Px8{buf[4 * 7], buf[4 * 7 + 1], buf[4 * 7 + 2], buf[4 * 7 + 3]}), (Px8{11, 22, 33, 99}));

  // Texture 128 or more leaves alpha as it was.
  fill(200);
  SetTexture(128);
  TVN_AdjustRGBA32ByMaskAndTexture(buf.data(), width_, height_);
  EXPECT_EQ(buf[4 * 7 + 3], 200);

  // Texture 64 and mask 0x8000: c = 16383, alpha 255 -> trunc(16383 / 65535 * 255) = 63.
  fill(255);
  SetTexture(64);
  tvn::MaskEnabled = 1;
  SetMask(0x8000);
  TVN_AdjustRGBA32ByMaskAndTexture(buf.data(), width_, height_);
  EXPECT_EQ(buf[4 * 7 + 3], 63);
}

TEST_F(FormatsCoverageTest, AdjustByMaskAndTextureOnABufferWiderThanThePage) {
  // 20 x 9 buffer over a 16 x 8 page: pixel (col, row) is page (col, row);
  // the pixels that have no page pixel stay as they are.
  const int32_t w = width_ + 4, h = height_ + 1;
  std::vector<uint8_t> buf(size_t(w) * h * 4, 255);
  tvn::MaskEnabled = 1;
  SetMask(0xFFFF);
  // The hole has index 18 in the 16-wide mask, while the same pixel has index 22 in the 20-wide
  // buffer. Sharing one index between the two would clear the wrong pixel.
  tvn::MaskPlane[1 * width_ + 2] = 0;
  TVN_AdjustRGBA32ByMaskAndTexture(buf.data(), w, h);
  // The loop covers columns 16 to 19 and row 8 too, which lie off the page and must keep alpha
  // 255.
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      EXPECT_EQ(buf[(size_t(y) * w + x) * 4 + 3], (x == 2 && y == 1) ? 0 : 255) << x << "," << y;
}

TEST_F(FormatsCoverageTest, RectFormStartsAtPageColumnZeroForNegativeX) {
  // A 20 x 2 block at (-10, 1): its columns 10..19 lie on page columns 0..9.
  const int32_t w = 20, h = 2;
  std::vector<uint8_t> buf(size_t(w) * h * 4, 255);
  tvn::MaskEnabled = 1;
  SetMask(0x8000);                      // c = 32767, alpha 255 -> 127
  tvn::MaskPlane[2 * width_ + 3] = 0;   // page (3, 2) = block (13, 1)
  TVN_AdjustRGBA32RectByMaskAndTexture(buf.data(), -10, 1, w, h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      // Block column x is page column x - 10 and block row y is page row y + 1. Columns 0 to 9 are
      // left of the page and stay untouched.
      const int expect = x < 10 ? 255 : (x == 13 && y == 1) ? 0 : 127;
      EXPECT_EQ(buf[(size_t(y) * w + x) * 4 + 3], expect) << x << "," << y;
      EXPECT_EQ(buf[(size_t(y) * w + x) * 4], 255);
    }

  // A block hanging over the bottom right corner touches only its on-page part.
  std::vector<uint8_t> corner(size_t(4) * 4 * 4, 255);
  SetMask(0);
  // The block starts at page (15, 6), so only its column 0 and rows 0 and 1 are on the page. These
  // take the mask's 0 and the rest keep 255.
  TVN_AdjustRGBA32RectByMaskAndTexture(corner.data(), width_ - 1, height_ - 2, 4, 4);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(corner[(size_t(y) * 4 + x) * 4 + 3], (x < 1 && y < 2) ? 0 : 255);
}

// ---- Pre and post filters ---------------------------------------------------------------

struct Filter8Case {
  // Both results start from the same input; post is not the filter applied to pre.
  Px8 in, pre, post;
};

TEST(FormatsFilter, RGBA32PreAndPost) {
  // With alpha 128, 100 becomes 101 * 128 / 255 = 50.7, so 50, before the filter, and 100 * 255 /
  // 128 = 199.2, so 199, after it. Alpha 255 has to be skipped by the pre filter, as the + 1 would
  // raise every colour below 255, and alpha 0 by the post filter, as it would divide by zero.
  const Filter8Case cases[] = {
      // pre: trunc((v + 1) * (a / 255)); post: min(255, trunc(v / (a / 255)))
      {{255, 100, 0, 128}, {128, 50, 0, 128}, {255, 199, 0, 128}},
      {{200, 30, 1, 254}, {200, 30, 1, 254}, {200, 30, 1, 255}},  // 254 becomes opaque after
      {{30, 200, 100, 64}, {7, 50, 25, 64}, {119, 255, 255, 64}},  // 200 * 255 / 64 clamps
      {{10, 20, 30, 255}, {10, 20, 30, 255}, {10, 20, 30, 255}},
      {{10, 20, 30, 0}, {10, 20, 30, 0}, {10, 20, 30, 0}},
  };
  for (const Filter8Case& k : cases) {
    Px8 p = k.in;
    TVN_AdjustRGBA32PreFilter(p.data(), 1, 1);
    EXPECT_EQ(p, k.pre);
    p = k.in;
    TVN_AdjustRGBA32PostFilter(p.data(), 1, 1);
    EXPECT_EQ(p, k.post);
  }
}

TEST(FormatsFilter, RGBA64PreAndPost) {
  Px16 p = {65280, 1000, 0, 32768};
  TVN_AdjustRGBA64PreFilter(p.data(), 1, 1);
  EXPECT_EQ(p, (Px16{32640, 500, 0, 32768}));  // 65280 * 32768 / 65535 = 32640.498
  // This starts from the pre filter's result for 65280. The fraction cut off there is not
  // recovered, so the way back ends at 65279.
  p = {32640, 60000, 7, 32768};
  TVN_AdjustRGBA64PostFilter(p.data(), 1, 1);
  EXPECT_EQ(p, (Px16{65279, 65535, 13, 32768}));  // 65279.004; 119998 clamps; 13.99

  // Opaque: colour kept; transparent: the pixel is left alone.
  p = {12345, 65535, 1, 65535};
  TVN_AdjustRGBA64PreFilter(p.data(), 1, 1);
  EXPECT_EQ(p, (Px16{12345, 65535, 1, 65535}));
  p = {12345, 65535, 1, 0};
  TVN_AdjustRGBA64PreFilter(p.data(), 1, 1);
  TVN_AdjustRGBA64PostFilter(p.data(), 1, 1);
  EXPECT_EQ(p, (Px16{12345, 65535, 1, 0}));
}

TEST(FormatsFilter, ParallelRowsMatchOneThread) {
  // 40 x 30 = 1200 pixels, above the threshold of the two parallel filters.
  const int32_t w = 40, h = 30;
  std::vector<uint8_t> in8(size_t(w) * h * 4);
  std::vector<uint16_t> in16(size_t(w) * h * 4);
  // A fixed seed gives the same data on every run, and the generator runs on from the bytes into
  // the words.
  uint32_t s = 12345;
  for (auto& v : in8) v = uint8_t((s = s * 214013 + 2531011) >> 16);
  for (auto& v : in16) v = uint16_t((s = s * 214013 + 2531011) >> 12);
  auto run = [&](int32_t threads) {
    TVN_SetThreadCount(threads);
    // The filters overwrite their buffer, so each run needs its own copy of the input.
    std::vector<uint8_t> a = in8;
    std::vector<uint16_t> b = in16;
    TVN_AdjustRGBA32PostFilter(a.data(), w, h);
    TVN_AdjustRGBA64PreFilter(b.data(), w, h);
    return std::make_pair(a, b);
  };
  const auto one = run(1);
  const auto many = run(4);
  // The thread count is global, so it is put back to 0 before the checks and later tests do not
  // inherit four threads.
  TVN_SetThreadCount(0);
  EXPECT_EQ(one.first, many.first);
  EXPECT_EQ(one.second, many.second);
  // Without this check, a filter that did nothing would pass both comparisons.
  EXPECT_NE(one.first, in8);
}

// Every (value, alpha) pair through both 8-bit filters, on one thread and
// on four, in rows whose length is no multiple of the vector blocks: each
// byte is the filter's formula for its pair, whichever code computed it.
TEST(FormatsFilter, EveryValueAndAlphaOnOneAndFourThreads) {
  // 259 is 8 * 32 + 3, so whole blocks of 4, 8, 16 or 32 pixels leave three at the end of a row
  // for the scalar remainder.
  const int32_t w = 259, h = 256;  // row = alpha; the last three columns repeat 253..255
  std::vector<uint8_t> in(size_t(w) * h * 4);
  for (int32_t a = 0; a < h; ++a)
    for (int32_t x = 0; x < w; ++x) {
      const int32_t v = x < 256 ? x : x - 3;
      uint8_t* p = &in[(size_t(a) * w + x) * 4];
      // Each of the three colour formulas runs through all 256 values along a row (7 is odd, so v
      // * 7 does not repeat), and each pairs them with the row's alpha.
      p[0] = uint8_t(v);
      p[1] = uint8_t(255 - v);
      p[2] = uint8_t((v * 7) & 255);
      p[3] = uint8_t(a);
    }
  auto run = [&](int32_t threads, bool post) {
    TVN_SetThreadCount(threads);
    std::vector<uint8_t> b = in;
    if (post)
      TVN_AdjustRGBA32PostFilter(b.data(), w, h);
    else
      TVN_AdjustRGBA32PreFilter(b.data(), w, h);
    return b;
  };
  for (bool post : {false, true}) {
    SCOPED_TRACE(post ? "post" : "pre");
    const std::vector<uint8_t> one = run(1, post);
    EXPECT_EQ(run(4, post), one);
    // Mismatches are counted and checked once, instead of making 259 * 256 * 4 = 265216 separate
    // assertions.
    int wrong = 0;
    for (size_t i = 0; i < in.size(); ++i) {
      // Alpha is the last byte of its pixel, so setting the two low bits of any byte index finds
      // it: byte 9 belongs to the alpha at 11.
      const uint32_t a = in[i | 3], v = in[i];
      // The expected value starts as the input, which stands for alpha 0 and 255. The formulas
      // below keep the order of the double operations, including the multiplication by 1.0 /
      // 255.0, because truncation can turn a last-bit difference into a whole step.
      uint32_t want = v;
      if (a != 0 && a != 255) {
        if (i % 4 == 3)
          want = post && a == 254 ? 255 : a;
        else if (post)
          want = uint32_t(std::min(255.0, std::trunc(double(v) * (1.0 / (double(a) * (1.0 / 255.0))))));
        else
          want = uint32_t(std::trunc(double(v + 1) * (double(a) * (1.0 / 255.0))));
      }
      wrong += one[i] != want;
    }
    EXPECT_EQ(wrong, 0);
  }
  TVN_SetThreadCount(0);
}

TEST_F(FormatsCoverageTest, ForAlphaCompUnpremultipliesOpaqueToo) {
  // The function takes no size, so the buffer must hold a full page even though only three pixels
  // matter here.
  std::vector<uint8_t> buf(size_t(tvn::PagePixels()) * 4, 0);
  const Px8 a = {100, 50, 200, 128}, b = {10, 20, 30, 255}, c = {9, 9, 9, 0};
  std::memcpy(&buf[0], a.data(), 4);
  std::memcpy(&buf[4], b.data(), 4);
  std::memcpy(&buf[8], c.data(), 4);
  std::vector<uint8_t> before = buf;
  // The flag 0 turns the whole call into a no-op.
  TVN_AdjustRGBA32ForAlphaComp(0, buf.data());
  EXPECT_EQ(buf, before);
  // With alpha 128, 50 * 255 / 128 = 99.6 gives 99, and 200 would give 398, so it stops at 255.
  // Opaque colours divide by 1 and come out the same; alpha 0 is left alone.
  TVN_AdjustRGBA32ForAlphaComp(1, buf.data());
  EXPECT_EQ((Px8{buf[0], buf[1], buf[2], buf[3]}), (Px8{199, 99, 255, 128}));
  EXPECT_EQ((Px8{buf[4], buf[5], buf[6], buf[7]}), b);
  EXPECT_EQ((Px8{buf[8], buf[9], buf[10], buf[11]}), c);
}

// ---- Repackers ------------------------------------------------------------------------------

TEST(FormatsRepack, KeepByteOrder) {
  const uint8_t rgb[6] = {10, 20, 31, 200, 100, 0};
  const uint8_t rgba[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint8_t out4[8];
  // The 0xEE filler shows which bytes a repacker leaves alone: the first keeps the alpha bytes,
  // the second keeps the colour bytes and writes the truncated average into alpha.
  std::memset(out4, 0xEE, sizeof out4);
  TVN_RGBToRGBA(out4, 2, 1, rgb);
  const uint8_t e1[8] = {10, 20, 31, 0xEE, 200, 100, 0, 0xEE};
  EXPECT_EQ(0, std::memcmp(out4, e1, 8));

  std::memset(out4, 0xEE, sizeof out4);
  TVN_RGBToRGBAlpha(out4, 2, 1, rgb);
  const uint8_t e2[8] = {0xEE, 0xEE, 0xEE, 20, 0xEE, 0xEE, 0xEE, 100};  // 61 / 3, 300 / 3
  EXPECT_EQ(0, std::memcmp(out4, e2, 8));

  uint8_t out3[6];
  // Width and height are swapped here compared with the other calls; rows are packed without
  // padding, so two rows of one pixel read like one row of two.
  TVN_RGBAToRGB(out3, 1, 2, rgba);
  const uint8_t e3[6] = {1, 2, 3, 5, 6, 7};
  EXPECT_EQ(0, std::memcmp(out3, e3, 6));
  TVN_RGBAlphaToRGB(out3, 2, 1, rgba);
  const uint8_t e4[6] = {4, 4, 4, 8, 8, 8};
  EXPECT_EQ(0, std::memcmp(out3, e4, 6));
}

TEST(FormatsRepack, BadArgumentsDoNothing) {
  uint8_t buf[16];
  std::memset(buf, 0x5A, sizeof buf);
  // The source is all zeros, so a byte copied from it would replace 0x5A and be seen in the final
  // loop.
  const uint8_t src[16] = {};
  TVN_RGBToRGBA(buf, 2, 1, nullptr);
  TVN_RGBToRGBA(nullptr, 2, 1, src);
  // These calls have valid pointers and one size that is zero or negative, so the size check alone
  // has to stop them.
  TVN_RGBAToRGB(buf, -1, 3, src);
  TVN_RGBAlphaToRGB(buf, 2, 0, src);
  TVN_RGBToRGBAlpha(buf, 3, -2, src);
  TVN_AdjustRGBA32PreFilter(nullptr, 4, 4);
  TVN_AdjustRGBA32PostFilter(buf, -4, 1);
  TVN_AdjustRGBA64PreFilter(nullptr, 1, 1);
  TVN_AdjustRGBA64PostFilter(nullptr, 1, 1);
  TVN_AdjustRGBA32ForAlphaComp(1, nullptr);
  TVN_AdjustRGBA32ByMaskAndTexture(nullptr, 4, 4);
  TVN_AdjustRGBA32RectByMaskAndTexture(buf, 0, 0, 0, 4);
  for (uint8_t v : buf) EXPECT_EQ(v, 0x5A);
}

}  // namespace
