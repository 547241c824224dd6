// The rectangle compositor and the merges built on it: the per-mode fast rows
// against the generic rule, threads against one thread, layer masks, the
// same-mode rule, flattening, the paint layer and 8-bit images.
#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "brush/brush_settings.h"
#include "fixture.h"
#include "layers/compositing_state.h"
#include "layers/compositor.h"
#include "layers/layers.h"
#include "layers/page_renderer.h"

using namespace tvn;

namespace {

using P4 = std::array<uint16_t, 4>;

// Random RGBA64 images whose values crowd around the thresholds of the rule.
class PixelSource {
 public:
  // The seed alone fixes the whole run of values, because mt19937 is fully specified by the
  // standard and no library distribution, whose output may differ between platforms, is used on
  // top. A failing combination therefore comes back on the next run.
  explicit PixelSource(uint32_t seed) : rng_(seed) {}
  // One draw decides between a threshold value and a free 16-bit number, a second draw supplies
  // it. An even split keeps both the comparisons and the ordinary arithmetic busy.
  uint16_t Value() {
    // Most entries are neighbours across a comparison, such as 0x7F00 and 0x7F01 or 0xFEFF and
    // 0xFF00. A uniform draw would hit a given one once in 65536 tries, so a < written for a <= in
    // one fast row could go unnoticed without them. When a new mode brings a new threshold, its
    // two sides belong here.
    static constexpr uint16_t kEdgeValues[] = {0,      1,      0x1FFE, 0x1FFF, 0x2000, 0x2200, 0x23FE, 0x23FF,
                                            0x2FFE, 0x2FFF, 0x4000, 0x7EFF, 0x7F00, 0x7F01, 0x7FFE, 0x7FFF,
                                            0x8000, 0x8FFE, 0x8FFF, 0xC000, 0xFEFF, 0xFF00, 0xFF01, 0xFFFF};
    if (rng_() % 2) return kEdgeValues[rng_() % std::size(kEdgeValues)];
    return uint16_t(rng_());
  }
  // The argument counts 16-bit channel values, not pixels: callers pass stride x rows, so row
  // padding is filled with noise as well.
  std::vector<uint16_t> Image(int64_t values) {
    std::vector<uint16_t> v(static_cast<size_t>(values));
    for (uint16_t& x : v) x = Value();
    return v;
  }

 private:
  std::mt19937 rng_;
};

// Keeps the blend settings of one test from leaking into the next.
class CompositingMerge : public PageTest {
 protected:
  // The base page is set up first, then the globals are saved. The Lum4 table is only saved, not
  // cleared, so a test that merges modes 48 to 69 has to calculate it itself.
  void SetUp() override {
    PageTest::SetUp();
    saved_opacity_ = AlphaLayerOpacity;
    std::memcpy(saved_lum4_, Lum4Variants, sizeof saved_lum4_);
    AlphaLocked = 0;
  }
  // Runs in the reverse order of SetUp. The brush lock goes back to 0 rather than to a saved
  // value, since a test may leave it set.
  void TearDown() override {
    AlphaLayerOpacity = saved_opacity_;
    std::memcpy(Lum4Variants, saved_lum4_, sizeof saved_lum4_);
    AlphaLocked = 0;
    PageTest::TearDown();
  }

  // Makes a page-sized layer; tests that need another size call TVN_CreateLayer themselves. The
  // ASSERT leaves only this helper when creation fails, so the calling test still runs on. The
  // pixels are whatever creation gives, which is why callers fill them when the start colour
  // matters.
  void MakeLayer(int32_t slot, const char* mode, int32_t visible = 1, float percent = 100.0f,
                 int32_t lockAlpha = 0) {
    ASSERT_EQ(TVN_CreateLayer(slot, width_, height_), 1);
    TVN_SetLayerOptions(slot, visible, lockAlpha, percent, mode);
  }
  // Goes by the layer's own size, not the page's, so it also suits the smaller and larger layers;
  // values beyond width in a row are not written.
  static void Fill(int32_t slot, P4 p) {
    const LayerRecord& L = LayerTable[slot];
    for (int32_t y = 0; y < L.height; ++y)
      for (int32_t x = 0; x < L.width; ++x) Set(slot, x, y, p);
  }
  static void Set(int32_t slot, int32_t x, int32_t y, P4 p) { std::copy(p.begin(), p.end(), MutPx(slot, x, y)); }
  static P4 Get(int32_t slot, int32_t x, int32_t y) {
    const uint16_t* p = Px_(slot, x, y);
    return {p[0], p[1], p[2], p[3]};
  }
  static const uint16_t* Px_(int32_t slot, int32_t x, int32_t y) { return PageTest::Px(slot, x, y); }
  // The index counts pixels from the start of a packed buffer: pixel (i, j) of a buffer w wide is
  // j * w + i.
  static P4 At(const std::vector<uint16_t>& buf, int64_t index) {
    return {buf[index * 4], buf[index * 4 + 1], buf[index * 4 + 2], buf[index * 4 + 3]};
  }
  // A recognisable opaque colour for page pixel (x, y).
  static P4 Pattern(int32_t x, int32_t y) {
    // Red and green weight x and y the other way round, so no two positions share a colour and a
    // swapped x and y shows up: (3, 2) gives 0x1032, 0x2023, 0x3005. Full alpha makes a Normal
    // merge copy the pixel, so it can be compared exactly.
    return {uint16_t(0x1000 + x * 16 + y), uint16_t(0x2000 + y * 16 + x), uint16_t(0x3000 + x + y), 0xFFFF};
  }
  // Takes stride x height values, so a comparison of two snapshots covers row padding too.
  std::vector<uint16_t> Copy(int32_t slot) const {
    const LayerRecord& L = LayerTable[slot];
    return std::vector<uint16_t>(L.pixels, L.pixels + int64_t(L.stride) * L.height);
  }

 private:
  uint16_t saved_opacity_ = 0;
  Lum4Variant saved_lum4_[kLum4Count] = {};
};

// ---- the fast rows are the generic rule ---------------------------------------------------

TEST_F(CompositingMerge, FastRowsMatchTheGenericRuleForEveryModeAndOption) {
  // With a zeroed table modes 48 to 69 paint plain black, and a fast row with a wrong slope or
  // knee would still agree with the generic rule.
  TVN_CalculateAlphaSmoothLum4Values();
  // Below full scale, so the modes that take their coverage from this setting go through a real
  // blend instead of covering the pixel completely.
  AlphaLayerOpacity = 0xC000;
  PixelSource gen(20240611);
  // Images with padded rows; the rectangle sits inside both at different places.
  constexpr int32_t sw = 23, sh = 11, ss = sw * 4 + 8;
  // Strides count 16-bit values: 23 x 4 + 8 = 100 for the source and 19 x 4 + 4 = 80 here.
  // Different strides reveal code that steps one image with the other's.
  constexpr int32_t dw = 19, dh = 13, ds = dw * 4 + 4;
  // The rectangle ends at column 18 of 23 and row 10 of 11 in the source, and at column 17 of 19
  // and row 12 of 13 in the destination, so both keep a border. A width of 15 cannot be cut into
  // whole groups of 2, 4 or 8 pixels, which leaves a remainder for grouped code to handle.
  constexpr int32_t x = 3, y = 1, w = 15, h = 9, dx = 2, dy = 3;
  struct Options {
    bool mask;
    uint8_t same, lock;
    uint16_t opacity, strength;
  };
  // Opacity 255 and 256 both leave coverage unscaled, while 200, 128, 77 and 0 scale it. Strength
  // is varied separately because it acts on the source alpha before the mode sees it, and opacity
  // on the coverage the mode derives.
  const Options options[] = {
      {false, 0, 0, 256, 255}, {true, 0, 0, 256, 255},  {false, 1, 0, 256, 255}, {true, 1, 0, 256, 255},
      {false, 0, 0, 200, 255}, {false, 1, 0, 128, 255}, {false, 0, 1, 256, 255}, {true, 1, 1, 256, 255},
      {false, 0, 0, 256, 100}, {true, 0, 1, 77, 40},    {false, 1, 1, 0, 255},   {true, 1, 0, 255, 0},
  };
  // Every mode, and numbers on either side of the table, with every blend
  // kernel of the batched rows.
  for (RenderKernel kernel : {RenderKernel::Scalar, RenderKernel::Vector, RenderKernel::Avx2}) {
    // The kernel is a library-wide setting, hence one full pass per kernel: 3 kernels x 79 modes x
    // 12 option sets make 2844 comparisons.
    SetRenderKernel(kernel);
    for (int32_t mode = -1; mode < 78; ++mode) {
      for (const Options& o : options) {
        const std::vector<uint16_t> src = gen.Image(int64_t(ss) * sh);
        const std::vector<uint16_t> mask = gen.Image(int64_t(ss) * sh);
        // Both runs must start from the same destination, so the noise is drawn once and copied
        // before either merge writes. Fresh images per option set let each combination meet
        // different pixels.
        std::vector<uint16_t> fast = gen.Image(int64_t(ds) * dh);
        std::vector<uint16_t> ref = fast;
        MergeRGBA64(src.data(), x, y, w, h, ss, o.mask ? mask.data() : nullptr, fast.data(), dx, dy, ds, mode,
                    o.mask ? 73 : 0, o.opacity, o.strength, o.lock, o.same);
        MergeRGBA64Reference(src.data(), x, y, w, h, ss, o.mask ? mask.data() : nullptr, ref.data(), dx, dy, ds, mode,
                             o.mask ? 73 : 0, o.opacity, o.strength, o.lock, o.same);
        // Compares the complete images, border and padding included, so a stray write outside the
        // rectangle by one of the two fails as well. It stops at the first mismatch, and the
        // message names the combination.
        ASSERT_EQ(fast, ref) << "kernel " << int(kernel) << " mode " << mode << " mask " << o.mask << " same "
                             << int(o.same) << " lock " << int(o.lock) << " opacity " << o.opacity << " strength "
                             << o.strength;
      }
    }
  }
  // This class does not save the kernel choice, so the test hands it back itself.
  SetRenderKernel(RenderKernel::Auto);
}

// Two comparisons tell the causes apart: threaded against single fails when the split is at fault,
// single against the reference when the row code is.
TEST_F(CompositingMerge, ThreadedRowsMatchOneThreadAndTheGenericRule) {
  TVN_CalculateAlphaSmoothLum4Values();
  PixelSource gen(7);
  constexpr int32_t w = 400, h = 200, stride = w * 4;  // 80000 pixels: split over threads
  // If the split threshold is ever raised past this size, the build stops here; otherwise both
  // runs would use one thread and the test would prove nothing.
  static_assert(int64_t(w) * h > kMergeParallelPixels);
  const std::vector<uint16_t> src = gen.Image(int64_t(stride) * h);
  const std::vector<uint16_t> mask = gen.Image(int64_t(stride) * h);
  const std::vector<uint16_t> dst = gen.Image(int64_t(stride) * h);
  for (int32_t mode : {0, 1, 13, 22, 27, 32, 44, 48, 61, 74}) {
    // Merging writes in place, so each run needs its own copy of the same start.
    std::vector<uint16_t> threaded = dst, single = dst, ref = dst;
    TVN_SetThreadCount(4);
    MergeRGBA64(src.data(), 0, 0, w, h, stride, mask.data(), threaded.data(), 0, 0, stride, mode, 73, 200, 255, 0,
                0);
    TVN_SetThreadCount(1);
    MergeRGBA64(src.data(), 0, 0, w, h, stride, mask.data(), single.data(), 0, 0, stride, mode, 73, 200, 255, 0, 0);
    MergeRGBA64Reference(src.data(), 0, 0, w, h, stride, mask.data(), ref.data(), 0, 0, stride, mode, 73, 200, 255,
                         0, 0);
    EXPECT_EQ(threaded, single) << mode;
    EXPECT_EQ(single, ref) << mode;
  }
}

TEST_F(CompositingMerge, AnImageMergedOntoItselfOneRowDownRunsInRowOrder) {
  // Row j reads what row j - 1 has just written: only a serial pass in row
  // order gives this result, however many threads there are.
  PixelSource gen(99);
  constexpr int32_t w = 300, h = 250, stride = w * 4;
  const std::vector<uint16_t> start = gen.Image(int64_t(stride) * h);
  std::vector<uint16_t> fast = start, ref = start;
  TVN_SetThreadCount(4);
  // Source and destination are one buffer: rows 0 to h - 2 are merged onto rows 1 to h - 1, and h
  // - 1 rows keep the last write inside the image. That is 300 x 249 = 74700 pixels, above the
  // split threshold, so the serial pass must come from noticing the overlap and not from a small
  // size.
  MergeRGBA64(fast.data(), 0, 0, w, h - 1, stride, nullptr, fast.data(), 0, 1, stride, 0, 0, 256, 255, 0, 0);
  MergeRGBA64Reference(ref.data(), 0, 0, w, h - 1, stride, nullptr, ref.data(), 0, 1, stride, 0, 0, 256, 255, 0, 0);
  EXPECT_EQ(fast, ref);
}

// ---- mask, strength and the skip ------------------------------------------------------------

TEST_F(CompositingMerge, MaskGreyAndStrengthScaleTheSourceAlpha) {
  struct Case {
    P4 mask;
    int32_t maskMode;
    uint16_t strength;
    uint16_t alpha;
  };
  // The mask's alpha only switches the mask on: 0x0001 masks as fully as 0xFFFF, and the grey
  // alone sets the amount. In the last row the mask takes 0xFFFF to 0x7FFF, then strength gives
  // (128 x 0x7FFF) >> 8 = 0x3FFF.
  const Case cases[] = {
      {{0x8000, 0x8000, 0x8000, 0xFFFF}, 73, 255, 0x7FFF},  // (0x8000 x 0xFFFF) >> 16
      {{0x3000, 0x6000, 0x9000, 0x0001}, 73, 255, 0x5FFF},  // grey (0x3000 + 0x6000 + 0x9000) / 3 = 0x6000
      {{0x8000, 0x8000, 0x8000, 0x0000}, 73, 255, 0xFFFF},  // mask alpha 0: unchanged
      {{0x8000, 0x8000, 0x8000, 0xFFFF}, 0, 255, 0xFFFF},   // mask mode 0: no mask
      {{0, 0, 0, 0}, 0, 127, 0x7FFF},                       // (128 x 0xFFFF) >> 8
      {{0x8000, 0x8000, 0x8000, 0xFFFF}, 73, 127, 0x3FFF},  // mask, then strength
  };
  for (const Case& c : cases) {
    const uint16_t src[4] = {0xFF00, 0x1000, 0, 0xFFFF};
    // Over a transparent pixel Normal stores the source colour with its coverage as alpha, so the
    // result shows the scaled alpha with no blending mixed in.
    uint16_t dst[4] = {0, 0, 0, 0};
    MergeRGBA64(src, 0, 0, 1, 1, 4, c.mask.data(), dst, 0, 0, 4, 0, c.maskMode, 256, c.strength, 0, 0);
    EXPECT_EQ((P4{dst[0], dst[1], dst[2], dst[3]}), (P4{0xFF00, 0x1000, 0, c.alpha})) << c.maskMode << " " << c.strength;
  }
}

TEST_F(CompositingMerge, TheSkipLooksAtTheStoredAlphaBeforeMaskAndStrength) {
  // A black mask brings the alpha to 0 after the skip test: over a transparent
  // pixel the rule then clears it rather than leaving it alone.
  const uint16_t src[4] = {0xFF00, 0, 0, 0xFFFF};
  // Black with full alpha: the mask applies and yields (0 x 0xFFFF) >> 16 = 0.
  const uint16_t mask[4] = {0, 0, 0, 0xFFFF};
  // Colour left under alpha 0 is what separates the two outcomes: a clear turns 5, 6, 7 into
  // zeros, a skip leaves them.
  uint16_t dst[4] = {5, 6, 7, 0};
  MergeRGBA64(src, 0, 0, 1, 1, 4, mask, dst, 0, 0, 4, 0, 73, 256, 255, 0, 0);
  EXPECT_EQ((P4{dst[0], dst[1], dst[2], dst[3]}), (P4{0, 0, 0, 0}));
  // A stored alpha of 0 is skipped outright.
  const uint16_t clear[4] = {0xFF00, 0, 0, 0};
  uint16_t kept[4] = {5, 6, 7, 0};
  MergeRGBA64(clear, 0, 0, 1, 1, 4, nullptr, kept, 0, 0, 4, 0, 0, 256, 255, 0, 0);
  EXPECT_EQ((P4{kept[0], kept[1], kept[2], kept[3]}), (P4{5, 6, 7, 0}));
}

TEST_F(CompositingMerge, NullImagesAndEmptyRectanglesDoNothing) {
  const uint16_t src[4] = {1, 2, 3, 0xFFFF};
  // The source is opaque, so a single pixel merged by mistake would replace the nines.
  uint16_t dst[4] = {9, 9, 9, 9};
  MergeRGBA64(nullptr, 0, 0, 1, 1, 4, nullptr, dst, 0, 0, 4, 0, 0, 256, 255, 0, 0);
  MergeRGBA64(src, 0, 0, 0, 1, 4, nullptr, dst, 0, 0, 4, 0, 0, 256, 255, 0, 0);
  MergeRGBA64(src, 0, 0, 1, -1, 4, nullptr, dst, 0, 0, 4, 0, 0, 256, 255, 0, 0);
  // With no destination there is nothing to compare; the call only has to return.
  MergeRGBA64(src, 0, 0, 1, 1, 4, nullptr, nullptr, 0, 0, 4, 0, 0, 256, 255, 0, 0);
  EXPECT_EQ((P4{dst[0], dst[1], dst[2], dst[3]}), (P4{9, 9, 9, 9}));
}

// ---- TVN_MergeLayer and the same-mode rule --------------------------------------------------

TEST_F(CompositingMerge, AlphaNormalIntoAlphaNormalReplacesAndIntoNormalBlends) {
  // Layers 2 and 3 share a mode, so that merge carries pixels over where the source alpha is not
  // 0. Layer 4 has another mode, so the same source is blended by its formula instead.
  MakeLayer(2, "Alpha Normal");
  // Non-zero colour under alpha 0: if such a pixel were carried over, the fives would show in
  // layer 3.
  Fill(2, {5, 5, 5, 0});
  Set(2, 1, 1, {100, 200, 300, 0x4000});
  MakeLayer(3, "Alpha Normal");
  Fill(3, {9, 9, 9, 0xFFFF});
  MakeLayer(4, "Normal");
  Fill(4, {0xFF00, 0xFF00, 0xFF00, 0xFFFF});

  TVN_MergeLayer(2, 3);
  EXPECT_EQ(Get(3, 1, 1), (P4{100, 200, 300, 0x4000}));
  EXPECT_EQ(Get(3, 0, 0), (P4{9, 9, 9, 0xFFFF}));

  // Sa = 0x4000 / 65535 over opaque 0xFF00 with the Normal formula.
  TVN_MergeLayer(2, 4);
  EXPECT_EQ(Get(4, 1, 1), (P4{48984, 49009, 49034, 65535}));
  EXPECT_EQ(Get(4, 0, 0), (P4{0xFF00, 0xFF00, 0xFF00, 0xFFFF}));
}

TEST_F(CompositingMerge, MergeLayerUsesTheSourceOpacityAndIgnoresTheDestinationLock) {
  MakeLayer(2, "Normal", 1, 50.0f);  // opacity 128
  Fill(2, {0x1000, 0x2000, 0x3000, 0x8000});
  // If this lock were honoured the alpha would stay 0, as it does for a locked transparent pixel
  // in the blend rule.
  MakeLayer(3, "Normal", 1, 100.0f, /*lockAlpha=*/1);
  Fill(3, {0, 0, 0, 0});
  TVN_MergeLayer(2, 3);
  // Transparent destination: the source with e = (129 x 0x8000) >> 8; the
  // destination's own lock is not consulted.
  EXPECT_EQ(Get(3, 4, 4), (P4{0x1000, 0x2000, 0x3000, 0x4080}));
}

TEST_F(CompositingMerge, AVisibleLayerMaskScalesTheLayerBelowAndAHiddenOneDoesNot) {
  MakeLayer(2, "Normal");
  Fill(2, {0xFF00, 0, 0, 0xFFFF});
  MakeLayer(3, "Layer Mask");
  Fill(3, {0x8000, 0x8000, 0x8000, 0xFFFF});
  // Mask alpha 0 switches masking off at this pixel although its grey is black, so the red keeps
  // its full alpha here.
  Set(3, 2, 0, {0, 0, 0, 0});  // alpha 0: no masking here
  std::vector<uint16_t> buf(size_t(PagePixels()) * 4, 0);

  // Merges into what the buffer already holds, hence the zeroed buffer. Its neighbour in slot 3 is
  // found as the mask without being named in the call.
  TVN_MergeLayerIntoRect(2, buf.data(), 0, 0, width_, height_);
  EXPECT_EQ(At(buf, 0), (P4{0xFF00, 0, 0, 0x7FFF}));
  EXPECT_EQ(At(buf, 2), (P4{0xFF00, 0, 0, 0xFFFF}));

  // Flattening: the mask layer itself paints nothing.
  TVN_SetLayerOptions(1, 0, 0, 100, "Normal");
  // A dirty buffer shows that flattening clears it by itself; with the background hidden, the red
  // lands on transparent black.
  std::fill(buf.begin(), buf.end(), 0x5555);
  TVN_Merge(buf.data());
  EXPECT_EQ(At(buf, 0), (P4{0xFF00, 0, 0, 0x7FFF}));
  EXPECT_EQ(At(buf, 2), (P4{0xFF00, 0, 0, 0xFFFF}));

  // The second argument hides the mask layer, which also ends its effect on the layer below.
  TVN_SetLayerOptions(3, 0, 0, 100, "Layer Mask");
  std::fill(buf.begin(), buf.end(), 0);
  TVN_MergeLayerIntoRect(2, buf.data(), 0, 0, width_, height_);
  EXPECT_EQ(At(buf, 0), (P4{0xFF00, 0, 0, 0xFFFF}));
}

TEST_F(CompositingMerge, AMaskLayerSmallerThanThePageMasksOnlyWhereItReaches) {
  MakeLayer(2, "Normal");
  Fill(2, {0xFF00, 0, 0, 0xFFFF});
  // Created directly because MakeLayer would give it the size of the page.
  ASSERT_EQ(TVN_CreateLayer(3, 4, 2), 1);
  TVN_SetLayerOptions(3, 1, 0, 100, "Layer Mask");
  Fill(3, {0x8000, 0x8000, 0x8000, 0xFFFF});
  std::vector<uint16_t> buf(size_t(PagePixels()) * 4, 0);
  TVN_MergeLayerIntoRect(2, buf.data(), 0, 0, width_, height_);
  for (int32_t y = 0; y < height_; ++y)
    for (int32_t x = 0; x < width_; ++x)
      EXPECT_EQ(At(buf, y * width_ + x)[3], (x < 4 && y < 2) ? 0x7FFF : 0xFFFF) << x << "," << y;
}

// ---- flattening ------------------------------------------------------------------------------

TEST_F(CompositingMerge, FlatteningCopiesAVisibleBackgroundAsItIs) {
  // Neither setting may take part. Had the background been merged at opacity 128, its alpha would
  // become (129 x 0x1234) >> 8 = 0x092C instead of 0x1234.
  MakeLayer(1, "Multiply", 1, 50.0f);
  for (int32_t y = 0; y < height_; ++y)
    for (int32_t x = 0; x < width_; ++x) Set(1, x, y, {uint16_t(x), uint16_t(y), 7, 0x1234});
  std::vector<uint16_t> buf(size_t(PagePixels()) * 4, 0x5555);
  TVN_Merge(buf.data());
  for (int32_t y = 0; y < height_; ++y)
    for (int32_t x = 0; x < width_; ++x) ASSERT_EQ(At(buf, y * width_ + x), (P4{uint16_t(x), uint16_t(y), 7, 0x1234}));
}

TEST_F(CompositingMerge, OnlyBackgroundVisibleExactlyOneIsCopiedWhileLayersNeedAnyNonZeroFlag) {
  MakeLayer(1, "Normal", 2);  // visible 2: not copied
  MakeLayer(0, "Normal");     // the trace source never takes part
  // Opaque grey, so pixel 0 would not come out clear if slot 0 were merged.
  Fill(0, {0x7000, 0x7000, 0x7000, 0xFFFF});
  MakeLayer(5, "Normal", 2);  // visible 2 counts for layers
  Fill(5, {0, 0, 0, 0});
  // The only painted pixel of slot 5; the rest is transparent, so whatever else shows would have
  // to come from slots 0 or 1.
  Set(5, 3, 1, {1, 2, 3, 0xFFFF});
  std::vector<uint16_t> buf(size_t(PagePixels()) * 4, 0x5555);
  TVN_Merge(buf.data());
  EXPECT_EQ(At(buf, 1 * width_ + 3), (P4{1, 2, 3, 0xFFFF}));
  EXPECT_EQ(At(buf, 0), (P4{0, 0, 0, 0}));
  // Hidden background: transparent black as well.
  TVN_SetLayerOptions(1, 0, 0, 100, "Normal");
  std::fill(buf.begin(), buf.end(), 0x5555);
  TVN_Merge(buf.data());
  EXPECT_EQ(At(buf, 0), (P4{0, 0, 0, 0}));
}

// The flattening, rows split over threads, against one thread and against
// its definition spelt out with the generic rule: clear, copy a visible
// background, merge every visible layer 2..271 in slot order with its mask.
TEST_F(CompositingMerge, FlatteningOnThreadsEqualsOneThreadAndTheLayerByLayerRule) {
  TVN_CalculateAlphaSmoothLum4Values();
  CreatePage(320, 230);  // larger than the split threshold
  static_assert(320 * 230 > kMergeParallelPixels);
  PixelSource gen(4242);
  const char* const modes[] = {"Normal",      "Multiply", "Screen",     "Overlay",   "Layer Mask",
                               "Soft Light",  "Darken",   "HSL Color",  "Alpha Normal", "Normal",
                               "Layer Mask",  "Color",    "Alpha Smooth Lum4 Chrome", "Difference"};
  // Slots 5 and 11 are masks lying over slots 4 and 10, slot 6 is hidden and slot 3 has reduced
  // opacity, so masking, skipping and opacity all occur in one stack.
  for (int32_t slot = 1; slot <= int32_t(std::size(modes)); ++slot) {
    MakeLayer(slot, modes[slot - 1], slot == 6 ? 0 : 1, slot == 3 ? 70.0f : 100.0f);
    const std::vector<uint16_t> px = gen.Image(int64_t(PageStride) * PageHeight);
    std::copy(px.begin(), px.end(), LayerTable[slot].pixels);
  }
  const int64_t values = PagePixels() * 4;

  // Holds no row padding, yet PageStride is used on it below: this relies on page rows being
  // exactly width x 4 values long.
  std::vector<uint16_t> ref(size_t(values), 0);
  std::copy(LayerTable[1].pixels, LayerTable[1].pixels + values, ref.begin());
  for (int32_t n = 2; n < kLayerSlots; ++n) {
    const LayerRecord& L = LayerTable[n];
    // An empty slot or a hidden layer adds nothing; the flag is tested for non-zero, not for 1.
    if (!L.pixels || !L.visible) continue;
    // Slot 0 stands for no mask, which works because the trace source in slot 0 is never a mask.
    // The mask layers also pass through this loop but paint nothing, as their mode never paints.
    const int32_t m = LayerMaskOf(n);
    MergeRGBA64Reference(L.pixels, 0, 0, width_, height_, PageStride, m ? LayerTable[m].pixels : nullptr,
                         ref.data(), 0, 0, PageStride, L.mode, m ? 73 : 0, L.opacity, 255, 0, 0);
  }

  // Both start dirty, so values left uncleared by the flattening would show against the reference.
  std::vector<uint16_t> one(size_t(values), 0x5555), many(size_t(values), 0x5555);
  TVN_SetThreadCount(1);
  TVN_Merge(one.data());
  TVN_SetThreadCount(4);
  TVN_Merge(many.data());
  EXPECT_EQ(one, ref);
  EXPECT_EQ(many, ref);

  // A rectangle reaching past two edges of the page, on threads and on one.
  constexpr int32_t x = -9, y = 17, w = 300, h = 240;
  std::vector<uint16_t> cutOne(size_t(w) * h * 4, 0x5555), cutMany(size_t(w) * h * 4, 0x5555);
  // Still on four threads from above; the single-threaded run follows.
  TVN_MergeRect(cutMany.data(), x, y, w, h);
  TVN_SetThreadCount(1);
  TVN_MergeRect(cutOne.data(), x, y, w, h);
  EXPECT_EQ(cutMany, cutOne);
  for (int32_t j = 0; j < h; ++j)
    for (int32_t i = 0; i < w; ++i) {
      const int32_t px = x + i, py = y + j;
      // Only the left and bottom edges need testing: columns run from -9 to 290 on a page 320
      // wide, and rows start at 17 and run to 256 on one 230 high.
      const P4 want = px >= 0 && py < height_ ? At(ref, int64_t(py) * width_ + px) : P4{0, 0, 0, 0};
      ASSERT_EQ(At(cutMany, int64_t(j) * w + i), want) << i << "," << j;
    }
}

TEST_F(CompositingMerge, MergeRectFillsAPackedBufferAndLeavesOffPagePartsClear) {
  MakeLayer(1, "Normal");
  for (int32_t y = 0; y < height_; ++y)
    for (int32_t x = 0; x < width_; ++x) Set(1, x, y, Pattern(x, y));
  MakeLayer(2, "Normal");
  Fill(2, {0, 0, 0, 0});
  // Page pixel (4, 3) lands at (4 - 3, 3 - 2) = (1, 1) of the buffer, where the check below looks
  // for it.
  Set(2, 4, 3, {0xAAAA, 0xBBBB, 0xCCCC, 0xFFFF});

  std::vector<uint16_t> buf(5 * 4 * 4, 0x5555);
  // The buffer's rows are w x 4 values long whatever the page stride; stepping it by the page
  // stride would scramble the rows and run past its end.
  TVN_MergeRect(buf.data(), 3, 2, 5, 4);
  for (int32_t j = 0; j < 4; ++j)
    for (int32_t i = 0; i < 5; ++i) {
      const P4 want = (i == 1 && j == 1) ? P4{0xAAAA, 0xBBBB, 0xCCCC, 0xFFFF} : Pattern(3 + i, 2 + j);
      EXPECT_EQ(At(buf, j * 5 + i), want) << i << "," << j;
    }

  // A rectangle reaching off the page: (-2, -1, 4, 3).
  std::vector<uint16_t> edge(4 * 3 * 4, 0x5555);
  TVN_MergeRect(edge.data(), -2, -1, 4, 3);
  for (int32_t j = 0; j < 3; ++j)
    for (int32_t i = 0; i < 4; ++i) {
      // Buffer pixel (i, j) is page pixel (i - 2, j - 1), so the first two columns and the first
      // row lie off the page.
      const bool on = i >= 2 && j >= 1;
      EXPECT_EQ(At(edge, j * 4 + i), (on ? Pattern(i - 2, j - 1) : P4{0, 0, 0, 0})) << i << "," << j;
    }
}

TEST_F(CompositingMerge, MergeLayerIntoRectWritesAPackedBuffer) {
  MakeLayer(2, "Normal");
  for (int32_t y = 0; y < height_; ++y)
    for (int32_t x = 0; x < width_; ++x) Set(2, x, y, Pattern(x, y));
  std::vector<uint16_t> buf(6 * 3 * 4, 0);
  TVN_MergeLayerIntoRect(2, buf.data(), 5, 4, 6, 3);
  for (int32_t j = 0; j < 3; ++j)
    for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(At(buf, j * 6 + i), Pattern(5 + i, 4 + j)) << i << "," << j;

  // Off the page the buffer keeps what it held.
  std::vector<uint16_t> edge(4 * 2 * 4, 0);
  // Only two pixels of this 4 x 2 rectangle are on the page: indices 2 and 3 lie to its right, 4
  // to 7 below it.
  TVN_MergeLayerIntoRect(2, edge.data(), width_ - 2, height_ - 1, 4, 2);
  EXPECT_EQ(At(edge, 0), Pattern(width_ - 2, height_ - 1));
  EXPECT_EQ(At(edge, 1), Pattern(width_ - 1, height_ - 1));
  for (int64_t k : {2, 3, 4, 5, 6, 7}) EXPECT_EQ(At(edge, k), (P4{0, 0, 0, 0})) << k;
}

// ---- the paint layer -------------------------------------------------------------------------

TEST_F(CompositingMerge, PaintLayerWithEmptyExtentsOnlyClears) {
  MakeLayer(2, "Normal");
  Fill(2, {0x1111, 0x2222, 0x3333, 0xFFFF});
  const std::vector<uint16_t> before = Copy(2);
  ASSERT_EQ(TVN_CreatePaintLayer(100, 100, "Normal"), 0);
  // Half-covering grey over the whole paint layer, so a merge that ignored the empty extents would
  // change layer 2.
  std::fill(PaintLayer.pixels, PaintLayer.pixels + PagePixels() * 4, uint16_t(0x8000));
  // Checks the premise: a new paint layer has x0 at or beyond x1, which means no pixels. The merge
  // resets the extents to that same inverted kind, x0 = width and x1 = 0.
  ASSERT_GE(PaintLayer.x0, PaintLayer.x1);
  TVN_MergePaintLayer(2);
  EXPECT_EQ(Copy(2), before);
  EXPECT_TRUE(std::all_of(PaintLayer.pixels, PaintLayer.pixels + PagePixels() * 4, [](uint16_t v) { return v == 0; }));
  EXPECT_EQ(PaintLayer.x0, width_);
  EXPECT_EQ(PaintLayer.y0, height_);
  EXPECT_EQ(PaintLayer.x1, 0);
  EXPECT_EQ(PaintLayer.y1, 0);
}

TEST_F(CompositingMerge, PaintLayerMergesItsExtentsWithItsOpacityAndStrength) {
  MakeLayer(2, "Normal");
  Fill(2, {0xFF00, 0xFF00, 0xFF00, 0xC000});
  ASSERT_EQ(TVN_CreatePaintLayer(100, 50, "Normal"), 0);  // opacity 256, strength 127
  // Columns 0 to 3 and rows 0 to 2. Pixel (5, 5) is painted too, but the merge must not reach it.
  TVN_SetPaintLayerExtents(0, 0, 4, 3);
  auto paint = [](int32_t x, int32_t y, P4 p) {
    std::copy(p.begin(), p.end(), PaintLayer.pixels + (int64_t(y) * PaintLayer.stride + x * 4));
  };
  paint(1, 1, {0x1000, 0x2000, 0x3000, 0x8000});
  paint(5, 5, {0x1000, 0x2000, 0x3000, 0x8000});  // outside the extents
  // Coverage 0.25 over alpha 0.75 gives Ra = 0.25 + 0.75 x 0.75 = 0.8125, stored as 53247. Red is
  // (0x1000 x 0.25 + 0xFF00 x 0.5625) / 0.8125 = 46454.
  TVN_MergePaintLayer(2);
  // a = (128 x 0x8000) >> 8 = 0x4000, Normal over (0xFF00, 0xC000).
  EXPECT_EQ(Get(2, 1, 1), (P4{46454, 47714, 48974, 53247}));
  EXPECT_EQ(Get(2, 5, 5), (P4{0xFF00, 0xFF00, 0xFF00, 0xC000}));
  EXPECT_EQ(PaintLayer.pixels[(int64_t(1) * PaintLayer.stride + 4) + 3], 0);
}

TEST_F(CompositingMerge, ALockedCurrentLayerOrTheBrushLockKeepsEveryAlpha) {
  // Variant 0 locks the layer, variant 1 sets the brush lock. The results must match, and without
  // either lock the alpha would rise to about 0.5 + 0.75 x 0.5 = 0.875 of full scale.
  for (int variant = 0; variant < 2; ++variant) {
    MakeLayer(2, "Normal", 1, 100.0f, variant == 0 ? 1 : 0);
    // The lock is read from the current layer, so layer 2 has to be selected as well as merged
    // into.
    TVN_SetLayer(2);
    AlphaLocked = variant == 1;
    Fill(2, {0xFF00, 0xFF00, 0xFF00, 0xC000});
    ASSERT_EQ(TVN_CreatePaintLayer(100, 100, "Normal"), 0);
    TVN_SetPaintLayerExtents(0, 0, width_, height_);
    for (int64_t i = 0; i < PagePixels(); ++i) {
      uint16_t* p = PaintLayer.pixels + i * 4;
      p[0] = 0x1000, p[1] = 0x2000, p[2] = 0x3000, p[3] = 0x8000;
    }
    TVN_MergePaintLayer(2);
    for (int32_t y = 0; y < height_; ++y)
      for (int32_t x = 0; x < width_; ++x)
        ASSERT_EQ(Get(2, x, y), (P4{30317, 32658, 34998, 0xC000})) << variant << " " << x << "," << y;
  }
}

TEST_F(CompositingMerge, PaintLayerMergeIntoAnEmptyOrInvalidSlotKeepsTheStroke) {
  ASSERT_EQ(TVN_CreatePaintLayer(100, 100, "Normal"), 0);
  TVN_SetPaintLayerExtents(0, 0, 4, 4);
  PaintLayer.pixels[3] = 0xFFFF;
  // -1 and 272 lie outside the slots and 7 holds no layer. The stroke and its extents survive,
  // unlike in a merge that succeeds, which clears them.
  for (int32_t slot : {-1, 7, 272}) TVN_MergePaintLayer(slot);
  EXPECT_EQ(PaintLayer.pixels[3], 0xFFFF);
  EXPECT_EQ(PaintLayer.x1, 4);
}

// ---- 8-bit images ------------------------------------------------------------------------------

TEST_F(CompositingMerge, RGBA32LayerMergeWidensAndBlends) {
  MakeLayer(2, "Normal");
  Fill(2, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF});
  std::vector<uint8_t> image(size_t(PagePixels()) * 4, 0);
  // Bytes widen by a shift of 8: 255 becomes 0xFF00, just enough for the opaque copy, and 128
  // becomes 0x8000.
  for (int64_t i = 0; i < PagePixels(); ++i) image[i * 4] = 255, image[i * 4 + 3] = 255;
  image[4 * 1 + 3] = 128;  // pixel (1, 0) at alpha 0x8000
  TVN_MergeRGBA32Layer(image.data(), 2, 0, 256);
  EXPECT_EQ(Get(2, 0, 0), (P4{0xFF00, 0, 0, 0xFF00}));  // opaque Normal copies
  // Green and blue are 65535 x (1 - 0x8000 / 65535) = 32767. Red adds up to slightly more than one
  // and is held at 65280.
  EXPECT_EQ(Get(2, 1, 0), (P4{65280, 32767, 32767, 65535}));

  Fill(2, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF});
  TVN_MergeRGBA32Layer(image.data(), 2, 0, 128);  // e = (129 x 0xFF00) >> 8 = 0x807F
  EXPECT_EQ(Get(2, 0, 0), (P4{65280, 32640, 32640, 65535}));
}

TEST_F(CompositingMerge, RGBA32LayerMergeIntoTheSameAlphaModeReplaces) {
  MakeLayer(2, "Alpha Normal");
  Fill(2, {9, 9, 9, 0xFFFF});
  std::vector<uint8_t> image(size_t(PagePixels()) * 4, 0);
  image[0] = 0x10, image[1] = 0x20, image[2] = 0x30, image[3] = 0x40;
  // Mode 32 is the layer's own "Alpha Normal", so the image replaces pixels where its alpha is not
  // 0 and leaves the others.
  TVN_MergeRGBA32Layer(image.data(), 2, 32, 256);
  EXPECT_EQ(Get(2, 0, 0), (P4{0x1000, 0x2000, 0x3000, 0x4000}));
  EXPECT_EQ(Get(2, 1, 0), (P4{9, 9, 9, 0xFFFF}));
}

TEST_F(CompositingMerge, RGBA32ToLayerMergesWithTheGivenLock) {
  MakeLayer(2, "Normal");
  Fill(2, {0xFF00, 0xFF00, 0xFF00, 0xC000});
  std::vector<uint8_t> image(size_t(PagePixels()) * 4, 0);
  for (int64_t i = 0; i < PagePixels(); ++i)
    image[i * 4] = 0x10, image[i * 4 + 1] = 0x20, image[i * 4 + 2] = 0x30, image[i * 4 + 3] = 0x80;
  // The last argument locks alpha. Byte 0x80 widens to 0x8000, so the colours equal those of the
  // locked paint layer test.
  MergeRGBA32ToLayer(image.data(), LayerTable[2].pixels, 0, 0, 255, 1);
  EXPECT_EQ(Get(2, 3, 3), (P4{30317, 32658, 34998, 0xC000}));
  MergeRGBA32ToLayer(nullptr, LayerTable[2].pixels, 0, 0, 255, 0);
  EXPECT_EQ(Get(2, 3, 3), (P4{30317, 32658, 34998, 0xC000}));
}

// Without the widened copy the merge cannot be done: the layer stays as it
// was and the failure is the caller's (the entry point's text; for the
// effects that merge their result, the dispatcher's), never a silent
// no-op (found by the allocation-failure sweep through "Charcoal" and
// "High Pass").
TEST_F(CompositingMerge, RGBA32MergesFailUnchangedWhenTheBufferCannotBeAllocated) {
  MakeLayer(2, "Normal");
  Fill(2, {1, 2, 3, 4});
  // The snapshot and the image are allocated before failures are switched on, and allocation is
  // restored before the second snapshot, since these vectors need memory too.
  const std::vector<uint16_t> before = Copy(2);
  std::vector<uint8_t> image(size_t(PagePixels()) * 4, 0xFF);
  TVN_SetLastError("");
  fault::FailAllocations(0, 1000);
  TVN_MergeRGBA32Layer(image.data(), 2, 0, 256);
  // This helper lets the exception out to its caller, while the entry point above catches it and
  // records its text.
  EXPECT_THROW(MergeRGBA32ToLayer(image.data(), LayerTable[2].pixels, 0, 0, 256, 0), std::bad_alloc);
  fault::ResetAllocations();
  EXPECT_EQ(Copy(2), before);
  EXPECT_STREQ(TVN_GetLastError(), "TVN_MergeRGBA32Layer Excpt");
}

// ---- layers of another size, bad arguments, failures ---------------------------------------------

TEST_F(CompositingMerge, LayersOfAnotherSizeMergeOnlyTheAreaTheyShare) {
  ASSERT_EQ(TVN_CreateLayer(2, 5, 3), 1);  // smaller than the page
  TVN_SetLayerOptions(2, 1, 0, 100, "Normal");
  Fill(2, {0x1000, 0x2000, 0x3000, 0xFFFF});
  ASSERT_EQ(TVN_CreateLayer(3, 30, 20), 1);  // larger than the page
  TVN_SetLayerOptions(3, 1, 0, 100, "Normal");
  Fill(3, {0, 0, 0, 0});
  TVN_MergeLayer(2, 3);
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 30; ++x)
      ASSERT_EQ(Get(3, x, y), ((x < 5 && y < 3) ? P4{0x1000, 0x2000, 0x3000, 0xFFFF} : P4{0, 0, 0, 0}))
          << x << "," << y;
  // The large layer into the small one writes only the small one's pixels.
  Fill(3, {0x4000, 0x5000, 0x6000, 0xFFFF});
  TVN_MergeLayer(3, 2);
  EXPECT_EQ(Get(2, 4, 2), (P4{0x4000, 0x5000, 0x6000, 0xFFFF}));
  // Beyond the page the large layer is left alone.
  Fill(3, {0, 0, 0, 0});
  MakeLayer(1, "Normal");
  TVN_MergeLayer(1, 3);
  // The first column beyond the page, still inside the 30-wide layer. The opposite page corner
  // turns white because a newly made slot 1 starts opaque white.
  EXPECT_EQ(Get(3, width_, 0), (P4{0, 0, 0, 0}));
  EXPECT_EQ(Get(3, width_ - 1, height_ - 1), (P4{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}));
}

TEST_F(CompositingMerge, BadSlotsBuffersAndSizesDoNothing) {
  MakeLayer(2, "Normal");
  Fill(2, {1, 2, 3, 0xFFFF});
  const std::vector<uint16_t> before = Copy(2);
  // Room for exactly one 4 x 4 RGBA rectangle; the page-sized calls below must return before
  // writing to it.
  std::vector<uint16_t> buf(64, 0x5555);
  const std::vector<uint16_t> untouched = buf;
  for (int32_t slot : {-1, 272, 9}) {
    TVN_MergeLayer(slot, 2);
    TVN_MergeLayer(2, slot);
    TVN_MergeLayerIntoRect(slot, buf.data(), 0, 0, 4, 4);
    TVN_MergeLayerInto(slot, buf.data());
    TVN_MergeRGBA32Layer(reinterpret_cast<const uint8_t*>(buf.data()), slot, 0, 256);
  }
  TVN_MergeLayerIntoRect(2, nullptr, 0, 0, 4, 4);
  TVN_MergeLayerIntoRect(2, buf.data(), 0, 0, 0, 4);
  TVN_MergeLayerIntoRect(2, buf.data(), 0, 0, 4, -4);
  TVN_MergeLayerIntoRect(2, buf.data(), 100, 100, 4, 4);  // entirely off the page
  TVN_MergeRect(nullptr, 0, 0, 4, 4);
  TVN_MergeRect(buf.data(), 0, 0, -1, 4);
  TVN_Merge(nullptr);
  TVN_MergeRGBA32Layer(nullptr, 2, 0, 256);
  EXPECT_EQ(buf, untouched);
  EXPECT_EQ(Copy(2), before);
}

TEST_F(CompositingMerge, FailuresRecordTheirTexts) {
  MakeLayer(2, "Normal");
  std::vector<uint16_t> buf(size_t(PagePixels()) * 4, 0);
  std::vector<uint8_t> image(size_t(PagePixels()) * 4, 0);
  struct Case {
    std::function<void()> call;
    const char* text;
  };
  // The recorded text is not always the function's name: TVN_MergeLayerIntoRect reports
  // "TVN_MergeRGBA64 Excpt", and several drop the prefix.
  const Case cases[] = {
      {[] { TVN_MergeLayer(2, 2); }, "TVN_MergeLayer Excpt"},
      {[&] { TVN_MergeLayerIntoRect(2, buf.data(), 0, 0, 2, 2); }, "TVN_MergeRGBA64 Excpt"},
      {[&] { TVN_MergeRGBA32Layer(image.data(), 2, 0, 256); }, "TVN_MergeRGBA32Layer Excpt"},
      {[&] { TVN_MergeLayerInto(2, buf.data()); }, "MergeLayerInto Excpt"},
      {[&] { TVN_MergeRect(buf.data(), 0, 0, 2, 2); }, "MergeRect Excpt"},
      {[&] { TVN_Merge(buf.data()); }, "Merge Excpt"},
      {[] { TVN_MergePaintLayer(2); }, "MergePaintLayer Excpt"},
      {[] { TVN_SetTransCheckerColor(1, 2); }, "SetTransCheckerColor Excpt"},
  };
  for (const Case& c : cases) {
    // Overwritten before each call, so the text of the previous case cannot pass for this one's.
    TVN_SetLastError("");
    fault::ArmThrow(1);
    c.call();
    fault::ArmThrow(0);
    EXPECT_STREQ(TVN_GetLastError(), c.text);
  }
}

TEST_F(CompositingMerge, CheckerGreysKeepTheLow16Bits) {
  EXPECT_EQ(CheckerGrey1, 0x9FFF);
  EXPECT_EQ(CheckerGrey2, 0xFFFF);
  TVN_SetTransCheckerColor(0x12345, -1);
  EXPECT_EQ(CheckerGrey1, 0x2345);
  EXPECT_EQ(CheckerGrey2, 0xFFFF);
  // The greys are library-wide and the fixture does not save them, so the test puts back the
  // defaults it checked at the start.
  TVN_SetTransCheckerColor(0x9FFF, 0xFFFF);
}

}  // namespace
