// The fill tool and the magic wand on small hand-made layers: connected and
// non-connected regions, erasing by slot, tolerance, the alpha modes, the
// surface colour, the free-colour search and bad input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "layer_pixels8.h"
#include "imaging/flood_fill.h"
#include "platform/imaging/flood_fill.h"

namespace {

using tvn::LayerTable;
using tvn::MaskPlane;

constexpr uint32_t kRed = 0xFF0000FFu, kBlue = 0xFFFF0000u, kGreen = 0xFF00FF00u;

// Layer 2 (current) on a white background, 8 x 4: red columns 0..2, a blue
// wall at 3..4, red columns 5..7 (two red regions not touching).
class FillTest : public PageTest {
 protected:
  void SetUp() override {
    width_ = 8;
    height_ = 4;
    PageTest::SetUp();
    ASSERT_TRUE(testpx::BackgroundAndLayer(8, 4));
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 8; ++x) Set(2, x, y, x == 3 || x == 4 ? kBlue : kRed);
  }
  static void Set(int32_t slot, int32_t x, int32_t y, uint32_t rgba) { testpx::Set(slot, x, y, rgba); }
  static uint32_t Get(int32_t slot, int32_t x, int32_t y) { return testpx::Get(slot, x, y); }
  // One row of layer 2 as letters: r, b, g, t (transparent), ? otherwise.
  static std::string Row(int32_t slot, int32_t y) {
    std::string s;
    for (int x = 0; x < 8; ++x) {
      const uint32_t c = Get(slot, x, y);
      s += c == kRed ? 'r' : c == kBlue ? 'b' : c == kGreen ? 'g' : (c >> 24) == 0 ? 't' : '?';
    }
    return s;
  }
  static std::string MaskRow(int32_t y) {
    std::string s;
    for (int x = 0; x < 8; ++x) s += MaskPlane[y * 8 + x] != 0xFFFF ? '1' : '0';
    return s;
  }
};

TEST_F(FillTest, ModesFillTheirRegions) {
  const struct {
    const char* mode;
    int32_t slot;
    const char* row;
  } cases[] = {
      {"Paint Connected", 2, "gggbbrrr"},
      {"Paint Non-connected", 2, "gggbbggg"},
      {"Erase Connected", 2, "tttbbrrr"},
      {"Erase Non-connected", 2, "tttbbttt"},
      // The background cannot show transparency: erasing paints there.
      {"Erase Connected", 1, "gggbbrrr"},
      {"Erase Non-connected", 1, "gggbbggg"},
      {"Paint Alpha Connected", 2, "gggggggg"},  // every pixel has alpha 255
      {"Paint Alpha Non-Connected", 2, "gggggggg"},
      {"Unknown Mode", 2, "rrrbbrrr"},
  };
  for (const auto& c : cases) {
    SetUp();
    if (c.slot == 1) {
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) Set(1, x, y, x == 3 || x == 4 ? kBlue : kRed);
      TVN_SetLayerOptions(2, 0, 0, 100.0f, "Normal");  // hide layer 2: the surface is the background
      TVN_SetLayer(1);
    }
    TVN_IPLFloodFill(0, 255, 0, 1, 2, 0, c.mode);
    for (int y = 0; y < 4; ++y) EXPECT_EQ(Row(c.slot, y), c.row) << c.mode << " slot " << c.slot << " row " << y;
    TearDown();
  }
}

TEST_F(FillTest, AlphaConnectedDoesNothingOnTheBackground) {
  TVN_SetLayer(1);
  TVN_IPLFloodFill(0, 255, 0, 1, 1, 0, "Paint Alpha Connected");
  EXPECT_EQ(Get(1, 1, 1), 0xFFFFFFFFu);
}

TEST_F(FillTest, ToleranceZeroTakesOnlyTheExactColour) {
  Set(2, 1, 0, 0xFF0000FEu);  // red 254: squared distance 1
  TVN_IPLFloodFill(0, 255, 0, 0, 3, 0, "Paint Non-connected");
  EXPECT_EQ(Row(2, 0), "g?gbbggg");
  // t = 6 gives tol = trunc(6 x 0.00002 x 195075) = 23: distance 1 is in.
  SetUp();
  Set(2, 1, 0, 0xFF0000FEu);
  EXPECT_EQ(tvn::FillTolerance(6), 23);
  EXPECT_EQ(tvn::FillTolerance(50000), 195075);
  TVN_IPLFloodFill(0, 255, 0, 0, 3, 6, "Paint Non-connected");
  EXPECT_EQ(Row(2, 0), "gggbbggg");
}

TEST_F(FillTest, ClickColourComesFromTheSurface) {
  // Layer 2 transparent under the click: the colour shown is the white
  // background, which layer 2 nowhere has, so nothing matches.
  Set(2, 1, 1, 0x00000000u);
  TVN_IPLFloodFill(0, 255, 0, 1, 1, 0, "Paint Non-connected");
  EXPECT_EQ(Row(2, 0), "rrrbbrrr");
}

TEST_F(FillTest, ClicksOffThePageAndNullModesDoNothing) {
  for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {8, 0}, {0, 4}}) {
    TVN_IPLFloodFill(0, 255, 0, x, y, 50000, "Paint Non-connected");
    TVN_IPLMaskWand(x, y, 50000, 100, "Non-connected");
  }
  TVN_IPLFloodFill(0, 255, 0, 1, 1, 0, nullptr);
  TVN_IPLMaskWand(1, 1, 0, 100, nullptr);
  for (int y = 0; y < 4; ++y) EXPECT_EQ(Row(2, y), "rrrbbrrr");
  for (int y = 0; y < 4; ++y) EXPECT_EQ(MaskRow(y), "00000000");
  // No current layer: nothing to fill.
  TVN_DeleteLayer(2);
  TVN_IPLFloodFill(0, 255, 0, 1, 1, 0, "Paint Connected");
}

TEST_F(FillTest, WandModesSelectTheirRegions) {
  const struct {
    const char* mode;
    const char* row;
  } cases[] = {
      {"Connected", "11100000"},   {"Non-connected", "11100111"}, {"Color Range", "11100111"},
      {"Alpha Connected", "11111111"}, {"Alpha Non-connected", "11111111"}, {"Bogus", "00000000"},
  };
  for (const auto& c : cases) {
    SetUp();
    TVN_IPLMaskWand(1, 2, 0, 100, c.mode);
    for (int y = 0; y < 4; ++y) EXPECT_EQ(MaskRow(y), c.row) << c.mode << " row " << y;
    // Level trunc(100 x 2.559) = 255 stores full protection, 0.
    if (c.row[0] == '1') EXPECT_EQ(MaskPlane[0], 0) << c.mode;
    TearDown();
  }
}

TEST(FindFreeColour, SearchesBlueGreenRedUpward) {
  std::vector<uint8_t> img(4 * 4, 0);
  for (int i = 0; i < 4; ++i) img[i * 4] = uint8_t(i + 1);  // no black pixel
  EXPECT_EQ(tvn::FindFreeColour(img.data(), 4), 0u);
  EXPECT_EQ(tvn::FindFreeColour(nullptr, 4), 0u);
  // Every red with green 0 and blue 0 used: the first free is (0, 1, 0).
  std::vector<uint8_t> reds(256 * 4, 0);
  for (int r = 0; r < 256; ++r) reds[r * 4] = uint8_t(r);
  EXPECT_EQ(tvn::FindFreeColour(reds.data(), 256), 256u);
  reds[0] = 7;  // black now unused again, 7 twice
  EXPECT_EQ(tvn::FindFreeColour(reds.data(), 256), 0u);
}

TEST(FloodFillRoutines, RegionsAndBadArguments) {
  // A ring of 1s around a 0: the fill from outside does not enter the ring.
  const int w = 5, h = 5;
  std::vector<uint8_t> img(w * h * 4, 0);
  for (int y = 1; y <= 3; ++y)
    for (int x = 1; x <= 3; ++x)
      if (x != 2 || y != 2) img[(y * w + x) * 4] = 200;
  ASSERT_EQ(tvn::imaging::flood_fill_image(img.data(), w, h, 4, w * 4, {0, 0}, 0x11223344u, 1, 0, 0), 1);
  EXPECT_EQ(img[0], 0x44);
  EXPECT_EQ(img[(2 * w + 2) * 4], 0);     // inside the ring: untouched
  EXPECT_EQ(img[(1 * w + 1) * 4], 200);  // the ring itself
  std::vector<uint8_t> plane(w * h, 9);
  ASSERT_EQ(tvn::imaging::colour_match_mask(img.data(), w, h, 4, w * 4, plane.data(), w, {2, 2}, 0xff0000ff, 1, 0, 0),
            1);
  int marked = 0;
  for (uint8_t v : plane) marked += v;
  EXPECT_EQ(marked, 1);
  EXPECT_EQ(tvn::imaging::flood_fill_image(nullptr, w, h, 4, w * 4, {0, 0}, 0, 1, 0, 0), 0);
  EXPECT_EQ(tvn::imaging::flood_fill_image(img.data(), w, h, 4, 3, {0, 0}, 0, 1, 0, 0), 0);
  EXPECT_EQ(tvn::imaging::flood_fill_image(img.data(), w, h, 4, w * 4, {-1, 9}, 0, 1, 0, 0), 1);
  EXPECT_EQ(tvn::imaging::colour_replace_image(img.data(), 0, h, 4, w * 4, 0, 0, 0, 0), 0);
}

}  // namespace
