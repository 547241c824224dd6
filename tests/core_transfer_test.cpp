// Loading host images into layers (plain and through mask and texture),
// reading them back, raw copies, RGBA64 conversions, fills, and the imported
// image. Expected values are worked out by hand from the engine's integer
// steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "core/guard.h"
#include "core/new_rgba.h"
#include "core/state.h"
#include "fixture.h"
#include "platform/imaging/resample.h"
#include "tolvane.h"

namespace {

using Px16 = std::array<uint16_t, 4>;
using Px8 = std::array<uint8_t, 4>;

// Moves pixels between 8-bit host buffers and 16-bit layers and compares single pixels with values
// worked out from the integer steps. Plain loads shift a byte left by 8 and reads take the high
// byte, while masked loads first form a coverage from mask and texture and blend with it. The
// fixture offers one filled layer, selected as current, with the mask and alpha lock off; tests
// switch on what they need through shared engine globals. Larger pages with repeatable noise
// compare one thread with four. The closing tests cover fills, the imported image and the
// resampler.
constexpr int32_t kSlot = 2;

class TransferTest : public PageTest {
 protected:
  // Four different channel values make a swapped channel or an untouched pixel easy to tell. The
  // mask is switched off here because a new page starts with it on.
  void SetUp() override {
    PageTest::SetUp();
    ASSERT_EQ(TVN_CreateLayer(kSlot, width_, height_), 1);
    TVN_SetLayer(kSlot);
    tvn::LayerTable[kSlot].lockAlpha = 0;
    tvn::MaskEnabled = 0;
    FillSlot(kSlot, {0x1111, 0x2222, 0x3333, 0x4444});
  }
  void TearDown() override {
    // Releases an image that a test may have left in tvn::NewRGBA; tests that made none pass
    // through here too.
    tvn::ReleaseNewRGBA();
    PageTest::TearDown();
  }

  static void FillSlot(int32_t slot, Px16 v) {
    // Uses the layer's own size, not the page's, because some tests make layers larger or smaller
    // than the page.
    const LayerRecord& L = tvn::LayerTable[slot];
    for (int32_t y = 0; y < L.height; ++y)
      for (int32_t x = 0; x < L.width; ++x) std::memcpy(MutPx(slot, x, y), v.data(), 8);
  }
  static void SetPx(int32_t slot, int32_t x, int32_t y, Px16 v) { std::memcpy(MutPx(slot, x, y), v.data(), 8); }
  static Px16 Get(int32_t slot, int32_t x, int32_t y) {
    // Returned by value, so a whole pixel can be compared in one EXPECT_EQ and a failure prints
    // the four channels.
    Px16 v;
    std::memcpy(v.data(), Px(slot, x, y), 8);
    return v;
  }
  void SetMask(uint16_t v) {
    // Switches the mask on and overwrites the whole plane. Tests that want single pixels to differ
    // must set them after this call.
    tvn::MaskEnabled = 1;
    for (int64_t i = 0; i < tvn::PagePixels(); ++i) tvn::MaskPlane[i] = v;
  }
  void SetTexture(uint8_t v) {
    // Allocated once with the engine's allocator and then reused, because the engine itself frees
    // the plane, for instance in TVN_DeleteTexture.
    if (!tvn::TexturePlane) tvn::TexturePlane = tvn::x_NewCharUndoReduce(tvn::PagePixels());
    ASSERT_NE(tvn::TexturePlane, nullptr);
    std::memset(tvn::TexturePlane, v, size_t(tvn::PagePixels()));
  }
  // A page-sized RGBA32 image of one colour.
  std::vector<uint8_t> Flat(Px8 v) const {
    // Sized by the page at the moment of the call, so it must be built after any change of page
    // size.
    std::vector<uint8_t> buf(size_t(tvn::PagePixels()) * 4);
    for (size_t i = 0; i < buf.size(); i += 4) std::memcpy(&buf[i], v.data(), 4);
    return buf;
  }
  std::vector<uint16_t> Snapshot(int32_t slot) const {
    const LayerRecord& L = tvn::LayerTable[slot];
    return std::vector<uint16_t>(L.pixels, L.pixels + int64_t(L.width) * L.height * 4);
  }
};

// ---- Loading RGBA32 -------------------------------------------------------------------

TEST_F(TransferTest, UnmaskedLoadShiftsAndClearsTransparentPixels) {
  const uint8_t src[8] = {10, 20, 30, 0, 10, 20, 30, 255};
  // Two pixels go to (3, 1) and (4, 1). The first has alpha 0 and loses its colour too; the second
  // is shifted, 10 * 256 = 2560 and 255 * 256 = 65280.
  TVN_LoadRGBA32Layer(src, 8, kSlot, 3, 1, 2, 1, 0);
  EXPECT_EQ(Get(kSlot, 3, 1), (Px16{0, 0, 0, 0}));
  EXPECT_EQ(Get(kSlot, 4, 1), (Px16{2560, 5120, 7680, 65280}));
  // The neighbours to the right and above show that the rectangle was not exceeded.
  EXPECT_EQ(Get(kSlot, 5, 1), (Px16{0x1111, 0x2222, 0x3333, 0x4444}));
  EXPECT_EQ(Get(kSlot, 3, 0), (Px16{0x1111, 0x2222, 0x3333, 0x4444}));
}

TEST_F(TransferTest, LockAlphaKeepsEveryAlpha) {
  // With the lock on, a source alpha of 0 no longer clears the pixel. Its colour is written and
  // the layer's own alpha, 0x4444, stays.
  tvn::LayerTable[kSlot].lockAlpha = 1;
  const uint8_t src[8] = {10, 20, 30, 0, 40, 50, 60, 255};
  TVN_LoadRGBA32Layer(src, 8, kSlot, 0, 0, 2, 1, 0);
  EXPECT_EQ(Get(kSlot, 0, 0), (Px16{2560, 5120, 7680, 0x4444}));
  EXPECT_EQ(Get(kSlot, 1, 0), (Px16{10240, 12800, 15360, 0x4444}));

  // Also through a partial mask: colour blends, alpha stays.
  SetMask(0x8000);  // byte coverage 33023
  SetPx(kSlot, 2, 0, {0x4000, 0x8000, 0xC000, 0x8000});
  const uint8_t one[4] = {200, 100, 50, 128};
  TVN_LoadRGBA32Layer(one, 4, kSlot, 2, 0, 1, 1, 1);
  // The colours equal those of an unlocked blend at this coverage, so the lock affects alpha
  // alone.
  EXPECT_EQ(Get(kSlot, 2, 0), (Px16{33927, 29155, 30833, 0x8000}));
}

TEST_F(TransferTest, LoadClipsAtNegativeOrigin) {
  // 20 x 3 source at (-5, -2): layer row 0 takes source row 2, layer columns
  // 0..14 take source columns 5..19.
  const int32_t w = 20, h = 3;
  std::vector<uint8_t> src(size_t(w) * h * 4);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* p = &src[(size_t(y) * w + x) * 4];
      // Red holds the source column and green the source row, so a loaded pixel tells where it
      // came from.
      p[0] = uint8_t(x);
      p[1] = uint8_t(y);
      p[2] = 7;
      p[3] = 255;
    }
  TVN_LoadRGBA32Layer(src.data(), w * 4, kSlot, -5, -2, w, h, 0);
  for (int32_t x = 0; x < 15; ++x) EXPECT_EQ(Get(kSlot, x, 0), (Px16{uint16_t((x + 5) << 8), 2 << 8, 7 << 8, 65280}));
  // 20 columns starting at -5 end at column 14, and 3 rows starting at -2 end at row 0, so these
  // two pixels lie just outside.
  EXPECT_EQ(Get(kSlot, 15, 0), (Px16{0x1111, 0x2222, 0x3333, 0x4444}));
  EXPECT_EQ(Get(kSlot, 0, 1), (Px16{0x1111, 0x2222, 0x3333, 0x4444}));
}

TEST_F(TransferTest, MaskedLoadThreeBlendCases) {
  SetMask(0x8000);  // byte coverage c = (65535 * 129) >> 8 = 33023, d = 32512
  // The three cases are chosen by the old alpha and the source alpha. Where the layer was
  // transparent its old colour carries no weight, so the source colour goes in unblended. Where
  // the source is transparent its colour is ignored and the pixel only fades.
  SetPx(kSlot, 0, 0, {0x4000, 0x8000, 0xC000, 0});       // A0 = 0
  SetPx(kSlot, 1, 0, {0x4000, 0x8000, 0xC000, 0x8000});  // A0 != 0, a != 0
  SetPx(kSlot, 2, 0, {0x4000, 0x8000, 0xC000, 0x8000});  // A0 != 0, a = 0
  const uint8_t src[12] = {200, 100, 50, 255, 200, 100, 50, 128, 200, 100, 50, 0};
  TVN_LoadRGBA32Layer(src, 12, kSlot, 0, 0, 3, 1, 1);
  // Source colour, alpha (33023 * 255) >> 8.
  EXPECT_EQ(Get(kSlot, 0, 0), (Px16{51200, 25600, 12800, 32894}));
  // ((c * v8) + ((d * V0) >> 8)) >> 8; alpha ((c * 128) + ((32768 * d) >> 8)) >> 8.
  EXPECT_EQ(Get(kSlot, 1, 0), (Px16{33927, 29155, 30833, 32767}));
  // Colour kept, alpha (32768 * d) >> 16.
  EXPECT_EQ(Get(kSlot, 2, 0), (Px16{0x4000, 0x8000, 0xC000, 16256}));
}

TEST_F(TransferTest, MaskedLoadEndsOfCoverage) {
  const uint8_t src[4] = {10, 20, 30, 0};
  const Px16 old = {0x1111, 0x2222, 0x3333, 0x4444};

  // The low byte of the mask does not count here: 0x00FF covers as little as 0.
  SetMask(0x00FF);  // high byte 0: nothing changes
  TVN_LoadRGBA32Layer(src, 4, kSlot, 0, 0, 1, 1, 1);
  EXPECT_EQ(Get(kSlot, 0, 0), old);

  SetMask(0xFFFF);
  // Set after the full mask, to show that a texture byte of 0 is enough to stop the load.
  SetTexture(0);  // texture byte 0: nothing changes either
  TVN_LoadRGBA32Layer(src, 4, kSlot, 0, 0, 1, 1, 1);
  EXPECT_EQ(Get(kSlot, 0, 0), old);

  // Full coverage writes the colour even under a transparent source pixel,
  // unlike the plain load.
  SetTexture(200);
  // Texture 200 already counts as full here. At partial coverage a source alpha of 0 would have
  // kept the old colour, as in the blend cases above.
  TVN_LoadRGBA32Layer(src, 4, kSlot, 0, 0, 1, 1, 1);
  EXPECT_EQ(Get(kSlot, 0, 0), (Px16{2560, 5120, 7680, 0}));

  // The masked flag without mask or texture is the plain load.
  TVN_DeleteTexture();
  tvn::MaskEnabled = 0;
  // With neither plane in use, the transparent source pixel clears the target again, colour
  // included.
  TVN_LoadRGBA32Layer(src, 4, kSlot, 1, 0, 1, 1, 1);
  EXPECT_EQ(Get(kSlot, 1, 0), (Px16{0, 0, 0, 0}));
}

TEST_F(TransferTest, MaskedLoadIntoALayerLargerThanThePage) {
  // Pixels off the page have no mask value: they take the plain write.
  const int32_t w = width_ + 4, h = height_ + 2;
  // The layer is 20 x 10 on a 16 x 8 page, so it sticks out on the right and at the bottom.
  ASSERT_EQ(TVN_CreateLayer(3, w, h), 1);
  FillSlot(3, {1, 2, 3, 4});
  // The mask plane has values for the page alone. 0 blocks that whole area, which makes the border
  // with the unmasked pixels sharp.
  SetMask(0);
  std::vector<uint8_t> src(size_t(w) * h * 4, 255);
  TVN_LoadRGBA32Into(src.data(), w * 4, 3, 0, 0, w, h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const bool onPage = x < width_ && y < height_;
      EXPECT_EQ(Get(3, x, y), onPage ? (Px16{1, 2, 3, 4}) : (Px16{65280, 65280, 65280, 65280})) << x << "," << y;
    }
}

TEST_F(TransferTest, LoadEntryPointsReachTheRightLayer) {
  const std::vector<uint8_t> img = Flat({1, 2, 3, 4});
  // No slot is passed, so the image goes to the current layer, selected in SetUp.
  TVN_LoadRGBA32(img.data(), width_ * 4, 0);
  EXPECT_EQ(Get(kSlot, width_ - 1, height_ - 1), (Px16{256, 512, 768, 1024}));

  ASSERT_EQ(TVN_CreateLayer(5, width_, height_), 1);
  FillSlot(5, {9, 9, 9, 9});
  SetMask(0x00FF);  // LoadRGBA32Into is always masked
  // This call takes no masked flag. That the blocking mask stops it shows that it uses the masked
  // path.
  TVN_LoadRGBA32Into(img.data(), width_ * 4, 5, 0, 0, width_, height_);
  EXPECT_EQ(Get(5, 0, 0), (Px16{9, 9, 9, 9}));
}

TEST_F(TransferTest, PageSizedLoadIntoALayerLargerThanThePage) {
  // The page shrinks under a layer that keeps its size: the page-sized source
  // covers only the page's part of the layer, the rest stays as it was.
  TVN_NewSize(nullptr, width_ / 2, height_ / 2, brush_, 0);
  // Built after the resize, so both the image and the row length passed below follow the smaller
  // page.
  const std::vector<uint8_t> img = Flat({1, 2, 3, 4});
  TVN_LoadRGBA32(img.data(), tvn::PageWidth * 4, 0);
  for (int32_t y = 0; y < height_; ++y)
    for (int32_t x = 0; x < width_; ++x) {
      const bool onPage = x < tvn::PageWidth && y < tvn::PageHeight;
      EXPECT_EQ(Get(kSlot, x, y), onPage ? (Px16{256, 512, 768, 1024}) : (Px16{0x1111, 0x2222, 0x3333, 0x4444}))
          << x << "," << y;
    }
}

TEST_F(TransferTest, ParallelLoadMatchesOneThread) {
  CreatePage(100, 50);
  // The layer is made anew after the larger page, since it must match the new size and a new page
  // comes without layers.
  ASSERT_EQ(TVN_CreateLayer(kSlot, width_, height_), 1);
  const int64_t n = tvn::PagePixels();
  std::vector<uint8_t> src(size_t(n) * 4);
  std::vector<uint16_t> start(size_t(n) * 4);
  uint32_t s = 99;
  // A small generator with a fixed start value, so a failure can be repeated with the same data.
  auto next = [&] { return (s = s * 214013 + 2531011) >> 16; };
  for (auto& v : src) v = uint8_t(next());
  for (auto& v : start) v = uint16_t(next() * 2);
  for (int64_t i = 0; i < n; ++i) tvn::MaskPlane[i] = uint16_t(next() * 2);
  tvn::MaskEnabled = 1;
  tvn::TexturePlane = tvn::x_NewCharUndoReduce(n);
  ASSERT_NE(tvn::TexturePlane, nullptr);
  // Values from 4 to 250, so texture bytes of 0, which would leave a pixel unchanged, do not occur
  // here.
  for (int64_t i = 0; i < n; ++i) tvn::TexturePlane[i] = uint8_t(4 + next() % 247);

  auto run = [&](int32_t threads, int32_t masked) {
    TVN_SetThreadCount(threads);
    // Each run starts from the same pixels. A blend depends on what is already there, so without
    // this the second run would start from the result of the first.
    TVN_SetLayerData(start.data(), kSlot);
    // The offset of -3 and 2 makes the load clip on the left and at the bottom, so the split
    // between threads has to cope with cut rows.
    TVN_LoadRGBA32Layer(src.data(), width_ * 4, kSlot, -3, 2, width_, height_, masked);
    return Snapshot(kSlot);
  };
  for (int32_t masked : {0, 1}) {
    const auto one = run(1, masked);
    const auto many = run(4, masked);
    EXPECT_EQ(one, many) << "masked " << masked;
    // Guards against two equal results that are equal because neither run changed the layer.
    EXPECT_NE(one, start);
  }
}

// A selection made of runs (wholly in, wholly out, partial) over a texture
// made of runs: the masked load gives the same layer on one thread, on
// four, and one pixel at a time (one-pixel loads take no shortcut over
// runs of equal coverage).
TEST_F(TransferTest, MaskedLoadOfRegionsMatchesOneThreadAndPixelByPixel) {
  CreatePage(100, 50);
  ASSERT_EQ(TVN_CreateLayer(kSlot, width_, height_), 1);
  const int64_t n = tvn::PagePixels();
  uint32_t s = 4242;
  auto next = [&] { return (s = s * 214013 + 2531011) >> 16; };
  std::vector<uint8_t> src(size_t(n) * 4);
  std::vector<uint16_t> start(size_t(n) * 4);
  // About one alpha in five is forced to 0, in the source as well as in the layer, so that the
  // special blend cases for transparent pixels occur often.
  for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i % 4 == 3 && next() % 5 == 0 ? 0 : next());
  for (size_t i = 0; i < start.size(); ++i) start[i] = uint16_t(i % 4 == 3 && next() % 5 == 0 ? 0 : next() * 2);
  // Picked around the borders of the high byte: 0 and 0x00FF have none, 0x0100 has the smallest,
  // 0xFEFF is just below full, and 0xFF00 and 0xFFFF share the largest.
  const uint16_t maskValues[] = {0, 0x00FF, 0x0100, 0x7F80, 0xFEFF, 0xFF00, 0xFFFF};
  const uint8_t textureValues[] = {0, 1, 127, 128, 250};
  std::vector<uint16_t> mask(static_cast<size_t>(n));
  std::vector<uint8_t> texture(static_cast<size_t>(n));
  for (int64_t i = 0; i < n;) {
    const uint16_t v = maskValues[next() % 7];
    // Runs of 1 to 9 pixels, the last one cut at the end of the plane. Texture runs go up to 13,
    // so the borders of the two planes fall in different places.
    for (int64_t run = 1 + next() % 9; run > 0 && i < n; --run) mask[size_t(i++)] = v;
  }
  for (int64_t i = 0; i < n;) {
    const uint8_t v = textureValues[next() % 5];
    for (int64_t run = 1 + next() % 13; run > 0 && i < n; --run) texture[size_t(i++)] = v;
  }
  std::copy(mask.begin(), mask.end(), tvn::MaskPlane);
  tvn::MaskEnabled = 1;
  // The pass without texture has to come first, because the plane made in the second pass is not
  // removed afterwards.
  for (bool withTexture : {false, true})
    for (int32_t lock : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "texture " << withTexture << " lock " << lock);
      if (withTexture) {
        // Called for the allocation; the copy on the next line then replaces the zeros.
        SetTexture(0);
        std::copy(texture.begin(), texture.end(), tvn::TexturePlane);
      }
      tvn::LayerTable[kSlot].lockAlpha = lock;
      auto whole = [&](int32_t threads) {
        TVN_SetThreadCount(threads);
        TVN_SetLayerData(start.data(), kSlot);
        TVN_LoadRGBA32Layer(src.data(), width_ * 4, kSlot, 0, 0, width_, height_, 1);
        return Snapshot(kSlot);
      };
      const auto one = whole(1);
      EXPECT_EQ(whole(4), one);
      // Back to the starting pixels, because the single-pixel loads must blend over the same layer
      // as the whole load.
      TVN_SetLayerData(start.data(), kSlot);
      for (int32_t y = 0; y < height_; ++y)
        for (int32_t x = 0; x < width_; ++x)
          TVN_LoadRGBA32Layer(&src[(size_t(y) * width_ + x) * 4], width_ * 4, kSlot, x, y, 1, 1, 1);
      EXPECT_EQ(Snapshot(kSlot), one);
      // Without this, a load that changed nothing would pass the comparisons above.
      EXPECT_NE(one, start);
    }
  TVN_SetThreadCount(0);
}

TEST_F(TransferTest, BadLoadsDoNothing) {
  // The calls below must not change a single channel, so one comparison at the end covers the
  // whole group.
  const std::vector<uint16_t> before = Snapshot(kSlot);
  const std::vector<uint8_t> img = Flat({1, 2, 3, 255});
  TVN_LoadRGBA32Layer(nullptr, width_ * 4, kSlot, 0, 0, 4, 4, 0);
  TVN_LoadRGBA32Layer(img.data(), width_ * 4, 7, 0, 0, 4, 4, 0);    // empty slot
  TVN_LoadRGBA32Layer(img.data(), width_ * 4, 272, 0, 0, 4, 4, 0);  // outside the table
  TVN_LoadRGBA32Layer(img.data(), width_ * 4, -1, 0, 0, 4, 4, 0);
  TVN_LoadRGBA32Layer(img.data(), width_ * 4, kSlot, 0, 0, 0, 4, 0);
  TVN_LoadRGBA32Layer(img.data(), width_ * 4, kSlot, 0, 0, 4, -4, 0);
  TVN_LoadRGBA32Layer(img.data(), -width_ * 4, kSlot, 0, 0, 4, 4, 0);  // negative rows
  TVN_LoadRGBA32Layer(img.data(), 8, kSlot, 0, 0, 4, 4, 0);            // rows shorter than 4 pixels
  // Starts in the first column past the right edge; the next call ends exactly before the left
  // edge. Neither has a pixel on the layer.
  TVN_LoadRGBA32Layer(img.data(), width_ * 4, kSlot, width_, 0, 4, 4, 0);
  TVN_LoadRGBA32Layer(img.data(), width_ * 4, kSlot, -4, 0, 4, 4, 0);
  // Position plus size does not fit 32 bits here, so clipping with plain 32-bit sums would wrap
  // round to a false rectangle.
  TVN_LoadRGBA32Layer(img.data(), width_ * 4, kSlot, 0x7FFFFFF0, 0x7FFFFFF0, 0x7FFFFFFF, 0x7FFFFFFF, 0);
  TVN_Load(nullptr, 48, 16, 8);
  TVN_LoadRGB24(img.data(), -3, 0);
  TVN_LoadRGB24ToAlpha(nullptr, 48, 0);
  EXPECT_EQ(Snapshot(kSlot), before);

  // From here on the layer is gone. The calls that work on the current layer have nothing to write
  // to, and the check is simply that they return.
  TVN_DeleteLayer(kSlot);  // no current layer
  TVN_LoadRGBA32(img.data(), width_ * 4, 0);
  TVN_Load(img.data(), width_ * 3, width_, height_);
  TVN_LoadRGB24(img.data(), width_ * 3, 0);
  TVN_LoadRGB24ToAlpha(img.data(), width_ * 3, 0);
  TVN_SetInNewRGBA();
}

// ---- Loading 24-bit ------------------------------------------------------------------------

TEST_F(TransferTest, LoadTakesBGRAndSetsFullAlpha) {
  // A 4 x 2 image: only that corner of the layer changes.
  std::vector<uint8_t> bgr(size_t(4) * 2 * 3);
  for (size_t i = 0; i < bgr.size(); i += 3) {
    bgr[i] = 1;
    bgr[i + 1] = 2;
    bgr[i + 2] = 3;
  }
  TVN_Load(bgr.data(), 12, 4, 2);
  // The bytes 1, 2, 3 arrive as blue, green, red, so red is 3 * 256 = 768. Alpha is set to 0xFFFF,
  // not to the 0xFF00 that a shifted 255 would give.
  EXPECT_EQ(Get(kSlot, 3, 1), (Px16{768, 512, 256, 0xFFFF}));
  EXPECT_EQ(Get(kSlot, 4, 1), (Px16{0x1111, 0x2222, 0x3333, 0x4444}));
  EXPECT_EQ(Get(kSlot, 0, 2), (Px16{0x1111, 0x2222, 0x3333, 0x4444}));

  // Sizes beyond the page are cut to it.
  std::vector<uint8_t> big(size_t(width_ + 5) * (height_ + 5) * 3, 9);
  // The row length still describes the full source row of 21 pixels, although only 16 of them are
  // used.
  TVN_Load(big.data(), (width_ + 5) * 3, width_ + 5, height_ + 5);
  EXPECT_EQ(Get(kSlot, width_ - 1, height_ - 1), (Px16{2304, 2304, 2304, 0xFFFF}));
}

TEST_F(TransferTest, LoadRGB24WritesColourOnly) {
  std::vector<uint8_t> rgb(size_t(tvn::PagePixels()) * 3);
  for (size_t i = 0; i < rgb.size(); i += 3) {
    rgb[i] = 200;
    rgb[i + 1] = 100;
    rgb[i + 2] = 50;
  }
  TVN_LoadRGB24(rgb.data(), width_ * 3, 0);
  // A 24-bit image has no alpha, so the layer's value 0x4444 stays.
  EXPECT_EQ(Get(kSlot, 5, 5), (Px16{51200, 25600, 12800, 0x4444}));

  // Masked: c = 33023 blends each colour channel over the old value.
  FillSlot(kSlot, {0x4000, 0x8000, 0xC000, 0x1234});
  SetMask(0x8000);
  // Set after SetMask, which would otherwise overwrite it.
  tvn::MaskPlane[0] = 0;  // pixel (0, 0) left alone
  TVN_LoadRGB24(rgb.data(), width_ * 3, 1);
  // Green is 33023 * 100 + ((32512 * 32768) >> 8) = 7463836, and shifted right by 8 that is 29155.
  EXPECT_EQ(Get(kSlot, 5, 5), (Px16{33927, 29155, 30833, 0x1234}));
  EXPECT_EQ(Get(kSlot, 0, 0), (Px16{0x4000, 0x8000, 0xC000, 0x1234}));
}

TEST_F(TransferTest, LoadRGB24ToAlphaWritesAlphaOnly) {
  std::vector<uint8_t> rgb(size_t(tvn::PagePixels()) * 3);
  for (size_t i = 0; i < rgb.size(); i += 3) {
    // 31 is chosen so that the sum is 61, which does not divide by 3, and the average 20 differs
    // from the first byte, 10. The two forms can thus be told apart.
    rgb[i] = 10;
    rgb[i + 1] = 20;
    rgb[i + 2] = 31;
  }
  TVN_LoadRGB24ToAlpha(rgb.data(), width_ * 3, 0);
  EXPECT_EQ(Get(kSlot, 1, 1), (Px16{0x1111, 0x2222, 0x3333, 5120}));  // (61 / 3) << 8

  // Masked, full word coverage: the first byte.
  SetMask(0xFFFF);
  TVN_LoadRGB24ToAlpha(rgb.data(), width_ * 3, 1);
  EXPECT_EQ(Get(kSlot, 1, 1), (Px16{0x1111, 0x2222, 0x3333, 2560}));

  // Word coverage 32767 blends 2560 over 0x8000; mask 0 leaves the pixel.
  FillSlot(kSlot, {1, 2, 3, 0x8000});
  SetMask(0x8000);
  tvn::MaskPlane[0] = 0;
  TVN_LoadRGB24ToAlpha(rgb.data(), width_ * 3, 1);
  // 2560 * 32767 + 32768 * 32768 = 1157625344, and shifted right by 16 that is 17663. The colour
  // is not touched.
  EXPECT_EQ(Get(kSlot, 1, 1), (Px16{1, 2, 3, 17663}));
  EXPECT_EQ(Get(kSlot, 0, 0), (Px16{1, 2, 3, 0x8000}));
}

// ---- Reading -------------------------------------------------------------------------------

TEST_F(TransferTest, ReadBackTakesTheHighByte) {
  // The read drops the low byte without rounding: 255 becomes 0 and 0x80FF becomes 0x80.
  SetPx(kSlot, 0, 0, {65535, 65280, 255, 0x80FF});
  const uint8_t in[4] = {255, 1, 128, 254};
  // Bytes that went in by a plain load with nonzero alpha must come out the same, since the shift
  // up and the shift down cancel out.
  TVN_LoadRGBA32Layer(in, 4, kSlot, 1, 0, 1, 1, 0);

  const int32_t row = width_ * 4 + 8;  // padded host rows
  std::vector<uint8_t> out(size_t(row) * height_, 0xEE);
  TVN_GetRGBA32Layer(out.data(), row, kSlot);
  EXPECT_EQ((Px8{out[0], out[1], out[2], out[3]}), (Px8{255, 255, 0, 0x80}));
  EXPECT_EQ((Px8{out[4], out[5], out[6], out[7]}), (Px8{255, 1, 128, 254}));
  EXPECT_EQ(out[size_t(width_) * 4], 0xEE);  // padding untouched
  // The second row starts one padded row further on, at a pixel that still has the fill value
  // 0x1111.
  EXPECT_EQ(out[row + 0], 0x11);

  std::vector<uint8_t> cur(size_t(tvn::PagePixels()) * 4);
  TVN_GetRGBA32(cur.data(), width_ * 4);
  // Only the first row is compared, as the other buffer has padding behind it.
  EXPECT_EQ(0, std::memcmp(cur.data(), out.data(), size_t(width_) * 4));

  std::vector<uint8_t> rgb(size_t(tvn::PagePixels()) * 3);
  TVN_GetRGB24(rgb.data(), width_ * 3);
  // The fourth value is the red of the next pixel, which shows that pixels are three bytes apart.
  EXPECT_EQ((Px8{rgb[3], rgb[4], rgb[5], rgb[6]}), (Px8{255, 1, 128, 0x11}));
  std::vector<uint8_t> rgb2(rgb.size());
  TVN_GetRGB24Layer(rgb2.data(), width_ * 3, kSlot);
  EXPECT_EQ(rgb2, rgb);
  TVN_GetRGB24FromAlpha(rgb.data(), width_ * 3);
  // Alpha is repeated in the three bytes of a pixel, giving a grey image.
  EXPECT_EQ((Px8{rgb[0], rgb[1], rgb[2], rgb[3]}), (Px8{0x80, 0x80, 0x80, 254}));
}

TEST_F(TransferTest, ParallelReadMatchesOneThread) {
  CreatePage(100, 50);
  ASSERT_EQ(TVN_CreateLayer(kSlot, width_, height_), 1);
  uint32_t s = 7;
  // Low bytes are filled too, so the read has something to drop.
  for (int64_t i = 0; i < tvn::PagePixels() * 4; ++i)
    tvn::LayerTable[kSlot].pixels[i] = uint16_t((s = s * 214013 + 2531011) >> 15);
  std::vector<uint8_t> one(size_t(tvn::PagePixels()) * 4), many(one.size());
  TVN_SetThreadCount(1);
  TVN_GetRGBA32Layer(one.data(), width_ * 4, kSlot);
  TVN_SetThreadCount(4);
  TVN_GetRGBA32Layer(many.data(), width_ * 4, kSlot);
  EXPECT_EQ(one, many);
}

TEST_F(TransferTest, PageSizedBuffersStayInsideSmallerLayers) {
  // A 4 x 3 layer exchanges its own 4 x 3 pixels with page-sized buffers.
  ASSERT_EQ(TVN_CreateLayer(4, 4, 3), 1);
  FillSlot(4, {0x0100, 0x0200, 0x0300, 0x0400});
  std::vector<uint8_t> out(size_t(tvn::PagePixels()) * 4, 0xEE);
  TVN_GetRGBA32Layer(out.data(), width_ * 4, 4);
  // The fourth pixel is the last one the layer has in this row. Output uses the page's row length,
  // so the bytes behind it and the whole fourth row stay as they were.
  EXPECT_EQ((Px8{out[12], out[13], out[14], out[15]}), (Px8{1, 2, 3, 4}));
  EXPECT_EQ(out[16], 0xEE);
  EXPECT_EQ(out[size_t(width_) * 4 * 3], 0xEE);

  std::vector<uint16_t> raw(size_t(tvn::PagePixels()) * 4, 0xABCD);
  TVN_GetLayerData(raw.data(), 4);
  // The raw copy is packed by the layer's own size: 4 * 3 * 4 = 48 values without gaps, in
  // contrast to the page rows above.
  EXPECT_EQ(raw[4 * 3 * 4 - 1], 0x0400);
  EXPECT_EQ(raw[4 * 3 * 4], 0xABCD);
  TVN_SetLayerData(raw.data(), 4);
  TVN_SetRGBA64Layer(raw.data(), width_ * 8, 4);
  // The source is larger than the target, so the copy has to stop at the smaller layer.
  TVN_CopyLayerData(kSlot, 4);
  EXPECT_EQ(Get(4, 3, 2), (Px16{0x1111, 0x2222, 0x3333, 0x4444}));
  EXPECT_EQ(Get(kSlot, 0, 0), (Px16{0x1111, 0x2222, 0x3333, 0x4444}));
}

TEST_F(TransferTest, RGBA64RectCopiesAndClips) {
  for (int32_t y = 0; y < height_; ++y)
    for (int32_t x = 0; x < width_; ++x) SetPx(kSlot, x, y, {uint16_t(x), uint16_t(y), 0, 1});
  std::vector<uint16_t> out(4 * 3 * 4, 0xEEEE);
  TVN_GetRGBA64LayerRect(out.data(), 4 * 8, kSlot, 5, 2, 4, 3);
  EXPECT_EQ((Px16{out[0], out[1], out[2], out[3]}), (Px16{5, 2, 0, 1}));
  // Value 44 begins the twelfth pixel, column 3 and row 2 of the rectangle, which is (8, 4) on the
  // layer.
  EXPECT_EQ((Px16{out[44], out[45], out[46], out[47]}), (Px16{8, 4, 0, 1}));

  // Over the top left corner: only the part on the layer is written, at its
  // place in the rectangle.
  std::fill(out.begin(), out.end(), 0xEEEE);
  TVN_GetRGBA64LayerRect(out.data(), 4 * 8, kSlot, -2, -1, 4, 3);
  EXPECT_EQ(out[0], 0xEEEE);
  // With the origin at (-2, -1), layer pixel (0, 0) belongs in column 2, row 1 of the rectangle.
  // The output does not move up to fill the gap.
  EXPECT_EQ((Px16{out[(1 * 4 + 2) * 4], out[(1 * 4 + 2) * 4 + 1], 0, 1}), (Px16{0, 0, 0, 1}));
  EXPECT_EQ(out[(2 * 4 + 3) * 4], 1);

  std::vector<uint16_t> whole(size_t(tvn::PagePixels()) * 4);
  TVN_GetRGBA64Layer(whole.data(), width_ * 8, kSlot);
  EXPECT_EQ(whole, Snapshot(kSlot));
  for (auto& v : whole) v = uint16_t(v + 3);
  TVN_SetRGBA64Layer(whole.data(), width_ * 8, kSlot);
  // Pixel (7, 6) held 7, 6, 0, 1, and 3 was added to each channel. The 16-bit path keeps low
  // bytes, so the values return exactly.
  EXPECT_EQ(Get(kSlot, 7, 6), (Px16{10, 9, 3, 4}));
}

TEST_F(TransferTest, RawCopies) {
  ASSERT_EQ(TVN_CreateLayer(6, width_, height_), 1);
  SetPx(kSlot, 2, 3, {1, 2, 3, 4});
  TVN_CopyLayerData(kSlot, 6);
  EXPECT_EQ(Snapshot(6), Snapshot(kSlot));
  std::vector<uint16_t> raw(size_t(tvn::PagePixels()) * 4);
  TVN_GetLayerData(raw.data(), 6);
  EXPECT_EQ(raw, Snapshot(kSlot));
  // Changes one channel in the buffer, so the write back can be told from the earlier copy.
  raw[0] = 77;
  TVN_SetLayerData(raw.data(), 6);
  EXPECT_EQ(Get(6, 0, 0)[0], 77);

  const std::vector<uint16_t> before = Snapshot(kSlot);
  // If either slot is empty or outside the table, nothing may be copied; the same holds for a null
  // buffer.
  TVN_CopyLayerData(9, kSlot);  // empty source
  TVN_CopyLayerData(kSlot, 9);  // empty destination
  TVN_CopyLayerData(kSlot, 300);
  TVN_SetLayerData(nullptr, kSlot);
  TVN_GetLayerData(nullptr, kSlot);
  EXPECT_EQ(Snapshot(kSlot), before);
}

// ---- RGBA64 buffer conversions --------------------------------------------------------------

TEST_F(TransferTest, RGBA64RectToRGBA32CutsToThePage) {
  std::vector<uint16_t> src(size_t(tvn::PagePixels()) * 4);
  for (int32_t y = 0; y < height_; ++y)
    for (int32_t x = 0; x < width_; ++x) {
      uint16_t* p = &src[(size_t(y) * width_ + x) * 4];
      // Red gives the column and green the row, so the checks below can read off which source
      // pixel was taken.
      p[0] = uint16_t(x << 8);
      p[1] = uint16_t(y << 8);
      p[2] = 0xFFFF;
      p[3] = 0x00FF;
    }
  // The whole page: PageWidth x PageHeight packed pixels and not one more.
  std::vector<uint8_t> out(size_t(tvn::PagePixels()) * 4 + 16, 0xEE);
  TVN_RGBA64RectToRGBA32(src.data(), 0, 0, width_, height_, width_, 0, out.data());
  // The 16 spare bytes follow the image, so the last pixel begins 20 bytes before the end.
  EXPECT_EQ((Px8{out[out.size() - 20], out[out.size() - 19], out[out.size() - 18], out[out.size() - 17]}),
            (Px8{uint8_t(width_ - 1), uint8_t(height_ - 1), 255, 0}));
  EXPECT_EQ(out[out.size() - 16], 0xEE);

  // x = 10, width 10 on a 16-wide page becomes width 6; y = -3 becomes 0 and
  // height 20 becomes 8: the destination is 6 x 8 packed.
  std::fill(out.begin(), out.end(), 0xEE);
  TVN_RGBA64RectToRGBA32(src.data(), 10, -3, 10, 20, width_, 0, out.data());
  EXPECT_EQ((Px8{out[0], out[1], out[2], out[3]}), (Px8{10, 0, 255, 0}));
  // Rows are packed to the cut width, so the second one begins at 6 * 4 = 24, not at 10 * 4.
  EXPECT_EQ((Px8{out[24], out[25], out[26], out[27]}), (Px8{10, 1, 255, 0}));
  EXPECT_EQ((Px8{out[6 * 8 * 4 - 4], out[6 * 8 * 4 - 3], 0, 0}), (Px8{15, 7, 0, 0}));
  EXPECT_EQ(out[6 * 8 * 4], 0xEE);

  // The 24-bit form is not cut: a 4 x 2 rectangle of a 20-wide source.
  std::vector<uint16_t> wide(size_t(20) * 3 * 4, 0x0A00);
  // Source pixel (17, 2) lies at (3, 1) in a rectangle that starts at (14, 1). Both the column and
  // the right edge at 18 are beyond the 16-wide page.
  wide[(size_t(2) * 20 + 17) * 4] = 0x3300;
  std::vector<uint8_t> rgb(4 * 2 * 3 + 3, 0xEE);
  TVN_RGBA64RectToRGBA24(wide.data(), 14, 1, 4, 2, 20, 0, rgb.data());
  EXPECT_EQ(rgb[(1 * 4 + 3) * 3], 0x33);
  EXPECT_EQ(rgb[0], 0x0A);
  EXPECT_EQ(rgb[24], 0xEE);

  // Off the page, negative rectangles, null buffers: nothing.
  std::fill(out.begin(), out.end(), 0xEE);
  TVN_RGBA64RectToRGBA32(src.data(), width_, 0, 4, 4, width_, 0, out.data());
  TVN_RGBA64RectToRGBA32(nullptr, 0, 0, 4, 4, width_, 0, out.data());
  // A negative x is refused in the 24-bit form, while the 32-bit form above moved a negative y to
  // 0.
  TVN_RGBA64RectToRGBA24(src.data(), -1, 0, 4, 4, width_, 0, out.data());
  TVN_RGBA64RectToRGBA24(src.data(), 0, 0, 4, 4, 2, 0, out.data());  // rows shorter than the rectangle
  EXPECT_EQ(out[0], 0xEE);
}

TEST(TransferConvert, RGBA64ToRGBA32AndRGB24Buffers) {
  // 3 x 2 source with padded rows; the Rect form's x and y do not move it.
  const int32_t srcRow = 3 * 8 + 8;
  // The row length is in bytes, 32 here, so the buffer and the index use half of it, 16 values.
  std::vector<uint16_t> src(size_t(srcRow / 2) * 2, 0);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 3; ++x) {
      uint16_t* p = &src[size_t(y) * (srcRow / 2) + x * 4];
      p[0] = uint16_t((x + 1) << 8 | 0xFF);
      p[1] = uint16_t((y + 1) << 8);
      p[2] = 0x00FF;
      p[3] = 0xFF00;
    }
  std::vector<uint8_t> a(3 * 2 * 4), b(a.size());
  TVN_GetRGBA32FromRGBA64(a.data(), 12, 3, 2, src.data(), srcRow);
  TVN_GetRGBA32FromRGBA64Rect(b.data(), 12, src.data(), srcRow, 50, 60, 3, 2);
  EXPECT_EQ(a, b);
  // The last pixel, (2, 1): 0x03FF gives 3, 0x0200 gives 2, 0x00FF gives 0 and 0xFF00 gives 255.
  EXPECT_EQ((Px8{a[20], a[21], a[22], a[23]}), (Px8{3, 2, 0, 255}));
  std::vector<uint8_t> rgb(3 * 2 * 3, 0xEE);
  TVN_GetRGB24FromRGBA64Rect(rgb.data(), 9, src.data(), srcRow, -7, 2, 3, 2);
  EXPECT_EQ((Px8{rgb[15], rgb[16], rgb[17], 0}), (Px8{3, 2, 0, 0}));

  std::fill(rgb.begin(), rgb.end(), 0xEE);
  // 32 - 9 = 23 bytes, one less than three pixels of 8 bytes need.
  TVN_GetRGBA32FromRGBA64(rgb.data(), 12, 3, 2, src.data(), srcRow - 9);  // odd, short rows
  TVN_GetRGB24FromRGBA64Rect(rgb.data(), 8, src.data(), srcRow, 0, 0, 3, 2);  // short destination rows
  TVN_GetRGB24FromRGBA64Rect(nullptr, 9, src.data(), srcRow, 0, 0, 3, 2);
  TVN_GetRGBA32FromRGBA64(rgb.data(), 12, -3, 2, src.data(), srcRow);
  EXPECT_EQ(rgb[0], 0xEE);
}

TEST_F(TransferTest, RGB24FromPageSizedRGBA64) {
  std::vector<uint16_t> src(size_t(tvn::PagePixels()) * 4, 0x4200);
  std::vector<uint8_t> rgb(size_t(tvn::PagePixels()) * 3 + 1, 0xEE);
  // No width or height is passed, so the page size decides how much is read and written; the extra
  // byte guards the end.
  TVN_GetRGB24FromRGBA64(rgb.data(), width_ * 3, src.data(), width_ * 8);
  EXPECT_EQ(rgb[rgb.size() - 2], 0x42);
  EXPECT_EQ(rgb.back(), 0xEE);
}

// ---- Fills ----------------------------------------------------------------------------------

TEST_F(TransferTest, ClearShiftsAlphaToo) {
  // Alpha is shifted like a colour, so 255 becomes 0xFF00 and not 0xFFFF.
  TVN_Clear(1, 2, 3, 255);
  EXPECT_EQ(Get(kSlot, 15, 7), (Px16{256, 512, 768, 0xFF00}));
  ASSERT_EQ(TVN_CreateLayer(8, width_, height_), 1);
  TVN_ClearLayer(8, 255, 0, 128, 0);
  // Alpha 0 does not clear the colour in a fill, unlike in a plain image load.
  EXPECT_EQ(Get(8, 4, 4), (Px16{65280, 0, 32768, 0}));
  TVN_ClearLayer(9, 1, 1, 1, 1);    // empty slot
  TVN_ClearLayer(-3, 1, 1, 1, 1);
  EXPECT_EQ(Get(kSlot, 15, 7), (Px16{256, 512, 768, 0xFF00}));
}

TEST_F(TransferTest, ClearMaskedBlendsAndMakesOpaque) {
  FillSlot(kSlot, {0x4000, 0x8000, 0xC000, 0x1234});
  SetMask(0x8000);
  tvn::MaskPlane[1] = 0;       // (1, 0) untouched
  tvn::MaskPlane[2] = 0xFFFF;  // (2, 0) filled outright
  SetTexture(0);               // the texture plays no part here
  TVN_ClearMasked(200, 100, 50, 7);
  // (((v8 << 8) * 0x8000) >> 8 + (V0 * 0x7FFF) >> 8) >> 8, alpha 0xFFFF
  EXPECT_EQ(Get(kSlot, 0, 0), (Px16{33791, 29183, 30975, 0xFFFF}));
  EXPECT_EQ(Get(kSlot, 1, 0), (Px16{0x4000, 0x8000, 0xC000, 0x1234}));
  // The alpha passed in takes effect only where the mask is 0xFFFF: 7 * 256 = 1792. A partly
  // covered pixel becomes fully opaque instead.
  EXPECT_EQ(Get(kSlot, 2, 0), (Px16{51200, 25600, 12800, 1792}));

  tvn::MaskEnabled = 0;
  // With the mask off this is a plain fill, and pixel (1, 0) is reached although its mask value is
  // still 0.
  TVN_ClearMasked(1, 2, 3, 4);
  EXPECT_EQ(Get(kSlot, 1, 0), (Px16{256, 512, 768, 1024}));
}

TEST_F(TransferTest, ClearMaskedAlphaIsAMaskedLoad) {
  // Mask off, lock-alpha off: a plain fill.
  TVN_ClearMaskedAlpha(1, 2, 3, 4);
  EXPECT_EQ(Get(kSlot, 0, 0), (Px16{256, 512, 768, 1024}));

  // Lock-alpha: colour only.
  tvn::LayerTable[kSlot].lockAlpha = 1;
  TVN_ClearMaskedAlpha(5, 6, 7, 8);
  // Alpha is still 1024 from the fill before, not the 2048 that 8 would give.
  EXPECT_EQ(Get(kSlot, 0, 0), (Px16{1280, 1536, 1792, 1024}));
  tvn::LayerTable[kSlot].lockAlpha = 0;

  // Through the mask: byte coverage 33023, as the masked loader blends.
  FillSlot(kSlot, {0x4000, 0x8000, 0xC000, 0x8000});
  SetMask(0x8000);
  TVN_ClearMaskedAlpha(200, 100, 50, 128);
  // The same numbers as in the masked load with these colours, alpha included, so the two must be
  // changed together.
  EXPECT_EQ(Get(kSlot, 9, 3), (Px16{33927, 29155, 30833, 32767}));

  // No memory for the flat image: nothing happens.
  const std::vector<uint16_t> before = Snapshot(kSlot);
  // The fill goes through a temporary image of one colour, so it depends on memory where the other
  // fills do not.
  tvn::fault::FailAllocations(0, 1000);
  TVN_ClearMaskedAlpha(9, 9, 9, 9);
  tvn::fault::ResetAllocations();
  EXPECT_EQ(Snapshot(kSlot), before);
}

TEST_F(TransferTest, HostBufferFills) {
  const int32_t row64 = width_ * 8 + 16, row32 = width_ * 4 + 4;
  // The row length is in bytes, so it is halved to count 16-bit values.
  std::vector<uint16_t> b64(size_t(row64 / 2) * height_, 0xEEEE);
  TVN_ClearRGBA64(b64.data(), row64, 0x12345, 0xFFFF, 1, 0x8000);  // values taken as 16 bits
  // 0x12345 is cut to its low 16 bits, 0x2345, not limited to 0xFFFF.
  EXPECT_EQ((Px16{b64[0], b64[1], b64[2], b64[3]}), (Px16{0x2345, 0xFFFF, 1, 0x8000}));
  // The first value of the padding; the fill must skip it in every row.
  EXPECT_EQ(b64[size_t(width_) * 4], 0xEEEE);
  EXPECT_EQ(b64[size_t(row64 / 2) * (height_ - 1) + 3], 0x8000);

  std::vector<uint8_t> b32(size_t(row32) * height_, 0xEE);
  TVN_ClearRGBA32(b32.data(), row32, 1, 2, 3, 4);
  EXPECT_EQ((Px8{b32[row32], b32[row32 + 1], b32[row32 + 2], b32[row32 + 3]}), (Px8{1, 2, 3, 4}));
  EXPECT_EQ(b32[size_t(width_) * 4], 0xEE);

  std::vector<uint8_t> packed(3 * 2 * 4 + 1, 0xEE);
  TVN_ClearRGBA32Buf(packed.data(), 3, 2, 9, 8, 7, 6);
  EXPECT_EQ((Px8{packed[20], packed[21], packed[22], packed[23]}), (Px8{9, 8, 7, 6}));
  EXPECT_EQ(packed[24], 0xEE);

  std::fill(b32.begin(), b32.end(), 0xEE);
  // One byte less than a row of pixels needs, which is enough to refuse the fill.
  TVN_ClearRGBA32(b32.data(), width_ * 4 - 1, 1, 2, 3, 4);
  TVN_ClearRGBA32(nullptr, row32, 1, 2, 3, 4);
  // The cast is there just to pass a buffer that is not null. The negative row length has to stop
  // the call before it writes.
  TVN_ClearRGBA64(reinterpret_cast<uint16_t*>(b32.data()), -row64, 1, 2, 3, 4);
  TVN_ClearRGBA32Buf(b32.data(), 0, 2, 1, 1, 1, 1);
  EXPECT_EQ(b32[0], 0xEE);
}

// ---- The imported image ---------------------------------------------------------------------

class TransferNewRGBATest : public TransferTest {
 protected:
  void MakeImage(int32_t w, int32_t h, Px8 v) {
    // Replaces an image made earlier. Rows are packed, so pixel i begins at byte i * 4.
    ASSERT_TRUE(tvn::CreateNewRGBA(w, h));
    for (int64_t i = 0; i < int64_t(w) * h; ++i) std::memcpy(tvn::NewRGBA + i * 4, v.data(), 4);
  }
};

TEST_F(TransferNewRGBATest, SizeAndTransparency) {
  // Without an image the size is 0 and the answer to the transparency question is no.
  EXPECT_EQ(TVN_GetNewRGBAWidth(), 0);
  EXPECT_EQ(TVN_IsNewRGBA32Transparent(), 0);
  MakeImage(3, 2, {1, 2, 3, 255});
  EXPECT_EQ(TVN_GetNewRGBAWidth(), 3);
  EXPECT_EQ(TVN_GetNewRGBAHeight(), 2);
  EXPECT_EQ(TVN_IsNewRGBA32Transparent(), 0);
  // The alpha of the last pixel, (2, 1). One value just below 255 is enough, and being the last,
  // it needs a search of the whole image.
  tvn::NewRGBA[5 * 4 + 3] = 254;
  EXPECT_EQ(TVN_IsNewRGBA32Transparent(), 1);

  EXPECT_FALSE(tvn::CreateNewRGBA(0, 5));  // replaces: no image afterwards
  EXPECT_EQ(tvn::NewRGBA, nullptr);
  EXPECT_EQ(TVN_GetNewRGBAHeight(), 0);
}

TEST_F(TransferNewRGBATest, CopiesOut) {
  MakeImage(3, 2, {1, 2, 3, 4});
  // One odd red value shows whether rows and channels end up in the right place.
  tvn::NewRGBA[4 * 4] = 90;  // pixel (1, 1)
  std::vector<uint8_t> out(3 * 2 * 4 + 1, 0xEE);
  TVN_GetNewRGBA32(out.data());
  EXPECT_EQ(0, std::memcmp(out.data(), tvn::NewRGBA, 24));
  EXPECT_EQ(out[24], 0xEE);

  std::fill(out.begin(), out.end(), 0xEE);
  TVN_GetNewRGBA24(out.data());
  // Pixel (1, 1) is the fifth, so it begins at byte 12. The 24-bit copy ends after 18 bytes, and
  // the next one must be untouched.
  EXPECT_EQ((Px8{out[12], out[13], out[14], out[18]}), (Px8{90, 2, 3, 0xEE}));

  std::vector<uint8_t> bgr(2 * 12, 0xEE);
  TVN_GetNewBGR24(bgr.data(), 12);
  // Rows are 12 bytes apart but hold 9 bytes of pixels. Pixel (1, 1) is therefore at 12 + 3 = 15,
  // with blue first, and byte 9 is padding.
  EXPECT_EQ((Px8{bgr[15], bgr[16], bgr[17], bgr[9]}), (Px8{3, 2, 90, 0xEE}));
  std::fill(bgr.begin(), bgr.end(), 0xEE);
  TVN_GetNewBGR24(bgr.data(), 8);  // rows shorter than the image
  EXPECT_EQ(bgr[0], 0xEE);
}

TEST_F(TransferNewRGBATest, SetInLoadsMaskedAtTheOrigin) {
  MakeImage(3, 2, {10, 20, 30, 255});
  SetMask(0xFFFF);
  // One blocked pixel inside the 3 x 2 image proves that the load goes through the mask.
  tvn::MaskPlane[1] = 0;
  TVN_SetInNewRGBA();
  EXPECT_EQ(Get(kSlot, 0, 0), (Px16{2560, 5120, 7680, 65280}));
  EXPECT_EQ(Get(kSlot, 1, 0), (Px16{0x1111, 0x2222, 0x3333, 0x4444}));
  EXPECT_EQ(Get(kSlot, 2, 1), (Px16{2560, 5120, 7680, 65280}));
  // These two pixels lie just right of the image and just below it.
  EXPECT_EQ(Get(kSlot, 3, 0), (Px16{0x1111, 0x2222, 0x3333, 0x4444}));
  EXPECT_EQ(Get(kSlot, 0, 2), (Px16{0x1111, 0x2222, 0x3333, 0x4444}));
}

TEST_F(TransferNewRGBATest, ResizedCopyOfAFlatImageStaysFlat) {
  MakeImage(12, 9, {200, 17, 99, 255});
  struct Size {
    int32_t w, h;
  };
  for (Size s : {Size{7, 5}, Size{30, 21}, Size{3, 2}, Size{12, 9}}) {  // Lanczos3 and (tiny) bicubic
    // Three spare bytes follow the image; the loop stops before them and they are checked on their
    // own.
    std::vector<uint8_t> out(size_t(s.w) * s.h * 3 + 3, 0xEE);
    TVN_GetResizedNewRGBA24(out.data(), s.w, s.h);
    // The match is exact, so the filter weights must add up to one after rounding, also at the
    // borders where part of the filter lies outside the image.
    for (size_t i = 0; i + 3 < out.size(); i += 3)
      ASSERT_EQ((Px8{out[i], out[i + 1], out[i + 2], 0}), (Px8{200, 17, 99, 0})) << s.w << "x" << s.h << " @" << i;
    EXPECT_EQ(out[out.size() - 3], 0xEE);
  }
  std::vector<uint8_t> out(16, 0xEE);
  TVN_GetResizedNewRGBA24(out.data(), 0, 4);
  TVN_GetResizedNewRGBA24(nullptr, 4, 4);
  EXPECT_EQ(out[0], 0xEE);
}

TEST_F(TransferNewRGBATest, ResizedCopyFailureText) {
  MakeImage(4, 4, {1, 1, 1, 1});
  uint8_t out[12];
  tvn::fault::ArmThrow(1);
  TVN_GetResizedNewRGBA24(out, 2, 2);
  // The text says RGB24 although the call is named RGBA24; code that compares it needs this
  // spelling.
  EXPECT_EQ(std::string(TVN_GetLastError()), "GetResizedNewRGB24 Excpt");
}

// ---- The plain resampler -------------------------------------------------------------------

TEST(TransferResample, NearestPicksSourcePixels) {
  // 4 x 1 grey row to 8 x 1 doubles each pixel; to 2 x 1 takes pixels 1 and 3.
  const uint8_t row[4] = {10, 20, 30, 40};
  uint8_t up[8], down[2];
  ASSERT_EQ(tvn::imaging::resize(row, 4, 1, 4, up, 8, 1, 8, 1, tvn::imaging::kFilterNearest, 0), 1);
  const uint8_t eUp[8] = {10, 10, 20, 20, 30, 30, 40, 40};
  EXPECT_EQ(0, std::memcmp(up, eUp, 8));
  // A target pixel takes the source pixel under its centre: 0.5 * 2 = 1 and 1.5 * 2 = 3.
  ASSERT_EQ(tvn::imaging::resize(row, 4, 1, 4, down, 2, 1, 2, 1, tvn::imaging::kFilterNearest, 0), 1);
  EXPECT_EQ(down[0], 20);
  EXPECT_EQ(down[1], 40);
}

TEST(TransferResample, SmoothFiltersKeepARampInOrderAndInRange) {
  // A hard edge resampled up with Lanczos3 and bicubic: results stay within
  // 0..255 (ringing is clamped) and the far ends keep their values.
  uint8_t src[16];
  for (int i = 0; i < 16; ++i) src[i] = i < 8 ? 0 : 255;
  // 42 is not one of the named filters used here, yet the call must succeed and give an equally
  // smooth result.
  for (int filter : {tvn::imaging::kFilterLanczos3, tvn::imaging::kFilterBicubic, 42}) {
    uint8_t dst[40];
    ASSERT_EQ(tvn::imaging::resize(src, 16, 1, 16, dst, 40, 1, 40, 1, filter, 0), 1);
    EXPECT_EQ(dst[0], 0) << filter;
    EXPECT_EQ(dst[39], 255) << filter;
    // The edge lies at 8 * 40 / 16 = 20, so pixels 18 and 21 are on its two sides.
    EXPECT_LT(dst[18], dst[21]) << filter;
  }
  // Shrinking 16 -> 4 averages: the edge pixel pair lands between the two levels.
  uint8_t small[4];
  ASSERT_EQ(tvn::imaging::resize(src, 16, 1, 16, small, 4, 1, 4, 1, tvn::imaging::kFilterLanczos3, 0), 1);
  // Not exactly 0 and 255, because the wide filter may let a little of the other side in.
  EXPECT_LT(small[0], 20);
  EXPECT_GT(small[3], 235);
}

TEST(TransferResample, BadArgumentsFail) {
  uint8_t src[16] = {}, dst[16];
  // One argument is wrong per call. The valid form is 2 x 2 pixels of 4 bytes, so rows need at
  // least 8 bytes and 7 is refused for source and target alike.
  EXPECT_EQ(tvn::imaging::resize(nullptr, 2, 2, 8, dst, 2, 2, 8, 4, 8, 0), 0);
  EXPECT_EQ(tvn::imaging::resize(src, 2, 2, 8, nullptr, 2, 2, 8, 4, 8, 0), 0);
  EXPECT_EQ(tvn::imaging::resize(src, 0, 2, 8, dst, 2, 2, 8, 4, 8, 0), 0);
  EXPECT_EQ(tvn::imaging::resize(src, 2, 2, 8, dst, 2, -1, 8, 4, 8, 0), 0);
  EXPECT_EQ(tvn::imaging::resize(src, 2, 2, 7, dst, 2, 2, 8, 4, 8, 0), 0);
  EXPECT_EQ(tvn::imaging::resize(src, 2, 2, 8, dst, 2, 2, 7, 4, 8, 0), 0);
  EXPECT_EQ(tvn::imaging::resize(src, 2, 2, 8, dst, 2, 2, 8, 0, 8, 0), 0);
}

}  // namespace
