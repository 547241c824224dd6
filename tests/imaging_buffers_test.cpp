// Processing buffers (allocate-or-reuse by recorded size, refresh from the
// current layer, host copies, work-buffer slots, failure texts), the start
// and stop of the imaging libraries, and the HSL/HSV shifts of a host
// buffer. Expected bytes are worked out by hand from the conversions' steps.
#include <gtest/gtest.h>
#include <wand/MagickWand.h>

#include <array>
#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "core/guard.h"
#include "core/state.h"
#include "fixture.h"
#include "imaging/state.h"
#include "tolvane.h"

using namespace tvn;

namespace {

// The allocs that refresh from a layer read the current one, so the fixture makes this slot
// current and every check on layer bytes refers to it.
constexpr int32_t kSlot = 2;

// Each test starts with a 16 x 8 page, its own current layer in kSlot and a pattern of known bytes
// in that layer, so a buffer filled from the layer can be checked byte by byte.
class ImagingBuffersTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    ASSERT_EQ(TVN_CreateLayer(kSlot, width_, height_), 1);
    TVN_SetLayer(kSlot);
    FillLayer(0);
  }
  void TearDown() override {
    // The work and tool buffers outlive the page; leave none behind.
    tvn::fault::ResetAllocations();
    TVN_IPLFreeAllWrkBuffer32();
    TVN_ToolFreeSrcBuffer32();
    TVN_ToolFreeDstBuffer32();
    // The base class comes last because it deletes the page, after the buffers that can outlive it
    // are gone.
    PageTest::TearDown();
  }
  // Channel c of (x, y) gets high byte x + 16 y + 40 c + seed, low byte 0x5A.
  void FillLayer(int seed) {
    // The low byte 0x5A is noise: the 8-bit buffers must carry only the high byte. Sums above 255
    // wrap, as at (15, 7) channel 3 with seed 9: 15 + 112 + 120 + 9 = 256, stored as 0.
    for (int32_t y = 0; y < height_; ++y)
      for (int32_t x = 0; x < width_; ++x)
        for (int c = 0; c < 4; ++c) MutPx(kSlot, x, y)[c] = uint16_t(((x + 16 * y + 40 * c + seed) & 0xFF) << 8 | 0x5A);
  }
  // Must stay in step with FillLayer; the cast wraps exactly as the & 0xFF does there. Example:
  // (5, 3), channel 2, seed 0 gives 5 + 48 + 80 = 133.
  uint8_t Expected(int32_t x, int32_t y, int c, int seed) const { return uint8_t(x + 16 * y + 40 * c + seed); }
  // Follows width_ and height_, so a test that resizes the page has to update both first. 16 x 8
  // at 4 bytes is 512.
  int64_t Bytes(int bpp) const { return int64_t(width_) * height_ * bpp; }
};

TEST_F(ImagingBuffersTest, SourceAllocFillsFromLayerAndReusesTheBlock) {
  TVN_IPLAllocSrcBuffer32();
  ASSERT_NE(SrcBuffer32.data, nullptr);
  EXPECT_EQ(SrcBuffer32.size, Bytes(4));
  uint8_t* first = SrcBuffer32.data;
  EXPECT_EQ(first[(3 * width_ + 5) * 4 + 2], Expected(5, 3, 2, 0));

  // Another seed changes every byte of the layer, so the second alloc passes only if it refills
  // the block it kept.
  FillLayer(7);
  TVN_IPLAllocSrcBuffer32();
  EXPECT_EQ(SrcBuffer32.data, first) << "same size: the block is kept";
  for (int c = 0; c < 4; ++c) EXPECT_EQ(first[(3 * width_ + 5) * 4 + c], Expected(5, 3, c, 7)) << c;

  TVN_IPLAllocSrcBuffer24();
  ASSERT_NE(SrcBuffer24.data, nullptr);
  EXPECT_EQ(SrcBuffer24.size, Bytes(3));
  // Checks the last pixel: offset (7 * 16 + 15) * 3 = 381, so its three bytes end exactly at the
  // 384 bytes recorded.
  for (int c = 0; c < 3; ++c) EXPECT_EQ(SrcBuffer24.data[(7 * width_ + 15) * 3 + c], Expected(15, 7, c, 7)) << c;

  TVN_ToolAllocSrcBuffer32();
  ASSERT_NE(ToolSrcBuffer32.data, nullptr);
  // Byte 3 is the alpha of pixel (0, 0): 120 + 7 = 127.
  EXPECT_EQ(ToolSrcBuffer32.data[3], Expected(0, 0, 3, 7));
}

TEST_F(ImagingBuffersTest, DestinationAndWorkAllocsKeepTheirContents) {
  struct Case {
    const char* what;
    std::function<void()> alloc;
    // Points at the global record, so data and size are read afresh after each alloc.
    SizedBuffer* buffer;
    int bpp;
  };
  const std::vector<Case> cases = {
      {"Dst32", TVN_IPLAllocDstBuffer32, &DstBuffer32, 4},
      {"Dst24", TVN_IPLAllocDstBuffer24, &DstBuffer24, 3},
      {"Wrk 3", [] { TVN_IPLAllocWrkBuffer(3); }, &WrkBuffer[3], 4},
      {"ToolDst", TVN_ToolAllocDstBuffer32, &ToolDstBuffer32, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.alloc();
    ASSERT_NE(c.buffer->data, nullptr);
    EXPECT_EQ(c.buffer->size, Bytes(c.bpp));
    // A second alloc that cleared the block or loaded the layer would show in the last byte: the
    // layer holds 247 there for 4-byte pixels and 207 for 3-byte ones, not 0xC3 = 195.
    std::memset(c.buffer->data, 0xC3, std::size_t(c.buffer->size));
    uint8_t* first = c.buffer->data;
    c.alloc();
    EXPECT_EQ(c.buffer->data, first);
    EXPECT_EQ(c.buffer->data[c.buffer->size - 1], 0xC3);
  }
}

TEST_F(ImagingBuffersTest, PageSizeChangeReallocatesOnTheNextAlloc) {
  TVN_IPLAllocWrkBuffer(1);
  TVN_ToolAllocSrcBuffer32();
  TVN_IPLAllocSrcBuffer32();
  TVN_NewSize(nullptr, 20, 10, 8, 0);
  EXPECT_EQ(SrcBuffer32.data, nullptr) << "NewSize frees the effect buffers";
  EXPECT_EQ(WrkBuffer[1].size, 16 * 8 * 4) << "work and tool buffers keep their old size until allocated";
  EXPECT_EQ(ToolSrcBuffer32.size, 16 * 8 * 4);

  // The resized page gets a new layer of matching size before anything reads from it.
  ASSERT_EQ(TVN_CreateLayer(kSlot, 20, 10), 1);
  TVN_SetLayer(kSlot);
  // TVN_NewSize was called directly, not through CreatePage, so the fixture's dimensions are set
  // by hand; FillLayer and Expected depend on them.
  width_ = 20;
  height_ = 10;
  FillLayer(3);
  TVN_IPLAllocWrkBuffer(1);
  EXPECT_EQ(WrkBuffer[1].size, 20 * 10 * 4);
  TVN_ToolAllocSrcBuffer32();
  EXPECT_EQ(ToolSrcBuffer32.size, 20 * 10 * 4);
  // The last pixel of the new page, 19 + 144 + 40 + 3 = 206, shows that the block was refilled at
  // the new row length and not merely enlarged.
  EXPECT_EQ(ToolSrcBuffer32.data[(9 * 20 + 19) * 4 + 1], Expected(19, 9, 1, 3));
}

TEST_F(ImagingBuffersTest, WorkSlotsOutsideZeroToThreeAreIgnored) {
  for (int32_t slot : {4, 5, 100, -1, INT_MIN, INT_MAX}) {
    SCOPED_TRACE(slot);
    // The attempt counter catches an allocation that was made and then dropped, which the buffers
    // alone would not show.
    const int before = fault::AllocationAttempts();
    TVN_IPLAllocWrkBuffer(slot);
    TVN_IPLFreeWrkBuffer32(slot);
    EXPECT_EQ(fault::AllocationAttempts(), before);
  }
  // All four slots are filled first, so a free of -1 or 4 that was clamped to a real slot would
  // leave a null block behind.
  for (int32_t slot = 0; slot < 4; ++slot) TVN_IPLAllocWrkBuffer(slot);
  TVN_IPLFreeWrkBuffer32(-1);
  TVN_IPLFreeWrkBuffer32(4);
  for (const SizedBuffer& b : WrkBuffer) EXPECT_NE(b.data, nullptr);
  TVN_IPLFreeAllWrkBuffer32();
  for (const SizedBuffer& b : WrkBuffer) {
    EXPECT_EQ(b.data, nullptr);
    // A free clears the recorded size as well, unlike a failed allocation, which keeps it.
    EXPECT_EQ(b.size, 0);
  }
}

TEST_F(ImagingBuffersTest, SetCopiesHostImageOnlyIntoPageSizedBuffers) {
  std::vector<uint8_t> host(std::size_t(Bytes(4)));
  for (std::size_t i = 0; i < host.size(); ++i) host[i] = uint8_t(i * 7);

  TVN_IPLSetSrcBuffer32(host.data());  // no buffer yet: nothing
  EXPECT_EQ(SrcBuffer32.data, nullptr);

  TVN_IPLAllocSrcBuffer32();
  TVN_IPLAllocDstBuffer32();
  TVN_IPLSetSrcBuffer32(host.data());
  TVN_IPLSetDstBuffer32(host.data());
  EXPECT_EQ(std::memcmp(SrcBuffer32.data, host.data(), host.size()), 0);
  EXPECT_EQ(std::memcmp(DstBuffer32.data, host.data(), host.size()), 0);
  // A null host image leaves the earlier copy in place.
  TVN_IPLSetSrcBuffer32(nullptr);
  EXPECT_EQ(std::memcmp(SrcBuffer32.data, host.data(), host.size()), 0);

  // A block left at an older page size is not written past its end (the
  // sanitizer build would catch an overrun here).
  TVN_IPLFreeSrcBuffer32();
  // The block comes from the library's own allocator because SrcBuffer32 takes it over and the
  // Alloc at the end replaces it. It records 64 bytes where the page needs 512.
  uint8_t* small = x_NewCharUndoReduce(64);
  std::memset(small, 0x11, 64);
  SrcBuffer32 = {small, 64};
  TVN_IPLSetSrcBuffer32(host.data());
  TVN_IPLUpdateSrcBuffer32();
  TVN_ApplyMaskToAlpha_IPLSrcRGBA();
  for (int i = 0; i < 64; ++i) ASSERT_EQ(small[i], 0x11) << i;
  TVN_IPLAllocSrcBuffer32();
  EXPECT_EQ(SrcBuffer32.size, Bytes(4)) << "the next Alloc replaces the stale block";
}

TEST_F(ImagingBuffersTest, UpdateRefreshesOnlyAnExistingSource) {
  // Without a buffer, an update does nothing; in particular it does not allocate one.
  TVN_IPLUpdateSrcBuffer32();
  EXPECT_EQ(SrcBuffer32.data, nullptr);
  TVN_IPLAllocSrcBuffer32();
  FillLayer(9);
  TVN_IPLUpdateSrcBuffer32();
  EXPECT_EQ(SrcBuffer32.data[(2 * width_ + 1) * 4 + 0], Expected(1, 2, 0, 9));
}

TEST_F(ImagingBuffersTest, MaskToAlphaOnlyWhenTheMaskIsEnabled) {
  TVN_IPLAllocSrcBuffer32();
  for (int64_t i = 0; i < PagePixels(); ++i) MaskPlane[i] = 0x8000;
  // A copy is needed because the mask is applied to the buffer in place.
  const std::vector<uint8_t> before(SrcBuffer32.data, SrcBuffer32.data + SrcBuffer32.size);
  MaskEnabled = 0;
  TVN_ApplyMaskToAlpha_IPLSrcRGBA();
  EXPECT_EQ(std::memcmp(SrcBuffer32.data, before.data(), before.size()), 0);

  MaskEnabled = 1;
  TVN_ApplyMaskToAlpha_IPLSrcRGBA();
  // Pixel (1, 0): alpha 1 + 120 = 121; mask high byte 128: 121 * 129 >> 8 = 60.
  EXPECT_EQ(SrcBuffer32.data[4 + 3], 60);
  EXPECT_EQ(SrcBuffer32.data[4 + 0], before[4 + 0]) << "colour untouched";
}

// After a failure the size already equals the page's while the pointer is null. Reuse therefore
// has to depend on both: a check of the size alone would make the retry return without a block.
TEST_F(ImagingBuffersTest, FailedAllocationKeepsSizeAndLeavesNoBlock) {
  struct Case {
    const char* text;
    std::function<void()> alloc;
    SizedBuffer* buffer;
    int bpp;
  };
  const std::vector<Case> cases = {
      {"IPLAllocSrcBuffer32 Excpt", TVN_IPLAllocSrcBuffer32, &SrcBuffer32, 4},
      {"IPLAllocDstBuffer32 Excpt", TVN_IPLAllocDstBuffer32, &DstBuffer32, 4},
      {"IPLAllocSrcBuffer24 Excpt", TVN_IPLAllocSrcBuffer24, &SrcBuffer24, 3},
      {"IPLAllocDstBuffer24 Excpt", TVN_IPLAllocDstBuffer24, &DstBuffer24, 3},
      {"IPLAllocWrkBuffer32 Excpt", [] { TVN_IPLAllocWrkBuffer(2); }, &WrkBuffer[2], 4},
      {"ToolAllocSrcBuffer32 Excpt", TVN_ToolAllocSrcBuffer32, &ToolSrcBuffer32, 4},
      {"ToolAllocDstBuffer32 Excpt", TVN_ToolAllocDstBuffer32, &ToolDstBuffer32, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Clears the text of the previous case, so only this call can produce the expected one.
    TVN_SetLastError("");
    fault::FailAllocations(0, 1000);
    c.alloc();
    fault::ResetAllocations();
    EXPECT_STREQ(TVN_GetLastError(), c.text);
    EXPECT_EQ(c.buffer->data, nullptr);
    EXPECT_EQ(c.buffer->size, Bytes(c.bpp));
    c.alloc();
    EXPECT_NE(c.buffer->data, nullptr) << "the next Alloc tries again";
  }
}

TEST_F(ImagingBuffersTest, FreeOperationsCarryTheirOwnTexts) {
  struct Case {
    const char* text;
    std::function<void()> call;
  };
  // Nothing has been allocated here, so the texts must appear even when there is no block to free.
  // The free-all entry shares the single free's text because it is built from single frees.
  const std::vector<Case> cases = {
      {"IPLFreeSrcBuffer32 Excpt", TVN_IPLFreeSrcBuffer32},
      {"IPLFreeDstBuffer32 Excpt", TVN_IPLFreeDstBuffer32},
      {"IPLFreeSrcBuffer24 Excpt", TVN_IPLFreeSrcBuffer24},
      {"IPLFreeDstBuffer24 Excpt", TVN_IPLFreeDstBuffer24},
      {"IPLFreeWrkBuffer32 Excpt", [] { TVN_IPLFreeWrkBuffer32(0); }},
      {"IPLFreeWrkBuffer32 Excpt", TVN_IPLFreeAllWrkBuffer32},
      {"ToolFreeSrcBuffer32 Excpt", TVN_ToolFreeSrcBuffer32},
      {"ToolFreeDstBuffer32 Excpt", TVN_ToolFreeDstBuffer32},
      {"IPLInit Excpt", [] { TVN_IPLInit(0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TVN_SetLastError("");
    fault::ArmThrow(1);
    c.call();
    fault::ArmThrow(0);
    EXPECT_STREQ(TVN_GetLastError(), c.text);
  }
}

TEST_F(ImagingBuffersTest, FreeAllIsFourSingleFrees) {
  for (int32_t slot = 0; slot < 4; ++slot) TVN_IPLAllocWrkBuffer(slot);
  fault::ArmThrow(1);  // the first single free fails, the others still run
  TVN_IPLFreeAllWrkBuffer32();
  fault::ArmThrow(0);
  // The injected failure strikes before slot 0 is released, so its block survives and TearDown
  // frees it.
  EXPECT_NE(WrkBuffer[0].data, nullptr);
  for (int32_t slot = 1; slot < 4; ++slot) EXPECT_EQ(WrkBuffer[slot].data, nullptr) << slot;
}

// Starts are not counted: two starts followed by one stop leave the library down. The pixel round
// trip at the end shows that a restarted library really works, not just that it reports being up.
TEST(ImagingLibraries, RepeatedStartsAndStopsAreHarmless) {
  TVN_IPLExit();
  TVN_IPLExit();  // stop without a start
  TVN_IPLInit(0);
  TVN_IPLInit(0);
  EXPECT_EQ(IsMagickWandInstantiated(), MagickTrue);
  TVN_IPLExit();  // one stop balances the repeated start
  EXPECT_EQ(IsMagickWandInstantiated(), MagickFalse);
  TVN_IPLExit();
  TVN_IPLInit(0);  // a start after a stop brings the library back
  MagickWand* wand = NewMagickWand();
  const uint8_t in[8] = {1, 2, 3, 4, 250, 251, 252, 253};
  uint8_t out[8] = {};
  ASSERT_EQ(MagickConstituteImage(wand, 2, 1, "RGBA", CharPixel, in), MagickTrue);
  ASSERT_EQ(MagickExportImagePixels(wand, 0, 0, 2, 1, "RGBA", CharPixel, out), MagickTrue);
  DestroyMagickWand(wand);
  EXPECT_EQ(std::memcmp(in, out, 8), 0);
}

// ---- HSL / HSV shifts of a host buffer ------------------------------------

using Px = std::array<uint8_t, 4>;

// dh is in degrees; ds and dl are hundredths of the full range, so -100 takes a saturation of 1
// down to 0.
struct ShiftCase {
  Px in;
  int32_t dh, ds, dl;
  Px out;
  const char* what;
};

void CheckShifts(void (*adjust)(uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t),
                 const std::vector<ShiftCase>& cases) {
  for (const ShiftCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The shift works in place, so each case runs on a copy, as a 1 x 1 image.
    Px p = c.in;
    adjust(p.data(), 1, 1, c.dh, c.ds, c.dl);
    EXPECT_EQ(p, c.out);
  }
}

// Results are truncated, not rounded. Grey 101 has L = 0.396; with saturation 0.5 the high value
// is 0.396 * 1.5 * 255 = 151.5, stored as 151, and the low one 50.5, stored as 50. The hue is
// corrected by 360 at most once, so 280 + 720 = 1000 ends at 640 and gives a different colour from
// 280.
TEST(ImagingColourAdjust, HSLShifts) {
  CheckShifts(TVN_ProcessBuffer_HSLAdjust, {
      {{255, 0, 0, 9}, 120, 0, 0, {0, 255, 0, 9}, "red turned by 120 is green, alpha kept"},
      {{255, 0, 0, 9}, -120, 0, 0, {0, 0, 255, 9}, "-120 wraps once to 240: blue"},
      {{255, 0, 0, 9}, 0, -100, 0, {127, 127, 127, 9}, "no saturation: grey of L = 0.5"},
      {{255, 0, 0, 9}, 0, 0, 100, {255, 255, 255, 9}, "L clamped to 1: white"},
      {{170, 0, 255, 9}, 360, 0, 0, {170, 0, 255, 9}, "hue 280 + 360: one correction, back to 280"},
      {{170, 0, 255, 9}, 720, 0, 0, {0, 0, 255, 9}, "hue 280 + 720 stays at 640 after one correction"},
      {{101, 101, 101, 9}, 0, 50, 0, {151, 50, 50, 9}, "grey gains saturation at hue 0"},
  });
}

// Unlike the HSL shift, a grey pixel ignores both the hue and the saturation change here; 125.5 is
// truncated to 125.
TEST(ImagingColourAdjust, HSVShiftsLeaveGreyHueless) {
  CheckShifts(TVN_ProcessBuffer_HSVAdjust, {
      {{255, 0, 0, 9}, 120, 0, 0, {0, 255, 0, 9}, "red turned by 120 is green"},
      {{255, 0, 0, 9}, 0, -100, 0, {255, 255, 255, 9}, "no saturation at V = 1: white"},
      {{255, 0, 0, 9}, 0, 0, -100, {0, 0, 0, 9}, "V clamped to 0: black"},
      {{100, 100, 100, 9}, 120, 50, 10, {125, 125, 125, 9}, "grey: only V moves, 100 + 25.5"},
  });
}

TEST(ImagingColourAdjust, WholeBufferAndBadInput) {
  std::vector<uint8_t> buf = {255, 0, 0, 1, 0, 255, 0, 2, 0, 0, 255, 3, 7, 7, 7, 4, 255, 0, 0, 5, 0, 0, 0, 6};
  TVN_ProcessBuffer_HSLAdjust(buf.data(), 3, 2, 120, 0, 0);
  // Each primary moves on by one, blue reaching red through 240 + 120 = 360. Grey and black stay
  // because they have no saturation, and the differing alphas show that all six pixels keep their
  // own.
  const std::vector<uint8_t> want = {0, 255, 0, 1, 0, 0, 255, 2, 255, 0, 0, 3, 7, 7, 7, 4, 0, 255, 0, 5, 0, 0, 0, 6};
  EXPECT_EQ(buf, want);

  // A null buffer, a zero width and a negative height must each return without touching a pixel.
  TVN_ProcessBuffer_HSLAdjust(nullptr, 3, 2, 10, 10, 10);
  TVN_ProcessBuffer_HSVAdjust(buf.data(), 0, 2, 10, 10, 10);
  TVN_ProcessBuffer_HSVAdjust(buf.data(), 3, -1, 10, 10, 10);
  EXPECT_EQ(buf, want);

  using Adjust = void (*)(uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t);
  using Case = std::pair<Adjust, const char*>;
  for (auto [adjust, text] : {Case{TVN_ProcessBuffer_HSLAdjust, "TVN_ProcessBuffer_HSLAdjust Excpt"},
                              Case{TVN_ProcessBuffer_HSVAdjust, "TVN_ProcessBuffer_HSVAdjust Excpt"}}) {
    TVN_SetLastError("");
    fault::ArmThrow(1);
    adjust(buf.data(), 3, 2, 120, 0, 0);
    fault::ArmThrow(0);
    EXPECT_STREQ(TVN_GetLastError(), text);
    // The failure comes before the first pixel is written, so the buffer is left whole, not half
    // shifted.
    EXPECT_EQ(buf, want);
  }
}

}  // namespace
