// The engine's per-pixel colour, threshold and mask effects, run by name on
// small images through IPLRunEffectOnBuffers. Expected bytes are worked out
// by hand from each effect's formula (HSL and L*a*b* cases from the colour
// conversions' own steps).
#include <array>
#include <string>
#include <vector>

#include "effects/effect_context.h"
#include "fixture.h"

using namespace tvn;

namespace {

using Pixel = std::array<uint8_t, 4>;
using Image = std::vector<Pixel>;

struct Args {
  std::array<int32_t, 6> p{};  // sliders 0..1000
  int32_t p7 = 0;
  std::array<int32_t, 5> f{};  // flag1..flag5
};

// Runs `name` on the w x h image `in`. inPlace 0: the image is the source
// and the destination starts as filler (the entry copies the source over
// it). inPlace 1: the destination holds the image and the source is filler
// the effect must not read. Returns the destination.
Image RunEffect(const char* name, const Image& in, int32_t w, int32_t h, const Args& a, int32_t inPlace = 0,
          Image* sourceAfter = nullptr) {
  Image src(in.size(), Pixel{0xAB, 0xCD, 0xEF, 0x5A}), dst(in.size(), Pixel{0x11, 0x22, 0x33, 0x44});
  (inPlace ? dst : src) = in;
  const int32_t r = IPLRunEffectOnBuffers(src[0].data(), dst[0].data(), w, h, name, inPlace, a.p[0], a.p[1],
                                          a.p[2], a.p[3], a.p[4], a.p[5], a.p7, a.f[0], a.f[1], a.f[2],
                                          a.f[3], a.f[4], 0);
  EXPECT_NE(r, 0) << name;
  if (sourceAfter) *sourceAfter = src;
  return dst;
}

Pixel Grey(uint8_t v, uint8_t a = 255) { return {v, v, v, a}; }

// One row of pixels in, one row out, the same in both read modes.
struct PixelCase {
  const char* name;
  Args args;
  Image in, out;
  const char* what;
};

void CheckPixelCases(const std::vector<PixelCase>& cases) {
  for (const PixelCase& c : cases) {
    for (int32_t inPlace : {0, 1}) {
      SCOPED_TRACE(std::string(c.name) + ": " + c.what + (inPlace ? " (in place)" : ""));
      const Image got = RunEffect(c.name, c.in, int32_t(c.in.size()), 1, c.args, inPlace);
      for (size_t i = 0; i < c.out.size(); ++i) EXPECT_EQ(got[i], c.out[i]) << "pixel " << i;
    }
  }
}

TEST(EffectsColourPixel, GreyInvertAndThreshold) {
  CheckPixelCases({
      {"Grayscale", {}, {{10, 20, 31, 40}, {200, 100, 50, 128}, {255, 254, 254, 7}},
       {Grey(20, 40), Grey(116, 128), Grey(254, 7)}, "integer mean of the colour bytes, alpha kept"},
      {"Invert", {}, {{10, 20, 31, 40}, {0, 255, 128, 9}}, {{245, 235, 224, 40}, {255, 0, 127, 9}},
       "255 - c, alpha kept"},
      {"Basic Threshold", {.p = {400}}, {Grey(102, 5), {101, 102, 102, 6}, {255, 0, 51, 1}},
       {Grey(255, 5), Grey(0, 6), Grey(255, 1)}, "t = 102: brightness at least t is white"},
      {"Basic Threshold", {.p = {0}}, {Grey(0, 3)}, {Grey(255, 3)}, "t = 0: everything white"},
      {"Basic Threshold", {.p = {1000}}, {{255, 255, 254, 3}, Grey(255, 4)}, {Grey(0, 3), Grey(255, 4)},
       "t = 255: brightness 254 is black"},
  });
}

TEST(EffectsColourPixel, HyperContrastCurves) {
  CheckPixelCases({
      {"Hyper Contrast", {.p = {0}}, {{40, 60, 80, 1}, {0, 128, 255, 77}},
       {{55, 82, 107, 1}, {0, 128, 255, 77}}, "slider 0: a = 250 (255 would give 58, 84, 109)"},
      {"Hyper Contrast", {.p = {1000}}, {Grey(127, 3), Grey(128, 3)}, {Grey(0, 3), Grey(255, 3)},
       "slider 1000: a = 1, no division by zero"},
      {"Hyper Contrast", {.p = {500}}, {{40, 60, 80, 1}, {200, 150, 100, 9}},
       {{0, 0, 22, 1}, {255, 173, 73, 9}}, "a = 127, squares divided as integers"},
      {"Hyper Contrast", {.p = {800}}, {{200, 150, 100, 9}}, {{255, 255, 25, 9}},
       "(1 - 0.8) x 255 truncates to a = 50"},
  });
}

TEST(EffectsColourPixel, ChannelExtraction) {
  const Image in = {{90, 0, 70, 200}, {0, 50, 0, 10}, {3, 4, 5, 6}};
  const Pixel clear = {0, 0, 0, 0};
  CheckPixelCases({
      {"Channel", {.f = {1}}, in, {{255, 0, 0, 90}, clear, {255, 0, 0, 3}}, "red as alpha"},
      {"Channel", {.f = {0, 1}}, in, {clear, {0, 255, 0, 50}, {0, 255, 0, 4}}, "green as alpha"},
      {"Channel", {.f = {0, 0, 1}}, in, {{0, 0, 255, 70}, clear, {0, 0, 255, 5}}, "blue as alpha"},
      {"Channel", {.f = {1, 1}}, in, {clear, clear, clear}, "red then green: green reads 0"},
      {"Channel", {.f = {1, 0, 1}}, in, {clear, clear, clear}, "red then blue: blue reads 0"},
      {"Channel", {.f = {0, 1, 1}}, in, {clear, clear, clear}, "green then blue: blue reads 0"},
      {"Channel", {}, in, in, "no flag: unchanged"},
  });
}

TEST(EffectsColourPixel, AdjustRGBAAndClamp) {
  CheckPixelCases({
      {"Adjust RGBA", {.p = {0, 250, 750, 1000}}, {{100, 51, 51, 0}, {204, 204, 10, 77}},
       {{0, 25, 153, 255}, {0, 102, 132, 255}}, "each byte its own slider, alpha included"},
      {"Clamp", {.p = {200, 400, 800, 600}, .f = {1, 1, 1, 1}}, {{50, 51, 205, 204}},
       {{102, 51, 153, 204}}, "below 51 becomes 102, above 204 becomes 153, bounds excluded"},
      {"Clamp", {.p = {201, 201, 800, 600}, .f = {1, 1, 1, 1}}, {{51, 50, 52, 0}}, {{51, 51, 52, 51}},
       "threshold 51.255 keeps its fraction, the value truncates to 51"},
      {"Clamp", {.p = {200, 1000, 800, 0}, .f = {1, 1, 1, 1}}, {{10, 60, 250, 204}}, {{0, 60, 0, 204}},
       "a raised byte is then tested against the high threshold"},
      {"Clamp", {.p = {200, 400, 800, 600}, .f = {0, 1, 0, 1}}, {{50, 50, 250, 250}},
       {{50, 102, 250, 153}}, "only flagged bytes"},
      {"Clamp", {.p = {200, 400, 800, 600}}, {{50, 50, 250, 250}}, {{50, 50, 250, 250}},
       "no flag: unchanged"},
  });
}

TEST(EffectsColourPixel, AdjustRGBAMidSliderIsIdentity) {
  Image in(256);
  for (int i = 0; i < 256; ++i) in[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i), uint8_t(255 - i)};
  EXPECT_EQ(RunEffect("Adjust RGBA", in, 256, 1, {.p = {500, 500, 500, 500}}), in);
}

TEST(EffectsColourPixel, AlphaEdgeColor) {
  // Colour (255, 0, 51), low 51, high 204.
  const Image in = {{1, 2, 3, 51}, {1, 2, 3, 52}, {1, 2, 3, 203}, {1, 2, 3, 204}, {1, 2, 3, 255}, {9, 9, 9, 0}};
  CheckPixelCases({
      {"Alpha Edge Color", {.p = {1000, 0, 200, 200, 800}}, in,
       {{1, 2, 3, 0}, {255, 0, 51, 52}, {255, 0, 51, 203}, {1, 2, 3, 204}, {1, 2, 3, 255}, {9, 9, 9, 0}},
       "cleared at or below low, coloured below high, untouched from high on"},
      {"Alpha Edge Color", {.p = {1000, 0, 200, 200, 800}, .f = {1}}, in,
       {{1, 2, 3, 0}, {255, 0, 51, 255}, {255, 0, 51, 255}, {1, 2, 3, 255}, {1, 2, 3, 255}, {9, 9, 9, 0}},
       "flag1: every kept pixel opaque"},
  });
}

TEST(EffectsColourPixel, AdjustLab) {
  CheckPixelCases({
      {"Adjust Lab", {.p = {600, 400, 700}}, {{100, 150, 200, 77}}, {{159, 211, 182, 77}},
       "L +20, a -20, b +40"},
      {"Adjust Lab", {.p = {500, 1000, 500}}, {Grey(128, 5)}, {{255, 0, 132, 5}}, "a +100"},
      {"Adjust Lab", {.p = {500, 500, 0}}, {Grey(128, 5)}, {{0, 140, 255, 5}}, "b -100"},
      {"Adjust Lab", {.p = {1000, 500, 500}}, {{100, 150, 200, 77}}, {Grey(255, 77)}, "L +100"},
      {"Adjust Lab", {.p = {0, 500, 500}}, {{100, 150, 200, 77}}, {Grey(0, 77)}, "L -100"},
  });
}

// ---------------------------------------------------------------------------

TEST(EffectsColourRelief, NeighbourChosenBySelector) {
  // Greys: only lightness moves. Interior pixels are (1, 1) and (2, 1).
  const Image in = {Grey(200), Grey(51), Grey(102), Grey(0),  //
                    Grey(102), Grey(102), Grey(51), Grey(0),  //
                    Grey(0), Grey(0), Grey(0), Grey(0)};
  struct Case {
    int32_t v7;
    uint8_t at11, at21;
    const char* what;
  } cases[] = {
      {0, 102, 25, "left: equal stays 0.4; 0.2 darker drops to 0.1"},
      {1, 178, 25, "up: 0.4 over 0.2 rises to 0.7; 0.2 under 0.4 drops to 0.1"},
      {2, 51, 51, "up-left: 0.4 under 0.78 drops to 0.2; equal stays"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Image want = in;
    want[5] = Grey(c.at11);
    want[6] = Grey(c.at21);
    EXPECT_EQ(RunEffect("Bas Relief", in, 4, 3, {.p = {500}, .p7 = c.v7}), want);
  }
}

TEST(EffectsColourRelief, SaturationFollowsTheSameRule) {
  // (204, 102, 102) is S 0.5, L 0.6 beside a grey of L 0.502: both rise.
  const Image in = {Grey(0), Grey(0), Grey(0), Grey(128), {204, 102, 102, 9}, Grey(0), Grey(0), Grey(0), Grey(0)};
  Image want = in;
  want[4] = {242, 165, 165, 9};  // S 0.75, L 0.8
  EXPECT_EQ(RunEffect("Bas Relief", in, 3, 3, {.p = {500}, .p7 = 0}), want);
  want[4] = {226, 130, 130, 9};  // S 0.625, L 0.7
  EXPECT_EQ(RunEffect("Bas Relief", in, 3, 3, {.p = {250}, .p7 = 0}), want);
}

TEST(EffectsColourRelief, SelectorWithoutNeighbourChangesNothing) {
  // Greys 33 and 37 do not survive a trip through HSL, so a write-back
  // would show.
  const Image in = {Grey(33), Grey(37), {10, 200, 90, 4}, Grey(41),  //
                    Grey(37), {10, 200, 90, 4}, Grey(33), Grey(45),  //
                    Grey(33), Grey(37), Grey(41), Grey(45)};
  for (int32_t v7 : {3, -1, 100}) EXPECT_EQ(RunEffect("Bas Relief", in, 4, 3, {.p = {1000}, .p7 = v7}), in) << v7;
}

// ---------------------------------------------------------------------------

TEST(EffectsColourFader, GainFieldOverTheWholeImage) {
  // Vertical gain 1, 1.5, 2 down the rows; horizontal 0.5, 1, 1.5 across.
  const Args gains = {.p = {500, 1000, 250, 750}, .f = {0, 0, 1, 1}};
  const Image got = RunEffect("Fader", Image(9, Grey(102, 100)), 3, 3, gains);
  const Image want = {Grey(51, 50), Grey(102, 100), Grey(153, 150),  //
                      Grey(76, 75), Grey(153, 150), Grey(229, 225),  //
                      Grey(102, 100), Grey(204, 200), Grey(255, 255)};
  EXPECT_EQ(got, want);

  // Saturation alone: (204, 102, 102) has S 0.5; gains 0.5, 1, 1.5.
  const Image sat = RunEffect("Fader", Image(3, {204, 102, 102, 100}), 3, 1, {.p = {500, 500, 250, 750}, .f = {0, 1}});
  EXPECT_EQ(sat, (Image{{178, 127, 127, 100}, {204, 102, 102, 100}, {229, 76, 76, 100}}));

  // Without a target flag nothing is written.
  const Image none = RunEffect("Fader", Image(9, Grey(102, 100)), 3, 3, {.p = {0, 1000, 0, 1000}});
  EXPECT_EQ(none, Image(9, Grey(102, 100)));
}

class EffectsColourPage : public PageTest {
 protected:
  // The page as an 8-bit image, every pixel `fill`.
  Image PageImage(Pixel fill) const { return Image(size_t(width_) * height_, fill); }
  size_t At(int32_t x, int32_t y) const { return size_t(y) * width_ + x; }
  uint16_t Mask(int32_t x, int32_t y) const { return MaskPlane[int64_t(y) * PageWidth + x]; }
  void FillMask(uint16_t v) {
    for (int64_t i = 0; i < PagePixels(); ++i) MaskPlane[i] = v;
  }
  // Slot 2, transparent except the given pixels, made current.
  void CurrentLayerWithData(std::vector<std::array<int32_t, 2>> visible) {
    ASSERT_EQ(TVN_CreateLayer(2, width_, height_), 1);
    for (int32_t y = 0; y < height_; ++y)
      for (int32_t x = 0; x < width_; ++x) MutPx(2, x, y)[3] = 0;
    for (auto [x, y] : visible) MutPx(2, x, y)[3] = 0xFF00;
    TVN_SetLayer(2);
    ASSERT_EQ(CurrentLayer, &LayerTable[2]);
  }
};

TEST_F(EffectsColourPage, FaderOverTheDataExtents) {
  const Args gains = {.p = {500, 1000, 250, 750}, .f = {1, 0, 0, 1}};
  const Image in = PageImage(Grey(102, 100));

  // Extents (4, 2)-(6, 4): the same gain field as over a 3 x 3 image.
  CurrentLayerWithData({{4, 2}, {6, 4}});
  Image got = RunEffect("Fader", in, width_, height_, gains);
  const uint8_t alpha[3][3] = {{50, 100, 150}, {75, 150, 225}, {100, 200, 255}};
  for (int32_t y = 0; y < height_; ++y)
    for (int32_t x = 0; x < width_; ++x) {
      const bool inside = x >= 4 && x <= 6 && y >= 2 && y <= 4;
      EXPECT_EQ(got[At(x, y)], Grey(102, inside ? alpha[y - 2][x - 4] : 100)) << x << "," << y;
    }

  // A one-pixel box has no slope: gain 2 x v1 times 2 x v3 = 0.5.
  CurrentLayerWithData({{5, 3}});
  got = RunEffect("Fader", in, width_, height_, gains);
  Image want = in;
  want[At(5, 3)] = Grey(102, 50);
  EXPECT_EQ(got, want);

  // No data: the empty box changes nothing.
  CurrentLayerWithData({});
  EXPECT_EQ(RunEffect("Fader", in, width_, height_, gains), in);
}

TEST_F(EffectsColourPage, FaderWithoutCurrentLayerChangesNothing) {
  ASSERT_EQ(CurrentWithPixels(), nullptr);
  const Image in = PageImage(Grey(102, 100));
  EXPECT_EQ(RunEffect("Fader", in, width_, height_, {.p = {500, 1000, 250, 750}, .f = {1, 0, 0, 1}}), in);
}

// ---------------------------------------------------------------------------

TEST_F(EffectsColourPage, LineArtCleanerRemovesSpecksFromTheCommittedThreshold) {
  Image in = PageImage(Grey(200));
  in[At(3, 3)] = Grey(30);  // lone speck: 8 white around, mean 226
  for (int32_t y : {2, 3})
    for (int32_t x : {7, 8}) in[At(x, y)] = Grey(20);  // 2 x 2 block: mean 141 each
  for (int32_t y = 2; y <= 4; ++y)
    for (int32_t x = 11; x <= 13; ++x) in[At(x, y)] = Grey(10);  // 3 x 3: corners 141, edges 85, centre 0
  in[At(0, 5)] = Grey(0);    // on the border: never examined
  in[At(3, 6)] = Grey(127);  // brightness equal to t: white

  CurrentLayerWithData({});
  Image thresholded = in;
  for (Pixel& p : thresholded) p = Grey(p[0] >= 127 ? 255 : 0);

  // t = 127, tolerance trunc(0.4 x 255) = 102.
  Image sourceAfter;
  const Image got = RunEffect("Line Art Cleaner", in, width_, height_, {.p = {500, 400}}, 0, &sourceAfter);
  Image want = thresholded;
  want[At(3, 3)] = Grey(255);
  for (int32_t y : {2, 3})
    for (int32_t x : {7, 8}) want[At(x, y)] = Grey(255);
  for (int32_t y : {2, 4})
    for (int32_t x : {11, 13}) want[At(x, y)] = Grey(255);  // corners only: 141 - 102 > 0
  EXPECT_EQ(got, want);

  // The first stage was committed: into the layer and over the source.
  EXPECT_EQ(sourceAfter, thresholded);
  for (int32_t y = 0; y < height_; ++y)
    for (int32_t x = 0; x < width_; ++x) {
      const uint16_t v = thresholded[At(x, y)][0] ? 0xFF00 : 0;
      const uint16_t* p = PageTest::Px(2, x, y);
      EXPECT_EQ(std::vector<uint16_t>(p, p + 4), (std::vector<uint16_t>{v, v, v, 0xFF00})) << x << "," << y;
    }

  // The mean is truncated before the tolerance comes off: with tolerance
  // trunc(0.553 x 255) = 141 the 2 x 2 block (mean 1275 / 9 = 141.7) stays.
  const Image strict = RunEffect("Line Art Cleaner", in, width_, height_, {.p = {500, 553}});
  EXPECT_EQ(strict[At(3, 3)], Grey(255));
  for (int32_t y : {2, 3})
    for (int32_t x : {7, 8}) EXPECT_EQ(strict[At(x, y)], Grey(0)) << x << "," << y;

  // A tolerance above every mean keeps every speck.
  EXPECT_EQ(RunEffect("Line Art Cleaner", in, width_, height_, {.p = {500, 900}}), thresholded);
}

TEST_F(EffectsColourPage, LineArtCleanerInPlaceSeesEarlierRemovals) {
  Image in = PageImage(Grey(200));
  for (int32_t y = 2; y <= 4; ++y)
    for (int32_t x = 11; x <= 13; ++x) in[At(x, y)] = Grey(10);
  CurrentLayerWithData({});
  const Image got = RunEffect("Line Art Cleaner", in, width_, height_, {.p = {500, 400}}, 1);
  // The corner (11, 2) goes first; then (12, 2) has four white neighbours
  // (mean 113 > 102) and goes too, which it does not from the source.
  EXPECT_EQ(got[At(11, 2)], Grey(255));
  EXPECT_EQ(got[At(12, 2)], Grey(255));
}

// ---------------------------------------------------------------------------

TEST_F(EffectsColourPage, MaskDetailMarksStandOutPixels) {
  // t = trunc(0.1 x 255) = 25; written value trunc(0.75 x 65535) = 49151.
  const Args base = {.p = {100, 250}};
  Image in = PageImage(Grey(100));
  for (int32_t y = 0; y < height_; ++y) in[At(5, y)][1] = 180;  // a vertical line in byte 1
  in[At(0, 4)][0] = 255;                                        // border pixel
  in[At(10, 4)][2] = 126;                                       // differs by 26 from all eight
  in[At(13, 4)][2] = 125;                                       // differs by exactly t

  FillMask(1234);
  RunEffect("Mask Detail", in, width_, height_, base);
  for (int32_t y = 0; y < height_; ++y)
    for (int32_t x = 0; x < width_; ++x) {
      const bool hit = (x == 5 && y >= 1 && y <= 6) || (x == 10 && y == 4);
      EXPECT_EQ(Mask(x, y), hit ? 49151 : 1234) << x << "," << y;
    }

  // flag2: the byte must differ from all eight neighbours; the line does not.
  FillMask(1234);
  Args eight = base;
  eight.f[1] = 1;
  RunEffect("Mask Detail", in, width_, height_, eight);
  for (int32_t y = 0; y < height_; ++y)
    for (int32_t x = 0; x < width_; ++x)
      EXPECT_EQ(Mask(x, y), (x == 10 && y == 4) ? 49151 : 1234) << x << "," << y;

  // Pixels are untouched.
  EXPECT_EQ(RunEffect("Mask Detail", in, width_, height_, base), in);
}

TEST_F(EffectsColourPage, MaskHighLowRamps) {
  struct Case {
    Args args;
    std::vector<Pixel> pixels;
    std::vector<int32_t> mask;  // -1: left as it was
    const char* what;
  } cases[] = {
      {{.p = {800, 200}},
       {Grey(255), Grey(230), Grey(205), Grey(204), Grey(51), Grey(50), Grey(10), Grey(0), {255, 255, 254, 0}},
       {0, 32125, 64250, -1, -1, 64250, 12850, 0, 1285},
       "hi 204 and lo 51: both ramps x 5, integer brightness"},
      {{.p = {900, 0}},
       {Grey(255), Grey(240), Grey(230), Grey(229), Grey(0)},
       {0, 37808, 63014, -1, -1},
       "hi 229: the ramp's 255 / 26 keeps its fraction; lo 0 leaves black"},
      {{.p = {0, 0}},
       {Grey(0), Grey(1), Grey(2), Grey(128), Grey(255)},
       {-1, 65278, 65021, 32639, 0},
       "both 0: every pixel but black"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Image in = PageImage(Grey(128));
    for (size_t i = 0; i < c.pixels.size(); ++i) in[At(int32_t(i), 3)] = c.pixels[i];
    FillMask(1234);
    EXPECT_EQ(RunEffect("Mask High Low", in, width_, height_, c.args), in);
    for (size_t i = 0; i < c.mask.size(); ++i)
      EXPECT_EQ(Mask(int32_t(i), 3), c.mask[i] < 0 ? 1234 : c.mask[i]) << "pixel " << i;
  }
}

}  // namespace
