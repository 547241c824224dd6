// The page view renderer: the mappings, clipping, checkerboard, mask tint,
// trace mix, the paint layer inside the current layer, layer masks; the fast
// path against the pixel-by-pixel reference for every mode, mapping and blend
// kernel; threads against one thread; and the 1:1 view against the
// flattened page. Expected bytes of the single cases are worked out by hand
// from the finishing formulas and written down as numbers.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "brush/brush_settings.h"
#include "fixture.h"
#include "layers/blend_mode_names.h"
#include "layers/blend_rule.h"
#include "layers/compositing_state.h"
#include "layers/page_renderer.h"
#include "mask/state.h"

using namespace tvn;

namespace {

using P4 = std::array<uint16_t, 4>;
using BGR = std::array<uint8_t, 3>;

constexpr uint8_t kUntouched = 0xAA;

// A host view buffer: rows of `stride` bytes, pre-filled so that bytes the
// renderer does not write can be recognised.
struct View {
  int32_t cols, rows, stride;
  std::vector<uint8_t> bytes;
  View(int32_t c, int32_t r, int32_t pad = 5)
      : cols(c), rows(r), stride(c * 3 + pad), bytes(size_t(stride) * size_t(r), kUntouched) {}
  BGR At(int32_t c, int32_t r) const {
    const uint8_t* p = bytes.data() + size_t(r) * stride + size_t(c) * 3;
    return {p[0], p[1], p[2]};
  }
  bool Untouched(int32_t c, int32_t r) const { return At(c, r) == BGR{kUntouched, kUntouched, kUntouched}; }
};

// High bytes of a pixel in display order.
BGR HighBytes(P4 p) { return {uint8_t(p[2] >> 8), uint8_t(p[1] >> 8), uint8_t(p[0] >> 8)}; }

// Keeps every setting the view reads from leaking between tests.
class RenderTest : public PageTest {
 protected:
  void SetUp() override {
    width_ = 80;
    height_ = 48;
    PageTest::SetUp();
    saved_opacity_ = AlphaLayerOpacity;
    std::memcpy(saved_lum4_, Lum4Variants, sizeof saved_lum4_);
    TVN_SetViewSize(4096, 4096);
    TVN_SetTransCheckerColor(0x9FFF, 0xFFFF);
    TVN_DisplayMask(0);
    TVN_SetMaskOptions(0, 0, 0, 0, 0, 0, 0);
    TVN_SetAlphaLocked(0);
    SetRenderKernel(RenderKernel::Auto);
  }
  void TearDown() override {
    AlphaLayerOpacity = saved_opacity_;
    std::memcpy(Lum4Variants, saved_lum4_, sizeof saved_lum4_);
    TVN_SetViewSize(0, 0);
    TVN_SetTransCheckerColor(0x9FFF, 0xFFFF);
    TVN_DisplayMask(0);
    TVN_SetMaskOptions(0, 0, 0, 0, 0, 0, 0);
    TVN_SetAlphaLocked(0);
    SetRenderKernel(RenderKernel::Auto);
    PageTest::TearDown();
  }

  void MakeLayer(int32_t slot, const char* mode, int32_t visible = 1, float percent = 100.0f, int32_t w = 0,
                 int32_t h = 0) {
    ASSERT_EQ(TVN_CreateLayer(slot, w ? w : width_, h ? h : height_), 1);
    TVN_SetLayerOptions(slot, visible, 0, percent, mode);
  }
  static void Set(int32_t slot, int32_t x, int32_t y, P4 p) { std::copy(p.begin(), p.end(), MutPx(slot, x, y)); }
  static void Fill(int32_t slot, P4 p) {
    const LayerRecord& L = LayerTable[slot];
    for (int32_t y = 0; y < L.height; ++y)
      for (int32_t x = 0; x < L.width; ++x) Set(slot, x, y, p);
  }
  static void SetPaint(int32_t x, int32_t y, P4 p) {
    std::copy(p.begin(), p.end(), PaintLayer.pixels + (int64_t(y) * PaintLayer.stride + int64_t(x) * 4));
  }
  // A recognisable opaque colour for page pixel (x, y).
  static P4 Pattern(int32_t x, int32_t y) {
    return {uint16_t((x * 3) << 8 | 0x12), uint16_t((y * 5) << 8 | 0x34), uint16_t(((x + y) * 2) << 8 | 0x56),
            0xFFFF};
  }
  void PatternBackground() {
    MakeLayer(1, "Normal");
    for (int32_t y = 0; y < height_; ++y)
      for (int32_t x = 0; x < width_; ++x) Set(1, x, y, Pattern(x, y));
    TVN_SetLayer(1);
  }
  static View Render(int32_t x, int32_t y, int32_t w, int32_t h, int32_t cols, int32_t rows) {
    View v(cols, rows);
    TVN_Render(v.bytes.data(), v.stride, x, y, w, h);
    return v;
  }

 private:
  uint16_t saved_opacity_ = 0;
  Lum4Variant saved_lum4_[kLum4Count] = {};
};

// ---- the output and its mappings ----------------------------------------------------

TEST_F(RenderTest, BackgroundOnlyShowsItsHighBytesInBlueGreenRedOrder) {
  PatternBackground();
  const View v = Render(0, 0, width_, height_, width_, height_);
  for (int32_t y = 0; y < height_; ++y)
    for (int32_t x = 0; x < width_; ++x) ASSERT_EQ(v.At(x, y), HighBytes(Pattern(x, y))) << x << "," << y;
  // The row padding beyond the view's width is the host's and stays as it was.
  for (int32_t y = 0; y < height_; ++y)
    for (int32_t b = width_ * 3; b < v.stride; ++b) ASSERT_EQ(v.bytes[size_t(y) * v.stride + b], kUntouched);
}

TEST_F(RenderTest, DrawsNothingWithoutBufferViewOrPage) {
  PatternBackground();
  TVN_SetLastError("");
  {
    View v(8, 8);
    TVN_SetViewSize(0, 0);  // the view size a host has not set yet
    TVN_Render(v.bytes.data(), v.stride, 0, 0, 8, 8);
    EXPECT_TRUE(v.Untouched(0, 0));
    TVN_SetViewSize(4096, 4096);
  }
  {
    View v(8, 8);
    TVN_Render(v.bytes.data(), v.stride, 0, 0, 0, 8);
    TVN_Render(v.bytes.data(), v.stride, width_, 0, 8, 8);  // nothing left of the page
    TVN_Render(nullptr, 24, 0, 0, 8, 8);
    EXPECT_TRUE(v.Untouched(0, 0));
  }
  {
    // The current layer emptied, then the whole page gone.
    View v(8, 8);
    TVN_DeleteLayer(1);
    TVN_Render(v.bytes.data(), v.stride, 0, 0, 8, 8);
    TVN_DeleteImage();
    TVN_Render(v.bytes.data(), v.stride, 0, 0, 8, 8);
    EXPECT_TRUE(std::all_of(v.bytes.begin(), v.bytes.end(), [](uint8_t b) { return b == kUntouched; }));
  }
  EXPECT_STREQ(TVN_GetLastError(), "");
}

TEST_F(RenderTest, NoLayerSelectedYetIsAFailedCall) {
  CreatePage(width_, height_);
  MakeLayer(1, "Normal");
  TVN_SetLastError("");
  View v(8, 8);
  TVN_Render(v.bytes.data(), v.stride, 0, 0, 8, 8);
  EXPECT_TRUE(std::all_of(v.bytes.begin(), v.bytes.end(), [](uint8_t b) { return b == kUntouched; }));
  EXPECT_STREQ(TVN_GetLastError(), "Render Excpt");
}

TEST_F(RenderTest, RectanglePastThePageEdgeIsClipped) {
  PatternBackground();
  const View v = Render(70, 40, 20, 20, 20, 20);
  for (int32_t r = 0; r < 20; ++r)
    for (int32_t c = 0; c < 20; ++c) {
      if (c < 10 && r < 8)
        ASSERT_EQ(v.At(c, r), HighBytes(Pattern(70 + c, 40 + r))) << c << "," << r;
      else
        ASSERT_TRUE(v.Untouched(c, r)) << c << "," << r;
    }
  // A negative origin is held to 0; the size is not shortened by it, so the
  // view shows the page from its corner.
  const View n = Render(-5, -3, 8, 4, 8, 4);
  for (int32_t r = 0; r < 4; ++r)
    for (int32_t c = 0; c < 8; ++c) ASSERT_EQ(n.At(c, r), HighBytes(Pattern(c, r)));
}

TEST_F(RenderTest, ReductionSamplesNearestPixels) {
  PatternBackground();
  TVN_SetScale(1, 2.0f);
  const View half = Render(0, 0, width_, height_, 41, 25);
  for (int32_t r = 0; r < 25; ++r)
    for (int32_t c = 0; c < 41; ++c) {
      if (c < 40 && r < 24)
        ASSERT_EQ(half.At(c, r), HighBytes(Pattern(2 * c, 2 * r))) << c << "," << r;
      else
        ASSERT_TRUE(half.Untouched(c, r)) << c << "," << r;
    }

  // By 1.5: trunc(80 / 1.5) = 53 columns and trunc(48 / 1.5) = 32 rows;
  // output k samples floor(k x 1.5).
  TVN_SetScale(1, 1.5f);
  const View f = Render(0, 0, width_, height_, 54, 33);
  const int32_t samples[][2] = {{0, 0}, {1, 1}, {2, 3}, {3, 4}, {4, 6}, {31, 46}, {52, 78}};
  for (const auto& s : samples) {
    if (s[0] < 32) {
      EXPECT_EQ(f.At(0, s[0]), HighBytes(Pattern(0, s[1]))) << "row " << s[0];
    }
    EXPECT_EQ(f.At(s[0], 0), HighBytes(Pattern(s[1], 0))) << "column " << s[0];
  }
  EXPECT_TRUE(f.Untouched(53, 0));
  EXPECT_TRUE(f.Untouched(0, 32));
}

TEST_F(RenderTest, EnlargementDrawsBlocksCutToTheView) {
  PatternBackground();
  TVN_SetScale(3, 0.0f);
  const View v = Render(10, 5, 4, 3, 13, 10);
  for (int32_t r = 0; r < 10; ++r)
    for (int32_t c = 0; c < 13; ++c) {
      if (c < 12 && r < 9)
        ASSERT_EQ(v.At(c, r), HighBytes(Pattern(10 + c / 3, 5 + r / 3))) << c << "," << r;
      else
        ASSERT_TRUE(v.Untouched(c, r)) << c << "," << r;
    }
  // A view of 7 x 5 display pixels ends inside the third block across and the
  // second block down.
  TVN_SetViewSize(7, 5);
  const View cut = Render(10, 5, 4, 3, 13, 10);
  for (int32_t r = 0; r < 10; ++r)
    for (int32_t c = 0; c < 13; ++c) {
      if (c < 7 && r < 5)
        ASSERT_EQ(cut.At(c, r), HighBytes(Pattern(10 + c / 3, 5 + r / 3))) << c << "," << r;
      else
        ASSERT_TRUE(cut.Untouched(c, r)) << c << "," << r;
    }
}

// ---- finishing ---------------------------------------------------------------------------

TEST_F(RenderTest, TransparentAreaShowsCheckerCells) {
  MakeLayer(2, "Normal");  // transparent, no background
  TVN_SetLayer(2);
  // Defaults: grey (0 x A + 0xFFFF x 0xFFFF) -> 0xFF at the origin's cells,
  // 0x9FFF -> ((0x9FFF x 0xFFFF) >> 8) >> 8 = 0x9FFE -> 0x9F on the others.
  View v = Render(0, 0, width_, height_, width_, height_);
  for (int32_t y = 0; y < height_; ++y)
    for (int32_t x = 0; x < width_; ++x) {
      const uint8_t g = ((x / 32 + y / 32) % 2) ? 0x9F : 0xFF;
      ASSERT_EQ(v.At(x, y), (BGR{g, g, g})) << x << "," << y;
    }

  TVN_SetTransCheckerColor(0x14000, 0x18000);  // only the low 16 bits count
  // A half-transparent pixel at (5, 5), an even cell (grey 0x8000):
  // R ((0xFF00 x 0x8000) >> 8) + ((0x8000 x 0x7FFF) >> 8) = 0x7F8000 + 0x3FFF80 -> 0xBF7F,
  // G 0x400000 + 0x3FFF80 -> 0x7FFF, B 0x3FFF80 -> 0x3FFF.
  Set(2, 5, 5, {0xFF00, 0x8000, 0x0000, 0x8000});
  v = Render(0, 0, width_, height_, width_, height_);
  EXPECT_EQ(v.At(5, 5), (BGR{0x3F, 0x7F, 0xBF}));
  // Empty pixels: (0x8000 x 0xFFFF) >> 16 = 0x7FFF on even cells,
  // (0x4000 x 0xFFFF) >> 16 = 0x3FFF on odd ones.
  const std::array<int32_t, 3> cells[] = {{0, 0, 1}, {31, 31, 1}, {32, 0, 0}, {0, 32, 0}, {32, 32, 1}, {64, 0, 1}, {64, 47, 0}};
  for (const auto& [x, y, even] : cells) {
    const uint8_t g = even ? 0x7F : 0x3F;
    EXPECT_EQ(v.At(x, y), (BGR{g, g, g})) << x << "," << y;
  }
}

TEST_F(RenderTest, MaskTintCoversHalfUnlessFull) {
  MakeLayer(1, "Normal");  // opaque white 0xFFFF
  TVN_SetLayer(1);
  TVN_EnableMask(1);
  TVN_DisplayMask(1);
  TVN_SetMaskOptions(0x20, 0x40, 0x60, 0xA0, 0xC0, 0xE0, 0);
  MaskPlane[1 * width_ + 1] = 0;       // fully protected, even cell: second colour
  MaskPlane[1 * width_ + 33] = 0;      // odd cell: first colour
  MaskPlane[1 * width_ + 2] = 0x8000;  // half protected

  // Half tint: m = (0 >> 1) + 0x7FFF; R = ((0xFFFF x 0x7FFF) >> 8 + (0xA000 x 0x8000) >> 8) >> 16
  // = (0x7FFE80 + 0x500000) >> 16 = 0xCF.
  View v = Render(0, 0, width_, height_, width_, height_);
  EXPECT_EQ(v.At(1, 1), (BGR{0xEF, 0xDF, 0xCF}));
  EXPECT_EQ(v.At(33, 1), (BGR{0xAF, 0x9F, 0x8F}));
  // m = 0x4000 + 0x7FFF = 0xBFFF: R = (0xBFFE40 + 0x280000) >> 16 = 0xE7.
  EXPECT_EQ(v.At(2, 1), (BGR{0xF7, 0xEF, 0xE7}));
  EXPECT_EQ(v.At(3, 1), (BGR{0xFF, 0xFF, 0xFF}));

  // Full tint: m = 0 shows the tint alone: (0xA000 x 0xFFFF) >> 24 = 0x9F.
  TVN_SetMaskOptions(0x20, 0x40, 0x60, 0xA0, 0xC0, 0xE0, 1);
  v = Render(0, 0, width_, height_, width_, height_);
  EXPECT_EQ(v.At(1, 1), (BGR{0xDF, 0xBF, 0x9F}));
  EXPECT_EQ(v.At(33, 1), (BGR{0x5F, 0x3F, 0x1F}));

  // Neither a disabled mask nor a hidden one tints.
  TVN_EnableMask(0);
  v = Render(0, 0, width_, height_, width_, height_);
  EXPECT_EQ(v.At(1, 1), (BGR{0xFF, 0xFF, 0xFF}));
  TVN_EnableMask(1);
  TVN_DisplayMask(0);
  v = Render(0, 0, width_, height_, width_, height_);
  EXPECT_EQ(v.At(1, 1), (BGR{0xFF, 0xFF, 0xFF}));
}

TEST_F(RenderTest, TraceMixesHalfAndHalfWhenTracing) {
  MakeLayer(1, "Normal");
  Fill(1, {0x8000, 0x4000, 0x2000, 0xFFFF});
  TVN_SetLayer(1);
  MakeLayer(0, "Normal");
  Fill(0, {0xFF00, 0x0000, 0x6000, 0xFFFF});
  EXPECT_EQ(Render(0, 0, 4, 4, 4, 4).At(2, 2), (BGR{0x20, 0x40, 0x80}));
  TVN_SetTracingMode(1);
  // R (0x8000 + 0xFF00) >> 1 = 0xBF80, G 0x2000, B 0x4000.
  EXPECT_EQ(Render(0, 0, 4, 4, 4, 4).At(2, 2), (BGR{0x40, 0x20, 0xBF}));
  // Slot 0 is never composited as a layer: hidden, the trace still mixes in.
  TVN_SetLayerOptions(0, 0, 0, 100.0f, "Normal");
  EXPECT_EQ(Render(0, 0, 4, 4, 4, 4).At(2, 2), (BGR{0x40, 0x20, 0xBF}));
}

// Trace, checkerboard and tint all read the sampled page position, not the
// output position, in every mapping. One half-transparent layer over an
// empty start is shown as it is, so each output pixel can be worked out
// from the finishing formulas at its page pixel.
TEST_F(RenderTest, FinishingReadsThePagePositionInEveryMapping) {
  auto layer = [](int32_t x, int32_t y) {
    const uint16_t a = (x + 2 * y) % 5 == 0 ? 0xFFFF : uint16_t(0x3000 + ((x * 97 + y * 31) % 0xB000));
    return P4{uint16_t(x * 800), uint16_t(y * 1300), uint16_t(0xFFFF - x * 500), a};
  };
  auto trace = [](int32_t x, int32_t y) { return P4{uint16_t(y * 1200), 0x7000, uint16_t(x * 700), 0xFFFF}; };
  auto mask = [](int32_t x, int32_t y) { return uint16_t((x + y) % 4 == 0 ? 0xFFFF : (x * 811 + y * 57) & 0xFFFF); };
  MakeLayer(2, "Normal");
  MakeLayer(0, "Normal");
  for (int32_t y = 0; y < height_; ++y)
    for (int32_t x = 0; x < width_; ++x) {
      Set(2, x, y, layer(x, y));
      Set(0, x, y, trace(x, y));
      MaskPlane[y * width_ + x] = mask(x, y);
    }
  TVN_SetLayer(2);
  TVN_SetTracingMode(1);
  TVN_EnableMask(1);
  TVN_DisplayMask(1);
  TVN_SetMaskOptions(0x10, 0x80, 0xF0, 0xE0, 0x40, 0x20, 0);
  TVN_SetTransCheckerColor(0x3000, 0xC000);

  auto expected = [&](int32_t px, int32_t py) {
    const P4 p = layer(px, py), t = trace(px, py);
    uint32_t c[3];
    for (int i = 0; i < 3; ++i) c[i] = (uint32_t(p[i]) + t[i]) >> 1;
    const uint32_t A = p[3];
    const bool odd = ((px >> 5) + (py >> 5)) % 2;
    if (A < 0xFFFF)
      for (uint32_t& v : c) v = (((v * A) >> 8) + (((odd ? 0x3000u : 0xC000u) * (0xFFFF - A)) >> 8)) >> 8;
    uint32_t m = mask(px, py);
    if (m == 0xFFFF) return BGR{uint8_t(c[2] >> 8), uint8_t(c[1] >> 8), uint8_t(c[0] >> 8)};
    m = (m >> 1) + 0x7FFF;
    const uint32_t tint[3] = {odd ? 0x1000u : 0xE000u, odd ? 0x8000u : 0x4000u, odd ? 0xF000u : 0x2000u};
    uint8_t out[3];
    for (int i = 0; i < 3; ++i) out[i] = uint8_t((((c[i] * m) >> 8) + ((tint[i] * (0xFFFF - m)) >> 8)) >> 16);
    return BGR{out[2], out[1], out[0]};
  };

  struct Case {
    int32_t scale;
    float scaleF;
    int32_t x, y, w, h;
    int32_t cols, rows;  // the output size
  };
  const Case cases[] = {
      {1, 1.0f, 3, 2, 70, 40, 70, 40},   // 1:1
      {1, 2.0f, 0, 0, 80, 48, 40, 24},   // every second pixel
      {1, 1.5f, 5, 3, 75, 45, 50, 30},   // floor(k x 1.5)
      {3, 0.0f, 20, 10, 30, 20, 90, 60}, // 3 x 3 blocks
  };
  for (const Case& k : cases) {
    SCOPED_TRACE("scale " + std::to_string(k.scale) + "/" + std::to_string(k.scaleF));
    TVN_SetScale(k.scale, k.scaleF);
    const View v = Render(k.x, k.y, k.w, k.h, k.cols + 1, k.rows + 1);
    auto page = [&](int32_t o, int32_t origin) {
      if (k.scaleF > float(k.scale)) return origin + int32_t(float(o) * k.scaleF);
      return origin + o / std::max(k.scale, 1);
    };
    for (int32_t r = 0; r <= k.rows; ++r)
      for (int32_t c = 0; c <= k.cols; ++c) {
        if (c == k.cols || r == k.rows)
          ASSERT_TRUE(v.Untouched(c, r)) << c << "," << r;
        else
          ASSERT_EQ(v.At(c, r), expected(page(c, k.x), page(r, k.y))) << c << "," << r;
      }
  }
}

// ---- the layer list -------------------------------------------------------------------

TEST_F(RenderTest, PaintLayerShowsAtTheCurrentLayersPlace) {
  MakeLayer(1, "Normal");  // white
  MakeLayer(2, "Normal");  // the current layer, empty
  MakeLayer(3, "Normal");
  for (int32_t y = 0; y < height_; ++y)
    for (int32_t x = 40; x < width_; ++x) Set(3, x, y, {0xFF00, 0, 0, 0xFFFF});
  TVN_SetLayer(2);
  ASSERT_EQ(TVN_CreatePaintLayer(100.0f, 100.0f, "Normal"), 0);
  for (int32_t y = 0; y < height_; ++y)
    for (int32_t x = 0; x < width_; ++x) SetPaint(x, y, {0, 0, 0xFF00, 0xFFFF});

  const View v = Render(0, 0, width_, height_, width_, height_);
  EXPECT_EQ(v.At(0, 0), (BGR{0xFF, 0x00, 0x00}));   // the stroke over the background
  EXPECT_EQ(v.At(39, 47), (BGR{0xFF, 0x00, 0x00}));
  EXPECT_EQ(v.At(40, 0), (BGR{0x00, 0x00, 0xFF}));  // beneath layer 3
  EXPECT_EQ(v.At(79, 47), (BGR{0x00, 0x00, 0xFF}));
  // Showing the stroke commits nothing.
  EXPECT_EQ(Px(2, 0, 0)[3], 0);
  EXPECT_EQ(PaintLayer.pixels[3], 0xFFFF);
}

TEST_F(RenderTest, LockedStrokeShowsOnlyWhereTheLayerHasAlpha) {
  MakeLayer(1, "Normal");  // white
  MakeLayer(2, "Normal");
  Set(2, 0, 0, {0xFF00, 0, 0, 0xFFFF});  // red; (1, 0) is empty
  TVN_SetLayer(2);
  ASSERT_EQ(TVN_CreatePaintLayer(100.0f, 100.0f, "Normal"), 0);
  SetPaint(0, 0, {0, 0, 0xFF00, 0xFFFF});
  SetPaint(1, 0, {0, 0, 0xFF00, 0xFFFF});
  View v = Render(0, 0, 2, 1, 2, 1);
  EXPECT_EQ(v.At(0, 0), (BGR{0xFF, 0x00, 0x00}));
  EXPECT_EQ(v.At(1, 0), (BGR{0xFF, 0x00, 0x00}));
  // Locked (by the brush or by the layer), the merged pixel keeps the
  // layer's alpha: the stroke colours the red pixel and leaves the empty one
  // empty, so the white background shows there.
  TVN_SetAlphaLocked(1);
  v = Render(0, 0, 2, 1, 2, 1);
  EXPECT_EQ(v.At(0, 0), (BGR{0xFF, 0x00, 0x00}));
  EXPECT_EQ(v.At(1, 0), (BGR{0xFF, 0xFF, 0xFF}));
  TVN_SetAlphaLocked(0);
  TVN_SetLayerOptions(2, 1, 1, 100.0f, "Normal");
  v = Render(0, 0, 2, 1, 2, 1);
  EXPECT_EQ(v.At(0, 0), (BGR{0xFF, 0x00, 0x00}));
  EXPECT_EQ(v.At(1, 0), (BGR{0xFF, 0xFF, 0xFF}));
}

TEST_F(RenderTest, HiddenCurrentLayerHidesThePaintLayer) {
  MakeLayer(1, "Normal");
  MakeLayer(2, "Normal", 0);  // hidden current layer
  TVN_SetLayer(2);
  ASSERT_EQ(TVN_CreatePaintLayer(100.0f, 100.0f, "Normal"), 0);
  SetPaint(3, 3, {0, 0, 0xFF00, 0xFFFF});
  EXPECT_EQ(Render(0, 0, 8, 8, 8, 8).At(3, 3), (BGR{0xFF, 0xFF, 0xFF}));

  // Slot 0 as the current layer is never in the list either.
  MakeLayer(0, "Normal");
  TVN_SetLayer(0);
  EXPECT_EQ(Render(0, 0, 8, 8, 8, 8).At(3, 3), (BGR{0xFF, 0xFF, 0xFF}));

  TVN_SetLayerOptions(2, 1, 0, 100.0f, "Normal");
  TVN_SetLayer(2);
  EXPECT_EQ(Render(0, 0, 8, 8, 8, 8).At(3, 3), (BGR{0xFF, 0x00, 0x00}));
}

TEST_F(RenderTest, LayerMaskScalesTheLayerBelowByItsGrey) {
  MakeLayer(1, "Normal");
  Fill(1, {0, 0, 0, 0xFFFF});
  MakeLayer(2, "Normal");
  Fill(2, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF});
  MakeLayer(3, "Layer Mask");
  Set(3, 0, 0, {0x8000, 0x8000, 0x8000, 0xFFFF});
  Set(3, 1, 0, {0x8000, 0x8000, 0x8000, 0x0000});  // mask alpha 0: no masking
  TVN_SetLayer(2);
  // a = (0xFFFF x 0x8000) >> 16 = 0x7FFF; white over black at that coverage
  // is 0x7FFF.
  View v = Render(0, 0, 4, 1, 4, 1);
  EXPECT_EQ(v.At(0, 0), (BGR{0x7F, 0x7F, 0x7F}));
  EXPECT_EQ(v.At(1, 0), (BGR{0xFF, 0xFF, 0xFF}));
  // The mask layer paints nothing itself (mask pixels of (2, 0) are empty,
  // so layer 2 is full there).
  EXPECT_EQ(v.At(2, 0), (BGR{0xFF, 0xFF, 0xFF}));
  // Hidden, it masks nothing; the background is never masked.
  TVN_SetLayerOptions(3, 0, 0, 100.0f, "Layer Mask");
  EXPECT_EQ(Render(0, 0, 4, 1, 4, 1).At(0, 0), (BGR{0xFF, 0xFF, 0xFF}));
  TVN_SetLayerOptions(2, 0, 0, 100.0f, "Normal");
  TVN_SetLayerOptions(3, 1, 0, 100.0f, "Layer Mask");
  EXPECT_EQ(Render(0, 0, 4, 1, 4, 1).At(0, 0), (BGR{0x00, 0x00, 0x00}));
}

TEST_F(RenderTest, LayersOfAnotherSizeTakePartWhereTheyReach) {
  MakeLayer(1, "Normal");
  MakeLayer(2, "Normal", 1, 100.0f, 10, 6);
  Fill(2, {0xFF00, 0, 0, 0xFFFF});
  MakeLayer(3, "Layer Mask", 1, 100.0f, 4, 4);
  Fill(3, {0, 0, 0, 0xFFFF});  // black: layer 2 fully masked where it reaches
  TVN_SetLayer(2);
  for (RenderKernel k : {RenderKernel::Scalar, RenderKernel::Auto}) {
    SetRenderKernel(k);
    for (float f : {1.0f, 1.7f}) {
      TVN_SetScale(1, f);
      const View v = Render(0, 0, width_, height_, width_, height_);
      EXPECT_EQ(v.At(0, 0), (BGR{0xFF, 0xFF, 0xFF}));
      // Page column 5 (output 3 at 1.7) is on layer 2 beside the mask, page
      // column 11 (output 7 at 1.7) is past it.
      EXPECT_EQ(v.At(f == 1.0f ? 5 : 3, 1), (BGR{0x00, 0x00, 0xFF}));
      EXPECT_EQ(v.At(f == 1.0f ? 11 : 7, 1), (BGR{0xFF, 0xFF, 0xFF}));
      View ref(width_, height_);
      RenderReference(ref.bytes.data(), ref.stride, 0, 0, width_, height_);
      EXPECT_EQ(v.bytes, ref.bytes);
    }
  }
}

// The host's stride decides where each row goes, whatever it is: padded to
// an odd number of bytes, negative (a bottom-up buffer addressed from its
// last row), or shorter than a row so that rows overlap (each row then
// overwrites the start of the one before, as rows written in order do).
// Threads are on and the views are large enough to be split.
TEST_F(RenderTest, RowsLandWhereTheHostsStrideSays) {
  CreatePage(200, 100);
  PatternBackground();
  MakeLayer(2, "Multiply");
  for (int32_t y = 0; y < height_; ++y)
    for (int32_t x = 0; x < width_; ++x)
      Set(2, x, y, {uint16_t(x * 300), uint16_t(y * 600), 0x8000, uint16_t((x + y) % 3 ? 0x9000 : 0)});
  TVN_SetThreadCount(4);
  struct Case {
    int32_t scale;
    float scaleF;
    int32_t x, y, w, h, cols, rows;
  };
  for (const Case& k : {Case{1, 1.0f, 0, 0, 200, 100, 200, 100}, Case{3, 1.0f, 30, 20, 60, 40, 180, 120}}) {
    TVN_SetScale(k.scale, k.scaleF);
    const int32_t row = k.cols * 3;
    std::vector<uint8_t> packed(size_t(row) * k.rows);
    TVN_Render(packed.data(), row, k.x, k.y, k.w, k.h);
    for (const int32_t stride : {row + 1, row + 7, -(row + 3), row - 10, 0}) {
      SCOPED_TRACE("scale " + std::to_string(k.scale) + ", stride " + std::to_string(stride));
      const int64_t step = std::abs(stride);
      const size_t size = size_t(step * (k.rows - 1) + row + 16);
      std::vector<uint8_t> want(size, kUntouched), got(size, kUntouched);
      // A negative stride addresses the rows upwards from the buffer's last one.
      const int64_t origin = stride < 0 ? step * (k.rows - 1) : 0;
      for (int32_t r = 0; r < k.rows; ++r)
        std::copy(packed.begin() + int64_t(r) * row, packed.begin() + int64_t(r + 1) * row,
                  want.begin() + origin + int64_t(r) * stride);
      TVN_Render(got.data() + origin, stride, k.x, k.y, k.w, k.h);
      ASSERT_EQ(got, want);
    }
  }
}

TEST_F(RenderTest, FailureRecordsRenderExcpt) {
  PatternBackground();
  View v(4, 4);
  fault::ArmThrow(1);
  TVN_Render(v.bytes.data(), v.stride, 0, 0, 4, 4);
  EXPECT_STREQ(TVN_GetLastError(), "Render Excpt");
  EXPECT_TRUE(v.Untouched(0, 0));
}

// ---- the fast path against the reference ------------------------------------------------

// Random values that crowd around the thresholds of the blend rule.
class Values {
 public:
  explicit Values(uint32_t seed) : rng_(seed) {}
  uint32_t Next() { return rng_(); }
  uint16_t Any() {
    static constexpr uint16_t kEdges[] = {0,      1,      0x1FFE, 0x1FFF, 0x2000, 0x23FE, 0x23FF, 0x2FFF,
                                          0x4000, 0x7F00, 0x7F01, 0x7FFF, 0x8000, 0x8FFE, 0x8FFF, 0xC000,
                                          0xFEFF, 0xFF00, 0xFF01, 0xFFFF};
    if (rng_() % 2) return kEdges[rng_() % std::size(kEdges)];
    return uint16_t(rng_());
  }
  // A quarter empty, a quarter opaque, the rest anything.
  P4 Pixel() {
    const uint32_t k = rng_() % 4;
    const uint16_t a = k == 0 ? 0 : k == 1 ? ((rng_() % 2) ? 0xFFFF : 0xFF00) : Any();
    return {Any(), Any(), Any(), a};
  }
  void FillLayer(int32_t slot) {
    const LayerRecord& L = LayerTable[slot];
    for (int64_t i = 0; i < int64_t(L.width) * L.height; ++i) {
      const P4 p = Pixel();
      std::copy(p.begin(), p.end(), L.pixels + i * 4);
    }
  }

 private:
  std::mt19937 rng_;
};

struct Mapping {
  int32_t scale;
  float scaleF;
  int32_t x, y, w, h;
  int32_t viewW, viewH;
};

// 1:1 (whole page, a rectangle past the edges), reductions (by 2, by a
// fraction, by less than 1), enlargements (3 cut by the view, 2, and 1
// reached through the enlargement branch).
const Mapping kMappings[] = {
    {1, 1.0f, 0, 0, 1000, 1000, 4096, 4096}, {1, 1.0f, -3, 5, 40, 100, 37, 4096},
    {1, 2.0f, 0, 0, 1000, 1000, 4096, 4096}, {1, 1.37f, 3, 2, 60, 40, 4096, 4096},
    {0, 0.5f, 10, 3, 30, 20, 4096, 4096},    {3, 0.0f, 5, 4, 20, 13, 50, 31},
    {2, 1.0f, 1, 1, 71, 46, 4096, 4096},     {1, 0.6f, 0, 0, 1000, 1000, 4096, 4096},
};

// The output size of a mapping, generously: the buffer must hold it.
int32_t OutSide(const Mapping& m, int32_t side) {
  const int32_t n = std::max(m.scale, 1);
  const int32_t f = m.scaleF > 0.0f && m.scaleF < 1.0f ? int32_t(2 / m.scaleF) : 1;
  return side * n * f + 8;
}

class RenderMatch : public RenderTest {
 protected:
  // A page of random layers: most in `mode`, some in other modes, hidden
  // ones, a texture layer (never shown), a layer mask, layers of other
  // sizes, a paint layer, tracing, a displayed mask, checker greys.
  void RandomPage(uint32_t seed, int32_t mode) {
    Values v(seed);
    CreatePage(70, 45);
    if (v.Next() % 4) TVN_CalculateAlphaSmoothLum4Values();
    AlphaLayerOpacity = (v.Next() % 3) ? 0xFFFF : 0x9000;
    static const char* const kOthers[] = {"Normal", "Multiply", "Screen", "Overlay", "Soft Light", "Darken",
                                          "HSL Color", "Alpha Normal", "Color", "Texturize", "Add",
                                          "Alpha Shader Texture2", "Alpha Filter", "Luminance Alpha"};
    const char* name = BlendModeName(mode);
    const std::string modeName = name ? name : "";
    int32_t slots[16];
    int32_t count = 0;
    for (int32_t slot = 1; slot <= 10; ++slot) {
      if (slot > 1 && v.Next() % 6 == 0) continue;  // gaps in the stack
      const uint32_t shape = v.Next() % 8;
      const int32_t w = shape == 0 ? 50 : shape == 1 ? 90 : 70;
      const int32_t h = shape == 0 ? 30 : shape == 1 ? 60 : 45;
      ASSERT_EQ(TVN_CreateLayer(slot, w, h), 1);
      v.FillLayer(slot);
      const uint32_t pick = v.Next() % 10;
      std::string m = pick < 5 ? modeName : kOthers[v.Next() % std::size(kOthers)];
      if (pick == 5) m = "Layer Mask";
      if (pick == 6 && slot > 1) m = "Texturize3";
      const int32_t visible = (v.Next() % 7 == 0) ? 0 : (v.Next() % 5 == 0 ? 2 : 1);
      static const float kPercents[] = {100.0f, 100.0f, 50.0f, 99.7f, 0.0f, 75.3f};
      TVN_SetLayerOptions(slot, visible, int32_t(v.Next() % 3 == 0), kPercents[v.Next() % std::size(kPercents)],
                          m.c_str());
      LayerTable[slot].mode = m.empty() ? mode : LayerTable[slot].mode;  // 31 has no name
      slots[count++] = slot;
    }
    TVN_SetLayer(slots[v.Next() % count]);
    if (v.Next() % 3) {
      const std::string m = v.Next() % 2 ? modeName : kOthers[v.Next() % std::size(kOthers)];
      TVN_CreatePaintLayer(float(v.Next() % 101), float(v.Next() % 101), m.c_str());
      if (m.empty()) PaintLayer.mode = mode;
      for (int64_t i = 0; i < PagePixels(); ++i) {
        const P4 p = (v.Next() % 3) ? P4{0, 0, 0, 0} : v.Pixel();
        std::copy(p.begin(), p.end(), PaintLayer.pixels + i * 4);
      }
    }
    TVN_SetAlphaLocked(int32_t(v.Next() % 4 == 0));
    if (v.Next() % 2) {
      ASSERT_EQ(TVN_CreateLayer(0, (v.Next() % 2) ? 70 : 40, (v.Next() % 2) ? 45 : 20), 1);
      v.FillLayer(0);
      TVN_SetTracingMode(1);
    }
    if (v.Next() % 2) {
      TVN_DisplayMask(1);
      TVN_SetMaskOptions(v.Next() % 256, v.Next() % 256, v.Next() % 256, v.Next() % 256, v.Next() % 256,
                         v.Next() % 256, int32_t(v.Next() % 2));
      for (int64_t i = 0; i < PagePixels(); ++i) MaskPlane[i] = (v.Next() % 3) ? 0xFFFF : v.Any();
    }
    TVN_SetTransCheckerColor(v.Any(), v.Any());
  }

  // Renders with every kernel and the reference; all must agree. (With the
  // Avx2 kernel the colour-mode rows are also classified four pixels at a
  // time, so this holds that pass to the reference as well.)
  void ExpectAllMatch(const Mapping& m) {
    TVN_SetScale(m.scale, m.scaleF);
    TVN_SetViewSize(m.viewW, m.viewH);
    const int32_t cols = OutSide(m, width_), rows = OutSide(m, height_);
    View ref(cols, rows);
    RenderReference(ref.bytes.data(), ref.stride, m.x, m.y, m.w, m.h);
    ASSERT_FALSE(ref.Untouched(0, 0));
    for (RenderKernel k : {RenderKernel::Scalar, RenderKernel::Vector, RenderKernel::Avx2}) {
      SetRenderKernel(k);
      View fast(cols, rows);
      TVN_Render(fast.bytes.data(), fast.stride, m.x, m.y, m.w, m.h);
      ASSERT_EQ(fast.bytes, ref.bytes) << "kernel " << int(k) << ", scale " << m.scale << "/" << m.scaleF
                                       << ", first difference at byte "
                                       << std::mismatch(fast.bytes.begin(), fast.bytes.end(), ref.bytes.begin())
                                                  .first -
                                              fast.bytes.begin();
    }
  }
};

class RenderMatchMode : public RenderMatch, public ::testing::WithParamInterface<int32_t> {};

TEST_P(RenderMatchMode, FastPathEqualsReferenceForEveryMapping) {
  const int32_t mode = GetParam();
  for (uint32_t seed = 0; seed < 3; ++seed) {
    RandomPage(uint32_t(mode) * 7919u + seed, mode);
    for (const Mapping& m : kMappings) {
      SCOPED_TRACE("seed " + std::to_string(seed));
      ExpectAllMatch(m);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllModes, RenderMatchMode, ::testing::Range(0, 76));

// The alpha modes whose colour is a lightness curve of the alpha, at the
// edges of their curves and under the settings that shape them: alphas on
// each side of every threshold, colours whose grey sits on each side of
// "Alpha Lum Highlight"'s 8000, and lightening strengths and transparencies
// far outside 0..1 (a lightened channel can then run past 16 bits, past
// 2^32, or below 0). Every kernel against the reference.
TEST_F(RenderMatch, LightnessCurveModesMatchTheReferenceAtTheirEdges) {
  static constexpr uint16_t kAlphas[] = {0,      1,      0x1FFE, 0x1FFF, 0x2000, 0x23FE, 0x23FF, 0x2400,
                                         0x7FFE, 0x7FFF, 0x8000, 0x8FFE, 0x8FFF, 0x9000, 0xFF00, 0xFFFF};
  static constexpr std::array<uint16_t, 3> kColours[] = {
      {8001, 8001, 8001}, {8001, 8001, 8000}, {8000, 8001, 8001}, {8000, 8000, 8000}, {0, 0, 24003},
      {0xFFFF, 0xFFFF, 0xFFFF}, {0, 0, 0}, {0x1234, 0xFEDC, 0x8000}};
  constexpr int32_t cols = int32_t(std::size(kAlphas)), rows = int32_t(std::size(kColours));
  struct Setting {
    float strength, transparent;
  };
  const Setting settings[] = {{1.0f, 1.0f}, {0.5f, 0.25f}, {-3.0f, 2.0f}, {1e6f, -1.0f}, {1e12f, 1e9f}};
  for (const char* mode : {"Alpha Lum Highlight", "Alpha Smooth Lum", "Alpha Smooth Lum2", "Alpha Smooth Lum3",
                           "Alpha Smooth Lum5", "Alpha Smooth Lum4 Chrome"}) {
    SCOPED_TRACE(mode);
    CreatePage(cols, rows * 2);
    TVN_CalculateAlphaSmoothLum4Values();
    MakeLayer(1, "Normal");
    MakeLayer(2, mode, 1, 100.0f);
    MakeLayer(3, mode, 1, 60.0f);  // the same over what the first left, below full opacity
    for (int32_t y = 0; y < height_; ++y)
      for (int32_t x = 0; x < cols; ++x) {
        const auto& c = kColours[size_t(y % rows)];
        Set(1, x, y, {uint16_t(x * 4000), uint16_t(y * 3000), 0x8000, uint16_t(y < rows ? 0xFFFF : 0x8000)});
        Set(2, x, y, {c[0], c[1], c[2], kAlphas[size_t(x)]});
        Set(3, x, y, {c[2], c[0], c[1], kAlphas[size_t(cols - 1 - x)]});
      }
    TVN_SetLayer(2);
    for (const Setting& st : settings) {
      SCOPED_TRACE("strength " + std::to_string(st.strength) + ", transparency " + std::to_string(st.transparent));
      TVN_SetAlphaLumHighlightStrength(st.strength);
      TVN_SetAlphaLumHighlightTransparent(st.transparent);
      ExpectAllMatch(Mapping{1, 1.0f, 0, 0, cols, rows * 2, 4096, 4096});
    }
  }
  TVN_SetAlphaLumHighlightStrength(1.0f);
  TVN_SetAlphaLumHighlightTransparent(1.0f);
}

TEST_F(RenderMatch, ThreadsGiveTheSameViewAsOneThread) {
  Values v(99);
  CreatePage(300, 200);
  TVN_CalculateAlphaSmoothLum4Values();
  const char* const modes[] = {"Normal", "Multiply", "Soft Light", "HSL Color", "Alpha Smooth Lum4 Chrome",
                               "Layer Mask", "Difference"};
  for (int32_t slot = 1; slot <= 7; ++slot) {
    ASSERT_EQ(TVN_CreateLayer(slot, 300, 200), 1);
    v.FillLayer(slot);
    TVN_SetLayerOptions(slot, 1, 0, 90.0f, modes[slot - 1]);
  }
  TVN_SetLayer(3);
  TVN_CreatePaintLayer(80.0f, 70.0f, "Overlay");
  for (int64_t i = 0; i < PagePixels(); i += 3) PaintLayer.pixels[i * 4 + 3] = uint16_t(i * 77);
  for (const Mapping& m : {Mapping{1, 1.0f, 0, 0, 300, 200, 4096, 4096}, Mapping{1, 1.3f, 7, 0, 300, 200, 4096, 4096},
                           Mapping{4, 1.0f, 20, 30, 90, 60, 350, 230}}) {
    TVN_SetScale(m.scale, m.scaleF);
    TVN_SetViewSize(m.viewW, m.viewH);
    const int32_t cols = OutSide(m, 300), rows = OutSide(m, 200);
    View one(cols, rows), many(cols, rows), ref(cols, rows);
    TVN_SetThreadCount(1);
    TVN_Render(one.bytes.data(), one.stride, m.x, m.y, m.w, m.h);
    TVN_SetThreadCount(4);
    TVN_Render(many.bytes.data(), many.stride, m.x, m.y, m.w, m.h);
    RenderReference(ref.bytes.data(), ref.stride, m.x, m.y, m.w, m.h);
    EXPECT_EQ(one.bytes, ref.bytes) << m.scale << "/" << m.scaleF;
    EXPECT_EQ(many.bytes, ref.bytes) << m.scale << "/" << m.scaleF;
  }
}

// ---- the kernels' divisions ------------------------------------------------------------

// Bit patterns, so that a quotient that differs in its last bit, or in the
// sign of a zero, is a difference.
uint64_t Bits(double v) {
  uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// The vector kernels' divisions by the scales give the division's quotients
// bit for bit (the AVX2 build makes them from reciprocals): every integer
// up to 65537 (the colours and coverages), every colour times a spread of
// coverages (the premultiplied colours), and the extremes of the range.
TEST(RenderKernelDivision, ScaleQuotientsAreTheDivisionsToTheLastBit) {
  std::vector<double> x;
  for (uint32_t v = 0; v <= 0x10001; ++v) x.push_back(double(v));
  std::vector<uint32_t> coverages = {1, 2, 0x7FFF, 0x8000, 0xFEFF, 0xFF00, 0xFF01, 0xFFFE, 0xFFFF};
  for (uint32_t e = 3; e < 0xFFFF; e += 1021) coverages.push_back(e);
  for (uint32_t e : coverages) {
    const double sa = double(e) / 65535.0;
    for (uint32_t c = 0; c <= 0x10001; ++c) x.push_back(double(c) * sa);
  }
  for (double v : {4.9e-324, 2.2e-308, 1e-300, 0.1, 1e300, 1.7976931348623157e308}) x.push_back(v);
  while (x.size() % 4) x.push_back(1.0);
  const int32_t n = int32_t(x.size());
  std::vector<double> byAlpha(x.size()), byColour(x.size()), unit(x.size()), truncated(x.size());
  for (RenderKernel k : {RenderKernel::Vector, RenderKernel::Avx2}) {
    KernelPieces(k, x.data(), n, byAlpha.data(), byColour.data(), unit.data(), truncated.data());
    for (int32_t i = 0; i < n; ++i) {
      const double u = x[size_t(i)];
      if (Bits(byAlpha[size_t(i)]) != Bits(u / 65535.0) || Bits(byColour[size_t(i)]) != Bits(u / 65280.0))
        FAIL() << "kernel " << int(k) << ": " << u;
    }
  }
}

// The kernels hold values to 0..1 as blend::Unit does and truncate to
// 32 bits as blend::TruncU32 does, to the bit: NaN of either sign and -0
// give +0, anything from 1 up gives 1; negatives and NaN truncate to 0,
// fractions toward zero, anything from 2^32 - 1 up to 2^32 - 1.
TEST(RenderKernelUnit, HoldsAndTruncatesAsTheRuleDoes) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> x = {nan, -nan, 0.0, -0.0, 4.9e-324, -4.9e-324, 0.5, std::nextafter(1.0, 0.0), 1.0,
                           std::nextafter(1.0, 2.0), 1e300, inf, -inf, -0.25, 2.0, 0.999,
                           65535.99, 65536.0, 131071.5, 4294967294.5, 4294967295.0, 4294967296.0, -1.5, 7.0};
  const int32_t n = int32_t(x.size());
  std::vector<double> byAlpha(x.size()), byColour(x.size()), unit(x.size()), truncated(x.size());
  for (RenderKernel k : {RenderKernel::Vector, RenderKernel::Avx2}) {
    KernelPieces(k, x.data(), n, byAlpha.data(), byColour.data(), unit.data(), truncated.data());
    for (int32_t i = 0; i < n; ++i) {
      EXPECT_EQ(Bits(unit[size_t(i)]), Bits(blend::Unit(x[size_t(i)]))) << "kernel " << int(k) << ": " << x[size_t(i)];
      EXPECT_EQ(truncated[size_t(i)], double(blend::TruncU32(x[size_t(i)]))) << "kernel " << int(k) << ": " << x[size_t(i)];
    }
  }
}

// ---- the 1:1 view against the flattened page -------------------------------------------

// The finishing steps applied to a flattened pixel (no trace, no mask shown).
BGR Finished(P4 p, int32_t x, int32_t y) {
  uint32_t c[3] = {p[0], p[1], p[2]};
  const uint32_t A = p[3];
  if (A < 0xFFFF) {
    const uint32_t g = ((x >> 5) + (y >> 5)) % 2 ? CheckerGrey1 : CheckerGrey2;
    for (uint32_t& v : c) v = (((v * A) >> 8) + ((g * (0xFFFF - A)) >> 8)) >> 8;
  }
  return {uint8_t(c[2] >> 8), uint8_t(c[1] >> 8), uint8_t(c[0] >> 8)};
}

// The view keeps its running colour in floating point from one blended
// layer to the next, while the flattening truncates to 16 bits after each
// layer; the two agree where no pixel is blended in floating point more than
// once. The page is built so: each blend-mode layer paints (partly
// transparent) only in its own band of columns over an opaque background,
// so every pixel sees at most one floating blend, optionally followed by an
// opaque "Normal" copy (a band across the bottom rows) that both replace
// outright. A layer mask, an opacity below 100 %, empty and opaque pixels
// and a transparent start (the background hidden) are in it too.
TEST_F(RenderTest, OneToOneViewEqualsTheFlattenedPage) {
  const char* const modes[] = {"Multiply", "Screen",    "Overlay", "Soft Light", "Darken", "HSL Color",
                               "Difference", "Alpha Normal", "Normal", "Color",  "Dodge"};
  constexpr int32_t kBand = 6;
  for (int32_t hidden = 0; hidden < 2; ++hidden) {
    SCOPED_TRACE(hidden ? "background hidden" : "opaque background");
    CreatePage(int32_t(std::size(modes)) * kBand + 4, 40);
    Values v(7 + uint32_t(hidden));
    MakeLayer(1, "Normal", hidden ? 0 : 1);
    for (int32_t y = 0; y < height_; ++y)
      for (int32_t x = 0; x < width_; ++x) Set(1, x, y, {v.Any(), v.Any(), v.Any(), 0xFFFF});
    int32_t slot = 2;
    if (hidden) {  // a half-transparent ground instead: copied, not blended, over the empty start
      MakeLayer(slot, "Normal");
      for (int32_t y = 0; y < height_; ++y)
        for (int32_t x = 0; x < width_; ++x) Set(slot, x, y, {v.Any(), v.Any(), v.Any(), uint16_t(0x1000 + x * 800)});
      ++slot;
    }
    for (size_t k = 0; k < std::size(modes); ++k, ++slot) {
      MakeLayer(slot, modes[k], 1, k == 3 ? 60.0f : 100.0f);
      for (int32_t y = 0; y < height_; ++y)
        for (int32_t x = int32_t(k) * kBand; x < int32_t(k + 1) * kBand; ++x) Set(slot, x, y, v.Pixel());
      if (k == 2) {  // a mask over the "Overlay" band
        ++slot;
        MakeLayer(slot, "Layer Mask");
        for (int32_t y = 0; y < height_; ++y)
          for (int32_t x = 0; x < width_; ++x) Set(slot, x, y, v.Pixel());
      }
    }
    MakeLayer(slot, "Normal");
    for (int32_t y = height_ - 8; y < height_; ++y)
      for (int32_t x = 0; x < width_; ++x) Set(slot, x, y, {v.Any(), v.Any(), v.Any(), 0xFFFF});
    TVN_SetLayer(2);

    std::vector<uint16_t> flat(size_t(PagePixels()) * 4);
    TVN_Merge(flat.data());
    const View view = Render(0, 0, width_, height_, width_, height_);
    for (int32_t y = 0; y < height_; ++y)
      for (int32_t x = 0; x < width_; ++x) {
        const uint16_t* p = flat.data() + (int64_t(y) * width_ + x) * 4;
        ASSERT_EQ(view.At(x, y), Finished({p[0], p[1], p[2], p[3]}, x, y)) << x << "," << y;
      }
  }
}

}  // namespace
