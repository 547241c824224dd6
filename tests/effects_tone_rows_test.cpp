// The artistic, blur, tone, colour and first distortion rows of the
// catalogue, run through TVN_IPLImageProcess on small pages: the exact
// tables where a row fixes its arithmetic, the routine a row calls with the
// values its sliders map to, the selection honoured at the load, and every
// row run on awkward pages (one pixel wide, transparent, one colour) and at
// any thread count with the same result.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "fixture.h"
#include "imaging/state.h"
#include "layers/compositor.h"
#include "platform/imaging/artistic.h"
#include "platform/imaging/bilateral.h"
#include "platform/imaging/directional_blur.h"
#include "platform/imaging/tone.h"

using namespace tvn;

namespace {

// Slot of the layer the rows work on; Prepare creates it and makes it current, and SetLayer8
// writes to it.
constexpr int32_t kSlot = 2;
// Only the Distort by Scratch Layer test fills this slot. Until it does, that row finds no scratch
// layer.
constexpr int32_t kScratchSlot = 255;
using Bytes = std::vector<uint8_t>;

// Every row this family of tests covers.
const char* const kRows[] = {
    "Charcoal 2", "Color Pencil", "Color Pencil 2", "Crayon", "Pointillism", "Oil Paint", "Stipple",
    "Watercolor and Ink", "Blur", "Blur More", "Motion Blur", "Motion Blur 2", "Radial Blur", "Radial Blur 2",
    "Zoom Blur", "Zoom Blur 2", "Surface Blur", "Noise Reduction 2", "Haze Blur", "Brightness and Contrast",
    "Normalize", "Tone Mapping", "Sigmoidal Contrast", "Contrast Mask", "Darkness", "Photo Pop", "Photo Detailer",
    "Gamma", "Histogram Equalize", "Histogram Stretch", "Histogram Equalize PHASED OUT",
    "Histogram Stretch PHASED OUT", "Brightness Histogram Stretch HSL", "Colorize", "Reduce Colors",
    "Adjust Color Balance", "Duotone", "Grayscale", "Vibrance", "Hyper Saturation", "Negative", "Posterize",
    "Solarize", "Threshold", "Tint", "Watercolor Tint", "Elliptical", "Lens", "Marble OLD", "Marble",
    "Distort by Scratch Layer",
};

// Arguments of one run. The first six values start at 500, the middle of a slider that runs from 0
// to 1000, and the remaining three at 0, so a test names only what it changes.
struct Call {
  const char* name;
  int32_t p[9] = {500, 500, 500, 500, 500, 500, 0, 0, 0};  // p1..p9
  int32_t flag[5] = {};
};

// Runs one row on the current layer and returns the call's result. p9 does not follow p8 in the
// argument list but comes after the five flags. The 77 is the seed; it stays fixed so that a row
// drawing random numbers gives the same picture on each run, and the Stipple case passes the same
// 77 to its routine.
int32_t Process(const Call& c) {
  return TVN_IPLImageProcess(0, c.name, 77, c.p[0], c.p[1], c.p[2], c.p[3], c.p[4], c.p[5], c.p[6], c.p[7],
                             c.flag[0], c.flag[1], c.flag[2], c.flag[3], c.flag[4], c.p[8], 10, 20, 30, nullptr);
}

// Builds a Call from pairs of slider number and value. Numbers count from 1, so {7, 9} sets p[6];
// they must lie in 1 to 9, as the index is not checked. Values not listed keep their defaults.
Call With(const char* name, std::initializer_list<std::pair<int, int32_t>> values) {
  Call c{name};
  for (auto [i, v] : values) c.p[i - 1] = v;
  return c;
}

class ToneRowsTest : public PageTest {
 protected:
  // Each test starts on an opaque 12 x 6 page. A test that needs another size or random alpha
  // calls Prepare again, which replaces the page, the layer and the picture.
  void SetUp() override {
    PageTest::SetUp();
    Prepare(12, 6, true);
  }
  // The processing buffers were allocated by this class, so they are released here before the base
  // class takes down the rest.
  void TearDown() override {
    TVN_IPLFreeSrcBuffer32();
    TVN_IPLFreeDstBuffer32();
    PageTest::TearDown();
  }

  // A w x h page with one layer of random colour (opaque, or with random
  // alpha), the 32-bit processing buffers, no selection.
  void Prepare(int32_t w, int32_t h, bool opaque, uint32_t seed = 7) {
    CreatePage(w, h);
    ASSERT_EQ(TVN_CreateLayer(kSlot, width_, height_), 1);
    TVN_SetLayer(kSlot);
    LayerTable[kSlot].lockAlpha = 0;
    MaskEnabled = 0;
    // A fixed seed makes the picture repeatable: two calls with the same size, opacity and seed
    // give the same bytes, which lets tests compare results across calls.
    std::mt19937 rng(seed);
    Bytes img(Size());
    for (size_t i = 0; i < img.size(); i += 4) {
      for (int k = 0; k < 3; ++k) img[i + k] = uint8_t(rng() % 256);
      // The alpha draw happens only for non-opaque pages, so with one seed the opaque and
      // non-opaque pictures differ in colour too, from the second pixel on.
      img[i + 3] = opaque ? 255 : uint8_t(rng() % 256);
    }
    SetLayer8(img);
    TVN_IPLAllocSrcBuffer32();
    TVN_IPLAllocDstBuffer32();
  }
  size_t Size() const { return size_t(width_) * size_t(height_) * 4; }
  // Widens each byte into the high half of a 16-bit channel, so 255 becomes 0xFF00. The index runs
  // straight through the pixels, which takes rows of width * 4 channels without padding. The
  // source buffer is refreshed at the end because the layer was written directly; without that a
  // row could start from the previous picture.
  void SetLayer8(const Bytes& img) {
    LayerRecord& L = LayerTable[kSlot];
    for (size_t i = 0; i < img.size(); ++i) L.pixels[i] = uint16_t(img[i] << 8);
    TVN_IPLUpdateSrcBuffer32();
  }
  // Reads the layer back as 8-bit RGBA with tightly packed rows, the same layout SetLayer8 takes,
  // so a saved copy can be put back or compared byte by byte.
  Bytes Layer8() const {
    Bytes out(Size());
    TVN_GetRGBA32(out.data(), width_ * 4);
    return out;
  }
  // Colour byte i of `image` mapped through f; alpha kept.
  template <class F>
  static Bytes MapColour(Bytes image, F f) {
    // Byte 3 of each pixel is alpha and is skipped. The result is cut to 8 bits, so f must return
    // 0 to 255.
    for (size_t i = 0; i < image.size(); ++i)
      if (i % 4 != 3) image[i] = uint8_t(f(image[i]));
    return image;
  }
};

TEST_F(ToneRowsTest, EveryRowIsAvailable) {
  for (const char* name : kRows) {
    int32_t index = -1;
    // Looks the name up by exact comparison; index stays -1 when no catalogue entry matches, and
    // the assertion below then stops the test with the missing name.
    for (int32_t i = 0; i < TVN_IPLGetEffectCount(); ++i)
      if (std::strcmp(TVN_IPLGetEffectName(i), name) == 0) index = i;
    ASSERT_GE(index, 0) << name;
    EXPECT_EQ(TVN_IPLIsEffectAvailable(index), 1) << name;
  }
}

TEST_F(ToneRowsTest, RowsWithFixedArithmetic) {
  struct Case {
    Call call;
    int (*expected)(int v);
  };
  // Each function gives the expected output for one colour byte. Worked values: Gamma at 1000
  // takes 64 to 128; brightness 750 takes 0 to 128 and clips from 128 upwards; contrast 0 flattens
  // everything to 128; Posterize at its default keeps four levels, 0, 85, 170 and 255, so 100
  // becomes 85; Solarize takes 200 to 55.
  const Case cases[] = {
      {With("Gamma", {{1, 500}}), [](int v) { return v; }},
      {With("Gamma", {{1, 1000}}), [](int v) { return int(std::lround(255.0 * std::sqrt(v / 255.0))); }},
      {With("Brightness and Contrast", {{1, 500}, {2, 500}}), [](int v) { return v; }},
      {With("Brightness and Contrast", {{1, 750}, {2, 500}}), [](int v) { return std::min(255, int(std::lround(v + 127.5))); }},
      {With("Brightness and Contrast", {{1, 500}, {2, 0}}), [](int) { return 128; }},
      {With("Negative", {}), [](int v) { return 255 - v; }},
      {With("Posterize", {}), [](int v) { return int(std::lround(std::lround(v * 3 / 255.0) * 85.0)); }},
      {With("Solarize", {}), [](int v) { return v > 127 ? 255 - v : v; }},
      {With("Hyper Saturation", {{1, 500}}), [](int v) { return v; }},
  };
  for (const Case& c : cases) {
    // Random alpha here makes the comparison below also check that the row leaves alpha alone,
    // since MapColour keeps it. The fresh page also removes the previous case's result.
    Prepare(12, 6, false);
    const Bytes before = Layer8();
    ASSERT_EQ(Process(c.call), 1) << c.call.name;
    EXPECT_EQ(Layer8(), MapColour(before, c.expected)) << c.call.name << " p1=" << c.call.p[0];
  }
}

TEST_F(ToneRowsTest, ThresholdAndGrayscaleWorkOnLuma) {
  const Bytes before = Layer8();
  ASSERT_EQ(Process(With("Grayscale", {})), 1);
  Bytes grey = Layer8();
  for (size_t i = 0; i < grey.size(); i += 4) {
    // Integer luma: the weights add up to 256 and 128 rounds before the shift, so white gives
    // 65408 >> 8 = 255 and a pure red of 255 gives 77.
    const int y = (77 * before[i] + 150 * before[i + 1] + 29 * before[i + 2] + 128) >> 8;
    ASSERT_EQ(Bytes(grey.begin() + i, grey.begin() + i + 4), (Bytes{uint8_t(y), uint8_t(y), uint8_t(y), 255}));
  }
  // Grayscale has overwritten the layer; Threshold has to start from the colours that the expected
  // luma is computed from.
  SetLayer8(before);
  ASSERT_EQ(Process(With("Threshold", {{1, 500}, {2, 500}})), 1);
  const Bytes th = Layer8();
  for (size_t i = 0; i < th.size(); i += 4) {
    const int y = (77 * before[i] + 150 * before[i + 1] + 29 * before[i + 2] + 128) >> 8;
    // Slider 500 puts the cut at 127, inclusive: a luma of 127 turns white and 126 black.
    ASSERT_EQ(th[i], y >= 127 ? 255 : 0);
  }
}

// The palette has the selector's size, and the error against the source (the
// mean squared colour difference) falls as the palette grows.
TEST_F(ToneRowsTest, ReduceColorsQuantisesToThePaletteOfTheSelector) {
  // Starts far above any possible error, so the first palette always passes the comparison.
  double lastError = 1e9;
  for (auto [selector, colours] : {std::pair{0, 2u}, std::pair{2, 4u}, std::pair{3, 8u}, std::pair{5, 32u}}) {
    // The same size and seed give the same picture for each selector; the errors can only be
    // compared with one another because of that.
    Prepare(24, 16, true);
    const Bytes before = Layer8();
    ASSERT_EQ(Process(With("Reduce Colors", {{7, selector}})), 1);
    const Bytes out = Layer8();
    std::set<uint32_t> palette;
    double error = 0;
    for (size_t i = 0; i < out.size(); i += 4) {
      // Packs red, green and blue into one integer, so the set counts distinct colours. Alpha is
      // left out.
      palette.insert(out[i] | out[i + 1] << 8 | out[i + 2] << 16);
      for (int c = 0; c < 3; ++c) error += double(out[i + c] - before[i + c]) * (out[i + c] - before[i + c]);
    }
    error /= double(out.size() / 4);
    EXPECT_LE(palette.size(), colours) << selector;
    // The quantiser may use fewer colours than allowed, but not fewer than half: selector 5 must
    // give between 16 and 32. This catches a row that ignores the selector and uses a small
    // palette.
    EXPECT_GE(palette.size(), colours / 2) << selector;
    EXPECT_LT(error, lastError) << selector;
    lastError = error;
  }
  // A selector beyond 8 takes 4 colours.
  Prepare(24, 16, true);
  // Runs on the same picture as the loop above, with a selector outside the list.
  ASSERT_EQ(Process(With("Reduce Colors", {{7, 99}})), 1);
  const Bytes out = Layer8();
  std::set<uint32_t> palette;
  for (size_t i = 0; i < out.size(); i += 4) palette.insert(out[i] | out[i + 1] << 8 | out[i + 2] << 16);
  EXPECT_LE(palette.size(), 4u);
  EXPECT_GE(palette.size(), 2u);
}

TEST_F(ToneRowsTest, BlurRowsCallTheirRoutineWithTheMappedValues) {
  // An opaque layer: premultiplying changes nothing, so each row equals its
  // routine run on the layer's bytes.
  Prepare(20, 14, true);
  const Bytes before = Layer8();
  Bytes expected(before.size());
  // Slider 250 becomes an angle of 0.25 * 360 - 180 = -90 degrees, while the two sliders at 300
  // arrive on different scales, as 6.0 and 30. The stride of 80 is 20 pixels of 4 bytes.
  ASSERT_EQ(imaging::blur_along_paths(before.data(), 20, 14, 80, expected.data(), 80, 4, 0.25 * 360 - 180, 6.0, 30,
                                      imaging::kPathLine),
            1);
  ASSERT_EQ(Process(With("Motion Blur", {{1, 250}, {2, 300}, {3, 300}})), 1);
  EXPECT_EQ(Layer8(), expected);

  // The row before has changed the layer, so the original goes back first; otherwise the next row
  // would be compared with a routine run on other input.
  SetLayer8(before);
  // The centre is a fraction of the page size, truncated to whole pixels: 20 * 0.3 gives 6 and 14
  // * 0.6 = 8.4 gives 8.
  const int centre[2] = {int(20 * 0.3), int(14 * 0.6)};
  ASSERT_EQ(imaging::zoom_blur(before.data(), 20, 14, 4, 80, expected.data(), 80, 0.4, centre, 15), 1);
  ASSERT_EQ(Process(With("Zoom Blur 2", {{1, 400}, {2, 300}, {3, 600}})), 1);
  EXPECT_EQ(Layer8(), expected);

  // Noise Reduction 2 with both sliders at 0: radius 1, sigma 0.1.
  SetLayer8(before);
  Bytes rgb, out(20 * 14 * 3);
  // This filter works on three channels, so alpha is dropped and the stride becomes 20 * 3 = 60
  // bytes.
  for (size_t i = 0; i < before.size(); i += 4) rgb.insert(rgb.end(), {before[i], before[i + 1], before[i + 2]});
  ASSERT_EQ(imaging::bilateral_filter(rgb.data(), 20, 14, 3, 60, out.data(), 60, 1, 0, 0.1, 263), 1);
  ASSERT_EQ(Process(With("Noise Reduction 2", {{1, 0}, {2, 0}})), 1);
  const Bytes nr = Layer8();
  // i steps through RGBA pixels and j through the packed RGB ones, so both point at the same
  // pixel.
  for (size_t i = 0, j = 0; i < nr.size(); i += 4, j += 3)
    ASSERT_EQ(Bytes(nr.begin() + i, nr.begin() + i + 3), Bytes(out.begin() + j, out.begin() + j + 3));
}

// The 24-bit rows: each equals its routine run on the layer's colour with the
// values the row maps its sliders, check boxes and seed to.
TEST_F(ToneRowsTest, TwentyFourBitRowsCallTheirRoutineWithTheMappedValues) {
  using Routine = int (*)(const uint8_t* in, uint8_t* out, int w, int h);
  struct Case {
    Call call;
    Routine routine;
  };
  // Sets the first two check boxes on a copy of the call; the other flags stay 0.
  auto flagged = [](Call c, int f1, int f2) {
    c.flag[0] = f1;
    c.flag[1] = f2;
    return c;
  };
  // Each routine is a lambda without captures, so the mapped values are written out as constants
  // beside the sliders they come from. Stipple's 800 arrives as 80, with its selectors and the
  // seed passed on unchanged. For Tone Mapping, 200 gives 20 * 2 + 8 = 48, 300 gives 30 and 500
  // gives 50 * 0.9 * 0.01 + 0.1 = 0.55. Surface Blur turns 200 into 20 * 0.25 = 5.
  const Case cases[] = {
      {flagged(With("Oil Paint", {{1, 300}, {2, 400}}), 1, 1),
       [](const uint8_t* i, uint8_t* o, int w, int h) { return imaging::oil_paint_rgb(i, w, h, w * 3, o, w * 3, 5, 102, 3); }},
      {With("Stipple", {{1, 800}, {7, 1}, {8, 2}}),
       [](const uint8_t* i, uint8_t* o, int w, int h) { return imaging::stipple(i, w, h, w * 3, o, w * 3, 80, 1, 2, 77); }},
      {With("Tone Mapping", {{1, 200}, {2, 300}, {3, 500}}),
       [](const uint8_t* i, uint8_t* o, int w, int h) {
         return imaging::tone_mapping(i, w, h, 3, w * 3, o, w * 3, 20.0f * 2 + 8, 30, 50.0f * 0.9 * 0.01 + 0.1, 0);
       }},
      {flagged(With("Watercolor Tint", {{1, 700}}), 0, 1),
       [](const uint8_t* i, uint8_t* o, int w, int h) { return imaging::watercolor_tint_rgb(i, w, h, w * 3, o, w * 3, 70.0f * 0.01, 2); }},
      {flagged(With("Surface Blur", {{1, 3}, {2, 200}}), 1, 0),
       [](const uint8_t* i, uint8_t* o, int w, int h) { return imaging::bilateral_filter(i, w, h, 3, w * 3, o, w * 3, 1, 0, 20.0f * 0.25, 263); }},
  };
  for (const Case& c : cases) {
    // The alpha is random, yet the routine gets the plain colour bytes. A row that premultiplied
    // colour before its routine would fail the comparison.
    Prepare(20, 14, false);
    const Bytes before = Layer8();
    Bytes rgb, out(20 * 14 * 3);
    for (size_t i = 0; i < before.size(); i += 4) rgb.insert(rgb.end(), {before[i], before[i + 1], before[i + 2]});
    ASSERT_EQ(c.routine(rgb.data(), out.data(), 20, 14), 1) << c.call.name;
    ASSERT_EQ(Process(c.call), 1) << c.call.name;
    const Bytes after = Layer8();
    for (size_t i = 0, j = 0; i < after.size(); i += 4, j += 3) {
      ASSERT_EQ(Bytes(after.begin() + i, after.begin() + i + 3), Bytes(out.begin() + j, out.begin() + j + 3))
          << c.call.name << " pixel " << i / 4;
      // The routine never sees alpha, so the row has to carry it over untouched.
      ASSERT_EQ(after[i + 3], before[i + 3]) << c.call.name;
    }
  }
}

// The smoothing of Noise Reduction 2 fills DstBuffer24; when it cannot run
// (here: its working memory is refused) that buffer holds no picture and
// the layer must keep what it had.
TEST_F(ToneRowsTest, NoiseReduction2LoadsNothingWhenItsFilterFails) {
  const Bytes before = Layer8();
  const Call c = With("Noise Reduction 2", {{1, 50}, {2, 400}});
  // The first run goes through undisturbed and counts the allocations a run attempts. That count
  // places the failure in the second run, so both runs need the same layer and the same call.
  fault::ResetAllocations();
  ASSERT_EQ(Process(c), 1);
  const int attempts = fault::AllocationAttempts();
  ASSERT_GE(attempts, 1);
  // Shows that the filter does alter this picture. Without this check, the unchanged layer at the
  // end would prove nothing.
  EXPECT_NE(Layer8(), before);
  SetLayer8(before);
  fault::ResetAllocations();
  fault::FailAllocations(attempts - 1, 1000);  // everything but the filter's own block
  // The call reports 1 even when the filter could not run, so only the layer's content tells the
  // two outcomes apart.
  ASSERT_EQ(Process(c), 1);
  // Ends the forced failures before the layer is read back, so that they cannot touch the reading.
  fault::ResetAllocations();
  EXPECT_EQ(Layer8(), before);
}

// Contrast Mask with a selector beyond 2: the layer's own alpha with the
// grey q(slider 1) laid over it in soft light.
TEST_F(ToneRowsTest, ContrastMaskWithAFixedGreyMergesItInSoftLight) {
  Prepare(12, 6, false);
  const Bytes before = Layer8();
  const LayerRecord& L = LayerTable[kSlot];
  // A copy of the layer taken before the row runs; the reference merge then works on it in place.
  std::vector<uint16_t> expected(L.pixels, L.pixels + Size());
  std::vector<uint16_t> grey(Size());
  // Slider 300 is 30 percent, which gives the byte 76. Alpha is copied from the layer pixel by
  // pixel, and everything is shifted into the high byte like the layer's own channels.
  for (size_t i = 0; i < grey.size(); ++i) grey[i] = uint16_t((i % 4 == 3 ? before[i] : 76) << 8);  // q(30) = 76
  MergeRGBA64Reference(grey.data(), 0, 0, width_, height_, width_ * 4, nullptr, expected.data(), 0, 0, width_ * 4,
                       13, 0, 255, 255, L.lockAlpha, 0);
  ASSERT_EQ(Process(With("Contrast Mask", {{1, 300}, {7, 9}})), 1);
  // L refers to the live table entry, so this reads the layer after the run. The comparison covers
  // the full 16 bits, which is stricter than going through Layer8.
  EXPECT_EQ(std::vector<uint16_t>(L.pixels, L.pixels + Size()), expected);
}

TEST_F(ToneRowsTest, StretchOfAOneColourLayerChangesNothing) {
  Bytes flat(Size());
  // With every channel at 90 the lowest and highest values coincide, so a stretch has a range of
  // zero to divide by. The rows must leave such a picture alone instead of sending it to black or
  // white.
  for (size_t i = 0; i < flat.size(); i += 4) flat[i] = 90, flat[i + 1] = 90, flat[i + 2] = 90, flat[i + 3] = 255;
  for (const char* name : {"Histogram Stretch", "Histogram Stretch PHASED OUT", "Brightness Histogram Stretch HSL",
                           "Histogram Equalize", "Histogram Equalize PHASED OUT"}) {
    SetLayer8(flat);
    Call c = With(name, {{1, 0}, {2, 1000}});
    ASSERT_EQ(Process(c), 1) << name;
    EXPECT_EQ(Layer8(), flat) << name;
  }
}

TEST_F(ToneRowsTest, TransformRowsWithoutAnAmountKeepTheLayer) {
  Prepare(16, 10, true);
  const Bytes before = Layer8();
  for (Call c : {With("Elliptical", {{1, 0}, {2, 0}}), With("Lens", {{1, 0}})}) {
    SetLayer8(before);
    ASSERT_EQ(Process(c), 1) << c.name;
    EXPECT_EQ(Layer8(), before) << c.name;
  }
  SetLayer8(before);
  // The counterpart to the loop: with an amount the row must change the picture, so the equality
  // above cannot come from a row that does nothing.
  ASSERT_EQ(Process(With("Lens", {{1, 500}})), 1);
  EXPECT_NE(Layer8(), before);
}

TEST_F(ToneRowsTest, DistortByScratchLayerNeedsAScratchLayerAndFollowsItsSlope) {
  Prepare(16, 10, true);
  const Bytes before = Layer8();
  // No layer exists in the scratch slot yet. The row must still return 1, leave the picture alone
  // and record no exception text.
  ASSERT_EQ(Process(With("Distort by Scratch Layer", {{1, 1000}})), 1);
  EXPECT_EQ(Layer8(), before);
  EXPECT_EQ(std::strstr(TVN_GetLastError(), "Excpt"), nullptr);

  // A flat scratch layer has no slope: nothing moves.
  ASSERT_EQ(TVN_CreateLayer(kScratchSlot, width_, height_), 1);
  // Makes the picture layer current again, so that Process and Layer8 keep working on it rather
  // than on the new scratch layer.
  TVN_SetLayer(kSlot);
  ASSERT_EQ(Process(With("Distort by Scratch Layer", {{1, 1000}})), 1);
  EXPECT_EQ(Layer8(), before);

  // A ramp rising to the right pushes the samples one way.
  LayerRecord& S = LayerTable[kScratchSlot];
  // Colour grows by 16 per column, so x = 15 gives 240 << 8 = 0xF000. A page wider than 16 would
  // wrap around in 16 bits and break the ramp. Rows are stepped by the layer's own stride.
  for (int32_t y = 0; y < height_; ++y)
    for (int32_t x = 0; x < width_; ++x)
      for (int k = 0; k < 4; ++k) S.pixels[int64_t(y) * S.stride + x * 4 + k] = uint16_t(k == 3 ? 0xFFFF : (x * 16) << 8);
  ASSERT_EQ(Process(With("Distort by Scratch Layer", {{1, 20}})), 1);
  EXPECT_NE(Layer8(), before);
}

TEST_F(ToneRowsTest, LoadsKeepToTheSelection) {
  Prepare(12, 6, true);
  const Bytes before = Layer8();
  // Has to come after Prepare, which switches the mask off. Column 0 is left unselected and all
  // other columns are fully selected.
  MaskEnabled = 1;
  for (int32_t y = 0; y < height_; ++y)
    for (int32_t x = 0; x < width_; ++x) MaskPlane[int64_t(y) * width_ + x] = x == 0 ? 0 : 0xFFFF;
  for (const char* name : {"Negative", "Gamma", "Tone Mapping", "Motion Blur", "Lens", "Oil Paint"}) {
    SetLayer8(before);
    // Slider 1 is moved off 500 because Gamma at 500 returns its input, and the check for a change
    // would then fail.
    ASSERT_EQ(Process(With(name, {{1, 800}})), 1) << name;
    const Bytes out = Layer8();
    bool changed = false;
    for (int32_t y = 0; y < height_; ++y)
      for (int32_t x = 0; x < width_; ++x)
        for (int k = 0; k < 4; ++k) {
          const size_t i = size_t(y * width_ + x) * 4 + k;
          // Outside the selection each byte must be identical, alpha included. Inside it, one
          // differing byte is enough to show that the row ran.
          if (x == 0) ASSERT_EQ(out[i], before[i]) << name;
          else changed |= out[i] != before[i];
        }
    EXPECT_TRUE(changed) << name;
  }
}

TEST_F(ToneRowsTest, EveryRowRunsOnAwkwardPages) {
  struct Page {
    int32_t w, h;
    int kind;  // 0 random with alpha, 1 fully transparent, 2 one colour
  };
  for (Page page : {Page{1, 20, 0}, Page{20, 1, 0}, Page{9, 7, 1}, Page{9, 7, 2}, Page{1, 1, 0}}) {
    for (const char* name : kRows) {
      // Done anew for each row, as the one before may have changed the layer.
      Prepare(page.w, page.h, false);
      if (page.kind != 0) {
        // The vector starts as zeros, so kind 1 needs no filling: zero alpha throughout is the
        // transparent page. Only kind 2 writes pixels.
        Bytes img(Size());
        for (size_t i = 0; i < img.size(); i += 4)
          if (page.kind == 2) img[i] = 40, img[i + 1] = 160, img[i + 2] = 90, img[i + 3] = 255;
        SetLayer8(img);
      }
      // Clears the message first, so text left by an earlier row is not blamed on this one. Only
      // the return value and the absence of an exception are checked here, not the pixels.
      TVN_SetLastError("");
      ASSERT_EQ(Process(With(name, {})), 1) << name;
      EXPECT_EQ(std::strstr(TVN_GetLastError(), "Excpt"), nullptr) << name << " " << page.w << "x" << page.h;
    }
  }
}

TEST_F(ToneRowsTest, ThreadedRunsEqualOneThreadRuns) {
  for (const char* name : kRows) {
    if (std::strcmp(name, "Haze Blur") == 0) continue;  // ImageMagick's own threads
    Bytes result[2];
    for (int run = 0; run < 2; ++run) {
      TVN_SetThreadCount(run == 0 ? 1 : 4);
      // The same size and seed in both runs give the same starting picture, and Process passes a
      // fixed seed, so the thread count is the only thing that differs.
      Prepare(240, 140, false, 3);
      Call c = With(name, {{1, 600}, {2, 400}, {3, 300}, {4, 700}});
      // Turns on the first check box, which the default call in the awkward page test leaves off.
      c.flag[0] = 1;
      ASSERT_EQ(Process(c), 1) << name;
      result[run] = Layer8();
    }
    EXPECT_EQ(result[0], result[1]) << name;
  }
}

}  // namespace
