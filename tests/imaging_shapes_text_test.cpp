// Shapes, gradients, mask shapes and text on the current layer: corner
// rules, minimum ellipse, gradient ends and monotony, mask combine, text
// inside its box in the text colour, font resolution and text-brush clips.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fixture.h"
#include "layer_pixels8.h"
#include "imaging/state.h"
#include "platform/imaging/drawing.h"
#include "platform/imaging/text.h"

namespace {

using tvn::LayerTable;
using tvn::MaskPlane;

// Fixture for the drawing tests. SetUp makes a 12 x 8 page and Begin puts a background and a clear
// layer on it; Get reads layer 2, the one the shapes are drawn on. Drawings add up on a layer, so
// a test that draws several cases calls CreatePage and then Begin again between them.
class ShapesTest : public PageTest {
 protected:
  void SetUp() override {
    width_ = 12;
    height_ = 8;
    PageTest::SetUp();
    Begin();
  }
  // ASSERT_TRUE returns from Begin alone. When a test body calls Begin again and it fails, the
  // body still runs on.
  void Begin() { ASSERT_TRUE(testpx::BackgroundAndLayer(width_, height_)); }
  // The pixel comes packed with alpha in the top byte and red in the lowest: red 200, green 10,
  // blue 20 reads as 0xFF140AC8.
  static uint32_t Get(int32_t x, int32_t y) { return testpx::Get(2, x, y); }
  // Columns of row y that are opaque.
  std::string Opaque(int32_t y) {
    std::string s;
    // Any alpha above 0 gives '#', so partly covered pixels count too.
    for (int x = 0; x < width_; ++x) s += (Get(x, y) >> 24) ? '#' : '.';
    return s;
  }
};

// The second corner's column is left out whichever way the corners run, while its row is painted.
// From x 2 to 6 the columns are 2..5; from 6 to 2 they are 3..6; both cover rows 1..3. Corners off
// the page are clipped.
TEST_F(ShapesTest, RectangleLeavesTheSecondCornersColumnOut) {
  const struct {
    int32_t x0, y0, x1, y1;
    const char* row;
    int32_t top, bottom;
  } cases[] = {
      {2, 1, 6, 3, "..####......", 1, 3},  // left to right: 2..5
      {6, 3, 2, 1, "...####.....", 1, 3},  // right to left: 3..6
      {-5, 0, 40, 20, "############", 0, 7},
  };
  for (const auto& c : cases) {
    CreatePage(12, 8);
    Begin();
    TVN_IPLRectangle(200, 10, 20, c.x0, c.y0, c.x1, c.y1, 100.0f);
    for (int y = 0; y < 8; ++y)
      EXPECT_EQ(Opaque(y), y >= c.top && y <= c.bottom ? c.row : "............") << c.x0 << "->" << c.x1 << " row " << y;
    // Samples the leftmost painted column in the top row: 2 in the first case, 2 + 1 = 3 in the
    // reversed one, and 0 where the corner lies at -5.
    EXPECT_EQ(Get(c.x0 < c.x1 ? std::max(c.x0, 0) : c.x1 + 1, c.top), 0xFF140AC8u);
  }
}

TEST_F(ShapesTest, RectangleOpacityAndMask) {
  TVN_IPLRectangle(255, 255, 255, 0, 0, 12, 7, 50.0f);
  // trunc(50 x 2.559) = 127 of 255 over transparent: alpha about half.
  EXPECT_NEAR(int(Get(4, 4) >> 24), 127, 2);
}

TEST_F(ShapesTest, TinyEllipseUsesSemiAxesTwo) {
  TVN_IPLEllipse(0, 0, 255, 5, 3, 6, 3, 100.0f);  // 1 x 0 box
  // Semi-axes 2 around (5 + 2, 3 + 2).
  EXPECT_EQ(Get(7, 5), 0xFFFF0000u);
  // Row 4 is one step above the centre and inside the radius of 2, so it must be fully opaque. Row
  // 3 is two steps up, on the edge itself.
  EXPECT_EQ(Get(7, 4) >> 24, 255u);
  EXPECT_GT(Get(7, 3) >> 24, 0u);  // the edge row: partly covered
  EXPECT_EQ(Get(0, 0), 0u);
  EXPECT_EQ(Get(11, 7) >> 24, 0u);
}

TEST_F(ShapesTest, LinearGradientEndsAndMonotony) {
  // The gradient line runs along x from 0 to 11, so every row holds the same ramp and the checks
  // may read rows 4 and 2.
  TVN_IPLGradient(255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 2, 0, 0, 11, 0, "Linear");
  EXPECT_EQ(Get(0, 4), 0xFF0000FFu);
  EXPECT_EQ(Get(11, 4), 0xFFFF0000u);
  for (int x = 1; x < 12; ++x) {
    // Equal neighbours are allowed; red may just not rise again, nor blue fall, on the way to the
    // right.
    EXPECT_LE(Get(x, 2) & 0xFF, Get(x - 1, 2) & 0xFF) << x;
    EXPECT_GE((Get(x, 2) >> 16) & 0xFF, (Get(x - 1, 2) >> 16) & 0xFF) << x;
  }
}

TEST_F(ShapesTest, GradientCountsAndStyles) {
  // Count 0: one colour, alpha rising from the first point after the
  // inversion; count 1 falling.
  TVN_IPLGradient(0, 200, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 11, 0, "Linear");
  EXPECT_EQ(Get(0, 0) >> 24, 0u);
  EXPECT_EQ(Get(11, 0), 0xFF00C800u);
  // The first gradient left column 11 opaque. A new page and layer keep it out of the next check,
  // which expects alpha 0 there.
  CreatePage(12, 8);
  Begin();
  TVN_IPLGradient(0, 200, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 11, 0, "Linear");
  EXPECT_EQ(Get(0, 0), 0xFF00C800u);
  EXPECT_EQ(Get(11, 0) >> 24, 0u);
  // Radial (any other style name, null too): the centre takes colour 1.
  for (const char* style : {"Radial", "anything", static_cast<const char*>(nullptr)}) {
    CreatePage(12, 8);
    Begin();
    // The centre is (5, 4) and the second point (9, 4) gives a radius of 4. Column 11 is 6 away,
    // beyond the radius, and must still be opaque. The count of 9 is larger than the four colours
    // the call takes and must still draw.
    TVN_IPLGradient(10, 20, 30, 200, 100, 50, 0, 0, 0, 0, 0, 0, 9, 5, 4, 9, 4, style);
    EXPECT_EQ(Get(5, 4), 0xFF1E140Au);
    EXPECT_EQ(Get(11, 4) >> 24, 255u);
  }
  // A radial gradient of radius 0 cannot be drawn: the layer stays clear.
  CreatePage(12, 8);
  Begin();
  TVN_IPLGradient(10, 20, 30, 200, 100, 50, 0, 0, 0, 0, 0, 0, 2, 5, 4, 5, 4, "Radial");
  EXPECT_EQ(Get(5, 4), 0u);
}

TEST_F(ShapesTest, MaskShapesCombineIntoTheMask) {
  // Unlike the painted rectangle, the mask rectangle includes both corner columns: 2 to 5 covers
  // four columns. An untouched mask entry is 0xFFFF.
  TVN_IPLMaskRectangle(2, 1, 5, 3, 100.0f, 0, "Add");
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 12; ++x)
      EXPECT_EQ(MaskPlane[y * 12 + x] != 0xFFFF, x >= 2 && x <= 5 && y >= 1 && y <= 3) << x << "," << y;
  // Covers the whole 12 x 8 plane with 0, so that the ellipse subtracted next has something to
  // free.
  TVN_IPLMaskRectangle(0, 0, 11, 7, 100.0f, 0, "Replace");
  TVN_IPLMaskEllipse(3, 2, 9, 6, 100.0f, 0, "Subtract");
  EXPECT_EQ(MaskPlane[0], 0);                // outside the ellipse: still protected
  EXPECT_GE(MaskPlane[4 * 12 + 6], 0xFF00);  // its centre (3 + 3, 2 + 2) freed
}

TEST_F(ShapesTest, FontDialogsAreCancelled) {
  // A marker text: the dialogs must return 0 and leave the last error as it was, so a cancel does
  // not look like a failure.
  TVN_SetLastError("before");
  EXPECT_EQ(TVN_ChooseFont(), 0);
  EXPECT_EQ(TVN_ChooseTextBrushFont(), 0);
  EXPECT_STREQ(TVN_GetLastError(), "before");
}

TEST(TextFonts, UnknownFamiliesFallBackToDejaVuSans) {
  tvn::imaging::FontRecord f = {};
  std::snprintf(f.family, sizeof f.family, "%s", "No Such Family 12345");
  // Copied into a string of its own, so the comparison below holds whatever the next lookup does
  // with its result.
  const std::string unknown = tvn::imaging::resolve_font_file(f, nullptr);
  f.family[0] = '\0';
  const std::string fallback = tvn::imaging::resolve_font_file(f, nullptr);
  EXPECT_NE(fallback.find("DejaVuSans"), std::string::npos) << fallback;
  EXPECT_EQ(unknown, fallback);
  std::snprintf(f.family, sizeof f.family, "%s", "DejaVu Sans");
  // The weight has to take part in the lookup: 700 must lead to a bold file of the same family.
  f.weight = 700;
  EXPECT_NE(std::string(tvn::imaging::resolve_font_file(f, nullptr)).find("Bold"), std::string::npos);
}

TEST(TextFonts, MeasureAndDrawInsideTheBox) {
  tvn::imaging::FontRecord f = {};
  f.size = 20;
  int w = 0, h = 0;
  ASSERT_EQ(tvn::imaging::get_text_line_size("Hello", f, {0, 0, 0, 0}, 0, 0, &w, &h), 1);
  EXPECT_GT(w, 30);
  EXPECT_GE(h, 20);
  int w2 = 0;
  ASSERT_EQ(tvn::imaging::get_text_line_size("Hello Hello", f, {0, 0, 0, 0}, 0, 0, &w2, &h), 1);
  // Two words and the space between them must be wider than twice one word. This call also
  // overwrites h, which the row check further down uses.
  EXPECT_GT(w2, 2 * w);
  const int iw = 100, ih = 40;
  std::vector<uint8_t> img(iw * ih * 4, 0);
  // The text starts at (10, 5). The colour word goes into memory lowest byte first, so 0xC0 is
  // expected in p[0], 0x60 in p[1] and 0x30 in p[2].
  ASSERT_EQ(tvn::imaging::draw_smooth_text(img.data(), iw, ih, iw * 4, "Hello", f, 1, {10, 5, iw, ih}, 0, 0,
                                           0xFF3060C0u),
            1);
  int inked = 0, partial = 0;
  for (int y = 0; y < ih; ++y)
    for (int x = 0; x < iw; ++x) {
      const uint8_t* p = &img[(y * iw + x) * 4];
      if (!p[3]) continue;
      ++inked;
      partial += p[3] < 255;  // anti-aliased edges
      EXPECT_GE(x, 10);
      // The measured width gets two pixels of slack for edges that reach past it.
      EXPECT_LT(x, 10 + w + 2);
      EXPECT_GE(y, 5);
      EXPECT_LT(y, 5 + h);
      EXPECT_EQ(p[0], 0xC0);  // straight alpha keeps the text colour exactly
      EXPECT_EQ(p[1], 0x60);
      EXPECT_EQ(p[2], 0x30);
    }
  // Without a minimum of inked pixels an empty picture would pass, since the loop skips clear
  // ones.
  EXPECT_GT(inked, 50);
  EXPECT_GT(partial, 10);
  // The argument after the font is 1 in the call that draws; 2 is refused, and so is a null text.
  EXPECT_EQ(tvn::imaging::draw_smooth_text(img.data(), iw, ih, iw * 4, "x", f, 2, {0, 0, iw, ih}, 0, 0, 0), 0);
  EXPECT_EQ(tvn::imaging::draw_smooth_text(img.data(), iw, ih, iw * 4, nullptr, f, 1, {0, 0, iw, ih}, 0, 0, 0), 0);
}

TEST_F(ShapesTest, TextLandsOnTheLayerInTheTextColour) {
  CreatePage(80, 30);
  Begin();
  TVN_SetTextFont("DejaVu Sans", 18, 400, 0);
  // Without the source buffer only the undo mark runs.
  TVN_IPLText(255, 0, 0, 4, 2, 0, 0, 0, 0, "Tv", 0);
  EXPECT_EQ(Get(10, 10), 0u);
  TVN_IPLAllocSrcBuffer32();
  for (int alphaAware : {0, 1}) {
    CreatePage(80, 30);
    Begin();
    TVN_IPLAllocSrcBuffer32();
    TVN_IPLText(255, 0, 0, 4, 2, 0, 0, 0, 0, "Tv", alphaAware);
    int inked = 0;
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 80; ++x) {
        const uint32_t c = Get(x, y);
        if (!(c >> 24)) continue;
        ++inked;
        EXPECT_GE(x, 4);
        EXPECT_GE(y, 2);
        // Edge pixels are checked for their place but not their colour; the exact comparison is
        // kept for fully opaque ones.
        if ((c >> 24) == 255) EXPECT_EQ(c, 0xFF0000FFu) << alphaAware;
      }
    EXPECT_GT(inked, 30) << alphaAware;
    TVN_IPLText(255, 0, 0, 4, 2, 0, 0, 0, 0, nullptr, alphaAware);  // null text: nothing
    TVN_IPLFreeSrcBuffer32();
  }
  TVN_SetTextFont(nullptr, 0, 0, 0);
}

TEST_F(ShapesTest, TextBrushClipsOnePngPerCharacter) {
  // The process id keeps test runs that share the temporary folder apart.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("tvn_clips_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  TVN_SetTextBrushFont("DejaVu Sans", 24, 700, 0);
  // Files are numbered from 0 in character order, so two characters give clip0 and clip1 and
  // nothing more.
  TVN_BuildTextBrushClips(0, 0, 0, "ab", dir.c_str());
  EXPECT_TRUE(std::filesystem::exists(dir / "clip0.png"));
  EXPECT_TRUE(std::filesystem::exists(dir / "clip1.png"));
  EXPECT_FALSE(std::filesystem::exists(dir / "clip2.png"));
  TVN_BuildTextBrushClips(0, 0, 0, "", dir.c_str());
  TVN_BuildTextBrushClips(0, 0, 0, nullptr, dir.c_str());
  TVN_BuildTextBrushClips(0, 0, 0, "c", nullptr);
  EXPECT_FALSE(std::filesystem::exists(dir / "clip2.png"));
  TVN_SetTextBrushFont(nullptr, 0, 0, 0);
  // The checks above are all EXPECT, so the folder is removed even when one of them fails.
  std::filesystem::remove_all(dir);
}

TEST(GradientRoutines, RejectBadArguments) {
  uint8_t img[4 * 4 * 4] = {};
  const uint32_t colours[2] = {0xFF0000FFu, 0xFFFF0000u};
  const double positions[2] = {0, 100};
  // Start and end are the same point, which gives a linear gradient no direction.
  EXPECT_EQ(tvn::imaging::gradient_fill_linear(img, 4, 4, 4, 16, 1, 1, 1, 1, colours, positions, 2, 1, 1, 0), 0);
  EXPECT_EQ(tvn::imaging::gradient_fill_linear(img, 4, 4, 4, 16, 0, 0, 3, 0, nullptr, positions, 2, 1, 1, 0), 0);
  // Two bytes per pixel are refused; the next call repeats this one with four and a matching row
  // size, and succeeds.
  EXPECT_EQ(tvn::imaging::gradient_fill_radial(img, 4, 4, 2, 8, 3, 0, 0, colours, positions, 2, 0, 1, 0), 0);
  EXPECT_EQ(tvn::imaging::gradient_fill_radial(img, 4, 4, 4, 16, 3, 0, 0, colours, positions, 2, 0, 1, 0), 1);
  // The first pixel has taken the first colour, whose low byte is 0xFF; the second colour's low
  // byte is 0.
  EXPECT_EQ(img[0], 0xFF);
}

}  // namespace
