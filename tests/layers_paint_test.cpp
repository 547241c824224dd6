// The paint layer's life cycle and alpha blur, and the 8-bit blur routine
// behind it.
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fixture.h"
#include "layers/layers.h"
#include "platform/imaging/blur.h"

using namespace tvn;

namespace {

// Exercises the global PaintLayer from creation through clearing, swapping, blurring and deletion,
// then calls imaging::blur_image directly on plain byte buffers. The page tests share PaintLayer,
// so each first calls the create function, then sets alpha or extents, runs the engine call and
// reads the record back. The paint blur takes the high byte of each 16-bit alpha, so its expected
// values follow the same 3 x 3 arithmetic that the blur_image tests check on bytes. Allocation
// faults are armed just before a call and reset right after it, so that later steps can allocate
// again.
class LayersPaint : public PageTest {
 protected:
  // The stride counts 16-bit components, not bytes: a 16-pixel row has stride 64, so pixel (3, 2)
  // starts at 2 x 64 + 3 x 4 = 140.
  static uint16_t* PaintPx(int32_t x, int32_t y) {
    return PaintLayer.pixels + (int64_t(y) * PaintLayer.stride + int64_t(x) * 4);
  }
  static void ExpectExtents(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    EXPECT_EQ(PaintLayer.x0, x0);
    EXPECT_EQ(PaintLayer.y0, y0);
    EXPECT_EQ(PaintLayer.x1, x1);
    EXPECT_EQ(PaintLayer.y1, y1);
  }
  // Walks the pixels as one unbroken run, which holds because the stride is exactly width x 4.
  // Colour components are left as they were.
  static void FillAlpha(uint16_t a) {
    for (int64_t i = 0; i < int64_t(PaintLayer.width) * PaintLayer.height; ++i)
      PaintLayer.pixels[i * 4 + 3] = a;
  }
};

TEST_F(LayersPaint, CreatePaintLayerMakesAClearPageSizedLayer) {
  // The return value is the number of the blend mode, here 1 for "Multiply", not a success flag.
  EXPECT_EQ(TVN_CreatePaintLayer(50, 50, "Multiply"), 1);
  ASSERT_NE(PaintLayer.pixels, nullptr);
  EXPECT_EQ(PaintLayer.width, 16);
  EXPECT_EQ(PaintLayer.height, 8);
  EXPECT_EQ(PaintLayer.stride, 64);
  EXPECT_EQ(PaintLayer.visible, 1);
  EXPECT_EQ(PaintLayer.lockAlpha, 0);
  EXPECT_EQ(PaintLayer.opacity, 128);
  EXPECT_EQ(PaintLayer.strength, 127);  // 50 x 2.559 = 127.95
  EXPECT_STREQ(PaintLayer.modeName, "Multiply");
  // The empty box is inverted: the lower bounds sit at the page size and the upper ones at 0, so
  // no pixel can lie inside it.
  ExpectExtents(16, 8, 0, 0);
  for (int64_t i = 0; i < 16 * 8 * 4; ++i) ASSERT_EQ(PaintLayer.pixels[i], 0) << i;
}

TEST_F(LayersPaint, CreatePaintLayerOnAnExistingBufferOnlyReOptionises) {
  ASSERT_EQ(TVN_CreatePaintLayer(50, 50, "Multiply"), 1);
  uint16_t* pixels = PaintLayer.pixels;
  // Marks one pixel and its extents, so that a second create which cleared or replaced the buffer
  // would show.
  PaintPx(3, 2)[3] = 0x4000;
  TVN_SetPaintLayerExtents(3, 2, 4, 3);

  EXPECT_EQ(TVN_CreatePaintLayer(100, 100, "Alpha Smooth Lum4"), 48);
  EXPECT_EQ(PaintLayer.pixels, pixels);
  EXPECT_EQ(PaintPx(3, 2)[3], 0x4000);
  ExpectExtents(3, 2, 4, 3);
  EXPECT_EQ(PaintLayer.opacity, 256);
  EXPECT_EQ(PaintLayer.strength, 255);  // 255.9 truncated
  EXPECT_STREQ(PaintLayer.modeName, "Alpha Smooth Lum4");

  // A name that does not fit keeps the previous one; its number is still taken.
  const std::string tooLong(60, 'x');
  // The unknown name gives mode 0 while opacity and strength are still updated.
  // TVN_SetLayerOptions differs: there a name that is too long clears the stored one.
  EXPECT_EQ(TVN_CreatePaintLayer(10, 10, tooLong.c_str()), 0);
  EXPECT_STREQ(PaintLayer.modeName, "Alpha Smooth Lum4");
  EXPECT_EQ(PaintLayer.opacity, 25);   // 25.6
  EXPECT_EQ(PaintLayer.strength, 25);  // 25.59
}

TEST_F(LayersPaint, WithoutPixelsEveryPaintLayerCallDoesNothing) {
  fault::FailAllocations(0, 1000);
  // The mode number comes back even though no buffer could be had, so a caller has to look at
  // PaintLayer.pixels to learn whether the layer exists.
  EXPECT_EQ(TVN_CreatePaintLayer(50, 50, "Screen"), 2);
  fault::ResetAllocations();
  EXPECT_EQ(PaintLayer.pixels, nullptr);
  const int32_t x0 = PaintLayer.x0;
  TVN_SetPaintLayerExtents(1, 2, 3, 4);
  EXPECT_EQ(PaintLayer.x0, x0);
  TVN_ClearPaintLayer();
  TVN_ClearPaintLayer_old();
  TVN_BlurPaintLayerAlpha();
  TVN_DeletePaintLayer();
  EXPECT_EQ(PaintLayer.pixels, nullptr);
  // The next create builds it.
  EXPECT_EQ(TVN_CreatePaintLayer(50, 50, "Screen"), 2);
  EXPECT_NE(PaintLayer.pixels, nullptr);
}

TEST_F(LayersPaint, ClearEmptiesPixelsAndExtents) {
  ASSERT_EQ(TVN_CreatePaintLayer(100, 100, "Normal"), 0);
  PaintPx(15, 7)[0] = 9;
  PaintPx(0, 0)[3] = 9;
  TVN_SetPaintLayerExtents(0, 0, 16, 8);
  TVN_ClearPaintLayer();
  EXPECT_EQ(PaintPx(15, 7)[0], 0);
  EXPECT_EQ(PaintPx(0, 0)[3], 0);
  ExpectExtents(16, 8, 0, 0);
  TVN_DeletePaintLayer();
  EXPECT_EQ(PaintLayer.pixels, nullptr);
}

TEST_F(LayersPaint, OldClearZeroesOnlyTheExtents) {
  ASSERT_EQ(TVN_CreatePaintLayer(100, 100, "Normal"), 0);
  // The upper bounds are exclusive, unlike the boxes of TVN_FindDataExtentsLayer, which include
  // their last column and row.
  TVN_SetPaintLayerExtents(2, 1, 5, 3);  // columns 2..4 of rows 1..2
  TVN_ClearPaintLayer_old();
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 16; ++x) {
      const bool inside = x >= 2 && x < 5 && y >= 1 && y < 3;
      // The layer was all zero after creation, so 0xFFFF outside the box shows that this call also
      // writes there: those pixels end up opaque white.
      for (int c = 0; c < 4; ++c) ASSERT_EQ(PaintPx(x, y)[c], inside ? 0 : 0xFFFF) << x << "," << y;
    }
  ExpectExtents(16, 8, 0, 0);

  // Extents reaching past the layer are cut to it.
  TVN_SetPaintLayerExtents(-3, -2, 100, 100);
  TVN_ClearPaintLayer_old();
  for (int64_t i = 0; i < 16 * 8 * 4; ++i) ASSERT_EQ(PaintLayer.pixels[i], 0) << i;
  // The empty extents zero nothing.
  TVN_ClearPaintLayer_old();
  for (int64_t i = 0; i < 16 * 8 * 4; ++i) ASSERT_EQ(PaintLayer.pixels[i], 0xFFFF) << i;
}

TEST_F(LayersPaint, SwapPaintLayerExchangesWholeRecords) {
  ASSERT_EQ(TVN_CreateLayer(2, width_, height_), 1);
  TVN_SetLayerOptions(2, 1, 1, 50, "Darken");
  TVN_SetLayer(2);
  ASSERT_EQ(TVN_CreatePaintLayer(100, 40, "Glow"), 17);
  uint16_t* layerPixels = LayerTable[2].pixels;
  uint16_t* paintPixels = PaintLayer.pixels;

  // The buffers change owner by pointer, with no pixels copied. Pointers into either buffer stay
  // valid but now belong to the other record.
  TVN_SwapPaintLayer(2);
  EXPECT_EQ(PaintLayer.pixels, layerPixels);
  EXPECT_EQ(PaintLayer.mode, 3);
  EXPECT_EQ(PaintLayer.lockAlpha, 1);
  EXPECT_EQ(LayerTable[2].pixels, paintPixels);
  EXPECT_EQ(LayerTable[2].mode, 17);
  EXPECT_EQ(LayerTable[2].strength, 102);  // 40 x 2.559 = 102.36
  // The current layer is the slot, now holding the former paint layer.
  EXPECT_EQ(CurrentLayer, &LayerTable[2]);
  EXPECT_EQ(CurrentLayer->pixels, paintPixels);
}

TEST_F(LayersPaint, BlurKeepsNearlyOpaqueAlphaAndSoftensTheRest) {
  ASSERT_EQ(TVN_CreatePaintLayer(100, 100, "Normal"), 0);
  // A uniform field blurs to itself: the threshold alone decides.
  FillAlpha(0xEFFF);  // high byte 239
  TVN_BlurPaintLayerAlpha();
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 16; ++x) ASSERT_EQ(PaintPx(x, y)[3], 0xEF00) << x << "," << y;
  FillAlpha(0xF000);  // 240
  TVN_BlurPaintLayerAlpha();
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 16; ++x) ASSERT_EQ(PaintPx(x, y)[3], 0xFFFF) << x << "," << y;

  // One opaque pixel at (5, 3) and one half-opaque at (12, 5) on a clear
  // layer: the 3 x 3 weights 1 2 1 / 2 4 2 / 1 2 1 over 16, rounded.
  FillAlpha(0);
  PaintPx(5, 3)[3] = 0xFF00;
  PaintPx(12, 5)[3] = 0x80FF;  // byte 128
  PaintPx(4, 3)[0] = 0x1234;
  TVN_BlurPaintLayerAlpha();
  // The unblurred alpha decides what is kept: the blur alone would give (255 x 4 + 8) >> 4 = 64
  // here, but the source byte 255 is at least 240.
  EXPECT_EQ(PaintPx(5, 3)[3], 0xFFFF);
  EXPECT_EQ(PaintPx(4, 3)[3], 32 << 8);  // (255 x 2 + 8) >> 4
  EXPECT_EQ(PaintPx(5, 2)[3], 32 << 8);
  EXPECT_EQ(PaintPx(4, 2)[3], 16 << 8);  // (255 + 8) >> 4
  EXPECT_EQ(PaintPx(7, 3)[3], 0);
  EXPECT_EQ(PaintPx(12, 5)[3], 32 << 8);  // (128 x 4 + 8) >> 4
  EXPECT_EQ(PaintPx(13, 6)[3], 8 << 8);   // (128 + 8) >> 4
  EXPECT_EQ(PaintPx(4, 3)[0], 0x1234);    // colour untouched
}

TEST_F(LayersPaint, BlurStopsWhenAPlaneCannotBeHad) {
  ASSERT_EQ(TVN_CreatePaintLayer(100, 100, "Normal"), 0);
  FillAlpha(0);
  PaintPx(5, 3)[3] = 0xFF00;
  // Skip 0 fails the first allocation and skip 1 the second, so the blur is stopped both before
  // and after it holds some memory.
  for (int skip : {0, 1}) {
    fault::FailAllocations(skip, 1000);
    TVN_BlurPaintLayerAlpha();
    fault::ResetAllocations();
    // A finished blur would have raised this pixel to 0xFFFF and its neighbour to 32 << 8, so the
    // old values prove nothing was written back.
    EXPECT_EQ(PaintPx(5, 3)[3], 0xFF00) << skip;
    EXPECT_EQ(PaintPx(4, 3)[3], 0) << skip;
  }
}

// ---- The 8-bit blur routine --------------------------------------------

TEST(LayersBlurImage, RejectsBadArguments) {
  uint8_t src[64] = {}, dst[64] = {};
  // Each case breaks one argument and keeps the rest valid. With 5 bytes a pixel the rows are 20
  // long, so the pixel size alone is at fault; a row of 7 is one byte short of 4 x 2.
  struct Case {
    const uint8_t* s;
    int w, h, bpp, srcRow;
    uint8_t* d;
    int dstRow;
  } cases[] = {
      {nullptr, 4, 4, 1, 4, dst, 4}, {src, 4, 4, 1, 4, nullptr, 4}, {src, 0, 4, 1, 4, dst, 4},
      {src, 4, -1, 1, 4, dst, 4},    {src, 4, 4, 0, 4, dst, 4},     {src, 4, 4, 5, 20, dst, 20},
      {src, 4, 4, 2, 7, dst, 8},     {src, 4, 4, 2, 8, dst, 7},
  };
  for (const Case& c : cases)
    EXPECT_EQ(imaging::blur_image(c.s, c.w, c.h, c.bpp, c.srcRow, c.d, c.dstRow, 100, 1), 0);
}

TEST(LayersBlurImage, ImpulseGivesTheBinomialWeightsWithEdgesRepeated) {
  // 3 bytes a pixel, rows padded to 16 bytes: only channel 1 is set.
  const int w = 5, h = 4, bpp = 3, row = 16;
  // The 0xAA fill makes bytes the routine never wrote stand out from blurred zeros.
  std::vector<uint8_t> src(row * h, 0), dst(row * h, 0xAA);
  src[1 * row + 2 * bpp + 1] = 255;  // (2, 1)
  src[0 * row + 0 * bpp + 1] = 160;  // corner (0, 0)
  ASSERT_EQ(imaging::blur_image(src.data(), w, h, bpp, row, dst.data(), row, 100, 1), 1);
  auto at = [&](int x, int y, int c) { return int(dst[y * row + x * bpp + c]); };
  EXPECT_EQ(at(2, 1, 1), 64);  // (255 x 4 + 8) >> 4
  EXPECT_EQ(at(3, 1, 1), 32);
  EXPECT_EQ(at(2, 2, 1), 32);
  EXPECT_EQ(at(3, 2, 1), 16);
  EXPECT_EQ(at(2, 3, 1), 0);
  // The corner sees itself on three more sides: weights 4 + 2 + 2 + 1 = 9,
  // 160 x 9 = 1440 (+ 8) >> 4 = 90; (1, 1) gets 255 x 2 + 160 x 1.
  EXPECT_EQ(at(0, 0, 1), 90);
  EXPECT_EQ(at(1, 1, 1), 42);
  EXPECT_EQ(at(2, 1, 0), 0);
  EXPECT_EQ(at(2, 1, 2), 0);
  // Pixels take 5 x 3 = 15 bytes, so byte 15 is the one padding byte of the first row.
  EXPECT_EQ(dst[row - 1], 0xAA);  // row padding left alone
}

TEST(LayersBlurImage, LevelMovesTowardTheSource) {
  const int w = 3, h = 3;
  uint8_t src[9] = {0, 0, 0, 0, 200, 0, 0, 0, 0}, dst[9];
  ASSERT_EQ(imaging::blur_image(src, w, h, 1, w, dst, w, 50, 1), 1);
  // Centre: blur (800 + 8) >> 4 = 50; 200 + (50 - 200) x 50 / 100 = 125.
  EXPECT_EQ(dst[4], 125);
  // Edge neighbour: blur (400 + 8) >> 4 = 25 -> 12 (truncated).
  EXPECT_EQ(dst[1], 12);
  // Level 0 gives no weight to the blur, so the output must equal the source byte for byte.
  ASSERT_EQ(imaging::blur_image(src, w, h, 1, w, dst, w, 0, 1), 1);
  EXPECT_EQ(std::memcmp(src, dst, 9), 0);
}

TEST(LayersBlurImage, InPlaceAndThreadedRunsMatchTheSerialOne) {
  // 61 rows do not divide evenly among four threads, so the joins between uneven shares are
  // compared too.
  const int w = 97, h = 61, bpp = 4, row = w * bpp;
  std::vector<uint8_t> src(row * h);
  std::mt19937 rng(7);
  for (uint8_t& v : src) v = uint8_t(rng());

  TVN_SetThreadCount(1);
  std::vector<uint8_t> serial(src.size());
  ASSERT_EQ(imaging::blur_image(src.data(), w, h, bpp, row, serial.data(), row, 100, 1), 1);
  TVN_SetThreadCount(4);
  std::vector<uint8_t> threaded(src.size());
  ASSERT_EQ(imaging::blur_image(src.data(), w, h, bpp, row, threaded.data(), row, 100, 1), 1);
  // In place, the output overwrites rows that later rows still need as input. A match with the
  // serial run means the weights used the original values.
  std::vector<uint8_t> inPlace = src;
  ASSERT_EQ(imaging::blur_image(inPlace.data(), w, h, bpp, row, inPlace.data(), row, 100, 1), 1);
  TVN_SetThreadCount(0);
  EXPECT_EQ(serial, threaded);
  EXPECT_EQ(serial, inPlace);
  // Without this, a routine that merely copied its input would pass the two comparisons above.
  EXPECT_NE(serial, src);
}

}  // namespace
