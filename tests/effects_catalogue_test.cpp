// Catalogue rows of the buffer commands, the artistic composites, the blurs
// and the tone and colour adjustments, run through TVN_IPLImageProcess on a
// small page. Each row is checked for what it reads (the refreshed layer,
// premultiplied or not), what it computes (the engine effect it names, with
// the call's values) and how the result goes back: a load that the mask and
// the texture hold back, or a merge with its blend mode and opacity.
//
// Expected images are built from the pieces the rows are made of, each run
// on its own: the engine effects on plain buffers, the generic blend rule
// for the merges, and hand-built level tables.
#include <malloc.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/pixel_formats.h"
#include "effects/catalogue.h"
#include "effects/effect_context.h"
#include "fixture.h"
#include "imaging/state.h"
#include "layers/compositor.h"

using namespace tvn;

namespace {

constexpr int32_t kSlot = 2;
using Bytes = std::vector<uint8_t>;
using Words = std::vector<uint16_t>;

struct Call {
  const char* name;
  int32_t p[9] = {};  // p1..p9 (p[6] = p7, p[7] = p8, p[8] = p9)
  int32_t flag[5] = {};
};

int32_t Process(const Call& c) {
  return TVN_IPLImageProcess(0, c.name, 99, c.p[0], c.p[1], c.p[2], c.p[3], c.p[4], c.p[5], c.p[6], c.p[7],
                             c.flag[0], c.flag[1], c.flag[2], c.flag[3], c.flag[4], c.p[8], 10, 20, 30, nullptr);
}

class CatalogueTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    Prepare(12, 6);
  }
  void TearDown() override {
    TVN_IPLFreeAllWrkBuffer32();
    TVN_IPLFreeSrcBuffer32();
    TVN_IPLFreeDstBuffer32();
    TVN_DeleteTexture();
    PageTest::TearDown();
  }

  // A w x h page with one layer of varied colour and alpha, both 32-bit
  // processing buffers, and no selection.
  void Prepare(int32_t w, int32_t h) {
    TVN_DeleteTexture();
    CreatePage(w, h);
    ASSERT_EQ(TVN_CreateLayer(kSlot, width_, height_), 1);
    TVN_SetLayer(kSlot);
    LayerTable[kSlot].lockAlpha = 0;
    MaskEnabled = 0;
    std::mt19937 rng(7);
    Bytes img(Size());
    for (size_t i = 0; i < img.size(); i += 4) {
      for (int k = 0; k < 3; ++k) img[i + k] = uint8_t(rng() % 256);
      img[i + 3] = uint8_t(i % 12 == 0 ? 255 : 40 + rng() % 216);
    }
    SetLayer8(img);
    TVN_IPLAllocSrcBuffer32();
    TVN_IPLAllocDstBuffer32();
  }
  size_t Size() const { return size_t(width_) * size_t(height_) * 4; }

  void SetLayer8(const Bytes& img) {
    LayerRecord& L = LayerTable[kSlot];
    for (size_t i = 0; i < img.size(); ++i) L.pixels[i] = uint16_t(img[i] << 8);
  }
  Bytes Layer8() const {
    Bytes out(Size());
    TVN_GetRGBA32(out.data(), width_ * 4);
    return out;
  }
  Words Layer16() const {
    const LayerRecord& L = LayerTable[kSlot];
    return Words(L.pixels, L.pixels + Size());
  }

  // Column 0 unselected by the mask, row 0 taken away by the texture; the
  // rest of the page fully covered.
  void HoldBackColumnAndRow() {
    MaskEnabled = 1;
    for (int32_t y = 0; y < height_; ++y)
      for (int32_t x = 0; x < width_; ++x) MaskPlane[int64_t(y) * width_ + x] = x == 0 ? 0 : 0xFFFF;
    if (!TexturePlane) TexturePlane = x_NewCharUndoReduce(PagePixels());
    ASSERT_NE(TexturePlane, nullptr);
    for (int32_t y = 0; y < height_; ++y)
      for (int32_t x = 0; x < width_; ++x) TexturePlane[int64_t(y) * width_ + x] = y == 0 ? 0 : 128;
  }
  bool HeldBack(size_t byteIndex) const {
    const size_t px = byteIndex / 4;
    return px % size_t(width_) == 0 || px < size_t(width_);
  }

  // Junk in the source buffer: a row that reads it without refreshing it
  // first would show it.
  void SpoilSource() {
    Bytes junk(Size(), 0x5A);
    TVN_IPLSetSrcBuffer32(junk.data());
  }

  // The layer after `image` was loaded over `before` with the selection held
  // back at column 0 and row 0.
  Words Loaded(const Words& before, const Bytes& image) const {
    Words out = before;
    for (size_t i = 0; i < image.size(); ++i)
      if (!HeldBack(i)) out[i] = uint16_t(image[i] << 8);
    return out;
  }
  // The layer after `image` was merged over `before` with mode and opacity,
  // its alpha first taken away where the selection holds back.
  Words Merged(const Words& before, Bytes image, int32_t mode, int32_t opacity) const {
    for (size_t i = 3; i < image.size(); i += 4)
      if (HeldBack(i)) image[i] = 0;
    Words wide(image.size());
    for (size_t i = 0; i < image.size(); ++i) wide[i] = uint16_t(image[i] << 8);
    Words out = before;
    MergeRGBA64Reference(wide.data(), 0, 0, width_, height_, width_ * 4, nullptr, out.data(), 0, 0, width_ * 4,
                         mode, 0, uint16_t(opacity), 255, LayerTable[kSlot].lockAlpha, 0);
    return out;
  }

  // Engine effect `name` on a copy of `in` (inPlace 0), or on `in` itself
  // (inPlace 1), with the call's values.
  Bytes Effect(const char* name, const Bytes& in, int32_t inPlace, const Call& c) const {
    Bytes src = in, dst = in;
    if (inPlace) std::fill(src.begin(), src.end(), uint8_t(0xC3));
    EXPECT_EQ(IPLRunEffectOnBuffers(src.data(), dst.data(), width_, height_, name, inPlace, c.p[0], c.p[1],
                                    c.p[2], c.p[3], c.p[4], c.p[5], c.p[6], c.flag[0], c.flag[1], c.flag[2],
                                    c.flag[3], c.flag[4], c.p[8]),
              1);
    return dst;
  }
  Bytes Premultiplied(Bytes img) const {
    TVN_AdjustRGBA32PreFilter(img.data(), width_, height_);
    return img;
  }
  Bytes Unpremultiplied(Bytes img) const {
    TVN_AdjustRGBA32PostFilter(img.data(), width_, height_);
    return img;
  }
};

// ---- Rows that load one engine effect ------------------------------------------

struct EffectRow {
  const char* row;
  const char* effect;
  bool premultiplied;
  Call args;
};

// Values every row passes through unchanged (sliders, selector, flags, p9).
constexpr Call kThrough{nullptr, {600, 300, 700, 200, 800, 400, 1, 0, 1}, {1, 0, 1, 0, 0}};

Call With(const char* name, Call c) {
  c.name = name;
  return c;
}

TEST_F(CatalogueTest, RowsThatLoadAnEngineEffect) {
  const EffectRow rows[] = {
      {"Box Blur", "Box Blur", true, With(nullptr, {nullptr, {20}})},
      {"Box Blur", "Box Blur", true, With(nullptr, {nullptr, {20}, {1}})},  // wrapping edges
      {"Anti Alias", "Anti Alias", true, With(nullptr, {nullptr, {400, 600, 700, 800}})},
      {"Smart Blur", "Noise Reduction", true, With(nullptr, {nullptr, {500, 600}})},
      {"Adaptive Blur", "Adaptive Blur", true, With(nullptr, {nullptr, {900, 400, 700}})},
      {"Detail Blur", "Detail Blur", true, With(nullptr, {nullptr, {50}})},
      {"Value Blur", "Value Blur", true, With(nullptr, {nullptr, {300, 700}})},
      {"Hyper Contrast", "Hyper Contrast", false, kThrough},
      {"Adjust Lab", "Adjust Lab", false, kThrough},
      {"Channel", "Channel", false, kThrough},
      {"Fader", "Fader", false, kThrough},
      {"Adjust RGBA", "Adjust RGBA", false, kThrough},
      {"Basic Threshold", "Basic Threshold", false, kThrough},
      {"Alpha Edge Color", "Alpha Edge Color", false, kThrough},
      {"Line Art Cleaner", "Line Art Cleaner", false, kThrough},
      {"Clamp", "Clamp", false, kThrough},
  };
  for (const EffectRow& r : rows) {
    SCOPED_TRACE(r.row);
    Prepare(12, 6);
    HoldBackColumnAndRow();
    const Words before = Layer16();
    const Bytes layer8 = Layer8();
    Bytes expect = r.premultiplied ? Unpremultiplied(Effect(r.effect, Premultiplied(layer8), 0, r.args))
                                   : Effect(r.effect, layer8, 0, r.args);
    // The case would prove nothing if the effect left the picture alone.
    ASSERT_NE(expect, layer8);
    SpoilSource();
    EXPECT_EQ(Process(With(r.row, r.args)), 1);
    EXPECT_EQ(Layer16(), Loaded(before, expect));
  }
}

// The colour under a nearly transparent pixel must not reach its visible
// neighbours: the smoothing rows work on premultiplied colour. (Alpha 0
// itself is left as it is by the premultiply step.)
TEST_F(CatalogueTest, SmoothingRowsKeepHiddenColourFromBleeding) {
  for (const char* row : {"Box Blur", "Smart Blur", "Value Blur", "Gaussian Blur"}) {
    SCOPED_TRACE(row);
    Prepare(12, 6);
    Bytes img(Size());
    for (size_t i = 0; i < img.size(); i += 4) {
      const bool left = (i / 4) % 12 < 6;
      const uint8_t px[4] = {uint8_t(left ? 200 : 0), uint8_t(left ? 0 : 255), 0, uint8_t(left ? 255 : 2)};
      std::memcpy(&img[i], px, 4);
    }
    SetLayer8(img);
    EXPECT_EQ(Process(With(row, {nullptr, {100, 1000}})), 1);
    const Bytes out = Layer8();
    bool changed = false;
    for (size_t i = 0; i < out.size(); i += 4) {
      // Straight colour would bring about half of 255 into the pixels next
      // to the edge; premultiplied, a few steps at most.
      if (out[i + 3] >= 128) EXPECT_LE(out[i + 1], 4) << "pixel " << i / 4;
      changed |= out[i + 3] != img[i + 3];
    }
    EXPECT_TRUE(changed);
  }
}

// ---- Gaussian blur ------------------------------------------------------------

// The sampled Gaussian over the whole image, edges repeated, in doubles.
Bytes DirectGaussian(const Bytes& in, int32_t w, int32_t h, double sigma) {
  const int32_t r = int32_t(std::ceil(6 * sigma));
  std::vector<double> k(size_t(2 * r + 1));
  double sum = 0;
  for (int32_t d = -r; d <= r; ++d) sum += k[size_t(d + r)] = std::exp(-double(d) * d / (2 * sigma * sigma));
  for (double& v : k) v /= sum;
  std::vector<double> across(in.size()), down(in.size());
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c) {
        double a = 0;
        for (int32_t d = -r; d <= r; ++d)
          a += k[size_t(d + r)] * in[(size_t(y) * w + size_t(std::clamp(x + d, 0, w - 1))) * 4 + c];
        across[(size_t(y) * w + x) * 4 + c] = a;
      }
  Bytes out(in.size());
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c) {
        double a = 0;
        for (int32_t d = -r; d <= r; ++d)
          a += k[size_t(d + r)] * across[(size_t(std::clamp(y + d, 0, h - 1)) * w + x) * 4 + c];
        out[(size_t(y) * w + x) * 4 + c] = uint8_t(std::lround(std::clamp(a, 0.0, 255.0)));
      }
  return out;
}

// A host that grows the page and keeps its old, smaller layers: the part of
// the page no layer covers reaches the effect as transparent black, so the
// result does not depend on what the allocator left in fresh memory.
TEST_F(CatalogueTest, EffectsAfterPageGrowthReadNoStaleBytes) {
  auto run = [&](int perturb) {
    mallopt(M_PERTURB, perturb);
    Prepare(12, 6);
    TVN_NewSize(nullptr, 20, 10, 8, 0);  // the layer stays 12 x 6
    TVN_SetLayer(kSlot);
    TVN_IPLAllocSrcBuffer32();
    TVN_IPLAllocDstBuffer32();
    mallopt(M_PERTURB, 0);
    std::vector<Bytes> out;
    for (const char* row : {"Box Blur", "Gaussian Blur", "Smart Blur"}) {
      TVN_IPLImageProcess(0, row, 5, 30, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "");
      Bytes layer(size_t(12) * 6 * 4);
      TVN_GetRGBA32Layer(layer.data(), 12 * 4, kSlot);
      out.push_back(layer);
    }
    return out;
  };
  EXPECT_EQ(run(0x55), run(0xAA));
}

TEST_F(CatalogueTest, GaussianBlurFollowsTheDirectConvolution) {
  struct Case {
    int32_t p1, flag1;
    double sigma;
  } cases[] = {
      {20, 0, 2 * 0.4 + 0.6},        // small sigma
      {300, 0, 30 * 0.4 + 0.6},      // large sigma: 12.6
      {1000, 0, 100 * 0.4 + 0.6},    // 40.6, beyond the page
      {500, 1, 50 * 0.01 * 48 * 0.05},  // share of the longer side: 1.2
      {1000, 1, 100 * 0.01 * 48 * 0.05},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "p1 " << k.p1 << " flag1 " << k.flag1);
    Prepare(48, 32);
    Bytes img(Size());
    std::mt19937 rng(3);
    for (size_t i = 0; i < img.size(); ++i) img[i] = (i % 4 == 3) ? 255 : uint8_t(rng() % 256);
    SetLayer8(img);
    HoldBackColumnAndRow();
    const Words before = Layer16();
    EXPECT_EQ(Process(With("Gaussian Blur", {nullptr, {k.p1}, {k.flag1}})), 1);
    const Bytes direct = DirectGaussian(img, width_, height_, k.sigma);
    const Words after = Layer16();
    int worst = 0;
    for (size_t i = 0; i < img.size(); ++i) {
      if (HeldBack(i)) {
        EXPECT_EQ(after[i], before[i]);
        continue;
      }
      worst = std::max(worst, std::abs(int(after[i] >> 8) - int(direct[i])));
    }
    EXPECT_LE(worst, 1);
  }
}

TEST_F(CatalogueTest, GaussianBlurWithoutASigmaLeavesTheLayer) {
  const Words before = Layer16();
  EXPECT_EQ(Process(With("Gaussian Blur", {nullptr, {0}, {1}})), 1);  // sigma 0
  EXPECT_EQ(Layer16(), before);
}

// ---- Hue, saturation and lightness ------------------------------------------------

TEST_F(CatalogueTest, HueRowsMapTheSlidersOntoTheAdjustment) {
  struct Case {
    const char* row;
    void (*adjust)(uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t);
  } rows[] = {{"Adjust HSL", TVN_ProcessBuffer_HSLAdjust}, {"Adjust HSV", TVN_ProcessBuffer_HSVAdjust}};
  // 33.3 * 3.6 - 180 = -60.12, 25 * 2 - 100 = -50, 77.7 * 2 - 100 = 55.4: all
  // truncated toward zero.
  for (const Case& r : rows) {
    SCOPED_TRACE(r.row);
    Prepare(12, 6);
    HoldBackColumnAndRow();
    const Words before = Layer16();
    Bytes expect = Layer8();
    r.adjust(expect.data(), width_, height_, -60, -50, 55);
    SpoilSource();
    EXPECT_EQ(Process(With(r.row, {nullptr, {333, 250, 777}})), 1);
    EXPECT_EQ(Layer16(), Loaded(before, expect));
  }
}

// ---- Composites -------------------------------------------------------------------

TEST_F(CatalogueTest, CharcoalDodgesTheSmearedNegativeOverTheGreyLayer) {
  HoldBackColumnAndRow();
  const Call c = With("Charcoal", {nullptr, {400, 800}});
  const Words before = Layer16();
  const Words grey = Loaded(before, Effect("Grayscale", Layer8(), 0, {}));
  Bytes grey8(Size());
  for (size_t i = 0; i < grey8.size(); ++i) grey8[i] = uint8_t(grey[i] >> 8);
  const Bytes smeared = Effect("Value Blur", Effect("Invert", grey8, 0, {}), 1, {nullptr, {400, 800}});
  const Words expect = Merged(grey, smeared, 14, 255);
  SpoilSource();
  EXPECT_EQ(Process(c), 1);
  EXPECT_EQ(Layer16(), expect);
}

TEST_F(CatalogueTest, ColorContrastMergesByTheSelectorThenLoadsHyperContrast) {
  struct Case {
    int32_t p7;
    int32_t mode;  // -1: nothing merged
  } cases[] = {{0, 13}, {1, 11}, {2, -1}, {-1, -1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.p7);
    Prepare(12, 6);
    HoldBackColumnAndRow();
    const Words before = Layer16();
    const Bytes negative = Effect("Invert", Effect("Grayscale", Layer8(), 0, {}), 1, {});
    const Words merged = k.mode < 0 ? before : Merged(before, negative, k.mode, 255);
    Bytes merged8(Size());
    for (size_t i = 0; i < merged8.size(); ++i) merged8[i] = uint8_t(merged[i] >> 8);
    const Words expect = Loaded(merged, Effect("Hyper Contrast", merged8, 0, {nullptr, {700}}));
    EXPECT_EQ(Process(With("Color Contrast", {nullptr, {700, 100, 200, 300, 0, 0, k.p7}})), 1);
    EXPECT_EQ(Layer16(), expect);
  }
}

// ---- Buffer commands ------------------------------------------------------------

TEST_F(CatalogueTest, CopyToBufferKeepsTheWholeLayer) {
  HoldBackColumnAndRow();  // the copy is not a load: the selection plays no part
  const Bytes layer8 = Layer8();
  Call c = With("Copy to Buffer", {});
  c.p[6] = 2;
  EXPECT_EQ(Process(c), 1);
  ASSERT_NE(WrkBuffer[2].data, nullptr);
  EXPECT_EQ(Bytes(WrkBuffer[2].data, WrkBuffer[2].data + WrkBuffer[2].size), layer8);
  for (int32_t s : {0, 1, 3}) EXPECT_EQ(WrkBuffer[s].data, nullptr);
}

TEST_F(CatalogueTest, BufferCommandsIgnoreSlotsOutsideZeroToThree) {
  Call copy = With("Copy to Buffer", {});
  copy.p[6] = 0;
  ASSERT_EQ(Process(copy), 1);
  const Bytes kept(WrkBuffer[0].data, WrkBuffer[0].data + WrkBuffer[0].size);
  const Words before = Layer16();
  for (const char* row : {"Copy to Buffer", "Swap with Buffer", "Load from Buffer", "Merge from Buffer"})
    for (int32_t slot : {4, 5, -1, -4, 1 << 20}) {
      SCOPED_TRACE(testing::Message() << row << " slot " << slot);
      Call c = With(row, {nullptr, {1000}});
      c.p[6] = slot;
      EXPECT_EQ(Process(c), 1);
      EXPECT_EQ(Layer16(), before);
      for (int32_t s = 1; s < 4; ++s) EXPECT_EQ(WrkBuffer[s].data, nullptr);
    }
  EXPECT_EQ(Bytes(WrkBuffer[0].data, WrkBuffer[0].data + WrkBuffer[0].size), kept);
}

TEST_F(CatalogueTest, SwapWithBufferTwiceRestoresTheLayer) {
  Call c = With("Copy to Buffer", {});
  c.p[6] = 1;
  ASSERT_EQ(Process(c), 1);
  const Bytes first = Layer8();
  Bytes other(Size());
  for (size_t i = 0; i < other.size(); ++i) other[i] = uint8_t(i * 7);
  SetLayer8(other);
  HoldBackColumnAndRow();
  const Words second = Layer16();

  c.name = "Swap with Buffer";
  EXPECT_EQ(Process(c), 1);
  EXPECT_EQ(Layer16(), Loaded(second, first));
  EXPECT_EQ(Bytes(WrkBuffer[1].data, WrkBuffer[1].data + WrkBuffer[1].size), other);
  EXPECT_EQ(Process(c), 1);
  EXPECT_EQ(Layer16(), second);
}

TEST_F(CatalogueTest, LoadFromBufferLoadsItWithTheSelection) {
  Call c = With("Copy to Buffer", {});
  c.p[6] = 3;
  ASSERT_EQ(Process(c), 1);
  const Bytes kept = Layer8();
  Bytes other(Size(), 0x21);
  SetLayer8(other);
  HoldBackColumnAndRow();
  const Words before = Layer16();
  c.name = "Load from Buffer";
  EXPECT_EQ(Process(c), 1);
  EXPECT_EQ(Layer16(), Loaded(before, kept));
}

TEST_F(CatalogueTest, MergeFromBufferUsesModeAndOpacity) {
  struct Case {
    int32_t mode;
    int32_t p1;
    int32_t opacity;  // q(p1 / 10)
  } cases[] = {{0, 1000, 255}, {0, 500, 127}, {2, 800, 204}, {14, 1000, 255}, {11, 300, 76}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << k.mode << " p1 " << k.p1);
    Prepare(12, 6);
    Call c = With("Copy to Buffer", {});
    c.p[6] = 1;
    ASSERT_EQ(Process(c), 1);
    const Bytes buffer = Layer8();
    Bytes other(Size());
    for (size_t i = 0; i < other.size(); ++i) other[i] = uint8_t(255 - i * 5);
    SetLayer8(other);
    HoldBackColumnAndRow();
    const Words expect = Merged(Layer16(), buffer, k.mode, k.opacity);
    c = With("Merge from Buffer", {nullptr, {k.p1}});
    c.p[6] = 1;
    c.p[7] = k.mode;
    EXPECT_EQ(Process(c), 1);
    EXPECT_EQ(Layer16(), expect);
    // The buffer keeps the alpha the selection left it.
    Bytes held = buffer;
    for (size_t i = 3; i < held.size(); i += 4)
      if (HeldBack(i)) held[i] = 0;
    EXPECT_EQ(Bytes(WrkBuffer[1].data, WrkBuffer[1].data + WrkBuffer[1].size), held);
  }
}

TEST_F(CatalogueTest, QuantisedOpacityAndSaturationSteps) {
  EXPECT_EQ(effects::Q(0.0f), 0);
  EXPECT_EQ(effects::Q(50.0f), 127);
  EXPECT_EQ(effects::Q(100.0f), 255);
  EXPECT_EQ(effects::Q(30.0f), 76);
  EXPECT_FLOAT_EQ(effects::Sat(0.0f), -2.0f);
  EXPECT_FLOAT_EQ(effects::Sat(50.0f), 1.0f);
  EXPECT_FLOAT_EQ(effects::Sat(100.0f), 3.0f);
  EXPECT_FLOAT_EQ(effects::Sat(25.0f), -0.5f);
}

// ---- Level tables -------------------------------------------------------------------

// The stretch of 32..160 with the middle at 96: both pieces 64 entries long,
// so every step is 127 / 64 exactly.
uint8_t Stretch32To160(int v) {
  if (v < 32) return 0;
  if (v < 96) return uint8_t(int((v - 32) * 1.984375));
  if (v < 160) return uint8_t(int(127 + (v - 96) * 1.984375));
  return 255;
}

class CatalogueLevelsTest : public CatalogueTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    Prepare(40, 10);  // 400 pixels: 0.5 % is 2, 1 % is 4
  }
  // Grey pixels: `outliers` of each of brightness 10 and 250 (as many as
  // the clip lets go), one pixel each of 32 and 160 (the clip is crossed
  // there, just), the body between them, the rest white (bin 255 never
  // counts). Alpha varies.
  Bytes Body(int outliers) {
    Bytes img(Size());
    for (size_t p = 0; p < img.size() / 4; ++p) {
      uint8_t v;
      if (p < size_t(outliers)) v = 10;
      else if (p < size_t(2 * outliers)) v = 250;
      else if (p < 300) v = uint8_t(33 + (p * 7) % 127);
      else v = 255;
      img[p * 4] = img[p * 4 + 1] = img[p * 4 + 2] = v;
      img[p * 4 + 3] = uint8_t(100 + p % 100);
    }
    // Both ends of the body present.
    img[size_t(2 * outliers) * 4] = img[size_t(2 * outliers) * 4 + 1] = img[size_t(2 * outliers) * 4 + 2] = 32;
    img[size_t(2 * outliers + 1) * 4] = img[size_t(2 * outliers + 1) * 4 + 1] =
        img[size_t(2 * outliers + 1) * 4 + 2] = 160;
    return img;
  }
};

TEST_F(CatalogueLevelsTest, AutoLevelsStretchesBetweenTheClippedEnds) {
  Bytes img = Body(2);
  // One coloured pixel: each channel goes through the brightness table.
  const uint8_t odd[4] = {40, 100, 150, 77};
  std::memcpy(&img[size_t(50) * 4], odd, 4);
  SetLayer8(img);
  HoldBackColumnAndRow();
  const Words before = Layer16();
  Bytes expect = img;
  for (size_t i = 0; i < expect.size(); ++i)
    if (i % 4 != 3) expect[i] = Stretch32To160(expect[i]);
  SpoilSource();
  EXPECT_EQ(Process({"Auto Levels"}), 1);
  EXPECT_EQ(Layer16(), Loaded(before, expect));
}

TEST_F(CatalogueLevelsTest, AutoLevelsOnWhiteKeepsTheFullRange) {
  Bytes img(Size(), 255);
  // Below the clip: 2 dark pixels do not make a crossing.
  img[0] = img[1] = img[2] = 0;
  img[4] = img[5] = img[6] = 200;
  SetLayer8(img);
  EXPECT_EQ(Process({"Auto Levels"}), 1);
  // Low 0, high 255, middle 127: entry i is i below 127, then steps of
  // 127 / 128.
  const Bytes out = Layer8();
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[4], uint8_t(int(127 + 73 * 0.9921875)));
  EXPECT_EQ(out[8], 255);
}

TEST_F(CatalogueLevelsTest, AutoWhiteBalanceTakesEachChannelsOwnEnds) {
  Bytes img = Body(2);
  // Channel 0 keeps the body (ends 32 and 160). Channel 1 has one pixel
  // below 255, too few for a crossing: it takes the ends found for channel
  // 0. Channel 2 spans 64..127 with an outlier at 191: its own ends.
  for (size_t p = 0; p < img.size() / 4; ++p) {
    img[p * 4 + 1] = 255;
    img[p * 4 + 2] = uint8_t(p < 300 ? 64 + p % 64 : 255);
  }
  img[size_t(9) * 4 + 1] = 100;
  img[size_t(7) * 4 + 2] = 64;
  img[size_t(8) * 4 + 2] = 191;
  SetLayer8(img);
  // Channel 2: ends 64 and 127, middle 95; pieces of 31 and 32 entries.
  auto blue = [](int v) -> uint8_t {
    uint8_t lut[256];
    double acc = 0;
    for (int i = 0; i < 256; ++i) lut[i] = i < 64 ? 0 : 255;
    for (int i = 64; i < 95; ++i) {
      lut[i] = uint8_t(int(acc));
      acc = std::min(acc + 127.0 / 31, 255.0);
    }
    for (int i = 95; i < 127; ++i) {
      lut[i] = uint8_t(int(acc));
      acc = std::min(acc + 127.0 / 32, 255.0);
    }
    return lut[v];
  };
  Bytes expect = img;
  for (size_t p = 0; p < img.size() / 4; ++p) {
    expect[p * 4] = Stretch32To160(img[p * 4]);
    expect[p * 4 + 1] = Stretch32To160(img[p * 4 + 1]);
    expect[p * 4 + 2] = blue(img[p * 4 + 2]);
  }
  EXPECT_EQ(Process({"Auto White Balance"}), 1);
  EXPECT_EQ(Layer8(), expect);
}

TEST_F(CatalogueLevelsTest, LevelsAppliesBothTablesToTheChosenChannels) {
  struct Case {
    const char* what;
    Call call;
    uint8_t (*map)(int);
    std::array<bool, 4> channels;
  } cases[] = {
      // Input 32..160 from the sliders (q(12.6) = 32, q(62.6) = 160), output
      // 0..255: the stretch alone, on bytes 0 and 3.
      {"sliders", {"Levels", {126, 626, 0, 1000}, {1, 0, 0, 1, 0}}, Stretch32To160, {true, false, false, true}},
      // The input ends from the histogram (1 % of 400 = 4 pixels clipped).
      {"histogram", {"Levels", {0, 0, 0, 1000}, {1, 1, 1, 0, 1}}, Stretch32To160, {true, true, true, false}},
      // Output range of no width: every entry is q(20) = 51.
      {"flat output", {"Levels", {0, 1000, 200, 200}, {0, 1, 0, 0, 0}}, [](int) -> uint8_t { return 51; },
       {false, true, false, false}},
      // Output ends swapped: the span wraps to 1 and the ramp stays at 255.
      {"swapped output", {"Levels", {0, 1000, 1000, 0}, {0, 0, 1, 0, 0}}, [](int) -> uint8_t { return 255; },
       {false, false, true, false}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Prepare(40, 10);
    const Bytes img = Body(4);
    SetLayer8(img);
    Bytes expect = img;
    for (size_t i = 0; i < expect.size(); ++i)
      if (k.channels[i % 4]) expect[i] = k.map(expect[i]);
    EXPECT_EQ(Process(k.call), 1);
    EXPECT_EQ(Layer8(), expect);
  }
}

TEST_F(CatalogueLevelsTest, LevelsWithTheFullRangeIsCloseToIdentity) {
  Bytes img(Size());
  for (size_t i = 0; i < img.size(); ++i) img[i] = uint8_t(i % 256);
  SetLayer8(img);
  EXPECT_EQ(Process({"Levels", {0, 1000, 0, 1000}, {1, 1, 1, 1, 0}}), 1);
  const Bytes out = Layer8();
  for (size_t i = 0; i < out.size(); ++i) EXPECT_LE(std::abs(int(out[i]) - int(img[i])), 1) << i;
}

}  // namespace
