// Colour-space conversions: the byte results are truncated, hue conventions
// (grey = -1 in HSV, 360 = 0), the gamut clamp of Lab -> RGB and the
// low-byte wrap of CMY -> RGB.
#include <gtest/gtest.h>

#include <cstdint>

#include "core/colour_space.h"

namespace {

using tvn::CMYKToRGB;
using tvn::CMYToRGB;
using tvn::HSLToRGB;
using tvn::HSLToRGBFloat;
using tvn::HSVToRGB;
using tvn::LabToRGB;
using tvn::RGBToCMYK;
using tvn::RGBToHSL;
using tvn::RGBToHSLFloat;
using tvn::RGBToHSV;
using tvn::RGBToLab;

// Channels are kept as int so that inputs and expected values print as numbers and can hold a
// difference without wrapping.
struct Rgb {
  int r, g, b;
};

// A macro instead of a function keeps the failure line at the calling test, and do/while (0) makes
// it one statement. The want argument is evaluated three times, so pass something without side
// effects.
#define EXPECT_RGB(R, G, B, want)       \
  do {                                  \
    EXPECT_EQ(int(R), (want).r) << "r"; \
    EXPECT_EQ(int(G), (want).g) << "g"; \
    EXPECT_EQ(int(B), (want).b) << "b"; \
  } while (0)

TEST(ColourSpaceHSV, GreyHasNoHue) {
  double h, s, v;
  RGBToHSV(128, 128, 128, h, s, v);
  EXPECT_EQ(h, -1.0);
  EXPECT_EQ(s, 0.0);
  EXPECT_DOUBLE_EQ(v, 0.5019607843137255);
  // Black has a maximum of 0 as well as no spread, so saturation must come out as 0 without
  // dividing by that maximum.
  RGBToHSV(0, 0, 0, h, s, v);
  EXPECT_EQ(h, -1.0);
  EXPECT_EQ(s, 0.0);
  EXPECT_EQ(v, 0.0);
}

TEST(ColourSpaceHSV, HueOfPrimariesAndWrap) {
  // The last row is worked out as v = 102 / 255 = 0.4, s = (102 - 0) / 102 = 1 and h = 60 * 51 /
  // 102 = 30.
  struct Case {
    Rgb in;
    double h, s, v;
  } cases[] = {
      {{255, 0, 0}, 0.0, 1.0, 1.0},
      {{0, 255, 0}, 120.0, 1.0, 1.0},
      {{0, 0, 255}, 240.0, 1.0, 1.0},
      {{255, 0, 255}, 300.0, 1.0, 1.0},  // -60 wrapped
      {{255, 255, 0}, 60.0, 1.0, 1.0},
      {{102, 51, 0}, 30.0, 1.0, 0.4},
  };
  for (const Case& c : cases) {
    double h, s, v;
    RGBToHSV(c.in.r, c.in.g, c.in.b, h, s, v);
    EXPECT_NEAR(h, c.h, 1e-9) << c.in.r << "," << c.in.g << "," << c.in.b;
    EXPECT_NEAR(s, c.s, 1e-12);
    EXPECT_NEAR(v, c.v, 1e-12);
  }
}

TEST(ColourSpaceHSV, ToRGBTruncatesEverySector) {
  // For {90, 0.5, 0.8}, 90 / 60 = 1.5 is halfway through sector 1: green is 0.8 (204), blue 0.8 *
  // 0.5 = 0.4 (102) and red 0.8 * (1 - 0.5 * 0.5) = 0.6 (153).
  struct Case {
    double h, s, v;
    Rgb want;
  } cases[] = {
      {0, 1, 0.5, {127, 0, 0}},  // 127.5 truncated, not rounded
      {0, 1, 1, {255, 0, 0}},
      {360, 1, 1, {255, 0, 0}},  // 360 is read as 0
      {30, 1, 1, {255, 127, 0}},
      {90, 0.5, 0.8, {153, 204, 102}},
      {200, 0.25, 0.6, {114, 140, 153}},
      {300, 1, 1, {255, 0, 255}},
      {359.9, 1, 1, {255, 0, 0}},
      {77, 0, 0.5, {127, 127, 127}},  // no saturation: hue ignored
  };
  for (const Case& c : cases) {
    uint8_t r, g, b;
    HSVToRGB(c.h, c.s, c.v, r, g, b);
    SCOPED_TRACE(c.h);
    EXPECT_RGB(r, g, b, c.want);
  }
  // With partial saturation all three channels are non-zero, so a different treatment of 360 could
  // not hide behind a channel that is 0 anyway.
  uint8_t r0, g0, b0, r1, g1, b1;
  HSVToRGB(0, 0.3, 0.7, r0, g0, b0);
  HSVToRGB(360, 0.3, 0.7, r1, g1, b1);
  EXPECT_EQ(r0, r1);
  EXPECT_EQ(g0, g1);
  EXPECT_EQ(b0, b1);
}

TEST(ColourSpaceHSL, GreyAndPrimaries) {
  double h, s, l;
  RGBToHSL(128, 128, 128, h, s, l);
  // Grey gives hue 0 here, not the -1 of the HSV conversion, so a caller cannot use one grey test
  // for both.
  EXPECT_EQ(h, 0.0);
  EXPECT_EQ(s, 0.0);
  EXPECT_DOUBLE_EQ(l, 0.5019607843137255);

  RGBToHSL(0, 0, 255, h, s, l);
  EXPECT_NEAR(h, 240.0, 1e-9);
  EXPECT_NEAR(s, 1.0, 1e-12);
  EXPECT_NEAR(l, 0.5, 1e-12);
}

TEST(ColourSpaceHSL, ToRGBTruncates) {
  // For {30, 0.5, 0.25} the largest channel is 0.25 * 1.5 = 0.375, the smallest 0.125 and the
  // middle one 0.25; times 255 that is 95.6, 31.9 and 63.75, each cut to its whole part.
  struct Case {
    double h, s, l;
    Rgb want;
  } cases[] = {
      {0, 1, 0.5, {255, 0, 0}},
      {120, 1, 0.5, {0, 255, 0}},
      {30, 0.5, 0.25, {95, 63, 31}},
      {210, 0.8, 0.7, {117, 178, 239}},
      {300, 0.3, 0.6, {183, 122, 183}},
      {123, 0, 0.5, {127, 127, 127}},  // no saturation: hue ignored
  };
  for (const Case& c : cases) {
    uint8_t r, g, b;
    HSLToRGB(c.h, c.s, c.l, r, g, b);
    SCOPED_TRACE(c.h);
    EXPECT_RGB(r, g, b, c.want);
  }
}

TEST(ColourSpaceHSL, RoundTripWithinOne) {
  const Rgb colours[] = {{255, 0, 0},   {12, 200, 99},  {250, 250, 5}, {1, 2, 3},
                         {128, 64, 32}, {40, 90, 230}, {200, 10, 180}, {77, 77, 78}};
  for (const Rgb& c : colours) {
    double h, s, l;
    RGBToHSL(c.r, c.g, c.b, h, s, l);
    uint8_t r, g, b;
    HSLToRGB(h, s, l, r, g, b);
    SCOPED_TRACE(testing::Message() << c.r << "," << c.g << "," << c.b);
    // Truncation on the way back can turn a value that lands just under a whole number into the
    // one below, hence the tolerance of 1.
    EXPECT_NEAR(int(r), c.r, 1);
    EXPECT_NEAR(int(g), c.g, 1);
    EXPECT_NEAR(int(b), c.b, 1);
  }
}

TEST(ColourSpaceHSL, FloatVariants) {
  float h, s, l;
  // Maximum 0.75 and minimum 0.25 give l = 0.5 and s = 0.5. Blue is largest, so h = 60 * (4 + (0.5
  // - 0.25) / 0.5) = 270.
  RGBToHSLFloat(0.5f, 0.25f, 0.75f, h, s, l);
  EXPECT_FLOAT_EQ(h, 270.0f);
  EXPECT_FLOAT_EQ(s, 0.5f);
  EXPECT_FLOAT_EQ(l, 0.5f);
  RGBToHSLFloat(0.3f, 0.3f, 0.3f, h, s, l);
  EXPECT_EQ(h, 0.0f);
  EXPECT_EQ(s, 0.0f);
  EXPECT_FLOAT_EQ(l, 0.3f);

  float r, g, b;
  HSLToRGBFloat(240.0f, 1.0f, 0.5f, r, g, b);
  EXPECT_FLOAT_EQ(r, 0.0f);
  EXPECT_FLOAT_EQ(g, 0.0f);
  EXPECT_FLOAT_EQ(b, 1.0f);
  HSLToRGBFloat(270.0f, 0.5f, 0.5f, r, g, b);  // unit results, no x255
  EXPECT_FLOAT_EQ(r, 0.5f);
  EXPECT_FLOAT_EQ(g, 0.25f);
  EXPECT_FLOAT_EQ(b, 0.75f);
  // With no saturation the lightness is passed through unchanged, so exact equality can be asked
  // for.
  HSLToRGBFloat(10.0f, 0.0f, 0.4f, r, g, b);
  EXPECT_EQ(r, 0.4f);
  EXPECT_EQ(g, 0.4f);
  EXPECT_EQ(b, 0.4f);
}

TEST(ColourSpaceLab, BlackWhiteAndRed) {
  double L, a, b;
  RGBToLab(0, 0, 0, L, a, b);
  EXPECT_NEAR(L, 0.0, 1e-9);
  EXPECT_NEAR(a, 0.0, 1e-9);
  EXPECT_NEAR(b, 0.0, 1e-9);
  RGBToLab(255, 255, 255, L, a, b);
  EXPECT_NEAR(L, 100.0, 1e-6);
  // The looser tolerance allows a small tint on neutral colours; in the other direction Lab (100,
  // 0, 0) likewise gives blue 254 rather than 255.
  EXPECT_NEAR(a, 0.0, 0.02);
  EXPECT_NEAR(b, 0.0, 0.02);
  RGBToLab(255, 0, 0, L, a, b);
  EXPECT_NEAR(L, 53.2329, 1e-3);
  EXPECT_NEAR(a, 80.1093, 1e-3);
  EXPECT_NEAR(b, 67.2201, 1e-3);
}

TEST(ColourSpaceLab, ToRGBClampsOutOfGamut) {
  // Without the clamp an out-of-range channel would not saturate to 0 or 255. The grey row also
  // shows truncation: L = 50 works out at about 118.9 and gives 118.
  struct Case {
    double L, a, b;
    Rgb want;
  } cases[] = {
      {0, 0, 0, {0, 0, 0}},
      {50, 0, 0, {118, 118, 118}},
      {50, 100, -100, {179, 0, 255}},   // g below 0, b above 255
      {90, -120, 120, {0, 255, 0}},     // r and b below 0, g above 255
      {30, 80, -20, {163, 0, 103}},
      {100, 0, 0, {255, 255, 254}},
  };
  for (const Case& c : cases) {
    uint8_t r, g, b;
    LabToRGB(c.L, c.a, c.b, r, g, b);
    SCOPED_TRACE(testing::Message() << c.L << "," << c.a << "," << c.b);
    EXPECT_RGB(r, g, b, c.want);
  }
}

TEST(ColourSpaceCMYK, BlackWhiteAndPrimary) {
  // For black 1 - K is 0, and the other three must still be 0 rather than the result of dividing
  // by it.
  struct Case {
    Rgb in;
    double C, M, Y, K;
  } cases[] = {
      {{0, 0, 0}, 0, 0, 0, 1},
      {{255, 255, 255}, 0, 0, 0, 0},
      {{255, 0, 0}, 0, 1, 1, 0},
      {{0, 0, 255}, 1, 1, 0, 0},
  };
  for (const Case& c : cases) {
    double C, M, Y, K;
    RGBToCMYK(c.in.r, c.in.g, c.in.b, C, M, Y, K);
    SCOPED_TRACE(testing::Message() << c.in.r << "," << c.in.g << "," << c.in.b);
    EXPECT_NEAR(C, c.C, 1e-12);
    EXPECT_NEAR(M, c.M, 1e-12);
    EXPECT_NEAR(Y, c.Y, 1e-12);
    EXPECT_NEAR(K, c.K, 1e-12);
  }
  double C, M, Y, K;
  // The other inks are scaled by 1 - K: C = (0.8 - 0.2) / 0.8 = 0.75 and M = (0.8 - 0.4) / 0.8 =
  // 0.5. Y is 0 because blue is the largest channel.
  RGBToCMYK(51, 102, 204, C, M, Y, K);  // K = 1 - 0.8 = 0.2
  EXPECT_NEAR(K, 0.2, 1e-12);
  EXPECT_NEAR(C, 0.75, 1e-12);
  EXPECT_NEAR(M, 0.5, 1e-12);
  EXPECT_NEAR(Y, 0.0, 1e-12);
}

TEST(ColourSpaceCMYK, ToRGB) {
  // In the third row K is folded in first: C becomes 0.5 * 0.5 + 0.5 = 0.75, while M and Y become
  // 0.5, which gives 127.5 and so 127.
  struct Case {
    double C, M, Y, K;
    Rgb want;
  } cases[] = {
      {0, 0, 0, 1, {0, 0, 0}},
      {0, 0, 0, 0, {255, 255, 255}},
      {0.5, 0, 0, 0.5, {63, 127, 127}},  // c = 0.75: 63.75 truncated
      {1, 0, 1, 0, {0, 255, 0}},
  };
  for (const Case& c : cases) {
    uint8_t r, g, b;
    CMYKToRGB(c.C, c.M, c.Y, c.K, r, g, b);
    SCOPED_TRACE(testing::Message() << c.C << "," << c.M << "," << c.Y << "," << c.K);
    EXPECT_RGB(r, g, b, c.want);
  }
}

TEST(ColourSpaceCMYK, CMYToRGBKeepsLowByteWithoutClamping) {
  uint8_t r, g, b;
  // (1 - -0.1) * 255 = 280.5 -> 280 -> low byte 24.
  CMYToRGB(-0.1, 0.0, 1.0, r, g, b);
  // The value has to pass through a wider integer, because converting 280.5 directly to uint8_t is
  // undefined in C++.
  EXPECT_EQ(int(r), 24);
  EXPECT_EQ(int(g), 255);
  EXPECT_EQ(int(b), 0);
}

}  // namespace
