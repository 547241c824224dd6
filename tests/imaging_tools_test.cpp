// The bump, photo-pop, blur and warp tools and the warp routines under them:
// push, polygon warp, rotation and the transform list.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "fixture.h"
#include "imaging/state.h"
#include "layer_pixels8.h"
#include "platform/imaging/crop_turn.h"
#include "platform/imaging/photo_pop.h"
#include "platform/imaging/polygon_warp.h"
#include "platform/imaging/push.h"
#include "platform/imaging/rotate.h"
#include "platform/imaging/tone.h"
#include "platform/imaging/transform_engine.h"

namespace {

using tvn::imaging::Point;

// The path is joined from adjacent string literals, so TVN_TEST_DATA has to be a literal and not a
// variable.
const char* const kNoiseScript = TVN_TEST_DATA "/../../examples/textures/noise.tvt";

// Fills an image with bytes that rise by 7 and wrap at 256: 3, 10, 17, 24 and so on. The pattern
// repeats after 256 bytes, or 64 pixels. The images made here have at most 54, so no two pixels
// are equal and a misplaced one shows up in a comparison.
std::vector<uint8_t> Numbered(int w, int h) {
  std::vector<uint8_t> img(std::size_t(w) * h * 4);
  for (std::size_t i = 0; i < img.size(); ++i) img[i] = uint8_t(i * 7 + 3);
  return img;
}

TEST(PushWarp, MovesThePixelsNearTheStartToTheEnd) {
  const int w = 21, h = 21;
  // The output starts at 9, so a 0 read from it later was written by the push.
  std::vector<uint8_t> img(w * h * 4, 0), out(w * h * 4, 9);
  img[(10 * w + 6) * 4] = 255;  // a dot at (6, 10)
  // push_image takes the end point before the start point: the content moves from (6, 10) to (12,
  // 10).
  ASSERT_EQ(tvn::imaging::push_image(img.data(), w, h, 4, w * 4, out.data(), 0, 0, {12, 10}, {6, 10}, 0), 1);
  EXPECT_EQ(out[(10 * w + 12) * 4], 255);  // the dot arrives at (12, 10)
  EXPECT_EQ(out[0], 0);                    // far away: copied
  // A push of zero length copies the image.
  ASSERT_EQ(tvn::imaging::push_image(img.data(), w, h, 4, w * 4, out.data(), 0, 0, {6, 10}, {6, 10}, 0), 1);
  EXPECT_EQ(out, img);
  // The output may not be the source itself, and in the next call a row size of 3 bytes is too
  // small for 21 pixels of 4 bytes.
  EXPECT_EQ(tvn::imaging::push_image(img.data(), w, h, 4, w * 4, img.data(), 0, 0, {1, 1}, {2, 2}, 0), 0);
  EXPECT_EQ(tvn::imaging::push_image(img.data(), w, h, 4, 3, out.data(), 0, 0, {1, 1}, {2, 2}, 0), 0);
}

TEST(PolygonWarp, IdentityCopiesAndSwappedCornersMirror) {
  const int w = 9, h = 6;
  const std::vector<uint8_t> img = Numbered(w, h);
  std::vector<uint8_t> out(img.size(), 0);
  // Corner order is top left, bottom left, top right, bottom right. Other quads must use the same
  // order, or the picture comes out turned or crossed.
  const tvn::imaging::Quad box{{{0, 0}, {0, h - 1}, {w - 1, 0}, {w - 1, h - 1}}};
  ASSERT_EQ(tvn::imaging::polygon_warp(img.data(), w, h, w * 4, out.data(), w, h, w * 4, box, box, 32, 0, 0, 2, 0),
            1);
  EXPECT_EQ(out, img);
  // The left corners are sent to the right edge and the right ones to the left, so column x must
  // show source column w - 1 - x.
  const tvn::imaging::Quad mirrored{{{w - 1, 0}, {w - 1, h - 1}, {0, 0}, {0, h - 1}}};
  ASSERT_EQ(
      tvn::imaging::polygon_warp(img.data(), w, h, w * 4, out.data(), w, h, w * 4, box, mirrored, 32, 0, 0, 2, 0), 1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      ASSERT_EQ(std::memcmp(&out[(y * w + x) * 4], &img[(y * w + (w - 1 - x)) * 4], 4), 0) << x << "," << y;
  // Outside a smaller target the destination keeps its bytes.
  std::fill(out.begin(), out.end(), 77);
  // The target spans columns 2..5 and rows 1..3, so pixel (0, 0) lies outside it and must keep its
  // 77.
  const tvn::imaging::Quad small{{{2, 1}, {2, 3}, {5, 1}, {5, 3}}};
  ASSERT_EQ(tvn::imaging::polygon_warp(img.data(), w, h, w * 4, out.data(), w, h, w * 4, box, small, 32, 0, 0, 2, 0),
            1);
  EXPECT_EQ(out[0], 77);
  EXPECT_EQ(std::memcmp(&out[(1 * w + 2) * 4], &img[0], 4), 0);  // the source corner lands on the target corner
  // All four corners lie on row 0. The target has no area, so the warp must refuse it.
  const tvn::imaging::Quad line{{{0, 0}, {0, 0}, {5, 0}, {5, 0}}};
  EXPECT_EQ(tvn::imaging::polygon_warp(img.data(), w, h, w * 4, out.data(), w, h, w * 4, box, line, 32, 0, 0, 2, 0),
            0);
  // The same quads that worked at 32 bits are refused at 16.
  EXPECT_EQ(tvn::imaging::polygon_warp(img.data(), w, h, w * 4, out.data(), w, h, w * 4, box, box, 16, 0, 0, 2, 0), 0);
}

TEST(Rotate, QuarterTurnMatchesTheExactTurn) {
  const int w = 7, h = 4;
  const std::vector<uint8_t> img = Numbered(w, h);
  int rw = 0, rh = 0;
  // A quarter turn swaps the sides: 7 x 4 becomes 4 x 7, with no extra row or column from
  // rounding.
  ASSERT_EQ(tvn::imaging::rotated_pixel_size(M_PI / 2, w, h, &rw, &rh), 1);
  EXPECT_EQ(rw, h);
  EXPECT_EQ(rh, w);
  std::vector<uint8_t> out(img.size(), 0), exact(img.size(), 0);
  ASSERT_EQ(tvn::imaging::rotate_image(img.data(), w, h, 4, w * 4, out.data(), rw * 4, 0, 0, M_PI / 2, 0x80000), 1);
  // Turn number 2 of quick_rotate must give byte for byte what rotate_image gives for an angle of
  // M_PI / 2.
  ASSERT_EQ(tvn::imaging::quick_rotate(img.data(), w, h, w * 4, exact.data(), h * 4, 2, 4), 1);
  EXPECT_EQ(out, exact);
  ASSERT_EQ(tvn::imaging::rotated_pixel_size(M_PI / 4, 10, 10, &rw, &rh), 1);
  // The diagonal extent is 10 x (cos 45 + sin 45) = 14.14, rounded up to 15 so that the corners
  // fit.
  EXPECT_EQ(rw, 15);
  EXPECT_EQ(tvn::imaging::rotated_pixel_size(NAN, 10, 10, &rw, &rh), 0);
  // A destination row of 4 bytes holds one pixel, while this picture turned by 0.3 is nearly 8
  // pixels wide.
  EXPECT_EQ(tvn::imaging::rotate_image(img.data(), w, h, 4, w * 4, out.data(), 4, 0, 0, 0.3, 1), 0);
}

TEST(Transforms, OffsetWrapsAndFlatBumpCopies) {
  const int w = 5, h = 3;
  const std::vector<uint8_t> img = Numbered(w, h);
  std::vector<uint8_t> out(img.size(), 0);
  // The transform list is shared by the whole process. It is emptied before each new transform,
  // since an earlier one left in it would be applied as well.
  tvn::imaging::clear_all_transforms();
  ASSERT_EQ(tvn::imaging::add_offset_transform(w, h, 2, -1, 1), 1);
  ASSERT_EQ(tvn::imaging::transform_process(img.data(), w, h, 4, w * 4, out.data(), w * 4, 0, 0, 0), 1);
  // Moving by (2, -1) means pixel (x, y) comes from (x - 2, y + 1), wrapped at the edges. With a
  // width of 5, x - 2 is the same as x + 3, so (0, 0) shows source pixel (3, 1).
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      ASSERT_EQ(std::memcmp(&out[(y * w + x) * 4], &img[(((y + 1) % h) * w + (x + 3) % w) * 4], 4), 0);
  // Without wrap the uncovered columns take the fill colour.
  tvn::imaging::clear_all_transforms();
  tvn::imaging::add_offset_transform(w, h, 2, 0, 0);
  // The fill colour is stored lowest byte first, so the uncovered pixel 0 reads 1, 2, 3, 4. Source
  // column 0 appears at column 2.
  tvn::imaging::transform_process(img.data(), w, h, 4, w * 4, out.data(), w * 4, 0, 0x04030201u, 0);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[3], 4);
  EXPECT_EQ(std::memcmp(&out[2 * 4], &img[0], 4), 0);
  // A flat height map has no slope: bilinear sampling at whole positions.
  std::vector<uint8_t> flat(w * h, 90);
  tvn::imaging::clear_all_transforms();
  // The strength of 40 is large on purpose: any slope wrongly found in the flat map would move
  // pixels visibly.
  ASSERT_EQ(tvn::imaging::add_bump_map_displacement_transform(w, h, 40.0, flat.data(), w, h), 1);
  ASSERT_EQ(tvn::imaging::transform_process(img.data(), w, h, 4, w * 4, out.data(), w * 4, 2, 0, 0), 1);
  EXPECT_EQ(out, img);
  EXPECT_EQ(tvn::imaging::add_bump_map_displacement_transform(w, h, 1.0, nullptr, w, h), 0);
  EXPECT_EQ(tvn::imaging::add_offset_transform(w, h, INFINITY, 0, 0), 0);
  // The source must be refused as its own destination before anything is written; img is a const
  // vector, and writing through this pointer would be undefined.
  EXPECT_EQ(tvn::imaging::transform_process(img.data(), w, h, 4, w * 4, const_cast<uint8_t*>(img.data()), w * 4, 2, 0,
                                            0),
            0);
  tvn::imaging::clear_all_transforms();
}

TEST(PhotoPop, SaturationFactor) {
  // The three points do not lie on one line: the factor climbs by 3 from 0 to 50 and by 2 from 50
  // to 100.
  EXPECT_FLOAT_EQ(tvn::imaging::photo_pop_saturation(0), -2.0f);
  EXPECT_FLOAT_EQ(tvn::imaging::photo_pop_saturation(50), 1.0f);
  EXPECT_FLOAT_EQ(tvn::imaging::photo_pop_saturation(100), 3.0f);
  uint8_t px[4] = {200, 100, 50, 9};
  // Works in place. Factor 1 must leave the pixel as it was, so the next call, with factor 0,
  // starts from the same colour and turns it into a grey.
  ASSERT_EQ(tvn::imaging::modify_saturation(px, 1, 1, 4, 4, 1.0), 1);
  EXPECT_EQ(px[0], 200);
  EXPECT_EQ(px[3], 9);
  ASSERT_EQ(tvn::imaging::modify_saturation(px, 1, 1, 4, 4, 0.0), 1);
  EXPECT_EQ(px[0], px[1]);
  EXPECT_EQ(px[1], px[2]);
}

// Fixture with a 16 x 12 page whose layer 2 is painted so that every pixel differs, red by column
// and green by row. A copy of the layer is kept for Unchanged. The source and destination buffers
// are not allocated here; a test that needs them does so itself, after the painting.
class ToolsTest : public PageTest {
 protected:
  void SetUp() override {
    width_ = 16;
    height_ = 12;
    PageTest::SetUp();
    ASSERT_TRUE(testpx::BackgroundAndLayer(16, 12));
    // The largest values are 15 x 16 = 240 and 11 x 20 = 220, so neither channel overflows its
    // byte.
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 16; ++x) testpx::Set(2, x, y, 0xFF000000u | uint32_t(x * 16) | uint32_t(y * 20) << 8);
    before_.assign(tvn::LayerTable[2].pixels, tvn::LayerTable[2].pixels + 16 * 12 * 4);
  }
  // The samples are 16 bits wide, so the byte count is twice the number of elements.
  bool Unchanged() const { return std::memcmp(before_.data(), tvn::LayerTable[2].pixels, before_.size() * 2) == 0; }
  std::vector<uint16_t> before_;
};

TEST_F(ToolsTest, WithoutProcessingBuffersTheToolsDoNothing) {
  std::vector<uint8_t> heights(16 * 12 * 4, 128);
  TVN_IPLDisplacementBumpRGBA(heights.data(), 3.0, 0);
  TVN_IPLDisplacementBumpISLFile(kNoiseScript, 3.0, 0, 0);
  TVN_WarpPointToPoint(2, 2, 8, 8, 0);
  EXPECT_TRUE(Unchanged());
}

TEST_F(ToolsTest, BumpWithAFlatMapAndMissingScriptsLeaveTheLayer) {
  TVN_IPLAllocSrcBuffer32();
  TVN_IPLAllocDstBuffer32();
  std::vector<uint8_t> heights(16 * 12 * 4, 128);
  TVN_IPLDisplacementBumpRGBA(heights.data(), 3.0, 0);
  EXPECT_TRUE(Unchanged());
  TVN_IPLDisplacementBumpRGBA(nullptr, 3.0, 0);
  // The cast gives the list one element type, as a bare nullptr would not compile here. The last
  // path is a folder: it exists, but it is no script.
  for (const char* path : {"/no/such/script.tex", "", static_cast<const char*>(nullptr), TVN_TEST_DATA})
    TVN_IPLDisplacementBumpISLFile(path, 3.0, 1, 0);
  EXPECT_TRUE(Unchanged());
  // A slope moves pixels.
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 16; ++x) heights[(y * 16 + x) * 4] = heights[(y * 16 + x) * 4 + 1] = uint8_t(x * 16);
  // The first two bytes of each height pixel now rise by 16 per column, a steady slope from left
  // to right.
  TVN_IPLDisplacementBumpRGBA(heights.data(), 3.0, 0);
  EXPECT_FALSE(Unchanged());
}

TEST_F(ToolsTest, BumpByATextureScript) {
  TVN_IPLAllocSrcBuffer32();
  TVN_IPLAllocDstBuffer32();
  TVN_IPLDisplacementBumpISLFile(kNoiseScript, 4.0, 0, 0);
  EXPECT_FALSE(Unchanged());
}

TEST_F(ToolsTest, WarpPushesAndMarksUndo) {
  TVN_IPLAllocSrcBuffer32();
  TVN_IPLAllocDstBuffer32();
  TVN_WarpPointToPoint(4, 6, 4, 6, 0);  // zero length: the picture again
  EXPECT_TRUE(Unchanged());
  // Brings the source buffer up to date with the layer before the second warp.
  TVN_IPLUpdateSrcBuffer32();
  // The start point comes first here, the other way round from push_image.
  TVN_WarpPointToPoint(4, 6, 10, 6, 0);
  // The colour from (4, 6) now shows at (10, 6).
  EXPECT_EQ(testpx::Get(2, 10, 6) & 0xFF, 4u * 16);
}

TEST_F(ToolsTest, BlurMoreBuffer) {
  std::vector<uint8_t> flat(9 * 5 * 3, 77);
  // The weights must add up to one at the borders too, or a flat picture would darken there.
  TVN_BlurMoreBufferRGB24(flat.data(), 9, 5, 12, 100);
  for (uint8_t v : flat) ASSERT_EQ(v, 77);
  std::vector<uint8_t> dot(9 * 5 * 3, 0);
  dot[(2 * 9 + 4) * 3] = 255;
  std::vector<uint8_t> copy = dot;
  TVN_BlurMoreBufferRGB24(copy.data(), 9, 5, 12, 0);  // strength 0: unchanged
  EXPECT_EQ(copy, dot);
  TVN_BlurMoreBufferRGB24(dot.data(), 9, 5, 3, 100);  // size below 5: the 3 x 3 blur
  // The 3 x 3 weights are 4/16 in the middle and 2/16 at the sides: 255 x 4/16 = 63.75 gives 64,
  // and 255 x 2/16 = 31.9 gives 32.
  EXPECT_EQ(dot[(2 * 9 + 4) * 3], 64);
  EXPECT_EQ(dot[(2 * 9 + 3) * 3], 32);
  // A null buffer, a zero width and a negative height must simply return; reaching the end of the
  // test is the check.
  TVN_BlurMoreBufferRGB24(nullptr, 9, 5, 3, 100);
  TVN_BlurMoreBufferRGB24(dot.data(), 0, 5, 3, 100);
  TVN_BlurMoreBufferRGB24(dot.data(), 9, -5, 3, 100);
}

TEST_F(ToolsTest, PhotoPopRunsItsChain) {
  TVN_IPLAllocSrcBuffer32();
  TVN_IPLAllocDstBuffer32();
  EXPECT_EQ(TVN_IPLPhotoPop(500, 50.0, 1), 1);
  EXPECT_FALSE(Unchanged());
  TVN_IPLFreeSrcBuffer32();
  // The saturation step works on SrcBuffer32, which the chain only
  // refreshes: without it the last load does not run.
  EXPECT_EQ(TVN_IPLPhotoPop(500, 50.0, 0), 0);
}

}  // namespace

namespace {

// Every tool on a page large enough to be split across threads gives the
// same layer at one thread and at four.
TEST(ImagingThreads, ToolsGiveTheSameLayerAtAnyThreadCount) {
  const struct {
    const char* what;
    // A plain function pointer, so the lambdas below cannot capture anything and build their
    // inputs themselves.
    void (*run)();
  } cases[] = {
      {"seam carving", [] { TVN_IPLSeamCarvingRGBA(150, 90, 0); }},
      {"rotate", [] { TVN_IPLRotateLeft(); }},
      {"canvas", [] { TVN_IPLResizePage(201, 77, "BR", 1, 2, 3); }},
      {"gradient", [] { TVN_IPLGradient(255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 3, 10, 10, 150, 60, "Radial"); }},
      {"fill", [] { TVN_IPLFloodFill(9, 99, 199, 3, 3, 4000, "Paint Non-connected"); }},
      {"warp", [] { TVN_WarpPointToPoint(40, 40, 90, 50, 0); }},
      {"bump", [] {
         std::vector<uint8_t> heights(160 * 90 * 4);
         // The factor 13 and the modulus 251 give steep, irregular heights, so many pixels move.
         for (std::size_t i = 0; i < heights.size(); ++i) heights[i] = uint8_t((i * 13) % 251);
         TVN_IPLDisplacementBumpRGBA(heights.data(), 2.0, 0);
       }},
  };
  for (const auto& c : cases) {
    std::vector<uint16_t> results[2];
    for (int k = 0; k < 2; ++k) {
      TVN_SetThreadCount(k == 0 ? 1 : 4);
      // A new image for each run, painted with the same pattern, so that the thread count is the
      // one thing that differs between the two results.
      TVN_CreateImage(nullptr, 160, 90, 8, 0);
      ASSERT_TRUE(testpx::BackgroundAndLayer(160, 90));
      for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 160; ++x)
          testpx::Set(2, x, y, 0xFF000000u | uint32_t((x * 7 + y) & 255) | uint32_t((x * y) & 255) << 8);
      TVN_IPLAllocSrcBuffer32();
      TVN_IPLAllocDstBuffer32();
      c.run();
      const LayerRecord& L = tvn::LayerTable[2];
      // The size is read from the layer after the tool has run, because turning, carving and
      // resizing change it. The product is taken in 64 bits.
      results[k].assign(L.pixels, L.pixels + int64_t(L.width) * L.height * 4);
      TVN_DeleteImage();
    }
    EXPECT_EQ(results[0], results[1]) << c.what;
  }
  // The loop leaves the count at 4, which would otherwise carry over into later tests.
  TVN_SetThreadCount(0);
}

}  // namespace
