// The per-pixel blend rule: alpha-mode reshaping, opacity, the shortcuts, the
// colour formulas of every mode, the alpha-mode settings and the Lum4 table.
// Expected values are worked out from the formulas by hand (double precision,
// truncation toward zero) and written down as numbers.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/guard.h"
#include "layers/blend_rule.h"
#include "layers/compositing_state.h"
#include "layers/compositor.h"
#include "tolvane.h"

using namespace tvn;

namespace {

using Px = std::array<uint32_t, 4>;

// Keeps the library-wide blend settings of one test from leaking into the next.
class CompositingBlend : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_opacity_ = AlphaLayerOpacity;
    saved_strength_ = AlphaLumHighlightStrength;
    saved_transparent_ = AlphaLumHighlightTransparent;
    std::memcpy(saved_lum4_, Lum4Variants, sizeof saved_lum4_);
    AlphaLayerOpacity = 0xFFFF;
    AlphaLumHighlightStrength = 1.0f;
    AlphaLumHighlightTransparent = 1.0f;
    std::memset(Lum4Variants, 0, sizeof Lum4Variants);
  }
  void TearDown() override {
    AlphaLayerOpacity = saved_opacity_;
    AlphaLumHighlightStrength = saved_strength_;
    AlphaLumHighlightTransparent = saved_transparent_;
    std::memcpy(Lum4Variants, saved_lum4_, sizeof saved_lum4_);
    fault::ArmThrow(0);
  }

  // TVN_MergePixel of source s (alpha already strength-weighted) over d.
  static Px Merge(Px d, Px s, int32_t mode, int32_t opacity = 256, int32_t lock = 0) {
    TVN_MergePixel(&d[0], &d[1], &d[2], &d[3], s[0], s[1], s[2], s[3], mode, opacity, lock);
    return d;
  }
  // The compositor on one pixel (strength 255, no mask).
  static Px Composite(Px d, Px s, int32_t mode, uint16_t opacity = 256, uint8_t sameMode = 0) {
    uint16_t src[4] = {uint16_t(s[0]), uint16_t(s[1]), uint16_t(s[2]), uint16_t(s[3])};
    uint16_t dst[4] = {uint16_t(d[0]), uint16_t(d[1]), uint16_t(d[2]), uint16_t(d[3])};
    MergeRGBA64(src, 0, 0, 1, 1, 4, nullptr, dst, 0, 0, 4, mode, 0, opacity, 255, 0, sameMode);
    return {dst[0], dst[1], dst[2], dst[3]};
  }

 private:
  uint16_t saved_opacity_ = 0;
  float saved_strength_ = 0, saved_transparent_ = 0;
  Lum4Variant saved_lum4_[kLum4Count] = {};
};

constexpr Px kClear = {0, 0, 0, 0};
constexpr Px kOpaqueWhite = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};

// ---- skip, shortcuts, opacity -------------------------------------------------------

TEST_F(CompositingBlend, ColourModeSourceOfAlphaZeroLeavesTheDestinationExactly) {
  for (int32_t mode : {0, 1, 20, 27, 31}) {
    EXPECT_EQ(Merge({1, 2, 3, 0}, {0xFFFF, 0, 0, 0}, mode), (Px{1, 2, 3, 0})) << mode;
    EXPECT_EQ(Merge({1, 2, 3, 9}, {0xFFFF, 0, 0, 0}, mode), (Px{1, 2, 3, 9})) << mode;
  }
  // An alpha mode is not skipped: over a transparent pixel its zero coverage
  // clears the colour too.
  EXPECT_EQ(Merge({1, 2, 3, 0}, {0xFFFF, 0, 0, 0}, 32), kClear);
}

TEST_F(CompositingBlend, LuminanceAlphaOfAlphaZeroStillPaintsWhite) {
  // Coverage (0x3000 + 0x6000 + 0x9000) / 3 = 0x6000.
  EXPECT_EQ(Merge(kClear, {0x3000, 0x6000, 0x9000, 0}, 74), (Px{0xFFFF, 0xFFFF, 0xFFFF, 0x6000}));
  // Over opaque black: Sc = 65535 x (0x6000 / 65535) / 65280, Ra = 1.
  EXPECT_EQ(Merge({0, 0, 0, 0xFFFF}, {0x3000, 0x6000, 0x9000, 0}, 74), (Px{24576, 24576, 24576, 65535}));
}

TEST_F(CompositingBlend, OpaqueNormalCopiesFromCoverage0xFF00AndBlendsBelowIt) {
  EXPECT_EQ(Merge(kOpaqueWhite, {0x1234, 0x5678, 0x9ABC, 0xFF00}, 0), (Px{0x1234, 0x5678, 0x9ABC, 0xFF00}));
  // 0xFEFF takes the floating blend, whose colours never exceed 0xFF00.
  EXPECT_EQ(Merge(kOpaqueWhite, {0xFFFF, 0xFFFF, 0xFFFF, 0xFEFF}, 0), (Px{0xFF00, 0xFF00, 0xFF00, 0xFFFF}));
  // The copy is for "Normal" only; "Alpha Normal" at full alpha blends.
  EXPECT_EQ(Merge(kOpaqueWhite, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, 32), (Px{0xFF00, 0xFF00, 0xFF00, 0xFFFF}));
}

TEST_F(CompositingBlend, TransparentDestinationTakesTheSourceOrStaysEmpty) {
  struct Case {
    int32_t mode;
    Px expected;
  };
  const Px src = {100, 200, 300, 0x8000};
  const Case cases[] = {
      {0, {100, 200, 300, 0x8000}},  {1, {100, 200, 300, 0x8000}},  {18, {100, 200, 300, 0x8000}},
      {22, {100, 200, 300, 0x8000}}, {26, {100, 200, 300, 0x8000}}, {30, {100, 200, 300, 0x8000}},
      {20, kClear},                  {21, kClear},                  {27, kClear},
      {28, kClear},                  {29, kClear},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Merge({7, 8, 9, 0}, src, c.mode), c.expected) << c.mode;
    EXPECT_EQ(Composite({7, 8, 9, 0}, src, c.mode), c.expected) << c.mode;
  }
}

TEST_F(CompositingBlend, TransparentTestUsesTheWorkingModeForOnePixelAndTheLayerModeForRectangles) {
  // "Alpha Shader Texture2" and "Alpha Highlight Texture2" work as mode 28.
  // a = 0x9000: d = 2a - 0xFFFE = 8194 added to each channel, e = O.
  const Px src = {0x4000, 0x8000, 0xC000, 0x9000};
  EXPECT_EQ(Merge(kClear, src, 41), kClear);
  EXPECT_EQ(Merge(kClear, src, 42), kClear);
  EXPECT_EQ(Composite(kClear, src, 41), (Px{24578, 40962, 57346, 0xFFFF}));
  EXPECT_EQ(Composite(kClear, src, 42), (Px{24578, 40962, 57346, 0xFFFF}));
}

TEST_F(CompositingBlend, OpacityScalesCoverageBelow255) {
  struct Case {
    int32_t opacity;
    uint32_t alpha;
  };
  const Case cases[] = {
      {128, 0x4080},  // (129 x 0x8000) >> 8
      {0, 0x80},      // (1 x 0x8000) >> 8
      {254, 0x7F80},  // (255 x 0x8000) >> 8
      {255, 0x8000},
      {256, 0x8000},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Merge(kClear, {10, 20, 30, 0x8000}, 0, c.opacity), (Px{10, 20, 30, c.alpha})) << c.opacity;
  // Opacity also weakens what the alpha modes derive: Alpha Filter a = 0x4000
  // gives e = 0xBFFF, then (129 x 0xBFFF) >> 8 = 0x60BF.
  EXPECT_EQ(Merge(kClear, {1, 2, 3, 0x4000}, 33, 128), (Px{0xFFFF, 0xFFFF, 0xFFFF, 0x60BF}));
}

TEST_F(CompositingBlend, LockAlphaKeepsTheDestinationAlpha) {
  const Px d = {0x3000, 0xA000, 0x6000, 0xC000};
  const Px s = {0x8000, 0x4000, 0xC000, 0x9000};
  // Normal: colour as computed in the formula table below, alpha kept.
  EXPECT_EQ(Merge(d, s, 0, 256, 1), (Px{25222, 25438, 40097, 0xC000}));
  // Only the low byte of the flag counts.
  EXPECT_EQ(Merge(d, s, 0, 256, 0x100), (Px{25222, 25438, 40097, 58367}));
  // Copies keep it too.
  EXPECT_EQ(Merge({5, 5, 5, 0}, s, 0, 256, 1), (Px{0x8000, 0x4000, 0xC000, 0}));
}

TEST_F(CompositingBlend, AddHoldsTheResultAlphaToOne) {
  // Sa = Da = 0x8000 / 65535; Ra = Sa + Da > 1 -> 1; R = Sa x 65280 = 32640.
  EXPECT_EQ(Merge({0, 0xFF00, 0, 0x8000}, {0xFF00, 0, 0, 0x8000}, 18), (Px{32640, 32640, 0, 0xFFFF}));
}

TEST_F(CompositingBlend, NullDestinationPointersDoNothing) {
  uint32_t g = 1, b = 2, a = 3;
  TVN_MergePixel(nullptr, &g, &b, &a, 9, 9, 9, 0xFFFF, 0, 256, 0);
  EXPECT_EQ(g, 1u);
  EXPECT_EQ(b, 2u);
  EXPECT_EQ(a, 3u);
}

TEST_F(CompositingBlend, FailureRecordsTheEntryPointText) {
  Px d = kClear;
  fault::ArmThrow(1);
  TVN_MergePixel(&d[0], &d[1], &d[2], &d[3], 1, 2, 3, 4, 0, 256, 0);
  EXPECT_STREQ(TVN_GetLastError(), "TVN_MergePixel Excpt");
  EXPECT_EQ(d, kClear);
}

// ---- colour formulas -------------------------------------------------------------

struct FormulaCase {
  int32_t mode;
  Px expected;
};

// Source (0x8000, 0x4000, 0xC000) at coverage 0x9000 over (0x3000, 0xA000,
// 0x6000) at alpha 0xC000: Sa = 0x9000/65535, Da = 0xC000/65535.
TEST_F(CompositingBlend, ColourFormulaOfEveryWorkingModeOverAHalfOpaqueDestination) {
  const Px d = {0x3000, 0xA000, 0x6000, 0xC000};
  const Px s = {0x8000, 0x4000, 0xC000, 0x9000};
  const FormulaCase cases[] = {
      {0, {25222, 25438, 40097, 58367}},  {1, {12622, 22546, 25580, 58367}},  {2, {28121, 39971, 42973, 58367}},
      {3, {15521, 25438, 28456, 58367}},  {4, {25222, 37079, 40097, 58367}},  {5, {19402, 29318, 28456, 58367}},
      {6, {25200, 35101, 34208, 58367}},  {7, {25200, 35101, 34208, 58367}},  {8, {9197, 4670, 2371, 58367}},
      {9, {12790, 35642, 35786, 58367}},  {10, {3592, 30971, 33415, 58367}},  {11, {15544, 31342, 34345, 58367}},
      {12, {15619, 27416, 38210, 58367}}, {13, {15551, 33479, 32165, 58367}}, {14, {21388, 43581, 47737, 58367}},
      {15, {9700, 17677, 22129, 58367}},  {16, {25222, 25438, 40097, 58367}}, {17, {25222, 25438, 40097, 58367}},
      {18, {27648, 39936, 46080, 65535}}, {19, {107, 12395, 18539, 65535}},   {20, {20064, 20319, 37728, 49152}},
      {21, {12648, 12904, 30312, 49152}}, {22, {21216, 25777, 34574, 49152}}, {23, {20352, 24831, 33792, 49152}},
      {24, {12805, 40442, 24649, 49152}}, {25, {16822, 55625, 33452, 49152}}, {26, {20352, 25348, 33275, 49152}},
      {27, {7686, 45915, 24070, 49152}},  {28, {16551, 54780, 32935, 49152}}, {29, {12288, 40960, 24576, 49152}},
      {30, {25222, 25438, 40097, 58367}}, {31, {25222, 25438, 40097, 58367}}, {32, {25222, 25438, 40097, 58367}},
  };
  for (const FormulaCase& c : cases) EXPECT_EQ(Merge(d, s, c.mode), c.expected) << "mode " << c.mode;
}

// Source (0xF000, 0x1000, 0x7000) at full coverage over an opaque
// (0xE000, 0x2000, 0x9000): the other branches of the conditional formulas.
TEST_F(CompositingBlend, ColourFormulaOfEveryWorkingModeOverAnOpaqueDestination) {
  const Px d = {0xE000, 0x2000, 0x9000, 0xFFFF};
  const Px s = {0xF000, 0x1000, 0x7000, 0xFFFF};
  const FormulaCase cases[] = {
      {0, {61440, 4096, 28672, 65535}},  {1, {53970, 514, 16191, 65535}},   {2, {64813, 11773, 49344, 65535}},
      {3, {57344, 4096, 28672, 65535}},  {4, {61440, 8192, 36864, 65535}},  {5, {4096, 4096, 8192, 65535}},
      {6, {10842, 11259, 33153, 65535}}, {8, {57344, 0, 4096, 65535}},      {9, {61440, 12288, 61440, 65535}},
      {10, {4096, 12288, 57344, 65535}}, {11, {64346, 1028, 33409, 65535}}, {12, {64346, 1028, 32382, 65535}},
      {13, {60731, 1927, 34913, 65535}}, {14, {65280, 8740, 65280, 65535}}, {15, {56848, 0, 582, 65535}},
      {18, {65280, 12288, 65280, 65535}}, {19, {53504, 0, 255, 65535}},     {20, {62933, 5589, 30165, 65535}},
      {21, {64053, 6709, 31285, 65535}}, {22, {56848, 3567, 26402, 65535}}, {23, {57344, 8191, 29257, 65535}},
      {24, {61440, 4095, 37546, 65535}}, {25, {57344, 8191, 36864, 65535}}, {26, {61440, 4095, 28672, 65535}},
      {27, {57792, 8639, 37312, 65535}}, {28, {55178, 6026, 34698, 65535}}, {29, {57344, 8192, 36864, 65535}},
  };
  for (const FormulaCase& c : cases) EXPECT_EQ(Merge(d, s, c.mode), c.expected) << "mode " << c.mode;
}

TEST_F(CompositingBlend, MultiplyAndAnAlphaModeMergedIntoNormalBlendAsTheirFormulasSay) {
  // Multiply at half coverage over opaque (0xFF00, 0x8000, 0x2000).
  EXPECT_EQ(Merge({0xFF00, 0x8000, 0x2000, 0xFFFF}, {0x8000, 0x4000, 0xC000, 0x8000}, 1),
            (Px{49023, 20495, 7180, 65535}));
  // "Alpha Normal" (100, 200, 300) at 0x4000 over opaque 0xFF00 grey.
  EXPECT_EQ(Merge({0xFF00, 0xFF00, 0xFF00, 0xFFFF}, {100, 200, 300, 0x4000}, 32), (Px{48984, 49009, 49034, 65535}));
}

// ---- alpha-mode reshaping ------------------------------------------------------------
//
// Seen through the compositor over a transparent destination, where the
// result is the reshaped colour with alpha = coverage (or all zero), so every
// number is integer arithmetic on the tables' rows. O = AlphaLayerOpacity,
// set to 75 % = trunc(0.75 x 65535) = 0xBFFF.

struct ReshapeCase {
  int32_t mode;
  Px src;
  Px expected;
};

TEST_F(CompositingBlend, AlphaModesReshapeColourAndCoverage) {
  TVN_SetAlphaLayerOpacity(75.0f);
  ASSERT_EQ(AlphaLayerOpacity, 0xBFFF);
  TVN_CalculateAlphaSmoothLum4Values();
  constexpr uint32_t O = 0xBFFF;
  constexpr uint32_t r = 0x4000, g = 0x8000, b = 0xC000;
  const ReshapeCase cases[] = {
      // "Alpha Normal"
      {32, {r, g, b, 0x1234}, {r, g, b, 0x1234}},
      // "Alpha Filter": white, e = 65535 - a (also for a = 0)
      {33, {r, g, b, 0x4000}, {0xFFFF, 0xFFFF, 0xFFFF, 0xBFFF}},
      {33, {r, g, b, 0}, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}},
      // outlines: black at O strictly between 0 and 0xFF00
      {34, {r, g, b, 0x8000}, {0, 0, 0, O}},
      {34, {r, g, b, 0xFF00}, {r, g, b, 0xFF00}},
      {71, {r, g, b, 1}, {0, 0, 0, O}},
      // tints
      {35, {r, g, b, 0x1000}, {r, g, b, 61439}},
      {35, {r, g, b, 0x2FFF}, {r, g, b, O}},
      {35, {r, g, b, 0}, kClear},
      {36, {r, g, b, 0x2FFE}, {r, g, b, 53249}},
      // "Alpha Invert"
      {37, {r, g, b, 0x3000}, {r, g, b, 0xCFFF}},
      // "Alpha Shader": grey a
      {38, {r, g, b, 0x5000}, {0x5000, 0x5000, 0x5000, O}},
      // "Alpha Shader Color": below 0x7FFF subtract (0x7FFF - a) x 2 = 16382
      // (clamped at 0), above add 2a - 0xFFFE (held to 65535)
      {39, {r, g, b, 0x6000}, {2, 16386, 32770, O}},
      {39, {r, g, b, 0x1000}, {0, 0, 0, O}},
      {39, {r, g, b, 0x9000}, {24578, 40962, 57346, O}},
      {39, {r, g, b, 0xF000}, {0xFFFF, 0xFFFF, 0xFFFF, O}},
      {39, {r, g, b, 0}, kClear},
      // "Alpha Lum Highlight": f = (0xC000 - 0x7FFF) / 32767, c + (65535 - c) f;
      // below 0x7FFF or for dark colours only e = a
      {40, {r, g, b, 0xC000}, {40961, 49153, 57344, 0xC000}},
      {40, {r, g, b, 0x7000}, {r, g, b, 0x7000}},
      {40, {100, 200, 300, 0xC000}, {100, 200, 300, 0xC000}},
      // "Alpha Highlight Texture2": upper branch as 39; below, e = a - (0x7FFF - a) x 2
      {42, {r, g, b, 0x7000}, {r, g, b, 20482}},
      {42, {r, g, b, 0x3000}, kClear},
      // "Alpha Smooth": e = a - (0x7FFF - a) x 4 below 0x7FFF
      {43, {r, g, b, 0x7000}, {r, g, b, 12292}},
      {43, {r, g, b, 0x4000}, kClear},
      {43, {r, g, b, 0x8000}, {r, g, b, O}},
      // "Alpha Smooth2": the ramp 0x1FFF..0x23FF
      {44, {r, g, b, 0x2000}, {r, g, b, 63}},
      {44, {r, g, b, 0x2200}, {r, g, b, 32831}},
      {44, {r, g, b, 0x1FFE}, kClear},
      {44, {r, g, b, 0x23FF}, {r, g, b, O}},
      // "Alpha Smooth Lum": darken by (0x7FFF - a) / 32767, lighten by (a - 0x7FFF) / 32767
      {45, {r, g, b, 0x4000}, {8192, 16384, 24576, O}},
      {45, {r, g, b, 0xC000}, {40961, 49153, 57344, O}},
      {45, {r, g, b, 0x1000}, kClear},
      // a = 0xFFFF lightens by 32768 / 32767: 65536 for r and g, held to 65535
      {45, {r, g, b, 0xFFFF}, {0xFFFF, 0xFFFF, 0xFFFF, O}},
      // "Alpha Smooth Lum2": darkening factor (0x7FFF - a) / 65535
      {46, {r, g, b, 0x4000}, {12288, 24576, 36864, O}},
      // "Alpha Smooth Lum3": (0x8FFE - a) / 30000 and (a - 0x8FFE) / 28672
      {47, {r, g, b, 0x4000}, {5200, 10400, 15600, O}},
      {47, {r, g, b, 0xA000}, {23408, 37451, 51493, O}},
      // "Alpha Smooth Lum5": colour as 45, coverage ramp as 48
      {70, {r, g, b, 0x2000}, {4096, 8192, 12288, 63}},
      // "Alpha Highlight": nothing above 0x7F00
      {72, {r, g, b, 0x7F01}, kClear},
      {72, {r, g, b, 0x7F00}, {r, g, b, 0x7F00}},
      // "Layer Mask" never paints
      {73, {r, g, b, 0xFFFF}, kClear},
      // luminance modes
      {74, {0x3000, 0x6000, 0x9000, 0}, {0xFFFF, 0xFFFF, 0xFFFF, 0x6000}},
      {75, {0x3000, 0x6000, 0x9000, 0x1234}, {0, 0, 0, 0x9FFF}},
      // "Alpha Smooth Lum4" (row 0): f = (0x6000 - 0x1FFF) x Slope / 65535 =
      // 0.142864, darkened by (0.5 - f) x 2
      {48, {r, g, b, 0x6000}, {4681, 9362, 14044, O}},
      {49, {r, g, b, 0x6000}, {4681, 9362, 14044, O}},
      {48, {r, g, b, 0x1FFE}, kClear},
      // "Puddle" (row 7) above its knee 58534: f = (0xF000 - 0x1FFF) x Slope
      // + 20000 + (0xF000 - 58534) x Boost = 0.616759 x 65535: lightened
      {55, {r, g, b, 0xF000}, {27861, 40419, 52977, O}},
      // ... and on the coverage ramp: f = 0.306334, e = 65535 - 767 x 64
      {55, {r, g, b, 0x2100}, {10037, 20075, 30113, 16447}},
  };
  for (const ReshapeCase& c : cases)
    EXPECT_EQ(Composite(kClear, c.src, c.mode), c.expected) << "mode " << c.mode << " a " << std::hex << c.src[3];
}

TEST_F(CompositingBlend, LumHighlightSettingsScaleTheLighteningAndTheCoverage) {
  const Px src = {0x4000, 0x8000, 0xC000, 0xC000};
  TVN_SetAlphaLumHighlightStrength(0.5f);
  // f = (0xC000 - 0x7FFF) / 32767 x 0.5
  EXPECT_EQ(Composite(kClear, src, 40), (Px{28672, 40960, 53248, 0xC000}));
  TVN_SetAlphaLumHighlightTransparent(2.0f);
  // e = min(trunc(0xC000 x 2), 65535)
  EXPECT_EQ(Composite(kClear, src, 40), (Px{28672, 40960, 53248, 0xFFFF}));
  TVN_SetAlphaLumHighlightTransparent(0.25f);
  EXPECT_EQ(Composite(kClear, src, 40), (Px{28672, 40960, 53248, 0x3000}));
}

TEST_F(CompositingBlend, Lum4VariantsPaintBlackBeforeTheTableIsCalculated) {
  for (int32_t mode = 48; mode <= 69; ++mode) {
    EXPECT_EQ(Composite(kClear, {0x4000, 0x8000, 0xC000, 0x3000}, mode), (Px{0, 0, 0, 0xFFFF})) << mode;
    EXPECT_EQ(Composite(kClear, {0x4000, 0x8000, 0xC000, 0xFFFF}, mode), (Px{0, 0, 0, 0xFFFF})) << mode;
  }
}

// ---- same-mode reshaping ----------------------------------------------------------------

TEST_F(CompositingBlend, SameModeCarriesAlphaOverInsteadOfPainting) {
  TVN_CalculateAlphaSmoothLum4Values();
  const Px d = {0x3000, 0xA000, 0x6000, 0xC000};
  constexpr uint32_t r = 0x4000, g = 0x8000, b = 0xC000;
  const ReshapeCase cases[] = {
      // replace wherever a != 0, colour and alpha untouched by the mode
      {32, {r, g, b, 0x1234}, {r, g, b, 0x1234}},
      {33, {r, g, b, 0x4000}, {r, g, b, 0x4000}},
      {38, {r, g, b, 0x5000}, {r, g, b, 0x5000}},
      {41, {r, g, b, 0x9000}, {r, g, b, 0x9000}},
      {71, {r, g, b, 0x8000}, {r, g, b, 0x8000}},
      {32, {r, g, b, 0}, d},
      // 40 multiplies: the mode-1 formula with e = a
      {40, {0x8000, 0x4000, 0xC000, 0x9000}, {12622, 22546, 25580, 58367}},
      // the smooth ramp: nothing, multiply in the ramp, replace above
      {44, {r, g, b, 0x1FFE}, d},
      {44, {r, g, b, 0x23FF}, {r, g, b, 0x23FF}},
      {48, {r, g, b, 0xF000}, {r, g, b, 0xF000}},
      {69, {r, g, b, 0x1000}, d},
      {70, {r, g, b, 0x3000}, {r, g, b, 0x3000}},
      // 45..47: replace above 0x1FFE, else nothing
      {45, {r, g, b, 0x1FFF}, {r, g, b, 0x1FFF}},
      {47, {r, g, b, 0x1FFE}, d},
      // 72: the other way round from its own rule
      {72, {r, g, b, 0x7F00}, d},
      {72, {r, g, b, 0x7F01}, {r, g, b, 0x7F01}},
      // 73..75 as without the flag
      {73, {r, g, b, 0xFFFF}, d},
      {74, {0x3000, 0x6000, 0x9000, 0}, {35953, 51882, 42780, 55295}},
  };
  for (const ReshapeCase& c : cases)
    EXPECT_EQ(Composite(d, c.src, c.mode, 256, 1), c.expected) << "mode " << c.mode << " a " << std::hex << c.src[3];
}

TEST_F(CompositingBlend, SameModeMultiplyInsideTheRamp) {
  // 44 with a = 0x2200 (inside the ramp) works as Multiply with e = a:
  // source (0x8000, 0x4000, 0xC000) at 0x2200 over opaque (0xFF00, 0x8000, 0x2000).
  EXPECT_EQ(Composite({0xFF00, 0x8000, 0x2000, 0xFFFF}, {0x8000, 0x4000, 0xC000, 0x2200}, 44, 256, 1),
            (Px{60961, 29508, 7923, 65535}));
}

// ---- settings ------------------------------------------------------------------------------

TEST_F(CompositingBlend, AlphaLayerOpacityIsTruncatedAndHeldToItsScale) {
  struct Case {
    float percent;
    uint16_t value;
  };
  const Case cases[] = {{50.0f, 32767}, {100.0f, 65535}, {1.0f, 655}, {0.0f, 0}, {150.0f, 65535}, {-5.0f, 0}};
  for (const Case& c : cases) {
    TVN_SetAlphaLayerOpacity(c.percent);
    EXPECT_EQ(AlphaLayerOpacity, c.value) << c.percent;
  }
}

TEST_F(CompositingBlend, Lum4TableIsCalculatedFromItsRows) {
  TVN_SetAlphaSmoothLum4Values(1, 2, 3, 4);  // ignored
  EXPECT_EQ(Lum4Variants[0].Slope, 0.0f);
  TVN_CalculateAlphaSmoothLum4Values();
  struct Case {
    int i;
    float gain;
    int32_t lo, hi;
    float slope;
    int32_t knee;
  };
  // Slope = (hi - lo) / 57344; Knee = trunc(top x 57344 / 65535 + 8191).
  const Case cases[] = {
      {0, 1.0f, 0, 32767, 0.5714111328125f, 65535},
      {4, 0.1f, 2000, 49151, 0.8222481608390808f, 51198},
      {7, 0.4f, 20000, 36863, 0.2940673828125f, 58534},
      {8, 1.0f, 32767, 32767, 0.0f, 65535},
      {9, 1.0f, 0, 65535, 1.1428396701812744f, 65535},
      {21, 0.7f, 34815, 65535, 0.5357142686843872f, 58367},
  };
  for (const Case& c : cases) {
    const Lum4Variant& v = Lum4Variants[c.i];
    EXPECT_EQ(v.Gain, c.gain) << c.i;
    EXPECT_EQ(v.Lo, c.lo) << c.i;
    EXPECT_EQ(v.Hi, c.hi) << c.i;
    EXPECT_EQ(v.Slope, c.slope) << c.i;
    EXPECT_EQ(v.Knee, c.knee) << c.i;
  }
  // Boost = gain x 57344 / (65535 - Knee) x 0.5, in single precision.
  EXPECT_EQ(Lum4Variants[4].Boost, 0.1999860554933548f);
  EXPECT_EQ(Lum4Variants[7].Boost, 1.6381659507751465f);
  EXPECT_EQ(Lum4Variants[21].Boost, 2.799999952316284f);
  // A knee at the top never boosts.
  EXPECT_EQ(Lum4Variants[0].Boost, 0.0f);
}

// ---- the pieces the page view reuses -----------------------------------------------------

TEST_F(CompositingBlend, FloatDestinationPiecesGiveTheIntegerRuleAfterOneLayer) {
  // Reshape, opacity, classify, blend over a float destination, convert:
  // the same as the whole 16-bit rule.
  const Px d = {0x3000, 0xA000, 0x6000, 0xC000};
  const Px s = {0x8000, 0x4000, 0xC000, 0x9000};
  for (int32_t mode : {0, 1, 13, 22, 27, 40}) {
    blend::Source src = blend::Reshape(s[0], s[1], s[2], s[3], mode, false);
    src.e = blend::ApplyOpacity(src.e, 200);
    ASSERT_EQ(blend::Classify(src, d[3], mode), blend::Outcome::Blend) << mode;
    const blend::FloatResult res =
        blend::BlendFloat(src.mode, blend::MakeFloatSource(src), blend::FloatFromPixel16(d[0], d[1], d[2], d[3]));
    uint32_t out[4];
    blend::ToPixel16(res, out);
    EXPECT_EQ((Px{out[0], out[1], out[2], out[3]}), Merge(d, s, mode, 200)) << mode;
  }
}

}  // namespace
