// Single-pixel queries: the two packed forms, edge handling, every source
// (current layer, slots, paint layer, trace, back buffer, history, the
// flattened page) and the RGB24 write.
#include <cstring>
#include <vector>

#include "fixture.h"
#include "undo/state.h"

using namespace tvn;

namespace {

// Each test builds small layers, writes known 16-bit pixels straight into their buffers and
// compares the query results with hand-packed constants. The page, the layer table and the undo
// store are global, so MakeLayer has to run before Set, and TearDown has to leave nothing behind
// for the next test. Results fall into three groups: a packed colour, 0 for a source that does not
// exist, and transparent white or an edge pixel for coordinates off the page.
class CompositingQueries : public PageTest {
 protected:
  void TearDown() override {
    // Only one test turns undo on, but dropping the levels to 0 here keeps its entries from
    // reaching a later test.
    TVN_SetUndoLevels(0);
    PageTest::TearDown();
  }
  void MakeLayer(int32_t slot, uint16_t r, uint16_t g, uint16_t b, uint16_t a) {
    // ASSERT leaves only this helper, not the calling test, so after a failed creation the test
    // still runs on.
    ASSERT_EQ(TVN_CreateLayer(slot, width_, height_), 1);
    TVN_SetLayerOptions(slot, 1, 0, 100, "Normal");
    for (int32_t y = 0; y < height_; ++y)
      for (int32_t x = 0; x < width_; ++x) Set(slot, x, y, r, g, b, a);
  }
  static void Set(int32_t slot, int32_t x, int32_t y, uint16_t r, uint16_t g, uint16_t b, uint16_t a) {
    uint16_t* p = MutPx(slot, x, y);
    p[0] = r, p[1] = g, p[2] = b, p[3] = a;
  }
};

TEST_F(CompositingQueries, PackedFormsTakeTheHighBytes) {
  MakeLayer(2, 0, 0, 0, 0);
  Set(2, 3, 2, 0xFF00, 0, 0, 0xFF00);  // red loaded from 8 bits
  // All four low bytes are non-zero, so a query that rounded or took the wrong byte would show.
  // Packed with alpha on top this is 0x78123456, with alpha at the bottom 0x12345678.
  Set(2, 4, 2, 0x12AB, 0x34CD, 0x56EF, 0x7801);
  EXPECT_EQ(TVN_GetColorAtLayer(3, 2, 2), 0xFFFF0000u);
  EXPECT_EQ(TVN_GetRGBAAtLayer(3, 2, 2), 0xFF0000FFu);
  EXPECT_EQ(TVN_GetColorAtLayer(4, 2, 2), 0x78123456u);
  EXPECT_EQ(TVN_GetRGBAAtLayer(4, 2, 2), 0x12345678u);
  // The buffer forms receive no size, so their bounds are those of the page.
  const uint16_t* buf = LayerTable[2].pixels;
  EXPECT_EQ(TVN_GetColorAt(4, 2, buf), 0x78123456u);
  EXPECT_EQ(TVN_GetRGBAAt(4, 2, buf), 0x12345678u);
}

TEST_F(CompositingQueries, OffThePageColorAtIsTransparentWhiteAndRGBAAtReadsTheEdge) {
  // The rest of the layer is opaque black, so a read that lands anywhere but the three marked
  // corners gives 0x000000FF.
  MakeLayer(2, 0, 0, 0, 0xFFFF);
  Set(2, 0, 0, 0x1100, 0x2200, 0x3300, 0x4400);
  Set(2, width_ - 1, 0, 0x5500, 0x6600, 0x7700, 0x8800);
  Set(2, width_ - 1, height_ - 1, 0x9900, 0xAA00, 0xBB00, 0xCC00);
  const uint16_t* buf = LayerTable[2].pixels;
  for (auto [x, y] : {std::pair{-1, 0}, std::pair{0, -1}, std::pair{width_, 0}, std::pair{0, height_}})
    EXPECT_EQ(TVN_GetColorAt(x, y, buf), 0xFFFFFFu) << x << "," << y;
  // Each axis is clamped by itself: (-5, -5) ends at (0, 0), and (width_, 0) keeps row 0 and ends
  // at the last column.
  EXPECT_EQ(TVN_GetRGBAAt(-1, 0, buf), 0x11223344u);
  EXPECT_EQ(TVN_GetRGBAAt(-5, -5, buf), 0x11223344u);
  EXPECT_EQ(TVN_GetRGBAAt(width_, 0, buf), 0x55667788u);
  EXPECT_EQ(TVN_GetRGBAAt(width_ + 9, height_ + 9, buf), 0x99AABBCCu);
  // A null buffer gives 0 even for a position on the page, which sets it apart from the 0x00FFFFFF
  // of an off-page query.
  EXPECT_EQ(TVN_GetColorAt(0, 0, nullptr), 0u);
  EXPECT_EQ(TVN_GetRGBAAt(0, 0, nullptr), 0u);
}

TEST_F(CompositingQueries, ChannelsOfTheCurrentLayerAtFullPrecision) {
  EXPECT_EQ(TVN_GetAlpha64(0, 0), 0);  // no current layer
  MakeLayer(2, 0x1234, 0x5678, 0x9ABC, 0xFF00);
  TVN_SetLayer(2);
  EXPECT_EQ(TVN_GetRed64(1, 1), 0x1234);
  EXPECT_EQ(TVN_GetGreen64(1, 1), 0x5678);
  EXPECT_EQ(TVN_GetBlue64(1, 1), 0x9ABC);
  EXPECT_EQ(TVN_GetAlpha64(1, 1), 0xFF00);
  // The single-channel queries neither clamp nor return white: off the page they give 0, although
  // every pixel of this layer has red 0x1234.
  EXPECT_EQ(TVN_GetRed64(-1, 1), 0);
  EXPECT_EQ(TVN_GetRed64(width_, 1), 0);
  EXPECT_EQ(TVN_GetRed64(1, height_), 0);
  EXPECT_EQ(TVN_GetColorAtSurface(1, 1), 0xFF12569Au);
  EXPECT_EQ(TVN_GetRGBAAtSurface(1, 1), 0x12569AFFu);
}

TEST_F(CompositingQueries, MissingSourcesGiveZero) {
  EXPECT_EQ(TVN_GetColorAtSurface(0, 0), 0u);
  EXPECT_EQ(TVN_GetRGBAAtSurface(0, 0), 0u);
  for (int32_t slot : {-1, 2, 272}) {
    EXPECT_EQ(TVN_GetColorAtLayer(0, 0, slot), 0u) << slot;
    EXPECT_EQ(TVN_GetRGBAAtLayer(0, 0, slot), 0u) << slot;
  }
  EXPECT_EQ(TVN_GetColorAtPaintLayer(0, 0), 0u);
  EXPECT_EQ(TVN_GetColorAtTrace(0, 0), 0u);
  EXPECT_EQ(TVN_GetRGBAAtTrace(0, 0), 0u);
}

TEST_F(CompositingQueries, TraceAndPaintLayerAreReadFromTheirOwnBuffers) {
  MakeLayer(0, 0x0100, 0x0200, 0x0300, 0x0400);
  EXPECT_EQ(TVN_GetColorAtTrace(2, 2), 0x04010203u);
  // The layer is uniform, so this shows only that x = -3 still yields an edge pixel instead of 0
  // or white.
  EXPECT_EQ(TVN_GetRGBAAtTrace(-3, 2), 0x01020304u);
  ASSERT_EQ(TVN_CreatePaintLayer(100, 100, "Normal"), 0);
  // The stride counts 16-bit words, not bytes, because it is added to a word pointer; column 5 is
  // 5 * 4 words into row 1.
  uint16_t* p = PaintLayer.pixels + (int64_t(1) * PaintLayer.stride + 5 * 4);
  p[0] = 0xAB00, p[1] = 0xCD00, p[2] = 0xEF00, p[3] = 0x8000;
  EXPECT_EQ(TVN_GetColorAtPaintLayer(5, 1), 0x80ABCDEFu);
  EXPECT_EQ(TVN_GetColorAtPaintLayer(width_, 1), 0xFFFFFFu);
}

TEST_F(CompositingQueries, UnderLayerAndHistoryReadTheLastSavePoint) {
  ASSERT_EQ(TVN_SetUndoLevels(10), 10);
  TVN_SetUndoMB(1024);
  MakeLayer(2, 0x1000, 0x2000, 0x3000, 0xFFFF);
  TVN_SetLayer(2);  // the back buffer becomes a copy
  // This edit must follow TVN_SetLayer. The back buffer then still holds 0x1000, 0x2000, 0x3000,
  // which is how the next queries tell it from the layer.
  Set(2, 1, 1, 0x4000, 0x5000, 0x6000, 0xFFFF);
  EXPECT_EQ(TVN_GetColorAtUnderLayer(1, 1), 0xFF102030u);
  EXPECT_EQ(TVN_GetRGBAAtUnderLayer(1, 1), 0x102030FFu);
  EXPECT_EQ(TVN_GetColorAtUnderLayer(-1, 1), 0xFFFFFFu);
  EXPECT_EQ(TVN_GetColorAtHistory(1, 1), 0u);  // nothing to undo yet

  DirtyRect = {1, 1, 1, 1};
  // The save comes after the edit, so history returns the edited colour 0x405060 and not the
  // 0x102030 the back buffer gave before.
  TVN_SaveUndoBuffer(1, 0);
  ASSERT_EQ(TVN_CanUndo(), 1);
  EXPECT_EQ(TVN_GetColorAtHistory(1, 1), 0xFF405060u);
  TVN_ClearUndo();
  EXPECT_EQ(TVN_GetColorAtHistory(1, 1), 0u);
}

TEST_F(CompositingQueries, MergedColourFlattensThePage) {
  MakeLayer(1, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF);
  EXPECT_EQ(TVN_GetColorAtMerged(3, 3), 0xFFFFFFFFu);
  MakeLayer(2, 0, 0, 0, 0);
  Set(2, 3, 3, 0x1200, 0x3400, 0x5600, 0xFFFF);
  EXPECT_EQ(TVN_GetColorAtMerged(3, 3), 0xFF123456u);
  // Layer 2 is transparent here, so the opaque white below shows through. Only the alpha byte
  // separates this result from the off-page 0x00FFFFFF.
  EXPECT_EQ(TVN_GetColorAtMerged(4, 3), 0xFFFFFFFFu);
  EXPECT_EQ(TVN_GetColorAtMerged(-1, 3), 0xFFFFFFu);
  EXPECT_EQ(TVN_GetColorAtMerged(3, height_), 0xFFFFFFu);
}

TEST_F(CompositingQueries, MergedColourIsZeroWhenThePixelCannotBeAllocatedOrTheMergeFails) {
  MakeLayer(1, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF);
  // A long run of failures is needed, since an allocator that retries would get past a single one.
  fault::FailAllocations(0, 1000);
  EXPECT_EQ(TVN_GetColorAtMerged(3, 3), 0u);
  fault::ResetAllocations();
  // Clearing the text first proves that the message checked below comes from this throw.
  TVN_SetLastError("");
  fault::ArmThrow(1);
  EXPECT_EQ(TVN_GetColorAtMerged(3, 3), 0u);
  EXPECT_STREQ(TVN_GetLastError(), "TVN_GetColorAtMerged Excpt");
}

TEST_F(CompositingQueries, SetPixelRGB24WritesHighBytesOnThePageOnly) {
  // The two padding bytes make a row 50 bytes on a 16-pixel page, so pixel (5, 2) starts at 115;
  // stepping by width * 3 would hit 111.
  const int32_t rowBytes = width_ * 3 + 2;
  std::vector<uint8_t> img(size_t(rowBytes) * height_, 0x77);
  TVN_SetPixelRGB24(img.data(), rowBytes, 5, 2, 0xAB12, 0xCD34, 0xEF56);
  const size_t at = size_t(2 * rowBytes + 5 * 3);
  EXPECT_EQ(img[at], 0xAB);
  EXPECT_EQ(img[at + 1], 0xCD);
  EXPECT_EQ(img[at + 2], 0xEF);
  EXPECT_EQ(img[at + 3], 0x77);
  std::vector<uint8_t> before = img;
  TVN_SetPixelRGB24(img.data(), rowBytes, -1, 0, 0xFFFF, 0xFFFF, 0xFFFF);
  // Column 16 would start at byte 48, still inside the vector, so only the comparison with the
  // snapshot can reveal such a write.
  TVN_SetPixelRGB24(img.data(), rowBytes, width_, 0, 0xFFFF, 0xFFFF, 0xFFFF);
  TVN_SetPixelRGB24(img.data(), rowBytes, 0, height_, 0xFFFF, 0xFFFF, 0xFFFF);
  TVN_SetPixelRGB24(img.data(), 3 * 5, 5, 0, 0xFFFF, 0xFFFF, 0xFFFF);  // row too short for x = 5
  TVN_SetPixelRGB24(nullptr, rowBytes, 0, 0, 0xFFFF, 0xFFFF, 0xFFFF);
  EXPECT_EQ(img, before);
}

}  // namespace
