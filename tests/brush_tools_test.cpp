// Tool settings and grit patterns: the scale map, the setters, TVN_SetTool
// (its fields, the reseeding, the shape it builds) and the 20 grit planes
// made from the random tables or from a picture. Expected values are worked
// out by hand from the setter formulas and the grit rules.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "brush/brush_shape.h"
#include "brush/brush_state.h"
#include "brush/grit_dab.h"
#include "brush/state.h"
#include "core/random.h"
#include "fixture.h"
#include "mask/state.h"
#include "platform/imaging/codecs.h"

namespace {

namespace fs = std::filesystem;

// The arguments of TVN_SetTool, with names.
struct Tool {
  float scale = 1.0f;
  int32_t grit = 0, cell = 0, dot = 0, edge = 0, vary = 0, length = 0, blend = 0, primary = 0, remix = 0,
          spare11 = 0, invert = 0, spare13 = 0;
  const char* gritSource = "";
  const char* shape = "";
  int32_t angle = 0;
};

int32_t SetTool(const Tool& t) {
  return TVN_SetTool(t.scale, t.grit, t.cell, t.dot, t.edge, t.vary, t.length, t.blend, t.primary, t.remix,
                     t.spare11, t.invert, t.spare13, t.gritSource, t.shape, t.angle);
}

class BrushToolsTest : public PageTest {
 protected:
  void SetUp() override {
    brush_ = 32;
    PageTest::SetUp();
    TVN_UnloadBrushShape();
    TVN_SetShapeBlur(0);
    TVN_SetSize(16);
  }
  void TearDown() override {
    TVN_SetBlendStrength(0);
    TVN_SetBlendPrimaryColorStrength(0);
    tvn::MaskMakerOn = 0;
    tvn::TempDisableBlend = 0;
    tvn::EraseModeOn = 0;
    TVN_SetRandomSeed(0);
    PageTest::TearDown();
  }
  static uint16_t Shape(int32_t x, int32_t y) { return tvn::ShapePlane[y * tvn::MaxBrushSize + x]; }
};

// ---- Size and scale map ---------------------------------------------------------

TEST_F(BrushToolsTest, ScaleSizeSamplesTheShapeAtPixelCentres) {
  const struct {
    int32_t size, scaled, expected;
    std::vector<int32_t> map;  // the first entries
  } cases[] = {
      {10, 4, 4, {1, 3, 6, 8}},  // ratio 2.5: trunc(1.25), trunc(3.75), ...
      {3, 2, 2, {0, 2}},         // ratio 1.5
      {7, 7, 7, {0, 1, 2, 3, 4, 5, 6}},
      {20, 3, 3, {3, 10, 16}},  // ratio 6.667
      {16, 0, 1, {8}},          // at least 1: the centre row
      {16, -5, 1, {8}},
      {16, 5000, 16, {0, 1, 2, 3, 14, 15}},  // at most Size: the identity
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " -> " + std::to_string(c.scaled));
    TVN_SetSize(c.size);
    TVN_SetScaleSize(c.scaled);
    EXPECT_EQ(tvn::Size, c.size);
    EXPECT_EQ(tvn::ScaledSize, c.expected);
    if (c.map.size() == size_t(c.expected)) {
      for (size_t i = 0; i < c.map.size(); ++i) EXPECT_EQ(tvn::ScaleMap[i], c.map[i]) << i;
    } else {  // the identity, checked at both ends
      for (int32_t i = 0; i < c.expected; ++i) EXPECT_EQ(tvn::ScaleMap[i], i);
    }
  }
  // SetSize puts the identity back.
  TVN_SetSize(10);
  TVN_SetScaleSize(4);
  TVN_SetSize(6);
  EXPECT_EQ(tvn::ScaledSize, 6);
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(tvn::ScaleMap[i], i);
}

TEST_F(BrushToolsTest, SizesStayWithinTheBrushBuffers) {
  TVN_SetSize(33);  // the page's brushes are at most 32
  EXPECT_EQ(tvn::Size, 32);
  TVN_SetSize(-4);
  EXPECT_EQ(tvn::Size, 0);
  EXPECT_EQ(tvn::ScaledSize, 0);
  TVN_SetScaleSize(10);  // at most Size, even below 1
  EXPECT_EQ(tvn::ScaledSize, 0);

  // The map holds 1000 entries and a painted dab at most 999 rows.
  CreatePage(16, 8, 1200);
  TVN_SetSize(5000);
  EXPECT_EQ(tvn::Size, 1000);
  EXPECT_EQ(tvn::ScaleMap[999], 999);
  TVN_SetScaleSize(1000);
  EXPECT_EQ(tvn::ScaledSize, 999);
  EXPECT_EQ(tvn::ScaleMap[0], 0);      // ratio 1000/999: trunc(0.5005)
  EXPECT_EQ(tvn::ScaleMap[998], 999);  // trunc(998.5 x 1.001) = 999
}

// ---- Setters ------------------------------------------------------------------

TEST_F(BrushToolsTest, ColourSettersShiftAndTruncate) {
  const struct {
    bool sixteen;
    int32_t r, g, b;
    uint16_t expected[3];
  } cases[] = {
      {false, 255, 128, 0, {0xFF00, 0x8000, 0x0000}},
      {false, 0x1FF, -1, 256, {0xFF00, 0xFF00, 0x0000}},  // (v << 8) keeps 16 bits
      {true, 0x12345, 7, 65535, {0x2345, 0x0007, 0xFFFF}},
  };
  for (const auto& c : cases) {
    if (c.sixteen)
      TVN_SetColor16(c.r, c.g, c.b);
    else
      TVN_SetColor(c.r, c.g, c.b);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(tvn::Color[k], c.expected[k]);
    EXPECT_EQ(tvn::Color[3], 0xFFFF);
  }

  // The banks lie plane by plane, with Color right after the four alphas.
  TVN_SetColor(1, 2, 3);
  TVN_SetColorBanks(0x10, 0x11, 0x12, 0x20, 0x21, 0x22, 0x30, 0x31, 0x32, 0x40, 0x41, 0x42);
  const uint16_t* banks = static_cast<const uint16_t*>(BankAdrs(&tvn::ColorBanks));
  const uint16_t expected[20] = {0x1000, 0x2000, 0x3000, 0x4000, 0x1100, 0x2100, 0x3100,
                                 0x4100, 0x1200, 0x2200, 0x3200, 0x4200, 0xFFFF, 0xFFFF,
                                 0xFFFF, 0xFFFF, 0x0100, 0x0200, 0x0300, 0xFFFF};
  for (int i = 0; i < 20; ++i) EXPECT_EQ(banks[i], expected[i]) << i;
  EXPECT_EQ(banks + 16, tvn::Color);
}

TEST_F(BrushToolsTest, NumericSettersStoreTheirFields) {
  const struct {
    int32_t percent, alpha128;
  } alphas[] = {{100, 128}, {50, 64}, {33, 42}, {0, 0}, {250, 320}};
  for (const auto& a : alphas) {
    TVN_SetAlpha(a.percent);
    EXPECT_EQ(tvn::Alpha, a.percent);
    EXPECT_EQ(tvn::Alpha128, a.alpha128);
  }

  // MixLevel10 and MixShift: trunc((value - 127) x (1/127) x 10 or 16).
  const struct {
    int32_t value, inverse, level10, shift;
  } mixes[] = {{256, 0, 10, 16}, {254, 2, 10, 16}, {127, 129, 0, 0}, {64, 192, -4, -7}, {0, 256, -10, -16}};
  for (const auto& m : mixes) {
    SCOPED_TRACE(m.value);
    TVN_SetMixMode(41, m.value);
    EXPECT_EQ(tvn::MixMode, 41);
    EXPECT_EQ(tvn::MixValue, m.value);
    EXPECT_EQ(tvn::MixValueInverse, m.inverse);
    EXPECT_EQ(tvn::MixLevel10, m.level10);
    EXPECT_EQ(tvn::MixShift, m.shift);
  }

  // The inverses change only for strengths above 0.
  TVN_SetBlendStrength(100);
  TVN_SetBlendStrength(0);
  EXPECT_EQ(tvn::BlendStrength, 0);
  EXPECT_EQ(tvn::BlendStrengthInverse, 156);
  TVN_SetBlendPrimaryColorStrength(56);
  TVN_SetBlendPrimaryColorStrength(-3);
  EXPECT_EQ(tvn::BlendPrimaryColorStrength, -3);
  EXPECT_EQ(tvn::PrimaryColorInverse, 200);

  TVN_SetDensity(256);
  EXPECT_EQ(tvn::DensityLevel, 255);
  TVN_SetDensity(1);
  EXPECT_EQ(tvn::DensityLevel, 0);

  TVN_SetBlendRemix(0x1FF);
  EXPECT_EQ(tvn::BlendRemix, 0xFF);
  TVN_SetColorVary(12);
  EXPECT_EQ(tvn::ColorVary, 12);
  TVN_SetColorLocked(3);
  TVN_SetBlobLocked(4);
  TVN_SetAlphaLevel(5);
  TVN_SetImageBrushMode(6);
  TVN_SetSolidBrushMode(7);
  TVN_SetAlphaLocked(8);
  EXPECT_EQ(tvn::ColorLocked, 3);
  EXPECT_EQ(tvn::BlobLocked, 4);
  EXPECT_EQ(tvn::AlphaLevel, 5);
  EXPECT_EQ(tvn::ImageBrushMode, 6);
  EXPECT_EQ(tvn::SolidBrushMode, 7);
  EXPECT_EQ(tvn::AlphaLocked, 8);
  TVN_SetAlphaLocked(0);
  TVN_SetShapeBlur(30);
  EXPECT_EQ(tvn::ShapeBlur, 30);
  TVN_SetShapeBlur(0);

  TVN_SetScale(3, 2.5f);
  TVN_SetOffset(-4, 9);
  TVN_SetViewSize(640, 480);
  TVN_SetAOI(1, 2, 3, 4);
  EXPECT_EQ(tvn::ViewScale, 3);
  EXPECT_EQ(tvn::ViewScaleF, 2.5f);
  EXPECT_EQ(tvn::ViewOffsetX, -4);
  EXPECT_EQ(tvn::ViewOffsetY, 9);
  EXPECT_EQ(tvn::ViewSize.w, 640);
  EXPECT_EQ(tvn::ViewSize.h, 480);
  EXPECT_EQ(tvn::AOI.x, 1);
  EXPECT_EQ(tvn::AOI.h, 4);
}

TEST_F(BrushToolsTest, RotationUsesTheShortPi) {
  // degrees x (1/180) x 3.14159: 90 degrees is 1.570795 radians, short of
  // a right angle by 1.3268e-6, which the cosine shows.
  TVN_SetRotateBrushMode(1, 90);
  EXPECT_EQ(tvn::RotateBrushMode, 1);
  EXPECT_EQ(tvn::RotateAngle, 90);
  EXPECT_FLOAT_EQ(tvn::RotateSin, 1.0f);
  EXPECT_NEAR(tvn::RotateCos, 1.3267949e-6, 1e-11);
  TVN_SetRotateBrushMode(0, 180);
  EXPECT_EQ(tvn::RotateBrushMode, 0);
  EXPECT_FLOAT_EQ(tvn::RotateCos, -1.0f);
  EXPECT_NEAR(tvn::RotateSin, 2.6535898e-6, 1e-11);
  TVN_SetRotateBrushMode(1, -45);
  EXPECT_NEAR(tvn::RotateSin, -0.70710631, 1e-7);
  EXPECT_NEAR(tvn::RotateCos, 0.70710725, 1e-7);
}

TEST_F(BrushToolsTest, CountdownAndOneDabSwitches) {
  tvn::GritCountdown = 3;
  TVN_DecDrawingLength();
  TVN_DecDrawingLength();
  EXPECT_EQ(tvn::GritCountdown, 1);
  tvn::GritCountdown = INT32_MIN;  // wraps instead of overflowing
  TVN_DecDrawingLength();
  EXPECT_EQ(tvn::GritCountdown, INT32_MAX);
  TVN_TempDisableBlend();
  TVN_SetEraseModeOn();
  EXPECT_EQ(tvn::TempDisableBlend, 1);
  EXPECT_EQ(tvn::EraseModeOn, 1);
}

// The generator of the random engine: state x 214013 + 2531011, bits 16..30.
uint32_t Lcg(uint32_t& state) {
  state = state * 214013u + 2531011u;
  return (state >> 16) & 0x7FFF;
}

TEST_F(BrushToolsTest, JitterTablesAreBuiltFromTheSeed) {
  TVN_SetRandomSeed(77);
  TVN_SetPixColorVary(0);  // amount 0 builds nothing
  EXPECT_EQ(tvn::PixColorVary, 0);
  TVN_SetPixColorVary(9);
  TVN_SetPixLumVary(4);
  EXPECT_EQ(tvn::PixColorVary, 9);
  EXPECT_EQ(tvn::PixLumVary, 4);
  const struct {
    const tvn::RandArray& table;
    int32_t modulus;
  } tables[] = {{tvn::PixColorVaryTable, 1000}, {tvn::PixLumVaryTable, 256}};
  for (const auto& t : tables) {
    SCOPED_TRACE(t.modulus);
    ASSERT_NE(t.table.data, nullptr);
    EXPECT_EQ(t.table.length, 3 * 32);
    EXPECT_EQ(t.table.modulus, t.modulus);
    uint32_t state = 77;
    for (int i = 0; i < t.table.length; ++i)
      ASSERT_EQ(t.table.data[i], uint8_t(Lcg(state) % uint32_t(t.modulus))) << i;
  }
  // Unchanged length, modulus and seed reuse the table.
  const uint8_t* before = tvn::PixColorVaryTable.data;
  tvn::PixColorVaryTable.data[0] ^= 0x5A;
  const uint8_t marked = tvn::PixColorVaryTable.data[0];
  TVN_SetPixColorVary(3);
  EXPECT_EQ(tvn::PixColorVaryTable.data, before);
  EXPECT_EQ(tvn::PixColorVaryTable.data[0], marked);
  // A new seed rebuilds it.
  TVN_SetRandomSeed(78);
  TVN_SetPixColorVary(3);
  uint32_t state = 78;
  EXPECT_EQ(tvn::PixColorVaryTable.data[0], uint8_t(Lcg(state) % 1000u));
}

// ---- TVN_SetTool ----------------------------------------------------------------

TEST_F(BrushToolsTest, SetToolStoresEveryArgument) {
  TVN_SetMixMode(44, 100);
  TVN_TempDisableBlend();
  TVN_SetEraseModeOn();
  TVN_SetMaskMakerOn();
  Tool t;
  t.scale = 0.5f;
  t.edge = 0x100;  // low byte: 0, a hard edge
  t.vary = 21;
  t.length = 6;
  t.blend = 100;
  t.primary = 40;
  t.remix = 0x301;
  t.spare11 = 0x1AB;
  t.invert = 0x200;  // low byte 0: not inverted
  t.spare13 = 0x2CD;
  t.angle = 33;
  EXPECT_EQ(SetTool(t), 40);  // the primary colour strength
  EXPECT_EQ(tvn::ShapeScale, 0.5f);
  EXPECT_EQ(tvn::ShapeEdge, 0);
  EXPECT_EQ(tvn::ColorVary, 21);
  EXPECT_EQ(tvn::GritLength, 6);
  EXPECT_EQ(tvn::BlendStrength, 100);
  EXPECT_EQ(tvn::BlendStrengthInverse, 156);
  EXPECT_EQ(tvn::BlendPrimaryColorStrength, 40);
  EXPECT_EQ(tvn::PrimaryColorInverse, 216);
  EXPECT_EQ(tvn::BlendRemix, 1);
  EXPECT_EQ(tvn::ToolArg11, 0xAB);
  EXPECT_EQ(tvn::ShapeInvert, 0);
  EXPECT_EQ(tvn::ToolArg13, 0xCD);
  EXPECT_EQ(tvn::ToolShapeAngle, 33);
  EXPECT_EQ(tvn::MixMode, 32);
  EXPECT_EQ(tvn::MixValue, 100);  // only the mode is reset
  EXPECT_EQ(tvn::TempDisableBlend, 0);
  EXPECT_EQ(tvn::EraseModeOn, 0);
  EXPECT_EQ(tvn::MaskMakerOn, 0);
  // The round shape for Size 16 at scale 0.5, hard edge.
  EXPECT_EQ(Shape(8, 8), 32767);
  EXPECT_EQ(Shape(0, 0), 0);

  // Strengths of 0 leave the inverses; an inverted soft edge.
  Tool u;
  u.edge = 255;
  u.invert = 1;
  EXPECT_EQ(SetTool(u), 0);
  EXPECT_EQ(tvn::BlendStrength, 0);
  EXPECT_EQ(tvn::BlendStrengthInverse, 156);
  EXPECT_EQ(tvn::PrimaryColorInverse, 216);
  EXPECT_EQ(tvn::ShapeEdge, 255);
  EXPECT_EQ(tvn::ShapeInvert, 1);
  EXPECT_EQ(Shape(0, 0), 0);            // outside the circle
  EXPECT_LT(Shape(8, 8), 0x2000);       // inverted: low at the centre
  EXPECT_GT(Shape(8, 1), 0xC000);       // and high near the rim
}

TEST_F(BrushToolsTest, SetToolPassesTheShapeAndAngleOn) {
  const fs::path dir = fs::temp_directory_path() / ("tvn_tools_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string path = (dir / "flat.png").string();
  std::vector<uint8_t> rgba(16 * 16 * 4, 128);
  for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
  ASSERT_EQ(tvn::imaging::write_png(path.c_str(), rgba.data(), 16, 16, 64, 6, 0, 0), 1);
  Tool t;
  t.shape = path.c_str();
  t.angle = 45;
  t.length = 9;
  SetTool(t);
  EXPECT_EQ(Shape(8, 8), 128 << 8);
  EXPECT_EQ(Shape(0, 0), 0);  // the turned square leaves its corners
  EXPECT_EQ(tvn::ShapeSourceParam, 45);
  EXPECT_EQ(tvn::GritCountdown, 9);  // the picture was scaled
  TVN_UnloadBrushShape();
  std::error_code ec;
  fs::remove_all(dir, ec);
}

TEST_F(BrushToolsTest, SetToolReseedsTheGenerator) {
  TVN_SetRandomSeed(1234);
  tvn::Rand();
  tvn::Rand();
  Tool t;  // no grit, no sources: nothing draws after the seeding
  SetTool(t);
  EXPECT_EQ(tvn::RandState(), 1234u);
}

TEST_F(BrushToolsTest, BadInputNeverCrashes) {
  Tool t;
  t.grit = 3;
  t.cell = 200;
  t.dot = 200;
  t.gritSource = nullptr;
  t.shape = nullptr;
  t.primary = 17;
  EXPECT_EQ(SetTool(t), 17);
  EXPECT_EQ(Shape(8, 8), 65535);

  // A negative cell size makes no patterns (its rows would never end).
  t.grit = -2;
  EXPECT_EQ(SetTool(t), 17);

  // Without a page the fields are still stored.
  TVN_DeleteImage();
  t.grit = 4;
  t.gritSource = "/no/such/file.png";
  t.shape = "/no/such/shape.png";
  t.length = 4;
  EXPECT_EQ(SetTool(t), 17);
  EXPECT_EQ(tvn::GritSize, 4);
  TVN_SetSize(20);
  TVN_SetScaleSize(7);
  TVN_SetPixColorVary(3);
  TVN_SetPixLumVary(3);
  EXPECT_EQ(tvn::ScaledSize, 7);
}

TEST_F(BrushToolsTest, FailureReportsSetTool) {
  tvn::fault::ArmThrow(1);
  Tool t;
  t.primary = 5;
  EXPECT_EQ(SetTool(t), 0);
  EXPECT_STREQ(TVN_GetLastError(), "SetTool Excpt");
}

// ---- Grit planes from the random tables -------------------------------------------

class BrushGritTest : public BrushToolsTest {
 protected:
  static int64_t PlaneBytes() { return int64_t(tvn::MaxBrushSize + 25) * (tvn::MaxBrushSize + 25); }
  static std::vector<uint8_t> Planes() {
    std::vector<uint8_t> all;
    for (uint8_t* p : tvn::GritPlanes) all.insert(all.end(), p, p + PlaneBytes());
    return all;
  }
  static void MarkPlanes(uint8_t v) {
    for (uint8_t* p : tvn::GritPlanes) std::memset(p, v, size_t(PlaneBytes()));
  }
  static uint8_t G(int k, int32_t x, int32_t y) { return tvn::GritPlanes[k][y * tvn::MaxBrushSize + x]; }
};

TEST_F(BrushGritTest, SameSeedGivesTheSamePlanes) {
  Tool t;
  t.grit = 3;
  t.cell = 128;
  t.dot = 160;
  t.length = 11;
  TVN_SetRandomSeed(99);
  SetTool(t);
  const std::vector<uint8_t> first = Planes();
  EXPECT_EQ(tvn::GritCountdown, 11);
  EXPECT_EQ(tvn::GritCurrent, tvn::GritPlanes[19]);  // the last plane made is current
  EXPECT_EQ(tvn::GritCurrentPlane, 19);
  std::set<uint8_t> values(first.begin(), first.end());
  EXPECT_GT(values.size(), 100u);
  EXPECT_LE(*std::prev(values.end(), 2), 253);  // grey levels 0..253, 0xFF for none
  EXPECT_EQ(*values.rbegin(), 0xFF);

  for (int i = 0; i < 5; ++i) tvn::Rand();
  SetTool(t);
  EXPECT_TRUE(Planes() == first);

  TVN_SetRandomSeed(100);
  SetTool(t);
  EXPECT_FALSE(Planes() == first);
  // Planes differ from each other.
  EXPECT_NE(std::memcmp(tvn::GritPlanes[0], tvn::GritPlanes[1], size_t(PlaneBytes())), 0);
}

TEST_F(BrushGritTest, ThresholdsFillCellsAndDots) {
  // Size 7: the pattern square is 32 x 32, exactly the row stride.
  TVN_SetSize(7);
  Tool t;
  t.grit = 4;
  t.cell = 0;  // no cell is ever filled
  t.dot = 255;
  SetTool(t);
  for (int k = 0; k < 20; ++k)
    for (int64_t i = 0; i < PlaneBytes(); ++i) ASSERT_EQ(tvn::GritPlanes[k][i], 0xFF);

  // Every cell and every dot (all table bytes are below 255): each 4 x 4
  // cell is one shade, and the rows past the square stay without grit.
  t.cell = 255;
  SetTool(t);
  for (int k = 0; k < 20; ++k)
    for (int32_t y = 0; y < 32 + 25; ++y)
      for (int32_t x = 0; x < 32; ++x) {
        const uint8_t v = G(k, x, y);
        if (y >= 32) {
          ASSERT_EQ(v, 0xFF);
          continue;
        }
        ASSERT_LE(v, 253);
        ASSERT_EQ(v, G(k, x & ~3, y & ~3)) << k << ": " << x << "," << y;
      }
}

// With tables shorter than 32767 bytes a row's start step is 0: every row
// reads both tables from their first byte, and a cell reads on past the end
// of the 255 table, which wraps to its start.
TEST_F(BrushGritTest, ReadsWrapInsideShortTables) {
  uint8_t t255[20], t254[20];
  for (int i = 0; i < 20; ++i) t255[i] = uint8_t(i), t254[i] = uint8_t(77 + i);
  const tvn::RandArray saved255 = tvn::RandomBytes255, saved254 = tvn::RandomBytes254;
  tvn::RandomBytes255 = {t255, 255, 0, 20};
  tvn::RandomBytes254 = {t254, 254, 0, 20};

  // Size 5: a 30 x 30 square of 10 x 10 cells. Per row of cells: byte 0
  // fills the first cell (shade 77), its 100 dots read bytes 1..100 (index
  // mod 20) and are set below 10; bytes 1 and 2 leave the other two cells.
  TVN_SetSize(5);
  Tool t;
  t.grit = 10;
  t.cell = 1;
  t.dot = 10;
  SetTool(t);
  tvn::RandomBytes255 = saved255;
  tvn::RandomBytes254 = saved254;
  for (int k = 0; k < 20; ++k)
    for (int32_t y = 0; y < 32; ++y)
      for (int32_t x = 0; x < 32; ++x) {
        const int32_t i = y % 10, j = x;
        const bool dot = y < 30 && j < 10 && (i % 2 == 0 ? j <= 8 : j == 9);
        ASSERT_EQ(G(k, x, y), dot ? 77 : 0xFF) << k << ": " << x << "," << y;
      }

  // Cells larger than half a table make the start step wrap; the reads
  // still stay inside the tables.
  tvn::RandomBytes255 = {t255, 255, 0, 20};
  tvn::RandomBytes254 = {t254, 254, 0, 20};
  t.grit = 15;
  t.cell = 255;
  t.dot = 255;
  SetTool(t);
  tvn::RandomBytes255 = saved255;
  tvn::RandomBytes254 = saved254;
  for (int k = 0; k < 20; ++k)
    for (int32_t y = 0; y < 30; ++y)
      for (int32_t x = 0; x < 30; ++x) ASSERT_GE(G(k, x, y), 77);
}

TEST_F(BrushGritTest, LargeCellsOnTheLargestBrushStayInsideTheTables) {
  // A row of 300-pixel cells on a 1000-pixel brush reads about 300,000
  // bytes from a start up to 983,010 in a 1,000,000-byte table.
  CreatePage(16, 8, 1000);
  TVN_SetSize(1000);
  Tool t;
  t.grit = 300;
  t.cell = 255;
  t.dot = 255;
  t.length = 2;
  SetTool(t);
  EXPECT_EQ(tvn::GritCountdown, 2);
  // Rows overlap (1025 pattern columns at a stride of 1000); everything up
  // to the end of the last pattern row is painted.
  const int64_t painted = 1024 * 1000 + 1025;
  for (int k = 0; k < 20; ++k) {
    const uint8_t* p = tvn::GritPlanes[k];
    int64_t bad = 0;
    for (int64_t i = 0; i < painted; ++i) bad += p[i] > 253;
    for (int64_t i = painted; i < PlaneBytes(); ++i) bad += p[i] != 0xFF;
    EXPECT_EQ(bad, 0) << k;
  }
}

TEST_F(BrushGritTest, NoGritLeavesThePlanes) {
  MarkPlanes(0x42);
  tvn::GritCountdown = 5;
  Tool t;
  t.length = 9;
  SetTool(t);
  EXPECT_EQ(G(0, 0, 0), 0x42);
  EXPECT_EQ(G(19, 31, 40), 0x42);
  EXPECT_EQ(tvn::GritCountdown, 5);
  t.grit = -3;
  SetTool(t);
  EXPECT_EQ(G(7, 3, 3), 0x42);
}

TEST_F(BrushGritTest, PatternChangePicksAnotherPlaneAtAnOffset) {
  Tool t;
  t.grit = 2;
  t.cell = 100;
  t.dot = 100;
  t.length = 4;
  SetTool(t);
  std::set<int32_t> planes;
  for (int i = 0; i < 50; ++i) {
    const int32_t before = tvn::GritCurrentPlane;
    tvn::GritCountdown = 0;
    tvn::PickGritPattern();
    EXPECT_NE(tvn::GritCurrentPlane, before);
    EXPECT_EQ(tvn::GritCountdown, 4);
    ASSERT_GE(tvn::GritRowOffset, 0);
    ASSERT_LE(tvn::GritRowOffset, 24);
    ASSERT_GE(tvn::GritColOffset, 0);
    ASSERT_LE(tvn::GritColOffset, 24);
    EXPECT_EQ(tvn::CurrentGritPattern(), tvn::GritPlanes[tvn::GritCurrentPlane] +
                                             tvn::GritRowOffset * tvn::MaxBrushSize + tvn::GritColOffset);
    planes.insert(tvn::GritCurrentPlane);
  }
  EXPECT_GT(planes.size(), 10u);
  // Without a page there is no pattern to point at.
  TVN_DeleteImage();
  EXPECT_EQ(tvn::CurrentGritPattern(), nullptr);
}

// ---- Grit planes from a picture ----------------------------------------------------

class BrushGritSourceTest : public BrushGritTest {
 protected:
  void SetUp() override {
    BrushGritTest::SetUp();
    dir_ = fs::temp_directory_path() / ("tvn_grit_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
    BrushGritTest::TearDown();
  }
  // A grey w x h PNG with pixel (x, y) = grey(x, y).
  template <class F>
  std::string GreyPng(const char* name, int w, int h, F grey) {
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
        p[0] = p[1] = p[2] = uint8_t(grey(x, y));
        p[3] = 255;
      }
    const std::string path = (dir_ / name).string();
    EXPECT_EQ(tvn::imaging::write_png(path.c_str(), rgba.data(), w, h, w * 4, 6, 0, 0), 1);
    return path;
  }
  static std::string Data(const char* name) { return std::string(TVN_TEST_DATA) + "/brush/" + name; }
  fs::path dir_;
};

TEST_F(BrushGritSourceTest, ImageWindowsReplaceThePatterns) {
  // Size 5: windows of 30 x 30 from a 32 x 32 picture, so each window starts
  // at rand() mod 2 across and down. The picture's grey 4x + 2y tells where.
  TVN_SetSize(5);
  const std::string path = GreyPng("ramp.png", 32, 32, [](int x, int y) { return 4 * x + 2 * y; });
  MarkPlanes(0x42);
  Tool t;
  t.gritSource = path.c_str();
  t.length = 13;
  SetTool(t);  // no random cells (GritSize 0), the picture all the same
  EXPECT_EQ(tvn::GritCountdown, 13);
  std::set<int> offsets;
  for (int k = 0; k < 20; ++k) {
    const int v0 = G(k, 0, 0);
    const int ox = v0 / 4, oy = (v0 % 4) / 2;
    ASSERT_TRUE(ox <= 1 && oy <= 1) << v0;
    offsets.insert(ox * 2 + oy);
    for (int32_t y = 0; y < 57; ++y)
      for (int32_t x = 0; x < 32; ++x) {
        const bool inside = x < 30 && y < 30;
        ASSERT_EQ(G(k, x, y), inside ? 4 * (ox + x) + 2 * (oy + y) : 0xFF) << k << ": " << x << "," << y;
      }
  }
  EXPECT_GT(offsets.size(), 1u);
}

TEST_F(BrushGritSourceTest, SmallPicturesFillOnlyWhatTheyCover) {
  TVN_SetSize(5);
  const std::string path = GreyPng("small.png", 10, 6, [](int x, int y) { return 10 * y + x; });
  Tool t;
  t.gritSource = path.c_str();
  SetTool(t);
  for (int k = 0; k < 20; ++k)
    for (int32_t y = 0; y < 30; ++y)
      for (int32_t x = 0; x < 30; ++x) ASSERT_EQ(G(k, x, y), (x < 10 && y < 6) ? 10 * y + x : 0xFF);
}

TEST_F(BrushGritSourceTest, ScriptsAreTiledOverTheCanvas) {
  // The 4 x 2 script tile has grey 16 x (x + 4y); tiled over 600 x 600, a
  // window at (ox, oy) holds 16 x ((ox + x) mod 4 + 4 x ((oy + y) mod 2)).
  TVN_SetSize(5);
  const std::string script = Data("stripes.tvt");
  Tool t;
  t.gritSource = script.c_str();
  SetTool(t);
  for (int k = 0; k < 20; ++k) {
    const int v0 = G(k, 0, 0) / 16, ox = v0 % 4, oy = v0 / 4;
    for (int32_t y = 0; y < 30; ++y)
      for (int32_t x = 0; x < 30; ++x)
        ASSERT_EQ(G(k, x, y), 16 * ((ox + x) % 4 + 4 * ((oy + y) % 2))) << k << ": " << x << "," << y;
  }

  // Red and blue come back in their places: red's grey is 76 (blue's 29).
  const std::string red = Data("red.tvt");
  t.gritSource = red.c_str();
  SetTool(t);
  for (int k = 0; k < 20; ++k) EXPECT_EQ(G(k, 12, 17), 76);
}

TEST_F(BrushGritSourceTest, UnusableSourcesKeepThePatterns) {
  TVN_SetSize(5);
  const std::string text = (dir_ / "notes.txt").string();
  if (FILE* f = std::fopen(text.c_str(), "w")) {
    std::fputs("not a picture\n", f);
    std::fclose(f);
  }
  const std::string broken = Data("broken.tvt");  // a script that fails to render
  const std::string cases[] = {(dir_ / "missing.png").string(), text, broken, "x"};
  for (const std::string& name : cases) {
    SCOPED_TRACE(name);
    MarkPlanes(0x42);
    tvn::GritCountdown = -1;
    Tool t;
    t.gritSource = name.c_str();
    t.primary = 3;
    EXPECT_EQ(SetTool(t), 3);
    EXPECT_EQ(G(4, 0, 0), 0x42);
    EXPECT_EQ(tvn::GritCountdown, -1);
    EXPECT_EQ(Shape(2, 2), 65535);  // SetTool went on to the shape
  }
}

TEST_F(BrushGritSourceTest, MemoryShortageKeepsThePatterns) {
  TVN_SetSize(5);
  const std::string path = GreyPng("ramp.png", 40, 40, [](int x, int y) { return x + y; });
  MarkPlanes(0x42);
  tvn::fault::FailAllocations(0, 1000);
  Tool t;
  t.gritSource = path.c_str();
  t.primary = 8;
  tvn::EraseModeOn = 1;
  EXPECT_EQ(SetTool(t), 8);
  tvn::fault::ResetAllocations();
  EXPECT_EQ(G(0, 0, 0), 0x42);
  EXPECT_EQ(tvn::EraseModeOn, 0);  // SetTool finished
}

TEST_F(BrushGritSourceTest, LargeBrushesIgnoreTheSource) {
  // Size + 25 must be below 600.
  CreatePage(16, 8, 600);
  const std::string path = GreyPng("big.png", 700, 700, [](int, int) { return 9; });
  Tool t;
  t.gritSource = path.c_str();
  const struct {
    int32_t size;
    uint8_t expected;
  } cases[] = {{575, 0x42}, {574, 9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    TVN_SetSize(c.size);
    MarkPlanes(0x42);
    SetTool(t);
    EXPECT_EQ(G(0, 0, 0), c.expected);
  }
}

}  // namespace
