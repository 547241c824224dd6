// Catalogue rows built around the engine's own effects (noise reduction,
// relief, glow, edges, layout effects), the mask writers and the flips.
//
// Each row is run on a small page whose layer has 16-bit detail, partial and
// zero alpha, under a selection mask and a texture that weaken some pixels
// and protect others. The expected layer is built from the same public steps
// the row is composed of (read the layer, run an engine effect on separate
// buffers, load with coverage or merge with a mode and opacity), so a wrong
// effect, value, mode, opacity, missing premultiply or a skipped coverage
// shows as a pixel difference. Literal checks cover what such a model could
// get wrong along with the row.
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "effects/catalogue.h"
#include "effects/effect_context.h"
#include "fixture.h"
#include "imaging/state.h"
#include "layers/compositor.h"
#include <wand/MagickWand.h>

#include <cmath>

#include "brush/brush_state.h"
#include "platform/imaging/channels.h"
#include "platform/imaging/gaussian_blur.h"
#include "platform/imaging/neighbourhood.h"
#include "platform/imaging/noise_generators.h"
#include "platform/imaging/relief_glow.h"
#include "platform/imaging/sharpen.h"
#include "platform/imaging/stylize.h"

using namespace tvn;
using tvn::effects::CatalogueFamily;
using tvn::effects::EffectBranch;
using tvn::effects::EffectCall;

namespace {

constexpr int32_t kSlot = 2;

using Image = std::vector<uint8_t>;      // page-sized RGBA32
using Layer16 = std::vector<uint16_t>;  // page-sized RGBA64

// The generic arguments of one call.
struct Args {
  std::array<int32_t, 6> p{};  // sliders
  int32_t p7 = 0, p8 = 0, p9 = 0;
  std::array<int32_t, 5> f{};  // flag1..flag5
  int32_t seed = 1;
};

// The values handed to an engine effect.
struct Values {
  std::array<int32_t, 6> p{};
  int32_t p7 = 0;
  std::array<int32_t, 5> f{};
  int32_t p9 = 0;
};

EffectBranch FindRow(const CatalogueFamily& family, const char* name) {
  for (size_t i = 0; i < family.count; ++i)
    if (std::strcmp(family.rows[i].name, name) == 0) return family.rows[i].branch;
  return nullptr;
}

EffectBranch Row(const char* name) {
  if (EffectBranch b = FindRow(effects::kFilterAndStylizeRows, name)) return b;
  return FindRow(effects::kDistortionAndPatternRows, name);
}

class CatalogueFilters : public PageTest {
 public:
  void SetUp() override {
    EffectPage(12, 10, kSlot);
    ASSERT_NE(SrcBuffer32.data, nullptr);
    ASSERT_NE(DstBuffer32.data, nullptr);
  }
  void TearDown() override {
    TVN_IPLFreeSrcBuffer32();
    TVN_IPLFreeDstBuffer32();
    PageTest::TearDown();
  }

  int32_t W() const { return width_; }
  int32_t H() const { return height_; }
  size_t Bytes() const { return size_t(W()) * H() * 4; }

  // Every pixel different, with low bytes set so an 8-bit round trip shows;
  // a few half-transparent and fully transparent pixels.
  void PaintPattern() {
    for (int32_t y = 0; y < H(); ++y)
      for (int32_t x = 0; x < W(); ++x) {
        uint16_t* p = MutPx(kSlot, x, y);
        p[0] = uint16_t((((x * 37 + y * 11) & 255) << 8) | 0x5A);
        p[1] = uint16_t((((x * 5 + y * 29 + 60) & 255) << 8) | 0x33);
        p[2] = uint16_t((((200 - x * 9 + y * 3) & 255) << 8) | 0x77);
        const int k = (x + 3 * y) % 7;
        p[3] = uint16_t(k == 0 ? 0 : (k == 3 ? 0x8040 : (k == 5 ? 0x2811 : 0xFFFF)));
      }
  }
  // The pattern inside columns 3..7 and rows 2..6, transparent elsewhere.
  void PaintContentBox() {
    PaintPattern();
    for (int32_t y = 0; y < H(); ++y)
      for (int32_t x = 0; x < W(); ++x)
        if (x < 3 || x > 7 || y < 2 || y > 6) {
          std::memset(MutPx(kSlot, x, y), 0, 8);
        } else {
          MutPx(kSlot, x, y)[3] = 0xFFFF;
        }
  }
  // Mask: full mostly, protected on one diagonal, half on another. Texture:
  // full mostly, none and weak in two columns.
  void SetCoverage() {
    MaskEnabled = 1;
    for (int32_t y = 0; y < H(); ++y)
      for (int32_t x = 0; x < W(); ++x) {
        uint16_t v = 0xFFFF;
        if ((x + y) % 5 == 0) v = 0;
        else if ((x + 2 * y) % 6 == 1) v = 0x8000;
        MaskPlane[int64_t(y) * W() + x] = v;
      }
    if (!TexturePlane) TexturePlane = x_NewCharUndoReduce(PagePixels());
    ASSERT_NE(TexturePlane, nullptr);
    for (int32_t y = 0; y < H(); ++y)
      for (int32_t x = 0; x < W(); ++x) TexturePlane[int64_t(y) * W() + x] = x == 4 ? 0 : (x == 9 ? 60 : 255);
  }
  // Whether a load or merge can change pixel (x, y) at all.
  bool Covered(int32_t x, int32_t y) const {
    if (TexturePlane && TexturePlane[int64_t(y) * W() + x] == 0) return false;
    return !(MaskEnabled && MaskPlane[int64_t(y) * W() + x] == 0);
  }

  Layer16 Snapshot() const {
    const LayerRecord& L = LayerTable[kSlot];
    return Layer16(L.pixels, L.pixels + PagePixels() * 4);
  }
  void Restore(const Layer16& s) { std::memcpy(LayerTable[kSlot].pixels, s.data(), s.size() * 2); }

  // ---- the public steps the expected layers are built from ----
  Image Read8() const {
    Image img(Bytes());
    TVN_GetRGBA32(img.data(), W() * 4);
    return img;
  }
  static Values All(const Args& a) { return {a.p, a.p7, a.f, a.p9}; }
  // An engine effect on separate buffers: inPlace 0 computes src -> copy of
  // src; inPlace 1 works on `img` itself.
  Image Effect(const char* name, Image img, int32_t inPlace, const Values& v = {}) {
    Image src = img, dst = inPlace ? img : Image(Bytes(), 0x99);
    EXPECT_EQ(IPLRunEffectOnBuffers(src.data(), dst.data(), W(), H(), name, inPlace, v.p[0], v.p[1], v.p[2], v.p[3],
                                    v.p[4], v.p[5], v.p7, v.f[0], v.f[1], v.f[2], v.f[3], v.f[4], v.p9),
              1);
    return dst;
  }
  void Load(const Image& img) { TVN_LoadRGBA32(img.data(), W() * 4, 1); }
  void Merge(Image img, int32_t mode, int32_t opacity) {
    TVN_AdjustRGBA32ByMaskAndTexture(img.data(), W(), H());
    MergeRGBA32ToLayer(img.data(), LayerTable[kSlot].pixels, mode, 0, opacity, LayerTable[kSlot].lockAlpha);
  }
  void Pre(Image& img) { TVN_AdjustRGBA32PreFilter(img.data(), W(), H()); }
  Image Read24() const {
    Image img(size_t(W()) * H() * 3);
    TVN_GetRGB24(img.data(), W() * 3);
    return img;
  }
  void Load24(const Image& img) { TVN_LoadRGB24(img.data(), W() * 3, 1); }
  // A grey plane loaded as three equal channels.
  void LoadPlane(const Image& plane) {
    Image rgb(plane.size() * 3);
    for (size_t i = 0; i < plane.size(); ++i) rgb[i * 3] = rgb[i * 3 + 1] = rgb[i * 3 + 2] = plane[i];
    Load24(rgb);
  }
  void Post(Image& img) { TVN_AdjustRGBA32PostFilter(img.data(), W(), H()); }

  // ---- running a row ----
  EffectCall MakeCall(const char* name, const Args& a) const {
    EffectCall c{};
    c.name = name;
    c.seed = a.seed;
    c.p1 = a.p[0], c.p2 = a.p[1], c.p3 = a.p[2], c.p4 = a.p[3], c.p5 = a.p[4], c.p6 = a.p[5];
    c.p7 = a.p7, c.p8 = a.p8, c.p9 = a.p9;
    c.f1 = a.p[0] * 0.1f, c.f2 = a.p[1] * 0.1f, c.f3 = a.p[2] * 0.1f;
    c.f4 = a.p[3] * 0.1f, c.f5 = a.p[4] * 0.1f, c.f6 = a.p[5] * 0.1f;
    c.flag1 = uint8_t(a.f[0]), c.flag2 = uint8_t(a.f[1]), c.flag3 = uint8_t(a.f[2]);
    c.flag4 = uint8_t(a.f[3]), c.flag5 = uint8_t(a.f[4]);
    c.W = W(), c.H = H();
    return c;
  }
  // Runs the row's branch from the family table, with stale bytes left in
  // both processing buffers (rows that refresh must not see them).
  // With `hostRefreshed` the source buffer holds the layer, as the host
  // leaves it before each call, for the rows that read it as it is.
  void RunRow(const char* name, const Args& a, bool hostRefreshed = false) {
    const EffectBranch branch = Row(name);
    ASSERT_NE(branch, nullptr) << name;
    std::memset(SrcBuffer32.data, 0xC3, Bytes());
    std::memset(DstBuffer32.data, 0x3C, Bytes());
    if (hostRefreshed) TVN_GetRGBA32(SrcBuffer32.data, W() * 4);
    EffectCall call = MakeCall(name, a);
    // A library step that refuses the picture throws, as the dispatcher
    // expects (it reports the failure and leaves the layer); here the row
    // has then simply not run.
    try {
      branch(call);
    } catch (const RoutineFailure&) {
    }
    for (uint8_t*& s : call.scratch) {
      FreeBlock(s);
      s = nullptr;
    }
  }
  // Runs the model from the present layer, then the row from the same
  // layer, and compares the 16-bit results.
  // `unmaskedColour`: the row ends with an unmasked load of the layer's own
  // colours (8 bits), so protected pixels keep their high bytes only.
  void ExpectRowMatches(const char* name, const Args& a, const std::function<void()>& model,
                        bool hostRefreshed = false, bool unmaskedColour = false) {
    const Layer16 before = Snapshot();
    const std::vector<uint16_t> maskBefore(MaskPlane, MaskPlane + PagePixels());
    model();
    const Layer16 want = Snapshot();
    const std::vector<uint16_t> wantMask(MaskPlane, MaskPlane + PagePixels());
    Restore(before);
    std::copy(maskBefore.begin(), maskBefore.end(), MaskPlane);
    RunRow(name, a, hostRefreshed);
    const Layer16 got = Snapshot();
    int diffs = 0;
    for (size_t i = 0; i < got.size() && diffs < 8; ++i)
      if (got[i] != want[i]) {
        ++diffs;
        ADD_FAILURE() << name << ": pixel " << (i / 4) % W() << "," << (i / 4) / W() << " channel " << i % 4
                      << " got " << got[i] << " want " << want[i];
      }
    EXPECT_EQ(std::vector<uint16_t>(MaskPlane, MaskPlane + PagePixels()), wantMask) << name;
    EXPECT_NE(got, before) << name << " changed nothing";
    // Coverage: pixels the mask or texture protect keep all 16 bits.
    for (int32_t y = 0; y < H(); ++y)
      for (int32_t x = 0; x < W(); ++x) {
        if (Covered(x, y)) continue;
        for (int c = 0; c < 4; ++c) {
          const uint16_t keep = unmaskedColour && c < 3 ? 0xFF00 : 0xFFFF;
          EXPECT_EQ(got[(size_t(y) * W() + x) * 4 + c], before[(size_t(y) * W() + x) * 4 + c] & keep)
              << name << ": protected pixel " << x << "," << y;
        }
      }
  }
};

// ---- rows that refresh, run one engine effect with their own values, load ----

struct RunLoadCase {
  const char* name;
  Args args;
  bool contentBox;    // the layout rows that follow the content extents
  bool premultiplied;  // the smoothing rows
};

TEST_F(CatalogueFilters, RunAndLoadRows) {
  const RunLoadCase cases[] = {
      {"Noise Reduction", {.p = {300, 400}}, false, true},
      {"Noise Reduction RGB", {.p = {300, 400, 500, 300, 200, 600}}, false, true},
      {"Bas Relief", {.p = {600}, .p7 = 1}, false, false},
      {"Vignette", {.p = {100, 700, 300, 400, 200, 500}, .f = {1, 0, 0, 0, 0}}, false, false},
      {"Vignette", {.p = {0, 0, 0, 300, 300, 800}, .f = {0, 1, 1, 1, 1}}, false, false},
      {"Borderize", {.p = {100, 400}}, false, false},
      {"Reflection", {.p = {500, 800, 500, 250}}, true, false},
      {"Mirror", {.p = {1000, 0, 400, 500}}, false, false},
      {"Gallery Wrap Mirror Auto", {}, true, false},
      {"Auto Tile", {}, true, false},
      {"Auto Mirror", {}, true, false},
  };
  for (const RunLoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.contentBox)
      PaintContentBox();
    else
      PaintPattern();
    SetCoverage();
    ExpectRowMatches(c.name, c.args, [&] {
      Image src = Read8();
      if (c.premultiplied) Pre(src);
      Image dst = Effect(c.name, src, 0, All(c.args));
      if (c.premultiplied) Post(dst);
      Load(dst);
    });
  }
}

// The noise reductions work on premultiplied colour: a half-transparent
// pixel next to opaque ones reduces differently than it would straight.
TEST_F(CatalogueFilters, NoiseReductionPremultipliesAroundTheEffect) {
  PaintPattern();
  const Layer16 before = Snapshot();
  const Args a{.p = {300, 1000}};
  Image straight = Effect("Noise Reduction", Read8(), 0, All(a));
  Load(straight);
  const Layer16 unpremultipliedResult = Snapshot();
  Restore(before);
  RunRow("Noise Reduction", a);
  EXPECT_NE(Snapshot(), unpremultipliedResult);
}

// "Bas Relief" with selector 3 reads each pixel as its own neighbour: the
// layer only goes through the 8-bit copy.
TEST_F(CatalogueFilters, BasReliefWithoutNeighbourKeepsTheHighBytes) {
  PaintPattern();
  const Layer16 before = Snapshot();
  RunRow("Bas Relief", {.p = {1000}, .p7 = 3});
  const Layer16 got = Snapshot();
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], before[i] & 0xFF00) << i;
}

// ---- rows that merge their result over the layer ----

struct MergeCase {
  const char* name;
  Args args;
  std::function<void(CatalogueFilters&, const Args&)> model;
};

TEST_F(CatalogueFilters, MergeRows) {
  auto glow = [](int32_t mode) {
    return [mode](CatalogueFilters& t, const Args& a) {
      Image d = t.Effect("Invert", t.Read8(), 0);
      d = t.Effect("Value Blur", d, 1, {.p = {1000 - a.p[0], 1000}});
      t.Merge(d, mode, 255);
    };
  };
  const MergeCase cases[] = {
      {"Radiant", {.p = {120, 700}},
       [](CatalogueFilters& t, const Args& a) {
         Image s = t.Read8();
         t.Pre(s);
         Image d(t.Bytes());
         const float f1 = a.p[0] * 0.1f, f2 = a.p[1] * 0.1f;
         ASSERT_EQ(imaging::gaussian_blur(s.data(), t.W(), t.H(), 4, t.W() * 4, d.data(), t.W() * 4, f1 * 0.4 + 0.6,
                                          271),
                   1);
         t.Post(d);
         t.Merge(d, 11, int32_t(f2 * 2.5));
       }},
      {"Glow", {.p = {400}}, glow(19)},
      {"Glow", {.p = {400}, .f = {1}}, glow(15)},
      {"Glow", {.p = {400}, .f = {2}}, glow(15)},  // any non-zero check box burns
      {"Edge3", {.p = {300, 600}, .p7 = 2},
       [](CatalogueFilters& t, const Args& a) {
         t.Load(t.Effect("Grayscale", t.Read8(), 0, {.p7 = a.p7}));
         Image d = t.Effect("Invert", t.Read8(), 0, {.p7 = a.p7});
         d = t.Effect("Value Blur", d, 1, {.p = {1000 - a.p[0], 1000 - a.p[1]}});
         t.Merge(d, 14, 255);
       }},
      {"High Pass", {.p = {20}},
       [](CatalogueFilters& t, const Args& a) {
         Image d = t.Effect("Invert", t.Read8(), 0);
         d = t.Effect("Box Blur", d, 0, {.p = {a.p[0]}});
         t.Merge(d, 0, 128);
       }},
      {"Outliner 1", {.p = {350}, .p7 = 1},
       [](CatalogueFilters& t, const Args& a) {
         Image d = t.Effect("Grayscale", t.Read8(), 0, {.p7 = a.p7});
         d = t.Effect("Invert", d, 1, {.p7 = a.p7});
         d = t.Effect("Value Blur", d, 1, {.p = {1000, 1000 - a.p[0]}});
         t.Merge(d, 27, 255);
       }},
  };
  for (bool lockAlpha : {false, true})
    for (const MergeCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (lockAlpha ? " lockAlpha" : ""));
      PaintPattern();
      SetCoverage();
      LayerTable[kSlot].lockAlpha = lockAlpha;
      ExpectRowMatches(c.name, c.args, [&] { c.model(*this, c.args); });
    }
}

// "Glow" picks its mode by the first check box alone: the burn and the
// subtract give different layers.
TEST_F(CatalogueFilters, GlowModesDiffer) {
  PaintPattern();
  const Layer16 before = Snapshot();
  RunRow("Glow", {.p = {400}});
  const Layer16 subtract = Snapshot();
  Restore(before);
  RunRow("Glow", {.p = {400}, .f = {1}});
  EXPECT_NE(Snapshot(), subtract);
}

// On a flat opaque layer the blurred negative is flat too, and laid
// half-way over the layer it brings every colour near the middle.
TEST_F(CatalogueFilters, HighPassFlattensToMidGrey) {
  for (int32_t y = 0; y < H(); ++y)
    for (int32_t x = 0; x < W(); ++x) {
      uint16_t* p = MutPx(kSlot, x, y);
      p[0] = 0x2000, p[1] = 0xE000, p[2] = 0x8000, p[3] = 0xFFFF;
    }
  RunRow("High Pass", {.p = {50}});
  for (int32_t y = 0; y < H(); ++y)
    for (int32_t x = 0; x < W(); ++x) {
      const uint16_t* p = Px(kSlot, x, y);
      for (int c = 0; c < 3; ++c) {
        EXPECT_GE(p[c], 0x7E00) << x << "," << y << " channel " << c;
        EXPECT_LE(p[c], 0x8100) << x << "," << y << " channel " << c;
      }
      EXPECT_EQ(p[3], 0xFFFF);
    }
}

// ---- flips ----

TEST_F(CatalogueFilters, FlipsMirrorTheLayerThroughTheMaskedLoad) {
  for (const char* name : {"Horizontal Flip", "Vertical Flip"}) {
    SCOPED_TRACE(name);
    PaintPattern();
    SetCoverage();
    const Layer16 before = Snapshot();
    const bool horizontal = name[0] == 'H';
    ExpectRowMatches(name, {}, [&] {
      Image img(Bytes());
      const Image src = Read8();
      for (int32_t y = 0; y < H(); ++y)
        for (int32_t x = 0; x < W(); ++x) {
          const int32_t sx = horizontal ? W() - 1 - x : x, sy = horizontal ? y : H() - 1 - y;
          std::memcpy(&img[(size_t(y) * W() + x) * 4], &src[(size_t(sy) * W() + sx) * 4], 4);
        }
      Load(img);
    });
    // Fully covered pixels hold exactly the mirrored high bytes.
    for (int32_t y = 0; y < H(); ++y)
      for (int32_t x = 0; x < W(); ++x) {
        if (MaskPlane[int64_t(y) * W() + x] != 0xFFFF || TexturePlane[int64_t(y) * W() + x] != 255) continue;
        const int32_t sx = horizontal ? W() - 1 - x : x, sy = horizontal ? y : H() - 1 - y;
        for (int c = 0; c < 4; ++c)
          EXPECT_EQ(Px(kSlot, x, y)[c], before[(size_t(sy) * W() + sx) * 4 + c] & 0xFF00) << x << "," << y;
      }
  }
}

// ---- mask writers ----

TEST_F(CatalogueFilters, MaskDetailAndHighLowWriteTheMaskThenLoad) {
  struct Case {
    const char* name;
    Args args;
  } cases[] = {
      {"Mask Detail", {.p = {100, 250}}},
      {"Mask Detail", {.p = {60, 1000}, .f = {0, 1}}},
      {"Mask Detail", {.p = {100, 250}, .f = {1}}},
      {"Mask High Low", {.p = {600, 300}}},
      {"Mask High Low", {.p = {600, 300}, .f = {1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.args.f[0] ? " cleared" : ""));
    PaintPattern();
    SetCoverage();
    ExpectRowMatches(c.name, c.args, [&] {
      if (c.args.f[0] == 1) TVN_ClearMask(0, 0, 0);
      // The effect writes MaskPlane directly; the load then sees the new mask.
      Load(Effect(c.name, Read8(), 0, All(c.args)));
    });
  }
}

// With the first check box the mask starts cleared: pixels the effect does
// not mark become fully paintable; without it they keep their old value.
TEST_F(CatalogueFilters, MaskHighLowClearsFirstOnlyWhenAsked) {
  PaintPattern();
  SetCoverage();
  // Thresholds no brightness passes: nothing is marked.
  const Args keep{.p = {1000, 0}};
  const std::vector<uint16_t> before(MaskPlane, MaskPlane + PagePixels());
  RunRow("Mask High Low", keep);
  EXPECT_EQ(std::vector<uint16_t>(MaskPlane, MaskPlane + PagePixels()), before);
  Args cleared = keep;
  cleared.f[0] = 1;
  RunRow("Mask High Low", cleared);
  for (int64_t i = 0; i < PagePixels(); ++i) EXPECT_EQ(MaskPlane[i], 0xFFFF) << i;
}

// "Mask Generate HSL" reads SrcBuffer32 as the host left it and marks the
// pixels near the slider colour; no pixel of the layer changes.
TEST_F(CatalogueFilters, MaskGenerateHSLMarksTheSourceBuffer) {
  PaintPattern();
  MaskEnabled = 1;
  const Layer16 layer = Snapshot();
  struct Case {
    Args args;
    uint16_t marked;     // value of the pixels near the colour
    uint16_t unmarked;  // value of the others
    const char* what;
  } cases[] = {
      // hue 0, saturation 1, lightness 0.5: pure red; tolerances 0.1.
      {{.p = {0, 100, 1000, 100, 500, 100}}, 0x0000, 0x1234, "selector 0: level 255"},
      {{.p = {0, 100, 1000, 100, 500, 100}, .p7 = 1}, 0xFF00, 0x1234, "selector 1: level 0"},
      {{.p = {0, 100, 1000, 100, 500, 100}, .p7 = -3}, 0xFF00, 0x1234, "any non-zero selector: level 0"},
      {{.p = {0, 100, 1000, 100, 500, 100}, .f = {1}}, 0x0000, 0xFFFF, "cleared first"},
      // hue 240: pure blue.
      {{.p = {667, 100, 1000, 100, 500, 100}, .p7 = 5}, 0x1234, 0x1234, "blue: no red pixel matches"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::fill_n(MaskPlane, PagePixels(), uint16_t(0x1234));
    const EffectBranch branch = Row("Mask Generate HSL");
    ASSERT_NE(branch, nullptr);
    // Left half red, right half grey in the source buffer; the layer holds
    // something else entirely.
    for (int32_t y = 0; y < H(); ++y)
      for (int32_t x = 0; x < W(); ++x) {
        uint8_t* p = SrcBuffer32.data + (size_t(y) * W() + x) * 4;
        const bool red = x < W() / 2;
        p[0] = red ? 250 : 128, p[1] = red ? 4 : 128, p[2] = red ? 6 : 128, p[3] = 255;
      }
    EffectCall call = MakeCall("Mask Generate HSL", c.args);
    branch(call);
    for (int32_t y = 0; y < H(); ++y)
      for (int32_t x = 0; x < W(); ++x)
        EXPECT_EQ(MaskPlane[int64_t(y) * W() + x], x < W() / 2 ? c.marked : c.unmarked) << x << "," << y;
    EXPECT_EQ(Snapshot(), layer);
  }
}

// ---- through the dispatcher ----

// The host's way in: the same rows run by name through TVN_IPLImageProcess,
// with the sliders read as tenths there, give the layers the table's
// branches give.
TEST_F(CatalogueFilters, DispatcherRunsTheRowsByName) {
  const std::pair<const char*, Args> cases[] = {
      {"Radiant", {.p = {120, 700}}},
      {"Glow", {.p = {400}, .f = {1}}},
      {"Edge3", {.p = {300, 600}}},
      {"Mirror", {.p = {1000, 0, 400, 500}}},
      {"Horizontal Flip", {}},
      {"Mask High Low", {.p = {600, 300}, .f = {1}}},
  };
  for (const auto& [name, a] : cases) {
    SCOPED_TRACE(name);
    PaintPattern();
    SetCoverage();
    const Layer16 before = Snapshot();
    const std::vector<uint16_t> mask(MaskPlane, MaskPlane + PagePixels());
    RunRow(name, a);
    const Layer16 want = Snapshot();
    const std::vector<uint16_t> wantMask(MaskPlane, MaskPlane + PagePixels());
    Restore(before);
    std::copy(mask.begin(), mask.end(), MaskPlane);
    TVN_IPLUpdateSrcBuffer32();
    EXPECT_EQ(TVN_IPLImageProcess(0, name, a.seed, a.p[0], a.p[1], a.p[2], a.p[3], a.p[4], a.p[5], a.p7, a.p8,
                                  a.f[0], a.f[1], a.f[2], a.f[3], a.f[4], a.p9, 0, 0, 0, ""),
              1);
    EXPECT_EQ(Snapshot(), want);
    EXPECT_EQ(std::vector<uint16_t>(MaskPlane, MaskPlane + PagePixels()), wantMask);
    EXPECT_NE(Snapshot(), before);
  }
}

// Every row of these two families is in the catalogue and reported as
// implemented.
TEST_F(CatalogueFilters, RowsAreListedAndAvailable) {
  for (const CatalogueFamily* family : {&effects::kFilterAndStylizeRows, &effects::kDistortionAndPatternRows})
    for (size_t i = 0; i < family->count; ++i) {
      const char* name = family->rows[i].name;
      int32_t index = -1;
      for (int32_t k = 0; k < TVN_IPLGetEffectCount(); ++k)
        if (std::strcmp(TVN_IPLGetEffectName(k), name) == 0) index = k;
      ASSERT_GE(index, 0) << name;
      EXPECT_EQ(TVN_IPLIsEffectAvailable(index), 1) << name;
      EXPECT_EQ(effects::FindBranch(name), family->rows[i].branch) << name;
    }
}

// ---- rows built on the filter routines ----
//
// Each model reads the layer the way the row does (RGBA, RGB or a grey
// plane; straight or premultiplied), calls the routine with the row's
// parameter mapping worked out here from the sliders, and loads or merges
// the result the way the row does.

namespace img = tvn::imaging;

float F(const Args& a, int i) { return a.p[i] * 0.1f; }
int32_t Qf(const Args& a, int i) { return effects::Q(F(a, i)); }

using Model = std::function<void(CatalogueFilters&, const Args&)>;
using WindowFilter = int (*)(const uint8_t*, int, int, uint8_t*, int, int, int, int, int);

// Window filters: radius trunc(f1 x 0.2); the two that mix values refresh
// and run premultiplied, the others read the buffer as it is.
Model WindowModel(WindowFilter filter, bool premultiplied) {
  return [=](CatalogueFilters& t, const Args& a) {
    Image s = t.Read8();
    if (premultiplied) t.Pre(s);
    Image d(t.Bytes());
    ASSERT_EQ(filter(s.data(), t.W(), t.H(), d.data(), 4, t.W() * 4, t.W() * 4, int32_t(F(a, 0) * 0.2f), 15), 1);
    if (premultiplied) t.Post(d);
    t.Load(d);
  };
}

using AddNoise = std::function<void(uint8_t*, int, int, double, int, uint32_t)>;
Model NoiseModel(AddNoise add) {
  return [=](CatalogueFilters& t, const Args& a) {
    Image s = t.Read8();
    add(s.data(), t.W(), t.H(), double(int32_t(F(a, 0) * 200)), a.f[0], uint32_t(a.seed));
    t.Merge(s, a.p7, Qf(a, 1));
  };
}

// A 24-bit pass: RGB in, the routine into a second RGB image, that loaded.
using Run24 = std::function<int(CatalogueFilters&, const Args&, const uint8_t*, uint8_t*)>;
Model Pass24(Run24 run) {
  return [=](CatalogueFilters& t, const Args& a) {
    Image s = t.Read24(), d(s.size());
    ASSERT_EQ(run(t, a, s.data(), d.data()), 1);
    t.Load24(d);
  };
}

using Fill = std::function<int(CatalogueFilters&, const Args&, uint8_t*)>;
Model PlaneModel(Fill fill) {
  return [=](CatalogueFilters& t, const Args& a) {
    Image plane(size_t(t.W()) * t.H());
    ASSERT_EQ(fill(t, a, plane.data()), 1);
    t.LoadPlane(plane);
  };
}

// The ImageMagick rows, through a wand of the model's own.
using WandOp = std::function<MagickBooleanType(MagickWand*, const Args&)>;
Model MagickModel(WandOp op) {
  return [=](CatalogueFilters& t, const Args& a) {
    Image s = t.Read8(), d(t.Bytes());
    MagickWand* wand = NewMagickWand();
    ASSERT_EQ(MagickConstituteImage(wand, t.W(), t.H(), "RGBA", CharPixel, s.data()), MagickTrue);
    ASSERT_EQ(op(wand, a), MagickTrue);
    ASSERT_EQ(MagickExportImagePixels(wand, 0, 0, t.W(), t.H(), "RGBA", CharPixel, d.data()), MagickTrue);
    DestroyMagickWand(wand);
    t.Load(d);
  };
}

// The texture-library rows: the refreshed layer through the library step
// with the values the row should pass.
Model IslModel(int effect, std::function<std::vector<effects::IslValue>(const Args&)> values,
               bool premultiplied = false) {
  return [=](CatalogueFilters& t, const Args& a) {
    TVN_GetRGBA32(SrcBuffer32.data, t.W() * 4);
    if (premultiplied) TVN_AdjustRGBA32PreFilter(SrcBuffer32.data, t.W(), t.H());
    const std::vector<effects::IslValue> v = values(a);
    ASSERT_TRUE(effects::IslPass(effect, v.data(), v.size(), premultiplied));
  };
}

// "Unsharp Mask" run `passes` times, each pass from the last result.
Model UnsharpPasses(int passes) {
  return [=](CatalogueFilters& t, const Args& a) {
    Image s = t.Read24(), d(s.size());
    for (int pass = 0; pass < passes; ++pass) {
      ASSERT_EQ(img::unsharp_mask(s.data(), t.W(), t.H(), 3, t.W() * 3, d.data(), t.W() * 3, Qf(a, 0),
                                  F(a, 1) * 0.01, F(a, 2) * 0.04 + 0.2, 7),
                1);
      s = d;
    }
    t.Load24(d);
  };
}

struct RoutineCase {
  const char* name;
  Args args;
  Model model;
  bool hostRefreshed = false;  // the row reads SrcBuffer32 as the host left it
  bool unmaskedColour = false;  // the row restores the colours without the mask
};

std::vector<RoutineCase> RoutineCases() {
  const int rgb = 7;
  return {
      {"Despeckle", {},
       [](CatalogueFilters& t, const Args&) {
         Image s = t.Read8();
         ASSERT_EQ(img::despeckle(s.data(), t.W(), t.H(), 4, t.W() * 4, rgb), 1);
         t.Load(s);
       }},
      {"Dust and Scratches", {.p = {30, 500, 200}},
       Pass24([](CatalogueFilters& t, const Args& a, const uint8_t* s, uint8_t* d) {
         return img::dust_and_scratches(s, t.W(), t.H(), d, 3, t.W() * 3, t.W() * 3, 3, 127, 0.2f * 1.0, 7);
       })},
      // Below 20 the radius is held at 2.
      {"Dust and Scratches", {.p = {10, 900}},
       Pass24([](CatalogueFilters& t, const Args& a, const uint8_t* s, uint8_t* d) {
         return img::dust_and_scratches(s, t.W(), t.H(), d, 3, t.W() * 3, t.W() * 3, 2, int32_t(255 - 90.0 * 2.559),
                                        0.0, 7);
       })},
      {"Add Gaussian Noise", {.p = {30, 800}, .seed = 5},
       NoiseModel([](uint8_t* p, int w, int h, double v, int mono, uint32_t seed) {
         img::add_gaussian_noise(p, w, h, 4, w * 4, v, 0.0, mono, 7, seed);
       })},
      {"Add Gaussian Noise", {.p = {50, 600}, .p7 = 14, .f = {1}, .seed = 9},
       NoiseModel([](uint8_t* p, int w, int h, double v, int mono, uint32_t seed) {
         img::add_gaussian_noise(p, w, h, 4, w * 4, v, 0.0, mono, 7, seed);
       })},
      {"Add Negative Exponential Noise", {.p = {30, 1000}, .seed = 3},
       NoiseModel([](uint8_t* p, int w, int h, double v, int mono, uint32_t seed) {
         img::add_negative_exponential_noise(p, w, h, 4, w * 4, v, mono, 7, seed);
       })},
      {"Add Rayleigh Noise", {.p = {30, 1000}, .p7 = 11, .seed = 3},
       NoiseModel([](uint8_t* p, int w, int h, double v, int mono, uint32_t seed) {
         img::add_rayleigh_noise(p, w, h, 4, w * 4, v, mono, 7, seed);
       })},
      {"Add Uniform Noise", {.p = {30, 700}, .f = {1}, .seed = 3},
       NoiseModel([](uint8_t* p, int w, int h, double v, int mono, uint32_t seed) {
         img::add_uniform_noise(p, w, h, 4, w * 4, v, 0.0, mono, 7, seed);
       })},
      {"Radiant 2", {.p = {600}},
       [](CatalogueFilters& t, const Args& a) {
         Image s = t.Read8();
         ASSERT_EQ(img::contrast_mask(s.data(), t.W(), t.H(), 4, t.W() * 4, 0, 4.777777777777778, 0), 1);
         t.Merge(t.Effect("Invert", s, 0), 27, Qf(a, 0));
       }},
      {"Halftone", {.p = {60}, .f = {1}},
       [](CatalogueFilters& t, const Args& a) {
         Image s = t.Read24();
         ASSERT_EQ(img::halftone(s.data(), t.W(), t.H(), 3, t.W() * 3, 3, 1), 1);
         t.Load24(s);
       }},
      {"Mosaic", {.p = {60}},
       [](CatalogueFilters& t, const Args& a) {
         Image s = t.Read8();
         t.Pre(s);
         ASSERT_EQ(img::mosaic(s.data(), t.W(), t.H(), 4, t.W() * 4, 3), 1);
         t.Post(s);
         t.Load(s);
       }},
      {"Color Noise", {.p = {400}, .p7 = 1, .seed = 4},
       [](CatalogueFilters& t, const Args& a) {
         Image s(size_t(t.W()) * t.H() * 3);
         ASSERT_EQ(img::generate_colored_noise(s.data(), t.W(), t.H(), t.W() * 3, 0, 40, 1, 4), 1);
         t.Load24(s);
       }},
      {"Hugo Noise", {.p = {500, 800, 300}, .seed = 8},
       PlaneModel([](CatalogueFilters& t, const Args& a, uint8_t* plane) {
         return img::generate_hugo_noise(plane, t.W(), t.H(), t.W(), int32_t(F(a, 0) * 0.04 + 2), 10 - F(a, 1) * 0.1,
                                         1 - F(a, 2) * 0.01, 8);
       })},
      {"Perlin Noise", {.p = {400}, .seed = 8},
       PlaneModel([](CatalogueFilters& t, const Args& a, uint8_t* plane) {
         return img::generate_perlin_noise(plane, t.W(), t.H(), t.W(), 1 - F(a, 0) * 0.01, 8);
       })},
      {"Sharpen", {.p = {700}},
       Pass24([](CatalogueFilters& t, const Args& a, const uint8_t* s, uint8_t* d) {
         return img::sharpen_image(s, t.W(), t.H(), 3, t.W() * 3, d, t.W() * 3, 70, 7);
       })},
      {"Sharpen More", {.p = {250, 800}},
       Pass24([](CatalogueFilters& t, const Args& a, const uint8_t* s, uint8_t* d) {
         return img::sharpen_more(s, t.W(), t.H(), d, 3, t.W() * 3, t.W() * 3, 2, F(a, 1) * 0.01, 7);
       })},
      // p4 below 200: one pass; 350: three passes, each from the last result.
      {"Unsharp Mask", {.p = {30, 900, 200, 100}},
       Pass24([](CatalogueFilters& t, const Args& a, const uint8_t* s, uint8_t* d) {
         return img::unsharp_mask(s, t.W(), t.H(), 3, t.W() * 3, d, t.W() * 3, Qf(a, 0), F(a, 1) * 0.01,
                                  F(a, 2) * 0.04 + 0.2, 7);
       })},
      {"Unsharp Mask", {.p = {30, 900, 200, 350}}, UnsharpPasses(3)},
      {"Unsharp Mask", {.p = {30, 900, 200, 1000}}, UnsharpPasses(10)},
      {"Unsharp Mask", {.p = {30, 900, 200, 9000}}, UnsharpPasses(10)},  // held to the slider's ten
      {"Adaptive Unsharp Mask", {.p = {700, 900}},
       [](CatalogueFilters& t, const Args& a) {
         Image s = t.Read8(), d = s;
         t.Pre(s);
         ASSERT_EQ(img::adaptive_unsharp_mask(s.data(), t.W(), t.H(), 4, t.W() * 4, d.data(), t.W() * 4,
                                              int32_t(255 - double(F(a, 0)) * 2.559), F(a, 1) * 0.01, 2, 0),
                   1);
         t.Post(d);
         t.Load(d);
       },
       true},
      {"Enhance Detail", {.p = {300, 200}},
       Pass24([](CatalogueFilters& t, const Args& a, const uint8_t* s, uint8_t* d) {
         return img::enhance_details(s, t.W(), t.H(), 3, t.W() * 3, d, t.W() * 3, int32_t(F(a, 0) * 2 + 20),
                                     F(a, 1) + 10, 0);
       })},
      {"Bevel", {.p = {30, 900, 700, 500, 300, 270}},
       [](CatalogueFilters& t, const Args& a) {
         Image s = t.Read24();
         ASSERT_EQ(img::shade_bevel_edge(s.data(), t.W(), t.H(), t.W() * 3, 3, 3, 0, Qf(a, 1), Qf(a, 2), Qf(a, 3),
                                         Qf(a, 4), int32_t(F(a, 5) * 5)),
                   1);
         t.Load24(s);
       }},
      // With the check box the width is a share of half the smaller side:
      // 400 -> trunc(40 x 0.01 x (10 / 2)) = 2.
      {"Bevel", {.p = {400, 900, 700, 0, 0, 100}, .f = {1}},
       [](CatalogueFilters& t, const Args& a) {
         Image s = t.Read24();
         ASSERT_EQ(img::shade_bevel_edge(s.data(), t.W(), t.H(), t.W() * 3, 2, 3, 0, Qf(a, 1), Qf(a, 2), 0, 0, 50),
                   1);
         t.Load24(s);
       }},
      {"Crackle", {.p = {40}, .p7 = 70, .f = {1}, .seed = 6},
       Pass24([](CatalogueFilters& t, const Args& a, const uint8_t* s, uint8_t* d) {
         return img::crackle_rgb(s, t.W(), t.H(), t.W() * 3, d, t.W() * 3, 70, 4, 1, 6);
       })},
      {"Emboss", {.p = {300, 500, 400}},
       Pass24([](CatalogueFilters& t, const Args& a, const uint8_t* s, uint8_t* d) {
         Image plane(size_t(t.W()) * t.H());
         img::grayscale_8bit(s, t.W(), t.H(), 3, t.W() * 3, plane.data(), t.W(), 0);
         return img::emboss_rgb(plane.data(), t.W(), t.H(), t.W(), F(a, 0) * 3.6 * 0.002777777777777778 * 6.28,
                                F(a, 1) * 3.6 * 0.002777777777777778 * 3.14, 20, s, t.W() * 3, d, t.W() * 3);
       })},
      {"Fingerprint", {.p = {60, 30}, .f = {1}},
       PlaneModel([](CatalogueFilters& t, const Args& a, uint8_t* ridges) {
         Image grey(size_t(t.W()) * t.H()), src = t.Read8();
         img::grayscale_8bit(src.data(), t.W(), t.H(), 4, t.W() * 4, grey.data(), t.W(), 0);
         return img::fingerprint(grey.data(), t.W(), t.H(), t.W(), ridges, t.W(), 6.0, 0, 1);
       }),
       true},
      // p1 = 0 still spreads the gauze by 0.01.
      {"Gausy", {.p = {0, 700, 300}, .p7 = 1},
       Pass24([](CatalogueFilters& t, const Args& a, const uint8_t* s, uint8_t* d) {
         return img::gauzy_rgb(s, t.W(), t.H(), t.W() * 3, d, t.W() * 3, 0.01, F(a, 1) * 0.01, F(a, 2) * 0.01, 1);
       })},
      {"Glow Outer", {.p = {1000, 200, 0, 40, 900}},
       [](CatalogueFilters& t, const Args& a) {
         Image s = t.Read8();
         ASSERT_EQ(img::outer_glow_rgba(s.data(), t.W(), t.H(), t.W() * 4, 4, F(a, 4) * 0.01,
                                        uint32_t(Qf(a, 0) + Qf(a, 1) * 256), 0, 0),
                   1);
         t.Load(s);
       }},
      // Mask and texture folded into alpha before the glow, and again at the load.
      {"Glow Inner", {.p = {0, 500, 1000, 30, 800}},
       [](CatalogueFilters& t, const Args& a) {
         Image s = t.Read8();
         TVN_AdjustRGBA32ByMaskAndTexture(s.data(), t.W(), t.H());
         ASSERT_EQ(img::inner_glow_rgba(s.data(), t.W(), t.H(), t.W() * 4, 3, F(a, 4) * 0.01,
                                        uint32_t(Qf(a, 1) * 256 + Qf(a, 2) * 65536), 0, 0),
                   1);
         t.Load(s);
       }},
      {"Feather", {.p = {20}},
       [](CatalogueFilters& t, const Args& a) {
         const Image colours = t.Read24();
         Image s = t.Read8(), shrunk(t.Bytes()), d(t.Bytes());
         ASSERT_EQ(img::minimum_filter(s.data(), t.W(), t.H(), shrunk.data(), 4, t.W() * 4, t.W() * 4, 2, 8), 1);
         ASSERT_EQ(img::gaussian_blur(shrunk.data(), t.W(), t.H(), 4, t.W() * 4, d.data(), t.W() * 4, 0.4, 264), 1);
         t.Load(d);
         TVN_LoadRGB24(colours.data(), t.W() * 3, 0);
       },
       false, true},
      {"HDRI", {.p = {500, 200, 800, 60}},
       [](CatalogueFilters& t, const Args& a) {
         Image s = t.Read8(), d(t.Bytes());
         double m[4], sd[4];
         img::image_mean(s.data(), t.W(), t.H(), 4, t.W() * 4, m, 15);
         img::image_standard_deviation(s.data(), t.W(), t.H(), 4, t.W() * 4, sd, 15);
         ASSERT_EQ(img::local_histogram_enhancement(s.data(), t.W(), t.H(), 4, t.W() * 4, d.data(), t.W() * 4, 3, m,
                                                    sd, F(a, 0) * 0.01, F(a, 1) * 0.001, F(a, 2) * 0.01,
                                                    F(a, 3) * 0.05, 15),
                   1);
         t.Load(d);
       },
       true},
      {"Edge2", {.p = {100, 100, 100}},
       PlaneModel([](CatalogueFilters& t, const Args& a, uint8_t* edges) {
         Image rgb = t.Read24(), grey(size_t(t.W()) * t.H());
         img::grayscale_8bit(rgb.data(), t.W(), t.H(), 3, t.W() * 3, grey.data(), t.W(), 0);
         return img::canny_edges(grey.data(), t.W(), t.H(), edges, F(a, 0) * 1.8 * 0.01 + 0.6,
                                 F(a, 1) * 0.3 * 0.01 + 0.2, F(a, 2) * 0.3 * 0.01 * 0.6);
       })},
      {"Arithmetic Mean", {.p = {100}}, WindowModel(img::arithmetic_mean_filter, true)},
      {"Midpoint", {.p = {60}}, WindowModel(img::midpoint_filter, true)},
      {"Geometric Mean", {.p = {100}}, WindowModel(img::geometric_mean_filter, false), true},
      {"Harmonic Mean", {.p = {100}}, WindowModel(img::harmonic_mean_filter, false), true},
      {"Maximum2", {.p = {60}}, WindowModel(img::maximum_filter, false), true},
      {"Minimum2", {.p = {60}}, WindowModel(img::minimum_filter, false), true},
      {"Median", {.p = {100}}, WindowModel(img::median_filter, false), true},
      {"Deinterlace", {},
       [](CatalogueFilters& t, const Args&) {
         Image s = t.Read8();
         ASSERT_EQ(img::deinterlace(s.data(), t.W(), t.H(), 4, t.W() * 4, 5), 1);
         t.Load(s);
       }},
      {"Deinterlace", {.f = {1}},
       [](CatalogueFilters& t, const Args&) {
         Image s = t.Read8();
         ASSERT_EQ(img::deinterlace(s.data(), t.W(), t.H(), 4, t.W() * 4, 1), 1);
         t.Load(s);
       }},
      {"Denoise", {}, MagickModel([](MagickWand* w, const Args&) { return MagickEnhanceImage(w); }), true},
      {"Adaptive Sharpen", {.p = {20, 700}},
       MagickModel([](MagickWand* w, const Args& a) {
         return MagickAdaptiveSharpenImage(w, F(a, 0), (F(a, 1) - 50) * 0.1 + F(a, 0));
       }),
       true},
      {"Emboss4", {.p = {350, 300}},
       MagickModel([](MagickWand* w, const Args& a) { return MagickShadeImage(w, MagickTrue, F(a, 0) * 3.6, F(a, 1)); }),
       true},
      {"Edge", {.p = {500, 100, 300}},
       IslModel(19, [](const Args& a) {
         return std::vector<effects::IslValue>{{3, double(Qf(a, 0))}, {4, 10}, {5, 30}};
       })},
      {"Bump", {.p = {500, 400, 300}},
       IslModel(27, [](const Args& a) {
         return std::vector<effects::IslValue>{{3, double(int32_t(F(a, 0) * 2.559 + 1))}, {4, 21}, {5, -10}};
       })},
      {"Emboss2", {.p = {500, 400, 300, 600}},
       IslModel(23, [](const Args& a) {
         return std::vector<effects::IslValue>{
             {3, double(int32_t(F(a, 0) * 2.559 + 1))}, {4, 144}, {5, 54}, {7, 60}};
       })},
      {"Maximum", {.p = {100}}, IslModel(25, [](const Args&) { return std::vector<effects::IslValue>{{3, 3}}; })},
      {"Minimum", {.p = {100}},
       IslModel(26, [](const Args&) { return std::vector<effects::IslValue>{{3, 3}}; }, true)},
      {"Emboss3", {.p = {500, 400}, .p7 = 1},
       [](CatalogueFilters& t, const Args& a) {
         Image d = t.Effect("Grayscale", t.Read8(), 0, {.p7 = a.p7});
         d = t.Effect("Invert", d, 1, {.p7 = a.p7});
         TVN_GetRGBA32(SrcBuffer32.data, t.W() * 4);
         const effects::IslValue v[] = {{3, double(int32_t(F(a, 0) * 2.559 + 1))}, {4, 144}, {5, 45}, {7, 0}};
         ASSERT_TRUE(effects::IslPass(23, v, 4));
         t.Merge(d, 14, 255);
       }},
  };
}

TEST_F(CatalogueFilters, RoutineRows) {
  for (bool lockAlpha : {false, true})
    for (const RoutineCase& c : RoutineCases()) {
      SCOPED_TRACE(std::string(c.name) + (lockAlpha ? " lockAlpha" : ""));
      PaintPattern();
      SetCoverage();
      LayerTable[kSlot].lockAlpha = lockAlpha;
      ExpectRowMatches(c.name, c.args, [&] { c.model(*this, c.args); }, c.hostRefreshed, c.unmaskedColour);
    }
}

// "Glow Outer" reaches beyond the shape: on a layer whose content is a
// box, the halo lands on the transparent pixels round it, of the glow
// colour; the brush colour serves when the check box is set.
TEST_F(CatalogueFilters, GlowOuterHaloesTheShapeInTheChosenColour) {
  PaintContentBox();
  Color[0] = 0x10FF, Color[1] = 0x2080, Color[2] = 0x3000;
  RunRow("Glow Outer", {.p = {0, 0, 1000, 30, 1000}, .f = {1}});
  const uint16_t* halo = Px(kSlot, 2, 4);
  EXPECT_GT(halo[3], 0x4000);
  EXPECT_EQ(halo[0] >> 8, 0x10);
  EXPECT_EQ(halo[1] >> 8, 0x20);
  EXPECT_EQ(halo[2] >> 8, 0x30);
}

TEST_F(CatalogueFilters, FeatherWithoutRadiusDoesNothing) {
  PaintPattern();
  const Layer16 before = Snapshot();
  RunRow("Feather", {.p = {0}});
  EXPECT_EQ(Snapshot(), before);
}

// The same seed gives the same noise; another seed other noise.
TEST_F(CatalogueFilters, NoiseRowsFollowTheSeed) {
  for (const char* name : {"Add Gaussian Noise", "Color Noise", "Hugo Noise", "Crackle"}) {
    SCOPED_TRACE(name);
    PaintPattern();
    const Layer16 before = Snapshot();
    RunRow(name, {.p = {300, 1000}, .p7 = 80, .seed = 21});
    const Layer16 first = Snapshot();
    Restore(before);
    RunRow(name, {.p = {300, 1000}, .p7 = 80, .seed = 21});
    EXPECT_EQ(Snapshot(), first);
    Restore(before);
    RunRow(name, {.p = {300, 1000}, .p7 = 80, .seed = 22});
    EXPECT_NE(Snapshot(), first);
  }
}

// A fully transparent layer and a one-pixel-wide page go through every
// routine row without reading outside the buffers.
TEST_F(CatalogueFilters, RoutineRowsOnTransparentAndNarrowPages) {
  for (const RoutineCase& c : RoutineCases()) {
    SCOPED_TRACE(c.name);
    std::memset(LayerTable[kSlot].pixels, 0, PagePixels() * 8);
    RunRow(c.name, c.args, c.hostRefreshed);
  }
  TVN_IPLFreeSrcBuffer32();
  TVN_IPLFreeDstBuffer32();
  CreatePage(1, 7);
  ASSERT_EQ(TVN_CreateLayer(kSlot, 1, 7), 1);
  TVN_SetLayer(kSlot);
  TVN_IPLAllocSrcBuffer32();
  TVN_IPLAllocDstBuffer32();
  for (int y = 0; y < 7; ++y) MutPx(kSlot, 0, y)[3] = 0xFFFF, MutPx(kSlot, 0, y)[0] = uint16_t(y * 9000);
  for (const RoutineCase& c : RoutineCases()) {
    SCOPED_TRACE(c.name);
    RunRow(c.name, c.args, c.hostRefreshed);
  }
}

// Sliders far outside their ranges, either way, on every row of the family:
// the rows clamp or refuse, and nothing reads outside the buffers.
TEST_F(CatalogueFilters, RowsSurviveOutOfRangeSliders) {
  for (int32_t v : {-1000000, -1, 1000000})
    for (size_t i = 0; i < effects::kFilterAndStylizeRows.count; ++i) {
      const char* name = effects::kFilterAndStylizeRows.rows[i].name;
      SCOPED_TRACE(testing::Message() << name << " at " << v);
      PaintPattern();
      RunRow(name, {.p = {v, v, v, v, v, v}, .p7 = v, .p9 = v, .f = {1, 1, 1, 1, 1}}, true);
    }
}

// On a page large enough for the routines to split their rows between
// threads, every routine row gives the one-thread layer at any thread count.
TEST_F(CatalogueFilters, RoutineRowsGiveTheSameLayerOnAnyThreadCount) {
  TVN_IPLFreeSrcBuffer32();
  TVN_IPLFreeDstBuffer32();
  CreatePage(120, 70);
  ASSERT_EQ(TVN_CreateLayer(kSlot, W(), H()), 1);
  TVN_SetLayer(kSlot);
  TVN_IPLAllocSrcBuffer32();
  TVN_IPLAllocDstBuffer32();
  PaintPattern();
  const Layer16 start = Snapshot();
  for (const RoutineCase& c : RoutineCases()) {
    SCOPED_TRACE(c.name);
    Layer16 results[2];
    for (int k = 0; k < 2; ++k) {
      TVN_SetThreadCount(k == 0 ? 1 : 4);
      Restore(start);
      RunRow(c.name, c.args, c.hostRefreshed);
      results[k] = Snapshot();
    }
    EXPECT_EQ(results[1], results[0]);
  }
  TVN_SetThreadCount(0);
}

}  // namespace

// ---- scatter and shadow rows, through the dispatcher --------------------------

namespace {

class ScatterAndShadowRows : public PageTest {
 protected:
  void SetUp() override {
    width_ = 40;
    height_ = 24;
    PageTest::SetUp();
    ASSERT_EQ(TVN_CreateLayer(2, width_, height_), 1);
    TVN_SetLayer(2);
    LayerTable[2].lockAlpha = 0;
    MaskEnabled = 0;
    TVN_IPLAllocSrcBuffer32();
    TVN_IPLAllocDstBuffer32();
  }
  void TearDown() override {
    TVN_IPLFreeSrcBuffer32();
    TVN_IPLFreeDstBuffer32();
    PageTest::TearDown();
  }
  std::vector<uint8_t> Layer() const {
    std::vector<uint8_t> out(size_t(width_) * height_ * 4);
    TVN_GetRGBA32(out.data(), width_ * 4);
    return out;
  }
  void Load(const std::vector<uint8_t>& img) { TVN_LoadRGBA32(img.data(), width_ * 4, 0); }
  int32_t Process(const char* name, int32_t p1, int32_t p2 = 0, int32_t p3 = 0, int32_t p4 = 0) {
    TVN_IPLUpdateSrcBuffer32();  // the host refreshes Src before each call
    return TVN_IPLImageProcess(0, name, 9, p1, p2, p3, p4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "");
  }
};

TEST_F(ScatterAndShadowRows, FrostedGlassOnlyMovesPixels) {
  // Two colours in stripes: scattered pixels are still one of them.
  std::vector<uint8_t> img(size_t(width_) * height_ * 4);
  for (int32_t y = 0; y < height_; ++y)
    for (int32_t x = 0; x < width_; ++x) {
      uint8_t* p = img.data() + (size_t(y) * width_ + x) * 4;
      const bool a = (x / 4) % 2 == 0;
      p[0] = a ? 200 : 10, p[1] = a ? 30 : 220, p[2] = 90, p[3] = 255;
    }
  Load(img);
  EXPECT_EQ(Process("Frosted Glass", 0), 1);
  EXPECT_EQ(Layer(), img);  // no scatter: the layer as it was
  EXPECT_EQ(Process("Frosted Glass", 60), 1);
  const std::vector<uint8_t> out = Layer();
  EXPECT_NE(out, img);
  // Positions scattered off the page take the fill colour (here
  // transparent); every other pixel is one of the two colours.
  int filled = 0;
  for (size_t i = 0; i < out.size(); i += 4) {
    if (out[i + 3] == 0) {
      ++filled;
      continue;
    }
    ASSERT_TRUE((out[i] == 200 && out[i + 1] == 30) || (out[i] == 10 && out[i + 1] == 220)) << i / 4;
  }
  EXPECT_LT(filled, int(out.size() / 4) / 4);
}

TEST_F(ScatterAndShadowRows, Outliner2IsThePhotoPopThenTheFirstOutliner) {
  std::vector<uint8_t> img(size_t(width_) * height_ * 4);
  for (size_t i = 0; i < img.size(); i += 4) {
    img[i] = uint8_t(i * 7), img[i + 1] = uint8_t(i / 3), img[i + 2] = uint8_t(255 - i % 256), img[i + 3] = 255;
  }
  Load(img);
  EXPECT_EQ(Process("Outliner 2", 300, 700, 400), 1);
  const std::vector<uint8_t> row = Layer();
  Load(img);
  TVN_IPLUpdateSrcBuffer32();
  TVN_IPLPhotoPop(300, 70.0f, 0);
  EXPECT_EQ(Process("Outliner 1", 400), 1);
  EXPECT_EQ(row, Layer());
  EXPECT_NE(row, img);
}

TEST_F(ScatterAndShadowRows, DropShadowLiesUnderTheLayerAtItsOffset) {
  // An opaque red square on a transparent layer.
  std::vector<uint8_t> img(size_t(width_) * height_ * 4, 0);
  for (int32_t y = 8; y < 16; ++y)
    for (int32_t x = 8; x < 16; ++x) {
      uint8_t* p = img.data() + (size_t(y) * width_ + x) * 4;
      p[0] = 230, p[1] = 20, p[2] = 20, p[3] = 255;
    }
  Load(img);
  // p1 = 600: dx = trunc(40 x 1.2 - 40) = 8 to the right; p2 = 500: no
  // vertical offset; p3 = 0: the lightest blur; p4 = 1000: a full shadow.
  EXPECT_EQ(Process("Drop Shadow", 600, 500, 0, 1000), 1);
  const std::vector<uint8_t> out = Layer();
  auto at = [&](int32_t x, int32_t y) { return out.data() + (size_t(y) * width_ + x) * 4; };
  for (int32_t y = 9; y < 15; ++y) {
    // The square itself keeps its colour over its shadow.
    EXPECT_EQ(at(11, y)[0], 230);
    EXPECT_EQ(at(11, y)[3], 255);
    // Inside the shifted square: black shadow.
    EXPECT_GT(at(20, y)[3], 200) << y;
    EXPECT_LT(at(20, y)[0], 20) << y;
    // Left of the square nothing was cast.
    EXPECT_EQ(at(3, y)[3], 0) << y;
  }
}

}  // namespace
