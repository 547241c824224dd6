// Brush shapes and the paper texture: the round shape's values, pictures from
// image files and texture scripts with their name-and-angle cache, and the
// texture plane built from a layer. Expected values are worked out by hand
// from the shape formulas.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "brush/brush_shape.h"
#include "brush/brush_state.h"
#include "brush/state.h"
#include "fixture.h"
#include "platform/imaging/codecs.h"

namespace {

namespace fs = std::filesystem;

class BrushShapeTest : public PageTest {
 protected:
  void SetUp() override {
    brush_ = 32;
    PageTest::SetUp();
    TVN_UnloadBrushShape();
    tvn::ShapeScale = 1.0f;
    tvn::ShapeEdge = 0;
    tvn::ShapeInvert = 0;
    tvn::ShapeBlur = 0;
    tvn::Size = 16;
    dir_ = fs::temp_directory_path() / ("tvn_shape_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    TVN_UnloadBrushShape();
    tvn::ShapeSourceName[0] = '\0';
    tvn::ShapeBlur = 0;
    std::error_code ec;
    fs::remove_all(dir_, ec);
    PageTest::TearDown();
  }

  static uint16_t Shape(int32_t x, int32_t y) { return tvn::ShapePlane[y * tvn::MaxBrushSize + x]; }

  // Writes a w x h RGBA PNG whose pixel (x, y) is px(x, y); returns its path.
  template <class F>
  std::string WritePng(const char* name, int w, int h, F px) {
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const std::vector<uint8_t> p = px(x, y);
        std::memcpy(&rgba[(size_t(y) * w + x) * 4], p.data(), 4);
      }
    const std::string path = (dir_ / name).string();
    EXPECT_EQ(tvn::imaging::write_png(path.c_str(), rgba.data(), w, h, w * 4, 6, 0, 0), 1);
    return path;
  }
  std::string FlatPng(const char* name, int side, uint8_t r, uint8_t g, uint8_t b) {
    return WritePng(name, side, side, [&](int, int) { return std::vector<uint8_t>{r, g, b, 255}; });
  }

  fs::path dir_;
};

// ---- Round shape ------------------------------------------------------------

struct RoundCase {
  const char* what;
  int32_t size;
  uint8_t edge;
  uint8_t invert;
  float scale;
  int32_t x, y;
  uint16_t expected;
};

TEST_F(BrushShapeTest, RoundShapeValues) {
  const RoundCase cases[] = {
      {"one pixel, hard edge", 1, 0, 0, 1.0f, 0, 0, 65535},
      {"hard edge inside", 16, 0, 0, 1.0f, 1, 8, 65535},
      {"hard edge outside the circle", 16, 0, 0, 1.0f, 0, 0, 0},
      // Edge 255: soft = R = 10, inner = 0; d from (10.5, 10.5) to (10, 10)
      // is 0.7071, so v = 65535 x (10 - 0.7071) / 10.
      {"full soft edge, centre", 20, 255, 0, 1.0f, 10, 10, 60900},
      {"full soft edge, near rim", 20, 255, 0, 1.0f, 0, 10, 3190},
      {"full soft edge, corner", 20, 255, 0, 1.0f, 0, 0, 0},
      // Edge 128 of R = 5: soft = 2.5098, inner = 2.4902.
      {"half edge, inside inner", 10, 128, 0, 1.0f, 5, 5, 65535},
      {"half edge, in the ramp", 10, 128, 0, 1.0f, 2, 5, 63986},
      {"half edge, near rim", 10, 128, 0, 1.0f, 0, 5, 12332},
      {"inverted soft edge, centre", 20, 255, 1, 1.0f, 10, 10, 4634},
      {"inverted soft edge, corner stays 0", 20, 255, 1, 1.0f, 0, 0, 0},
      {"inverted hard edge paints nothing", 16, 0, 1, 1.0f, 8, 8, 0},
      // 65535 x 1.5 = 98302.5: truncated, then only the low 16 bits kept.
      {"scale above 1 wraps", 1, 0, 0, 1.5f, 0, 0, 32766},
      {"scale below 1", 1, 0, 0, 0.5f, 0, 0, 32767},
  };
  for (const RoundCase& c : cases) {
    SCOPED_TRACE(c.what);
    tvn::Size = c.size;
    tvn::ShapeEdge = c.edge;
    tvn::ShapeInvert = c.invert;
    tvn::ShapeScale = c.scale;
    TVN_SetBrushShape("", 0);
    EXPECT_EQ(Shape(c.x, c.y), c.expected);
  }
}

TEST_F(BrushShapeTest, RoundShapeClearsThePlaneBeyondSize) {
  tvn::Size = 32;
  TVN_SetBrushShape("", 0);
  ASSERT_EQ(Shape(20, 16), 65535);
  tvn::Size = 8;
  TVN_SetBrushShape("x", 0);  // one character: the round shape as well
  EXPECT_EQ(Shape(4, 4), 65535);
  EXPECT_EQ(Shape(20, 16), 0);
  EXPECT_EQ(Shape(8, 4), 0);
}

TEST_F(BrushShapeTest, OriginalRoundShapeMeasuresFromTheIntegerCentre) {
  // Size 4: R = 2. The current shape measures pixel centres from (2, 2), the
  // earlier one integer pixels from (2, 2).
  tvn::Size = 4;
  TVN_SetBrushShape(nullptr, 0);
  EXPECT_EQ(Shape(3, 3), 0);  // sqrt(1.5^2 + 1.5^2) = 2.12 > 2
  EXPECT_EQ(Shape(0, 2), 65535);
  TVN_SetBrushShape_ORIGINAL("", 0);
  EXPECT_EQ(Shape(3, 3), 65535);  // sqrt(2) <= 2
  EXPECT_EQ(Shape(0, 0), 0);      // sqrt(8) > 2
  EXPECT_EQ(Shape(0, 2), 65535);  // exactly on the rim counts as inside
}

TEST_F(BrushShapeTest, WithoutAPageNothingIsBuilt) {
  TVN_DeleteImage();
  TVN_SetBrushShape("", 0);
  TVN_SetBrushShape("/no/such/file.png", 0);
  EXPECT_EQ(tvn::ShapePlane, nullptr);
}

// ---- Picture shapes -----------------------------------------------------------

TEST_F(BrushShapeTest, PictureFromImageFileIsScaledAndGrey) {
  tvn::GritLength = 7;
  tvn::GritCountdown = 0;
  tvn::Size = 8;
  const std::string grey = FlatPng("grey.png", 16, 128, 128, 128);
  TVN_SetBrushShape(grey.c_str(), 0);
  EXPECT_EQ(Shape(0, 0), 128 << 8);  // a corner, which the round shape leaves 0
  EXPECT_EQ(Shape(7, 7), 128 << 8);
  EXPECT_EQ(Shape(8, 0), 0);
  EXPECT_EQ(tvn::GritCountdown, 7);  // scaling a picture reloads the grit countdown
  EXPECT_EQ(tvn::ShapeSourceWidth, 16);
  EXPECT_EQ(tvn::ShapeSourceHeight, 16);
  EXPECT_STREQ(tvn::ShapeSourceName, grey.c_str());

  // Luma of pure red: (255 x 299 + 500) / 1000 = 76.
  const std::string red = FlatPng("red.png", 16, 255, 0, 0);
  TVN_SetBrushShape(red.c_str(), 0);
  EXPECT_EQ(Shape(3, 3), 76 << 8);

  // ShapeScale 2.5: 32768 x 2.5 = 81920 keeps its low 16 bits, 16384.
  tvn::ShapeScale = 2.5f;
  TVN_SetBrushShape(grey.c_str(), 0);
  EXPECT_EQ(Shape(3, 3), 16384);
}

TEST_F(BrushShapeTest, ReducingAPictureAveragesItsArea) {
  // Every 2 x 2 block holds one black and three white pixels: halving the
  // picture by area average gives 191.25, rounded to 191, everywhere.
  const std::string path = WritePng("blocks.png", 16, 16, [](int x, int y) {
    const uint8_t v = (x % 2 == 0 && y % 2 == 0) ? 0 : 255;
    return std::vector<uint8_t>{v, v, v, 255};
  });
  tvn::Size = 8;
  TVN_SetBrushShape(path.c_str(), 0);
  EXPECT_EQ(Shape(0, 0), 191 << 8);
  EXPECT_EQ(Shape(5, 2), 191 << 8);
}

TEST_F(BrushShapeTest, PictureIsRotatedByTheAngle) {
  const std::string path = FlatPng("flat.png", 16, 128, 128, 128);
  tvn::Size = 16;
  TVN_SetBrushShape(path.c_str(), 45);
  // A flat square turned by 45 degrees about its centre leaves its corners
  // uncovered (transparent black) while the middle stays.
  EXPECT_EQ(Shape(0, 0), 0);
  EXPECT_EQ(Shape(15, 15), 0);
  EXPECT_EQ(Shape(8, 8), 128 << 8);
  EXPECT_EQ(tvn::ShapeSourceParam, 45);
}

TEST_F(BrushShapeTest, CacheKeepsThePictureForTheSameNameAndAngle) {
  const std::string path = FlatPng("cached.png", 16, 128, 128, 128);
  tvn::Size = 16;
  TVN_SetBrushShape(path.c_str(), 45);
  ASSERT_EQ(Shape(0, 0), 0);
  const uint8_t* cached = tvn::ShapeSourceImage;
  ASSERT_NE(cached, nullptr);

  // With the file gone the same name and angle still give the picture, also
  // at another size: the cache is only resampled, not loaded or turned again
  // (a second turn would widen the cut corners).
  fs::remove(path);
  TVN_SetBrushShape(path.c_str(), 45);
  EXPECT_EQ(tvn::ShapeSourceImage, cached);
  EXPECT_EQ(Shape(0, 0), 0);
  EXPECT_EQ(Shape(8, 8), 128 << 8);
  tvn::Size = 8;
  TVN_SetBrushShape(path.c_str(), 45);
  EXPECT_EQ(Shape(4, 4), 128 << 8);

  // Another angle needs the picture again: the file is gone, so the round
  // shape is all that is left, and the cache is empty.
  tvn::Size = 16;
  TVN_SetBrushShape(path.c_str(), 0);
  EXPECT_EQ(tvn::ShapeSourceImage, nullptr);
  EXPECT_EQ(Shape(8, 8), 65535);
  EXPECT_EQ(Shape(0, 0), 0);
}

TEST_F(BrushShapeTest, AnotherAngleTurnsAFreshCopy) {
  const std::string path = FlatPng("fresh.png", 16, 128, 128, 128);
  tvn::Size = 16;
  TVN_SetBrushShape(path.c_str(), 45);
  ASSERT_EQ(Shape(0, 0), 0);
  TVN_SetBrushShape(path.c_str(), 0);  // reloaded, turned by 0: corners back
  EXPECT_EQ(Shape(0, 0), 128 << 8);
  EXPECT_EQ(tvn::ShapeSourceParam, 0);
}

TEST_F(BrushShapeTest, UnloadFreesThePictureAndKeepsTheName) {
  const std::string path = FlatPng("unload.png", 16, 128, 128, 128);
  TVN_SetBrushShape(path.c_str(), 0);
  ASSERT_NE(tvn::ShapeSourceImage, nullptr);
  TVN_UnloadBrushShape();
  EXPECT_EQ(tvn::ShapeSourceImage, nullptr);
  EXPECT_EQ(tvn::ShapeSourceWidth, 0);
  EXPECT_EQ(tvn::ShapeSourceHeight, 0);
  EXPECT_STREQ(tvn::ShapeSourceName, path.c_str());
  // Same name and angle, but nothing cached: the file is needed again.
  fs::remove(path);
  TVN_SetBrushShape(path.c_str(), 0);
  EXPECT_EQ(Shape(8, 8), 65535);
  EXPECT_EQ(Shape(0, 0), 0);
}

TEST_F(BrushShapeTest, DeletingThePageFreesTheCache) {
  const std::string path = FlatPng("page.png", 16, 128, 128, 128);
  TVN_SetBrushShape(path.c_str(), 0);
  ASSERT_NE(tvn::ShapeSourceImage, nullptr);
  CreatePage(16, 8, 32);
  EXPECT_EQ(tvn::ShapeSourceImage, nullptr);
  fs::remove(path);
  TVN_SetBrushShape(path.c_str(), 0);  // no stale cache is used
  EXPECT_EQ(Shape(8, 8), 65535);
}

TEST_F(BrushShapeTest, PictureFromTextureScript) {
  // The script renders pure red; the library hands it over as B, G, R, A and
  // the shape swaps it back, so the grey is red's 76 (blue's would be 29).
  const std::string script = std::string(TVN_TEST_DATA) + "/brush/red.tvt";
  tvn::Size = 8;
  TVN_SetBrushShape(script.c_str(), 0);
  EXPECT_EQ(Shape(0, 0), 76 << 8);
  EXPECT_EQ(Shape(7, 3), 76 << 8);
  EXPECT_EQ(tvn::ShapeSourceWidth, 16);
  EXPECT_EQ(tvn::ShapeSourceHeight, 16);

  // The earlier variant reads image files only: the script is no picture.
  TVN_UnloadBrushShape();
  TVN_SetBrushShape_ORIGINAL(script.c_str(), 0);
  EXPECT_EQ(Shape(0, 0), 0);
  EXPECT_EQ(Shape(4, 4), 65535);
}

TEST_F(BrushShapeTest, UnusablePicturesGiveTheRoundShape) {
  tvn::GritLength = 5;
  tvn::GritCountdown = 0;
  const std::string broken = std::string(TVN_TEST_DATA) + "/brush/broken.tvt";
  const std::string cases[] = {(dir_ / "missing.png").string(), broken};
  for (const std::string& name : cases) {
    SCOPED_TRACE(name);
    TVN_SetBrushShape(name.c_str(), 0);
    EXPECT_EQ(tvn::ShapeSourceImage, nullptr);
    EXPECT_EQ(Shape(8, 8), 65535);
    EXPECT_EQ(Shape(0, 0), 0);
  }
  EXPECT_EQ(tvn::GritCountdown, 0);  // no picture was scaled
}

TEST_F(BrushShapeTest, ShapeBlurSpreadsBrightValuesOnACopy) {
  // Black with a white 2 x 2 middle; Size equals the picture, so scaling
  // does not blur by itself.
  const std::string path = WritePng("spot.png", 8, 8, [](int x, int y) {
    const uint8_t v = (x == 3 || x == 4) && (y == 3 || y == 4) ? 255 : 0;
    return std::vector<uint8_t>{v, v, v, 255};
  });
  tvn::Size = 8;
  TVN_SetBrushShape(path.c_str(), 0);
  ASSERT_EQ(Shape(2, 3), 0);
  ASSERT_EQ(Shape(3, 3), 255 << 8);

  TVN_SetShapeBlur(50);
  EXPECT_EQ(tvn::ShapeBlur, 50);
  TVN_SetBrushShape(path.c_str(), 0);
  EXPECT_GT(Shape(2, 3), 0);

  // The blur works on a copy: the cached picture stays sharp.
  TVN_SetShapeBlur(0);
  TVN_SetBrushShape(path.c_str(), 0);
  EXPECT_EQ(Shape(2, 3), 0);

  // The earlier variant ignores the blur.
  TVN_SetShapeBlur(50);
  TVN_SetBrushShape_ORIGINAL(path.c_str(), 0);
  EXPECT_EQ(Shape(2, 3), 0);
  EXPECT_EQ(Shape(3, 3), 255 << 8);
}

TEST_F(BrushShapeTest, FailureReportsSetBrushShape) {
  tvn::fault::ArmThrow(1);
  TVN_SetBrushShape("", 0);
  EXPECT_STREQ(TVN_GetLastError(), "SetBrushShape Excpt");
  tvn::fault::ArmThrow(1);
  TVN_SetBrushShape_ORIGINAL("", 0);
  EXPECT_STREQ(TVN_GetLastError(), "SetBrushShape Excpt");
  tvn::fault::ArmThrow(1);
  TVN_UnloadBrushShape();
  EXPECT_STREQ(TVN_GetLastError(), "TVN_UnloadBrushShape Excpt");
}

// ---- Texture plane ------------------------------------------------------------

class BrushTextureTest : public PageTest {
 protected:
  void FillSlot(int32_t slot, uint16_t r, uint16_t g, uint16_t b, uint16_t a) {
    ASSERT_EQ(TVN_CreateLayer(slot, width_, height_), 1);
    for (int32_t y = 0; y < height_; ++y)
      for (int32_t x = 0; x < width_; ++x) {
        uint16_t* p = MutPx(slot, x, y);
        p[0] = r, p[1] = g, p[2] = b, p[3] = a;
      }
  }
  static uint8_t T(int32_t x, int32_t y) { return tvn::TexturePlane[y * tvn::PageWidth + x]; }
};

TEST_F(BrushTextureTest, TextureIsTheLayersGreyHeldTo4Through250) {
  struct Case {
    uint16_t r, g, b, a;
    uint8_t expected;
  } cases[] = {
      {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 250},  // white
      {0, 0, 0, 0xFFFF, 4},                   // black
      {0x1000, 0x2000, 0x3000, 0, 32},        // (0x6000 / 3) >> 8; alpha not read
      {0x0300, 0x0300, 0x0300, 0xFFFF, 4},    // 3 is held up to 4
      {0xFB00, 0xFB00, 0xFB00, 0xFFFF, 250},  // 251 is held down to 250
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.expected));
    FillSlot(3, c.r, c.g, c.b, c.a);
    ASSERT_EQ(TVN_CreateTexture(3), 1);
    EXPECT_EQ(T(0, 0), c.expected);
    EXPECT_EQ(T(width_ - 1, height_ - 1), c.expected);
  }
}

TEST_F(BrushTextureTest, EmptySlotsLeaveTheTextureAndDeleteFreesIt) {
  FillSlot(3, 0, 0, 0, 0xFFFF);
  ASSERT_EQ(TVN_CreateTexture(3), 1);
  uint8_t* plane = tvn::TexturePlane;
  EXPECT_EQ(TVN_CreateTexture(7), 0);
  EXPECT_EQ(TVN_CreateTexture(-1), 0);
  EXPECT_EQ(TVN_CreateTexture(272), 0);
  EXPECT_EQ(tvn::TexturePlane, plane);
  EXPECT_EQ(T(0, 0), 4);

  FillSlot(4, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF);
  ASSERT_EQ(TVN_CreateTexture(4), 1);
  EXPECT_EQ(tvn::TexturePlane, plane);  // rebuilt in place
  EXPECT_EQ(T(0, 0), 250);

  TVN_DeleteTexture();
  EXPECT_EQ(tvn::TexturePlane, nullptr);
}

TEST_F(BrushTextureTest, AllocationFailureReturnsZero) {
  FillSlot(3, 0, 0, 0, 0xFFFF);
  tvn::fault::FailAllocations(0, 1000);
  EXPECT_EQ(TVN_CreateTexture(3), 0);
  EXPECT_EQ(tvn::TexturePlane, nullptr);
  tvn::fault::ResetAllocations();
  tvn::fault::ArmThrow(1);
  EXPECT_EQ(TVN_CreateTexture(3), 0);
  EXPECT_STREQ(TVN_GetLastError(), "CreateTexture Excpt");
}

}  // namespace
