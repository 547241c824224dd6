// Page geometry: the per-layer rebuild (sizes, slots visited, options kept,
// failure paths), exact quarter turns, flips, crop, canvas anchors and pan,
// the resize filter table, and seam carving on fixtures built for it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fixture.h"
#include "layer_pixels8.h"
#include "imaging/state.h"
#include "platform/imaging/crop_turn.h"
#include "platform/imaging/resample.h"
#include "platform/imaging/seam_carve.h"

namespace {

using tvn::LayerTable;

// A page with a background and the layers given, each pixel set from f.
class GeometryTest : public PageTest {
 protected:
  void SetUp() override {
    width_ = 6;
    height_ = 4;
    PageTest::SetUp();
  }
  void AddLayer(int32_t slot, uint32_t (*f)(int32_t slot, int32_t x, int32_t y)) {
    ASSERT_EQ(TVN_CreateLayer(slot, width_, height_), 1);
    for (int32_t y = 0; y < height_; ++y)
      for (int32_t x = 0; x < width_; ++x) Set(slot, x, y, f(slot, x, y));
    TVN_SetLayerOptions(slot, 1, 0, 100.0f, "Normal");
  }
  static void Set(int32_t slot, int32_t x, int32_t y, uint32_t rgba) { testpx::Set(slot, x, y, rgba); }
  static uint32_t Get(int32_t slot, int32_t x, int32_t y) { return testpx::Get(slot, x, y); }
  static int32_t W(int32_t slot) { return LayerTable[slot].width; }
  static int32_t H(int32_t slot) { return LayerTable[slot].height; }
};

// Every pixel distinct: (x, y, slot, 255).
uint32_t Coordinates(int32_t slot, int32_t x, int32_t y) {
  return uint32_t(x * 10) | uint32_t(y * 10) << 8 | uint32_t(slot) << 16 | 0xFF000000u;
}
uint32_t Uniform(int32_t, int32_t, int32_t) { return 0xC0306090u; }

TEST_F(GeometryTest, QuarterTurnsAreExactAndSwapSizes) {
  AddLayer(1, Coordinates);
  AddLayer(3, Coordinates);
  TVN_IPLRotateRight();
  for (int32_t slot : {1, 3}) {
    ASSERT_EQ(W(slot), 4);
    ASSERT_EQ(H(slot), 6);
    // Clockwise: new (x, y) comes from old (y, H - 1 - x).
    for (int32_t y = 0; y < 6; ++y)
      for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(Get(slot, x, y), Coordinates(slot, y, 3 - x)) << x << "," << y;
  }
  EXPECT_EQ(LayerTable[2].pixels, nullptr);  // empty slots stay empty
  // Back the other way: the page size is still 6 x 4, so the layer is read
  // through the page; swap the page first as the host would.
  TVN_NewSize(nullptr, 4, 6, 8, 0);
  TVN_IPLRotateLeft();
  ASSERT_EQ(W(3), 6);
  ASSERT_EQ(H(3), 4);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 6; ++x) EXPECT_EQ(Get(3, x, y), Coordinates(3, x, y));
}

TEST_F(GeometryTest, TurnsKeepWhatTheEightBitCycleKeeps) {
  // Low bytes do not survive the 8-bit copy the turn goes through, whether
  // the layer is the page's size (turned in place of the copies) or not.
  AddLayer(2, Coordinates);
  ASSERT_EQ(TVN_CreateLayer(3, 5, 4), 1);  // narrower than the page
  TVN_SetLayerOptions(3, 1, 0, 100.0f, "Normal");
  for (int32_t slot : {2, 3})
    for (int32_t y = 0; y < 4; ++y)
      for (int32_t x = 0; x < W(slot); ++x) {
        Set(slot, x, y, Coordinates(slot, x, y));
        MutPx(slot, x, y)[0] |= 0x7F;
      }
  TVN_IPLRotateRight();
  for (int32_t slot : {2, 3}) {
    ASSERT_EQ(W(slot), 4);
    for (int32_t y = 0; y < 6; ++y)
      for (int32_t x = 0; x < 4; ++x) {
        EXPECT_EQ(Px(slot, x, y)[0] & 0xFF, 0) << slot;
        // The narrower layer was read through the page: its missing column
        // came in transparent.
        EXPECT_EQ(Get(slot, x, y), slot == 3 && y == 5 ? 0u : Coordinates(slot, y, 3 - x)) << slot;
      }
  }
}

TEST_F(GeometryTest, FlipsMirrorInPlaceAndKeepLockAlpha) {
  AddLayer(2, Coordinates);
  LayerTable[2].lockAlpha = 1;
  // Transparent pixels must flip too: lock-alpha is lifted for the load.
  Set(2, 0, 0, 0x00000000u);
  const uint16_t* before = LayerTable[2].pixels;
  TVN_IPLFlipHorizontal();
  EXPECT_EQ(LayerTable[2].pixels, before);
  EXPECT_EQ(LayerTable[2].lockAlpha, 1);
  EXPECT_EQ(Get(2, 5, 0), 0u);
  EXPECT_EQ(Get(2, 0, 1), Coordinates(2, 5, 1));
  TVN_IPLFlipVertical();
  EXPECT_EQ(Get(2, 5, 3), 0u);
  EXPECT_EQ(Get(2, 0, 2), Coordinates(2, 5, 1));
}

TEST_F(GeometryTest, CropKeepsTheRectangleCutToThePage) {
  AddLayer(2, Coordinates);
  TVN_IPLCrop(2, 1, 5, 3);
  ASSERT_EQ(W(2), 3);
  ASSERT_EQ(H(2), 2);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(Get(2, x, y), Coordinates(2, x + 2, y + 1));

  CreatePage(6, 4);
  AddLayer(2, Coordinates);
  TVN_IPLCrop(-3, 2, 100, 100);  // partly off the page
  ASSERT_EQ(W(2), 6);
  ASSERT_EQ(H(2), 2);
  EXPECT_EQ(Get(2, 0, 0), Coordinates(2, 0, 2));
}

TEST_F(GeometryTest, BadSizesAndRectanglesChangeNothing) {
  AddLayer(2, Coordinates);
  const uint16_t* before = LayerTable[2].pixels;
  const struct {
    const char* what;
    void (*call)();
  } cases[] = {
      {"crop off the page", [] { TVN_IPLCrop(10, 10, 20, 20); }},
      {"crop empty", [] { TVN_IPLCrop(3, 1, 3, 2); }},
      {"crop reversed", [] { TVN_IPLCrop(4, 3, 1, 1); }},
      {"resize to 0", [] { TVN_IPLResize(0, 4, "Lanczos3"); }},
      {"resize negative", [] { TVN_IPLResize(-6, 4, "Box"); }},
      {"resize above the limit", [] { TVN_IPLResize(10001, 4, "Box"); }},
      {"canvas to 0", [] { TVN_IPLResizePage(6, 0, "MC", 0, 0, 0); }},
      {"seam carve to 0", [] { TVN_IPLSeamCarvingRGBA(0, 4, 0); }},
      {"pan without buffers", [] { TVN_IPLPan(1, 1, 1, 0, 0, 0, 0, 0); }},
  };
  for (const auto& c : cases) {
    c.call();
    EXPECT_EQ(LayerTable[2].pixels, before) << c.what;
    EXPECT_EQ(W(2), 6) << c.what;
    EXPECT_EQ(Get(2, 5, 3), Coordinates(2, 5, 3)) << c.what;
  }
}

TEST_F(GeometryTest, CanvasAnchorsPlaceThePictureAndFillBySlot) {
  const struct {
    const char* anchor;
    int32_t dx, dy;  // where old (0, 0) lands on the 9 x 7 canvas
  } cases[] = {{"TL", 0, 0}, {"TC", 1, 0}, {"TR", 3, 0}, {"ML", 0, 1}, {"MC", 1, 1},
               {"MR", 3, 1}, {"BL", 0, 3}, {"BC", 1, 3}, {"BR", 3, 3}, {"XY", 0, 0}, {nullptr, 0, 0}};
  for (const auto& c : cases) {
    CreatePage(6, 4);
    AddLayer(1, Coordinates);
    AddLayer(2, Coordinates);
    AddLayer(254, Coordinates);
    TVN_IPLResizePage(9, 7, c.anchor, 10, 20, 30);
    const char* name = c.anchor ? c.anchor : "(null)";
    ASSERT_EQ(W(2), 9) << name;
    ASSERT_EQ(H(2), 7) << name;
    EXPECT_EQ(Get(2, c.dx, c.dy), Coordinates(2, 0, 0)) << name;
    EXPECT_EQ(Get(2, c.dx + 5, c.dy + 3), Coordinates(2, 5, 3)) << name;
    // A corner the picture does not reach shows each slot's fill.
    const int32_t fx = c.dx == 0 ? 8 : 0, fy = c.dy == 0 ? 6 : 0;
    EXPECT_EQ(Get(1, fx, fy), 0xFF1E140Au) << name;
    EXPECT_EQ(Get(2, fx, fy), 0u) << name;
    EXPECT_EQ(Get(254, fx, fy), 0xFFFFFFFFu) << name;
  }
}

TEST_F(GeometryTest, SmallerCanvasCentredCropsBothSides) {
  AddLayer(2, Coordinates);
  TVN_IPLResizePage(2, 2, "MC", 0, 0, 0);  // offsets (-2, -1)
  ASSERT_EQ(W(2), 2);
  EXPECT_EQ(Get(2, 0, 0), Coordinates(2, 2, 1));
  EXPECT_EQ(Get(2, 1, 1), Coordinates(2, 3, 2));
}

TEST_F(GeometryTest, ResizeRebuildsEveryLayerAndKeepsOptions) {
  AddLayer(1, Uniform);
  AddLayer(2, Uniform);
  AddLayer(5, Uniform);
  LayerTable[5].lockAlpha = 1;
  LayerTable[5].opacity = 77;
  const uint16_t* before = LayerTable[2].pixels;
  TVN_IPLResize(6, 4, "Lanczos3");  // same size still re-creates
  EXPECT_NE(LayerTable[2].pixels, before);
  TVN_IPLResize(13, 9, "Some Unknown Filter");
  for (int32_t slot : {1, 2, 5}) {
    ASSERT_EQ(W(slot), 13);
    ASSERT_EQ(H(slot), 9);
    for (int32_t y = 0; y < 9; ++y)
      for (int32_t x = 0; x < 13; ++x) ASSERT_EQ(Get(slot, x, y), Uniform(0, 0, 0));
  }
  EXPECT_EQ(LayerTable[5].lockAlpha, 1);
  EXPECT_EQ(LayerTable[5].opacity, 77);
  EXPECT_EQ(LayerTable[3].pixels, nullptr);
}

TEST_F(GeometryTest, FilterNamesPickTheirCodes) {
  // "Bilinear" passes the nearest-neighbour code, and an unknown name the
  // Lanczos3 one: compare the layer with the platform routine's output.
  AddLayer(2, Coordinates);
  std::vector<uint8_t> page(6 * 4 * 4), expected(11 * 5 * 4);
  TVN_GetRGBA32Layer(page.data(), 6 * 4, 2);
  const struct {
    const char* name;
    int code;
  } cases[] = {{"Bilinear", tvn::imaging::kFilterNearest},   {"Nearest Neighbor", tvn::imaging::kFilterNearest},
               {"Area Average", tvn::imaging::kFilterAreaAverage}, {"Catrom", tvn::imaging::kFilterCatmullRom},
               {"Cubic 1", tvn::imaging::kFilterMitchell},   {"Frobnicate", tvn::imaging::kFilterLanczos3},
               {nullptr, tvn::imaging::kFilterLanczos3}};
  for (const auto& c : cases) {
    CreatePage(6, 4);
    AddLayer(2, Coordinates);
    TVN_IPLResize(11, 5, c.name);
    ASSERT_EQ(tvn::imaging::resize(page.data(), 6, 4, 24, expected.data(), 11, 5, 44, 4, c.code, 0), 1);
    for (int32_t y = 0; y < 5; ++y)
      for (int32_t x = 0; x < 11; ++x) {
        uint32_t e;
        std::memcpy(&e, &expected[(y * 11 + x) * 4], 4);
        ASSERT_EQ(Get(2, x, y), e) << (c.name ? c.name : "(null)") << " " << x << "," << y;
      }
  }
}

TEST_F(GeometryTest, ResizeKeepsWhatTheEightBitCycleKeeps) {
  // Layers carrying low bytes, one of the page's size (resampled straight
  // from its 16-bit values) and one narrower (read through the page block):
  // each ends as the platform routine's result on the 8-bit copy of the
  // page, low bytes cleared, for every way through the resampler (both
  // pass orders, one axis, the same size, nearest) at one and at several
  // threads.
  const struct {
    const char* filter;
    int code;
    int32_t nw, nh;
  } cases[] = {{"Lanczos3", tvn::imaging::kFilterLanczos3, 11, 7},       {"Lanczos3", tvn::imaging::kFilterLanczos3, 3, 2},
               {"Area Average", tvn::imaging::kFilterAreaAverage, 4, 3}, {"Catrom", tvn::imaging::kFilterCatmullRom, 6, 9},
               {"Box", tvn::imaging::kFilterBox, 6, 4},                  {"Nearest Neighbor", tvn::imaging::kFilterNearest, 9, 3}};
  for (int threads : {1, 4}) {
    for (const auto& c : cases) {
      CreatePage(6, 4);
      AddLayer(2, Coordinates);
      ASSERT_EQ(TVN_CreateLayer(3, 5, 4), 1);
      TVN_SetLayerOptions(3, 1, 0, 100.0f, "Normal");
      for (int32_t slot : {2, 3})
        for (int32_t y = 0; y < 4; ++y)
          for (int32_t x = 0; x < W(slot); ++x) {
            Set(slot, x, y, Coordinates(slot, x, y) ^ uint32_t(x * 37 + y * 91) << 8);
            for (int k = 0; k < 4; ++k) MutPx(slot, x, y)[k] |= uint16_t(0x11 * (x + y + k + 1));
          }
      std::vector<std::vector<uint8_t>> expected;
      for (int32_t slot : {2, 3}) {
        std::vector<uint8_t> page(6 * 4 * 4, 0), out(size_t(c.nw) * c.nh * 4);
        TVN_GetRGBA32Layer(page.data(), 6 * 4, slot);
        ASSERT_EQ(tvn::imaging::resize(page.data(), 6, 4, 24, out.data(), c.nw, c.nh, c.nw * 4, 4, c.code, 0), 1);
        expected.push_back(out);
      }
      TVN_SetThreadCount(threads);
      TVN_IPLResize(c.nw, c.nh, c.filter);
      for (int32_t slot : {2, 3}) {
        ASSERT_EQ(W(slot), c.nw);
        ASSERT_EQ(H(slot), c.nh);
        const std::vector<uint8_t>& e = expected[slot - 2];
        for (int32_t y = 0; y < c.nh; ++y)
          for (int32_t x = 0; x < c.nw; ++x)
            for (int k = 0; k < 4; ++k)
              ASSERT_EQ(Px(slot, x, y)[k], e[(size_t(y) * c.nw + x) * 4 + k] << 8)
                  << c.filter << " " << c.nw << "x" << c.nh << " slot " << slot << " threads " << threads << " at "
                  << x << "," << y;
      }
    }
  }
}

TEST_F(GeometryTest, ImageMagickFiltersResizeToTheSize) {
  for (const char* name : {"Adaptive", "Mitchell"}) {
    CreatePage(6, 4);
    AddLayer(2, Uniform);
    TVN_IPLResize(12, 8, name);
    ASSERT_EQ(W(2), 12) << name;
    ASSERT_EQ(H(2), 8) << name;
    const uint32_t c = Get(2, 6, 4);
    for (int k = 0; k < 4; ++k)
      EXPECT_NEAR(int((c >> (8 * k)) & 0xFF), int((Uniform(0, 0, 0) >> (8 * k)) & 0xFF), 1) << name;
  }
}

TEST_F(GeometryTest, AllocationFailureLeavesEveryLayerAsItWas) {
  AddLayer(1, Coordinates);
  AddLayer(2, Coordinates);
  const uint16_t* b1 = LayerTable[1].pixels;
  // The two working blocks fail: nothing is touched.
  tvn::fault::FailAllocations(0, 1000);
  TVN_IPLRotateRight();
  tvn::fault::ResetAllocations();
  EXPECT_EQ(LayerTable[1].pixels, b1);
  EXPECT_EQ(W(2), 6);
  EXPECT_EQ(Get(2, 5, 3), Coordinates(2, 5, 3));
}

TEST_F(GeometryTest, ANewLayerThatCannotBeBuiltSendsTheRestOneByOne) {
  AddLayer(1, Coordinates);
  AddLayer(2, Coordinates);
  AddLayer(3, Coordinates);
  // Working blocks and the first new layer succeed, the second new layer
  // fails once: the layers built so far go in, the others are deleted and
  // re-created one at a time, and all end up turned.
  tvn::fault::FailAllocations(3, 1);
  TVN_IPLRotateLeft();
  tvn::fault::ResetAllocations();
  for (int32_t slot : {1, 2, 3}) {
    ASSERT_EQ(W(slot), 4) << slot;
    ASSERT_EQ(H(slot), 6) << slot;
    // Anticlockwise: new (x, y) comes from old (W - 1 - y, x).
    EXPECT_EQ(Get(slot, 3, 0), Coordinates(slot, 5, 3)) << slot;
    EXPECT_EQ(Get(slot, 0, 5), Coordinates(slot, 0, 0)) << slot;
  }
}

TEST_F(GeometryTest, PanWrapsOrLeavesTransparent) {
  AddLayer(2, Coordinates);
  TVN_SetLayer(2);
  TVN_IPLAllocSrcBuffer32();
  TVN_IPLAllocDstBuffer32();
  // Clear the layer first so the merge result is the shifted picture alone.
  std::vector<uint16_t> zero(6 * 4 * 4, 0);
  TVN_SetRGBA64Layer(zero.data(), 6 * 8, 2);
  TVN_IPLPan(2, 1, 1, 0, 0, 0, 0, 0);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 6; ++x)
      EXPECT_EQ(Get(2, x, y), Coordinates(2, (x + 4) % 6, (y + 3) % 4)) << x << "," << y;

  TVN_SetRGBA64Layer(zero.data(), 6 * 8, 2);
  TVN_IPLPan(2, 1, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(Get(2, 0, 0), 0u);
  EXPECT_EQ(Get(2, 1, 1), 0u);
  EXPECT_EQ(Get(2, 2, 1), Coordinates(2, 0, 0));
  EXPECT_EQ(Get(2, 5, 3), Coordinates(2, 3, 2));
  TVN_IPLFreeSrcBuffer32();
  TVN_IPLFreeDstBuffer32();
}

TEST_F(GeometryTest, ThreadedRebuildMatchesOneThread) {
  CreatePage(123, 77);
  AddLayer(2, Coordinates);
  TVN_SetThreadCount(1);
  TVN_IPLResize(211, 61, "Lanczos3");
  std::vector<uint16_t> one(LayerTable[2].pixels, LayerTable[2].pixels + 211 * 61 * 4);
  CreatePage(123, 77);
  AddLayer(2, Coordinates);
  TVN_SetThreadCount(4);
  TVN_IPLResize(211, 61, "Lanczos3");
  EXPECT_EQ(std::memcmp(one.data(), LayerTable[2].pixels, one.size() * 2), 0);
}

// Seam carving on a picture with one low-energy column: narrowing by one
// takes exactly that column, and a protected column survives.
TEST(SeamCarve, RemovesTheLowEnergyColumnFirst) {
  const int w = 7, h = 5;
  std::vector<uint8_t> img(w * h * 4), out((w - 1) * h * 4);
  // Columns alternate black and white (high energy) except columns 2..4,
  // which are flat grey: their centre is the cheapest seam.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t v = (x >= 2 && x <= 4) ? 128 : (x % 2 ? 255 : 0);
      for (int c = 0; c < 3; ++c) img[(y * w + x) * 4 + c] = v;
      img[(y * w + x) * 4 + 3] = uint8_t(x * 30);  // tags each column
    }
  ASSERT_EQ(tvn::imaging::seam_carve(img.data(), w, h, 4, w * 4, nullptr, 0, out.data(), (w - 1) * 4, -1, 1000, 1),
            1);
  for (int y = 0; y < h; ++y) {
    std::vector<int> tags;
    for (int x = 0; x < w - 1; ++x) tags.push_back(out[(y * (w - 1) + x) * 4 + 3] / 30);
    EXPECT_EQ(tags, (std::vector<int>{0, 1, 2, 4, 5, 6})) << "row " << y;
  }
  // Protect column 3 through the mask: the seam goes through 2 or 4.
  std::vector<uint16_t> mask(w * h, 0xFFFF);
  for (int y = 0; y < h; ++y) mask[y * w + 3] = 0;
  ASSERT_EQ(tvn::imaging::seam_carve(img.data(), w, h, 4, w * 4, mask.data(), w, out.data(), (w - 1) * 4, -1, 1000,
                                     1),
            1);
  for (int y = 0; y < h; ++y) {
    bool kept = false;
    for (int x = 0; x < w - 1; ++x) kept |= out[(y * (w - 1) + x) * 4 + 3] / 30 == 3;
    EXPECT_TRUE(kept) << "row " << y;
  }
}

TEST(SeamCarve, WideningDuplicatesDistinctSeams) {
  const int w = 6, h = 3;
  std::vector<uint8_t> img(w * h * 4), out((w + 2) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c) img[(y * w + x) * 4 + c] = uint8_t(x < 3 ? 0 : 200);
  ASSERT_EQ(tvn::imaging::seam_carve(img.data(), w, h, 4, w * 4, nullptr, 0, out.data(), (w + 2) * 4, 2, 1000, 1), 1);
  // Flat halves are cheap; the edge between them is not: it stays one step.
  for (int y = 0; y < h; ++y) {
    int steps = 0;
    for (int x = 1; x < w + 2; ++x) steps += out[(y * (w + 2) + x) * 4] != out[(y * (w + 2) + x - 1) * 4];
    EXPECT_EQ(steps, 1) << "row " << y;
  }
  EXPECT_EQ(tvn::imaging::seam_carve(img.data(), w, h, 4, w * 4, nullptr, 0, out.data(), 4, -w, 1000, 1), 0);
}

TEST_F(GeometryTest, SeamCarvingRecreatesAtTheGivenSize) {
  AddLayer(2, Coordinates);
  TVN_IPLSeamCarvingRGBA(4, 6, 0);  // height 6 > page height 4
  ASSERT_EQ(W(2), 4);
  ASSERT_EQ(H(2), 6);
  EXPECT_EQ(Get(2, 0, 5), 0u);  // rows below the carved picture start empty
  EXPECT_EQ(Get(2, 0, 0) >> 24, 0xFFu);
}

TEST(CropTurn, RejectsBadArguments) {
  uint8_t a[4 * 4 * 4] = {}, b[4 * 4 * 4] = {};
  EXPECT_EQ(tvn::imaging::crop_image(a, 4, 4, 16, b, 16, {0, 0, 5, 4}, 4), 0);
  EXPECT_EQ(tvn::imaging::crop_image(a, 4, 4, 16, b, 16, {2, 0, 2, 4}, 4), 0);
  EXPECT_EQ(tvn::imaging::quick_rotate(a, 4, 4, 16, a, 16, 0, 4), 0);
  EXPECT_EQ(tvn::imaging::quick_rotate(a, 4, 4, 16, b, 16, 3, 4), 0);
  EXPECT_EQ(tvn::imaging::quick_rotate(a, 4, 4, 16, b, 16, 1, 4), 1);
}

}  // namespace
