// The engine effects' framework (parameter block, accessors, commit, the
// entries and the name table) and the smoothing family. Expected bytes are
// worked out by hand from each effect's integer and floating steps on 3 x 3
// and single-line fixtures; the scan order of the eight directional passes
// decides which pair sees which earlier write.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/state.h"
#include "effects/effect_context.h"
#include "fixture.h"
#include "imaging/state.h"
#include "tolvane.h"

using namespace tvn;

namespace {

using Pixel = std::array<uint8_t, 4>;
using Image = std::vector<Pixel>;

Pixel Grey(uint8_t v) { return {v, v, v, v}; }

struct Args {
  std::array<int32_t, 6> p{};
  int32_t flag1 = 0;
};

// Runs `name` through IPLRunEffectOnBuffers on a w x h image held in the
// source (inPlace 0) and returns the destination.
Image RunNamed(const char* name, const Image& in, int32_t w, int32_t h, const Args& a = {}) {
  Image src = in, dst(in.size(), Pixel{0xEE, 0xEE, 0xEE, 0xEE});
  EXPECT_EQ(IPLRunEffectOnBuffers(src[0].data(), dst[0].data(), w, h, name, 0, a.p[0], a.p[1], a.p[2], a.p[3],
                                  a.p[4], a.p[5], 0, a.flag1, 0, 0, 0, 0, 0),
            1);
  return dst;
}

// Points the block at a source and a separate destination without the
// entry's copy, so pixels an effect leaves alone keep the destination's
// filler and show that they were not written.
struct DirectRun {
  Image src, dst;
  DirectRun(const Image& in, int32_t w, int32_t h, std::array<double, 3> v)
      : src(in), dst(in.size(), Pixel{0xEE, 0xEE, 0xEE, 0xEE}) {
    Effect = {};
    Effect.source = src[0].data();
    Effect.destination = dst[0].data();
    Effect.stride = w * 4;
    Effect.width = w;
    Effect.height = h;
    Effect.v1 = v[0];
    Effect.v2 = v[1];
    Effect.v3 = v[2];
  }
};

// A 3 x 3 image of `fill` with some pixels set; index = y * 3 + x.
Image Grid(Pixel fill, std::vector<std::pair<int, Pixel>> set) {
  Image img(9, fill);
  for (auto& [i, p] : set) img[std::size_t(i)] = p;
  return img;
}

// ---- Framework ------------------------------------------------------------

class EffectsFrameworkTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    ASSERT_EQ(TVN_CreateLayer(2, width_, height_), 1);
    TVN_SetLayer(2);
    LayerTable[2].lockAlpha = 0;
    for (int32_t y = 0; y < height_; ++y)
      for (int32_t x = 0; x < width_; ++x)
        for (int c = 0; c < 4; ++c) MutPx(2, x, y)[c] = uint16_t((x * 13 + y * 7 + c * 50) & 0xFF) << 8;
  }
};

TEST_F(EffectsFrameworkTest, RunEffectNeedsBothBuffers) {
  Effect = {};
  EXPECT_EQ(IPLRunEffect("Box Blur", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 0);
  TVN_IPLAllocSrcBuffer32();
  EXPECT_EQ(IPLRunEffect("Box Blur", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 0);
  EXPECT_EQ(Effect.source, nullptr) << "nothing loaded";
  TVN_IPLFreeSrcBuffer32();
  TVN_IPLAllocDstBuffer32();
  EXPECT_EQ(IPLRunEffect("Box Blur", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 0);
  uint8_t a[4] = {}, b[4] = {};
  EXPECT_EQ(IPLRunEffectOnBuffers(nullptr, b, 1, 1, "Invert", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 0);
  EXPECT_EQ(IPLRunEffectOnBuffers(a, nullptr, 1, 1, "Invert", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 0);
  EXPECT_EQ(IPLRunEffectOnBuffers(a, b, 0, 1, "Invert", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 0);
}

TEST_F(EffectsFrameworkTest, RunEffectLoadsTheBlockAndCopiesUnlessInPlace) {
  TVN_IPLAllocSrcBuffer32();
  TVN_IPLAllocDstBuffer32();
  const std::size_t bytes = std::size_t(SrcBuffer32.size);
  std::memset(DstBuffer32.data, 0x77, bytes);

  // An unknown name runs nothing, but the copy has been made.
  EXPECT_EQ(IPLRunEffect("No Such Effect", 0, 1, 2, 500, 1000, 0, 7, 3, 1, 2, 3, 4, 257, 258), 1);
  EXPECT_EQ(std::memcmp(DstBuffer32.data, SrcBuffer32.data, bytes), 0);
  EXPECT_EQ(Effect.source, SrcBuffer32.data);
  EXPECT_EQ(Effect.destination, DstBuffer32.data);
  EXPECT_EQ(Effect.stride, width_ * 4);
  EXPECT_EQ(Effect.width, width_);
  EXPECT_EQ(Effect.height, height_);
  EXPECT_DOUBLE_EQ(Effect.v1, 0.001);
  EXPECT_DOUBLE_EQ(Effect.v2, 0.002);
  EXPECT_DOUBLE_EQ(Effect.v3, 0.5);
  EXPECT_DOUBLE_EQ(Effect.v4, 1.0);
  EXPECT_DOUBLE_EQ(Effect.v5, 0.0);
  EXPECT_DOUBLE_EQ(Effect.v6, 0.007);
  EXPECT_EQ(Effect.v7, 3);
  EXPECT_EQ(Effect.flag1, 1);
  EXPECT_EQ(Effect.flag4, 4);
  EXPECT_EQ(Effect.flag5, 1) << "low byte of 257";
  EXPECT_EQ(Effect.v9, 2) << "low byte of 258";

  std::memset(DstBuffer32.data, 0x77, bytes);
  EXPECT_EQ(IPLRunEffect("No Such Effect", 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 1);
  EXPECT_EQ(DstBuffer32.data[bytes - 1], 0x77) << "in place: no copy";
  EXPECT_EQ(IPLRunEffect(nullptr, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 1);
  EXPECT_EQ(IPLRunEffect("box blur", 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 1);
  EXPECT_EQ(DstBuffer32.data[bytes - 1], 0x77) << "names are case-sensitive";
}

TEST_F(EffectsFrameworkTest, RunEffectRefusesBuffersOfAnOlderPageSize) {
  TVN_IPLAllocSrcBuffer32();
  TVN_IPLAllocDstBuffer32();
  uint8_t* small = x_NewCharUndoReduce(16);
  FreeBlock(DstBuffer32.data);
  DstBuffer32 = {small, 16};
  EXPECT_EQ(IPLRunEffect("Box Blur", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 0);
}

TEST_F(EffectsFrameworkTest, AccessorsReadZeroOutsideAndClampWrites) {
  Image src = {{1, 2, 3, 4}, {255, 0, 0, 9}}, dst(2, Pixel{0xEE, 0xEE, 0xEE, 0xEE});
  Effect = {};
  Effect.source = src[0].data();
  Effect.destination = dst[0].data();
  Effect.stride = 8;
  Effect.width = 2;
  Effect.height = 1;

  int32_t v[4];
  EffectGet(1, 0, v);
  EXPECT_EQ(v[0], 255);
  EXPECT_EQ(v[3], 9);
  for (auto [x, y] : {std::pair{-1, 0}, {2, 0}, {0, -1}, {0, 1}}) {
    EffectGet(x, y, v);
    EXPECT_EQ(v[0] | v[1] | v[2] | v[3], 0) << x << "," << y;
    EXPECT_EQ(EffectReadPtr(x, y), nullptr);
    const int32_t w[4] = {1, 1, 1, 1};
    EffectPut(x, y, w);
  }
  for (const Pixel& p : dst) EXPECT_EQ(p, (Pixel{0xEE, 0xEE, 0xEE, 0xEE})) << "writes outside are ignored";

  double d[4];
  EffectGetD(0, 0, d);
  EXPECT_DOUBLE_EQ(d[1], 2 / 255.0);
  double h, s, l;
  EffectGetHSL(1, 0, h, s, l);
  EXPECT_DOUBLE_EQ(h, 0.0);
  EXPECT_DOUBLE_EQ(s, 1.0);
  EXPECT_DOUBLE_EQ(l, 0.5);

  const int32_t wide[4] = {-5, 300, 128, 255};
  EffectPut(0, 0, wide);
  EXPECT_EQ(dst[0], (Pixel{0, 255, 128, 255}));
  const double unit[4] = {-0.1, 1.5, 0.5, 0.2};
  EffectPutD(1, 0, unit);
  EXPECT_EQ(dst[1], (Pixel{0, 255, 127, 51})) << "trunc(v * 255) after clamping to 0..1";

  // HSL writes clamp the hue to 0..359 and leave alpha alone.
  dst[0] = {0xEE, 0xEE, 0xEE, 0xEE};
  EffectPutHSL(0, 0, 400.0, 1.0, 0.5);
  EXPECT_EQ(dst[0], (Pixel{255, 0, 4, 0xEE})) << "hue 359: blue = 1/60 of the way, 4";
  EffectPutHSL(0, 0, -30.0, 2.0, 0.5);
  EXPECT_EQ(dst[0], (Pixel{255, 0, 0, 0xEE}));
  EffectPutLab(1, 0, 0.0, 0.0, 0.0);
  EXPECT_EQ(dst[1], (Pixel{0, 0, 0, 51})) << "L*a*b* black, alpha kept";

  // inPlace 1 reads the destination.
  Effect.inPlace = 1;
  EffectGet(0, 0, v);
  EXPECT_EQ(v[0], 255);
  EXPECT_EQ(v[3], 0xEE);
}

TEST_F(EffectsFrameworkTest, MaskWritesStoreTruncatedSixteenBits) {
  TVN_IPLAllocSrcBuffer32();
  TVN_IPLAllocDstBuffer32();
  ASSERT_EQ(IPLRunEffect("", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 1);
  EffectPutMask(3, 2, 0.5);
  EffectPutMask(4, 2, 0.25);
  EffectPutMask(5, 2, 1.0);
  EffectPutMask(6, 2, 0.0);
  EffectPutMask(-1, 0, 0.0);
  EffectPutMask(width_, 0, 0.0);
  const uint16_t* row = MaskPlane + 2 * width_;
  EXPECT_EQ(row[3], 32767);
  EXPECT_EQ(row[4], 16383);
  EXPECT_EQ(row[5], 65535);
  EXPECT_EQ(row[6], 0);
  EXPECT_EQ(MaskPlane[0], 0xFFFF);
  EXPECT_EQ(MaskPlane[width_ - 1], 0xFFFF);
}

TEST_F(EffectsFrameworkTest, CommitLoadsDestinationAndCopiesItOverSource) {
  TVN_IPLAllocSrcBuffer32();
  TVN_IPLAllocDstBuffer32();
  ASSERT_EQ(IPLRunEffect("", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 1);
  std::memset(DstBuffer32.data, 0x90, std::size_t(DstBuffer32.size));
  EffectCommit();
  EXPECT_EQ(std::memcmp(SrcBuffer32.data, DstBuffer32.data, std::size_t(SrcBuffer32.size)), 0);
  EXPECT_EQ(Px(2, 5, 3)[0] >> 8, 0x90);
  EXPECT_EQ(Px(2, 15, 7)[3] >> 8, 0x90);

  // An image that is not page-sized cannot go into the layer; the copy
  // between its own buffers still happens.
  Image src(4, Grey(1)), dst(4, Grey(200));
  ASSERT_EQ(IPLRunEffectOnBuffers(src[0].data(), dst[0].data(), 2, 2, "", 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
            1);
  EffectCommit();
  EXPECT_EQ(src, dst);
  EXPECT_EQ(Px(2, 0, 0)[0] >> 8, 0x90);
}

TEST_F(EffectsFrameworkTest, RunEffectDispatchesOnThePageBuffers) {
  TVN_IPLAllocSrcBuffer32();
  TVN_IPLAllocDstBuffer32();
  // 16 x 8 page: (W - 1) x (H - 1) = 105, the serial path.
  ASSERT_EQ(IPLRunEffect("Value Blur", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 1);
  EXPECT_NE(std::memcmp(SrcBuffer32.data, DstBuffer32.data, std::size_t(SrcBuffer32.size)), 0);
  EXPECT_EQ(Effect.inPlace, 1) << "the directional passes switch to in-place reads";
}

// ---- Directional propagation ------------------------------------------
//
// On 3 x 3 each pass visits exactly one pair (c -> n):
//   1 (0,0)->(1,0)  2 (2,2)->(1,2)  3 (2,1)->(1,1)  4 (0,2)->(1,2)
//   5 (0,0)->(0,1)  6 (2,2)->(2,1)  7 (2,0)->(2,1)  8 (0,2)->(0,1)

struct GridCase {
  const char* name;
  Args args;
  Image in, out;
  const char* what;
};

void CheckGridCases(const std::vector<GridCase>& cases) {
  for (const GridCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + c.what);
    const Image got = RunNamed(c.name, c.in, 3, 3, c.args);
    for (std::size_t i = 0; i < 9; ++i)
      EXPECT_EQ(got[i], c.out[i]) << "pixel (" << i % 3 << "," << i / 3 << ")";
  }
}

const Pixel kTen = Grey(10);

TEST(EffectsSmoothing, ValueBlurIntegerMix) {
  const Image bright = Grid(kTen, {{0, {50, 50, 50, 200}}});
  CheckGridCases({
      // w = 65535: n becomes n - 1. Pass 8 then sees (0,1) = 9 < 10.
      {"Value Blur", {.p = {1000, 1000}}, bright, Grid(kTen, {{0, {50, 50, 50, 200}}, {1, Grey(9)}, {3, Grey(8)}}),
       "sliders 1000: one step lost per qualifying pair"},
      // w = 0: n becomes c - 1.
      {"Value Blur", {.p = {0, 0}}, bright,
       Grid(kTen, {{0, {50, 50, 50, 200}}, {1, {49, 49, 49, 199}}, {3, Grey(9)}}),
       "sliders 0: the current pixel minus one"},
      // w = 32767: ((32767 n) >> 8) + ((32768 c) >> 8), >> 8: 10/50 -> 29,
      // alpha 10/200 -> 104; pass 8 (dark side, w = 0) gives 10 - 1.
      {"Value Blur", {.p = {500, 0}}, bright,
       Grid(kTen, {{0, {50, 50, 50, 200}}, {1, {29, 29, 29, 104}}, {3, Grey(9)}}),
       "half weight truncates twice"},
      {"Value Blur", {.p = {0, 0}}, Image(9, kTen), Image(9, kTen), "equal brightness is left"},
  });
}

TEST(EffectsSmoothing, NoiseReductionThresholdAndWeight) {
  const Image bright = Grid(kTen, {{0, Grey(50)}});
  CheckGridCases({
      {"Noise Reduction", {.p = {0, 0}}, bright, bright, "v2 = 0: no difference is below 0"},
      {"Noise Reduction", {.p = {1000, 0}}, bright, bright, "v2 = 0 whatever the weight"},
      // v1 = 1 - 0 = 1, w = 65535; threshold 255: every pair, equal ones
      // too, loses one step, and later passes see earlier losses.
      {"Noise Reduction", {.p = {0, 1000}}, Image(9, kTen),
       Grid(kTen, {{1, Grey(9)}, {4, Grey(9)}, {5, Grey(8)}, {3, Grey(8)}, {7, Grey(8)}}),
       "threshold 255, full weight"},
  });
}

TEST(EffectsSmoothing, NoiseReductionRGBTreatsEachByteAlone) {
  const Pixel fill = {10, 10, 10, 77};
  // byte 0: threshold 255, weight 65535 (slider 0): every pair, n - 1.
  // byte 1: threshold 0: never. byte 2: threshold trunc(25.5) = 25, weight
  // trunc(0.5 * 65535) = 32767: (0,0) differs by 30 and stays out; equal
  // tens become 9, and a 9 next to a 10 stays 9. Alpha is never written.
  const Image in = Grid(fill, {{0, {50, 60, 40, 200}}});
  const Image out = Grid(fill, {{0, {50, 60, 40, 200}},
                                {1, {9, 10, 10, 77}},
                                {4, {9, 10, 9, 77}},
                                {5, {8, 10, 9, 77}},
                                {3, {8, 10, 9, 77}},
                                {7, {8, 10, 9, 77}}});
  CheckGridCases({{"Noise Reduction RGB", {.p = {0, 1000, 0, 0, 1000, 100}}, in, out, "per-byte rules"}});
}

TEST(EffectsSmoothing, AntiAliasNeedsTheDiagonal) {
  // tBright = tDark = trunc(0.5 * 255) = 127; v1 = 0.25, v2 = 0.75.
  // Pass 1: 200 - 20 > 127 and diagonal 220 >= 200: 0.25 * 20 + 0.75 * 200.
  // Pass 3: 220 - 20 > 127 and diagonal 20 <= 20: 0.75 * 220 + 0.25 * 20.
  // Pass 5: 200 - 20 > 127 but diagonal 170 < 200, and not darker: left.
  const Pixel bg = {20, 20, 20, 255};
  const Image in = Grid(bg, {{0, {200, 200, 200, 255}}, {4, {220, 220, 220, 255}}});
  const Image out =
      Grid(bg, {{0, {200, 200, 200, 255}}, {1, {155, 155, 155, 255}}, {4, {170, 170, 170, 255}}});
  CheckGridCases({{"Anti Alias", {.p = {250, 750, 500, 500}}, in, out, "mixes only along an edge"}});
}

TEST(EffectsSmoothing, DirectionalPassesSkipTinyImages) {
  for (auto [w, h] : {std::pair{1, 5}, {5, 1}, {2, 5}, {5, 2}, {2, 2}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    Image in(std::size_t(w * h));
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = Grey(uint8_t(i * 50));
    for (const char* name : {"Value Blur", "Noise Reduction", "Noise Reduction RGB", "Anti Alias"})
      EXPECT_EQ(RunNamed(name, in, w, h, {.p = {0, 1000, 0, 1000, 0, 1000}}), in) << name;
  }
}

// ---- Neighbourhood blurs ---------------------------------------------------

TEST(EffectsSmoothing, AdaptiveBlurTruncatesEachPartialSum) {
  const Pixel filler = {0xEE, 0xEE, 0xEE, 0xEE};
  struct Case {
    Image in;
    std::array<double, 3> v;
    Pixel centre;
    const char* what;
  };
  const std::vector<Case> cases = {
      // t = 127.5; left 40 is 160 darker: k = v2 = 0.5. base 100, s1 120,
      // s2 250, s3 390, s4 540, / 4 = 135.
      {Grid(Grey(0), {{4, Grey(200)}, {3, Grey(40)}, {5, Grey(60)}, {1, Grey(80)}, {7, Grey(100)}}),
       {0.5, 0.5, 0.0}, Grey(135), "brighter than a neighbour"},
      // Left 30 is within t; right 202 is 181 brighter: k = v3 = 0.25.
      // base trunc(15.75) = 15, s1 trunc(22.5) = 22, s2 trunc(87.5) = 87,
      // s3 trunc(102.75) = 102, s4 trunc(119.25) = 119, / 4 = 29 (one
      // fraction kept anywhere would make 120, / 4 = 30).
      {Grid(Grey(0), {{4, Grey(21)}, {3, Grey(30)}, {5, Grey(202)}, {1, Grey(3)}, {7, Grey(9)}}),
       {0.5, 0.0, 0.25}, Grey(29), "darker than a neighbour"},
      {Grid(Grey(90), {{4, Grey(100)}}), {0.5, 0.5, 0.5}, filler, "no neighbour decides: not written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DirectRun r(c.in, 3, 3, c.v);
    EffectAdaptiveBlur();
    for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(r.dst[i], i == 4 ? c.centre : filler) << i;
  }
}

TEST(EffectsSmoothing, DetailBlurReplacesOnlyPixelsAwayFromTheirMean) {
  const Pixel filler = {0xEE, 0xEE, 0xEE, 0xEE};
  // Brightness 53 at the centre, 20 at (0,0): 3 x 3 mean trunc(73 / 9) = 8.
  // Byte sums 110, 70, 40, 295 -> 12, 7, 4, 32.
  const Image in = Grid(Grey(0), {{4, {100, 50, 10, 255}}, {0, {10, 20, 30, 40}}});
  struct Case {
    double v1;
    Pixel centre;
    const char* what;
  };
  for (const Case& c : {Case{0.1, {12, 7, 4, 32}, "t = 25 < 45: replaced by the 3 x 3 means"},
                        Case{0.176, {12, 7, 4, 32}, "t = trunc(44.88) = 44 < 45: replaced"},
                        Case{0.177, filler, "t = trunc(45.135) = 45: equal is not enough"},
                        Case{0.5, filler, "t = 127: not written"}}) {
    SCOPED_TRACE(c.what);
    DirectRun r(in, 3, 3, {c.v1, 0, 0});
    EffectDetailBlur();
    for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(r.dst[i], i == 4 ? c.centre : filler) << i;
  }
}

TEST(EffectsSmoothing, NeighbourhoodBlursNeverWriteTheBorder) {
  std::mt19937 rng(5);
  Image in(6 * 5);
  for (Pixel& p : in)
    for (uint8_t& b : p) b = uint8_t(rng());
  // Thresholds of 0, so that nearly every interior pixel is written.
  using Case = std::pair<void (*)(), std::array<double, 3>>;
  for (auto [run, v] : {Case{EffectAdaptiveBlur, {1.0, 0.7, 0.3}}, Case{EffectDetailBlur, {0.0, 0.0, 0.0}}}) {
    DirectRun r(in, 6, 5, v);
    run();
    int written = 0;
    for (int32_t y = 0; y < 5; ++y)
      for (int32_t x = 0; x < 6; ++x) {
        const bool border = x == 0 || y == 0 || x == 5 || y == 4;
        const bool untouched = r.dst[std::size_t(y * 6 + x)] == Pixel{0xEE, 0xEE, 0xEE, 0xEE};
        if (border) EXPECT_TRUE(untouched) << x << "," << y;
        written += !untouched;
      }
    EXPECT_GT(written, 0);
  }
}

// ---- Box blur ----------------------------------------------------------

Image Line(std::vector<uint8_t> v) {
  Image img;
  for (uint8_t b : v) img.push_back(Grey(b));
  return img;
}

TEST(EffectsSmoothing, BoxBlurOnALine) {
  struct Case {
    std::vector<uint8_t> in;
    Args args;
    std::vector<uint8_t> out;
    const char* what;
  };
  const std::vector<Case> cases = {
      // r = 1. Cut: 0,30,30,30,0 -> 15,20,30,20,15 -> 17,21,23,21,17
      // (edges divide by 2).
      {{0, 0, 90, 0, 0}, {.p = {0}}, {17, 21, 23, 21, 17}, "slider 0 is radius 1, cut window"},
      // Wrap: -1 reads 3, 5 reads 1, always / 3: 0,30,30,30,0 ->
      // 20,20,30,20,20 -> 20,23,23,23,20.
      {{0, 0, 90, 0, 0}, {.p = {0}, .flag1 = 1}, {20, 23, 23, 23, 20}, "wrap: one short of the period"},
      // r = trunc(0.01 * 100 + 1) = 2: 0,0,18,18,18,18,18,0,0 ->
      // 6,9,10,14,18,14,10,9,6 -> 8,9,11,13,13,13,11,9,8.
      {{0, 0, 0, 0, 90, 0, 0, 0, 0}, {.p = {10}}, {8, 9, 11, 13, 13, 13, 11, 9, 8}, "radius 2"},
      // r = 101 over 5 samples. Cut: the mean 120 / 5 = 24 at once.
      {{10, 0, 90, 0, 20}, {.p = {1000}}, {24, 24, 24, 24, 24}, "window wider than the line, cut"},
      // Wrap: at x = 0 positions -101..-4 read 10 (98 times), -3..-1 and
      // 5..7 read 0,90,0, 0..4 read the line, 8..101 read 20 (94 times):
      // 3160 / 203 = 15; every x gives 15, then 15 stays.
      {{10, 0, 90, 0, 20}, {.p = {1000}, .flag1 = 1}, {15, 15, 15, 15, 15}, "window wider than the line, wrap"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t n = int32_t(c.in.size());
    EXPECT_EQ(RunNamed("Box Blur", Line(c.in), n, 1, c.args), Line(c.out)) << "horizontal";
    EXPECT_EQ(RunNamed("Box Blur", Line(c.in), 1, n, c.args), Line(c.out)) << "vertical";
  }
}

TEST(EffectsSmoothing, BoxBlurInPlaceBlursTheDestination) {
  Image src(5, Grey(99)), dst = Line({0, 0, 90, 0, 0});
  ASSERT_EQ(IPLRunEffectOnBuffers(src[0].data(), dst[0].data(), 5, 1, "Box Blur", 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                  0, 0, 0),
            1);
  EXPECT_EQ(dst, Line({17, 21, 23, 21, 17}));
}

// The blur against a plain model of its rule on a random image: three
// rounds of a vertical then a horizontal window mean in 64-bit sums, with
// the cut or wrapped window. Radii from 1 up to wider than the image.
Image BoxBlurModel(const Image& in, int32_t w, int32_t h, int32_t r, bool wrap) {
  auto wrapIndex = [](int64_t i, int32_t size) {
    if (i < 0) return std::max<int64_t>(i + size - 1, 0);
    if (i >= size) return std::min<int64_t>(i - size + 1, size - 1);
    return i;
  };
  Image img = in;
  for (int round = 0; round < 3; ++round)
    for (int vertical = 1; vertical >= 0; --vertical) {
      Image out(img.size());
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
          for (int c = 0; c < 4; ++c) {
            int64_t sum = 0, count = 0;
            for (int64_t d = -r; d <= r; ++d) {
              int64_t sx = x, sy = y;
              (vertical ? sy : sx) += d;
              const int32_t size = vertical ? h : w;
              int64_t& i = vertical ? sy : sx;
              if (wrap) {
                i = wrapIndex(i, size);
              } else if (i < 0 || i >= size) {
                continue;
              }
              sum += img[std::size_t(sy * w + sx)][std::size_t(c)];
              ++count;
            }
            out[std::size_t(y * w + x)][std::size_t(c)] = uint8_t(sum / (wrap ? 2 * r + 1 : count));
          }
      img = out;
    }
  return img;
}

TEST(EffectsSmoothing, BoxBlurFollowsTheWindowRuleOnARandomImage) {
  const int32_t W = 37, H = 23;
  std::mt19937 gen(5);
  Image in(std::size_t(W * H));
  for (Pixel& p : in)
    for (uint8_t& b : p) b = uint8_t(gen() & 0xFF);
  for (int32_t slider : {0, 95, 1000, 3000}) {
    for (int32_t flag : {0, 1}) {
      SCOPED_TRACE("slider " + std::to_string(slider) + (flag ? " wrap" : " cut"));
      const int32_t r = int32_t(slider / 1000.0 * 100 + 1);
      EXPECT_EQ(RunNamed("Box Blur", in, W, H, {.p = {slider}, .flag1 = flag}), BoxBlurModel(in, W, H, r, flag));
    }
  }
}

// A 9 x 5 image repeating every 4 columns and every 4 rows; with the wrap
// rule (period size - 1 = 8 and 4) the blur of the tile is the tile of the
// blur.
TEST(EffectsSmoothing, BoxBlurWrapKeepsATileTiling) {
  const int32_t W = 9, H = 5;
  Image in(std::size_t(W * H));
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) in[std::size_t(y * W + x)] = {uint8_t((x % 4) * 60), uint8_t((y % 4) * 70), 33, 255};
  for (int32_t flag : {1, 0}) {
    SCOPED_TRACE(flag ? "wrap" : "cut");
    const Image out = RunNamed("Box Blur", in, W, H, {.p = {0}, .flag1 = flag});
    bool tiles = true;
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) {
        if (x + 4 < W) tiles &= out[std::size_t(y * W + x)] == out[std::size_t(y * W + x + 4)];
        if (y + 4 < H) tiles &= out[std::size_t(y * W + x)] == out[std::size_t((y + 4) * W + x)];
      }
    EXPECT_EQ(tiles, flag == 1);
  }
}

class EffectsBoxBlurThreads : public PageTest {};

TEST_F(EffectsBoxBlurThreads, ThreadedEqualsSingleThread) {
  const int32_t W = 97, H = 61;  // (W - 1) x (H - 1) = 5760: the parallel path
  std::mt19937 rng(11);
  Image in(std::size_t(W * H));
  for (Pixel& p : in)
    for (uint8_t& b : p) b = uint8_t(rng());
  for (int32_t flag : {0, 1})
    for (int32_t slider : {0, 37, 400}) {
      SCOPED_TRACE(std::to_string(flag) + "/" + std::to_string(slider));
      TVN_SetThreadCount(1);
      const Image serial = RunNamed("Box Blur", in, W, H, {.p = {slider}, .flag1 = flag});
      TVN_SetThreadCount(4);
      const Image threaded = RunNamed("Box Blur", in, W, H, {.p = {slider}, .flag1 = flag});
      TVN_SetThreadCount(7);
      const Image odd = RunNamed("Box Blur", in, W, H, {.p = {slider}, .flag1 = flag});
      EXPECT_EQ(serial, threaded);
      EXPECT_EQ(serial, odd);
    }
}

}  // namespace
