// The tone, colour, artistic, path-blur, bilateral and transform routines
// behind the catalogue rows, checked for the property each one is known by:
// an equalised histogram is flat, a stretch fills 0..255, posterize leaves the
// asked number of levels, a motion blur spreads along its line only, a
// bilateral filter keeps edges, and so on. Plus what every routine must do:
// refuse bad arguments and give the same bytes at any thread count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/colour_space.h"
#include "platform/imaging/artistic.h"
#include "platform/imaging/noise_generators.h"
#include "platform/imaging/bilateral.h"
#include "platform/imaging/blur_more.h"
#include "platform/imaging/directional_blur.h"
#include "platform/imaging/sharpen.h"
#include "platform/imaging/tone.h"
#include "platform/imaging/transform_engine.h"
#include "tolvane.h"

using namespace tvn::imaging;

namespace {

using Bytes = std::vector<uint8_t>;

// The C++ standard fixes the output sequence of mt19937, and taking it modulo 256 avoids the
// library's own distributions, whose results vary between implementations. The same seed therefore
// gives the same picture on any platform. Rows are packed without padding, so callers pass a
// stride of w * bpp.
Bytes Random(int w, int h, int bpp, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(size_t(w) * h * bpp);
  for (auto& v : b) v = uint8_t(rng() % 256);
  return b;
}

// Appends the pixel px once for every position, so the buffer ends up w * h times the length of
// px. The list must hold as many bytes as bpp says, because the callers compute their strides from
// that pixel size.
Bytes Uniform(int w, int h, int bpp, std::initializer_list<uint8_t> px) {
  Bytes b;
  for (int i = 0; i < w * h; ++i) b.insert(b.end(), px.begin(), px.end());
  return b;
}

// A grey ramp of RGBA pixels with values lo..hi across, alpha 255.
Bytes Ramp(int w, int lo, int hi) {
  // Integer division truncates, so the endpoints are exact and the steps between them are whole
  // numbers. With w = 256 and 0..255 the value equals the column, which lets tests read the input
  // level straight from the index; with w = 101 and 50..150 it is 50 + x.
  Bytes b;
  for (int x = 0; x < w; ++x) {
    // The max keeps a ramp of one pixel from dividing by zero; such a ramp holds just lo.
    const uint8_t v = uint8_t(lo + (hi - lo) * x / std::max(w - 1, 1));
    b.insert(b.end(), {v, v, v, 255});
  }
  return b;
}

// Collects the distinct values of one channel by starting at its offset and stepping a whole
// pixel. This relies on packed rows, since padding bytes would be read as samples. The set is
// sorted, so begin() is the smallest value and rbegin() the largest.
std::set<int> Values(const Bytes& b, int bpp, int channel) {
  std::set<int> s;
  for (size_t i = size_t(channel); i < b.size(); i += size_t(bpp)) s.insert(b[i]);
  return s;
}

// HSV saturation, the spread of the three colours over the largest one. {200, 60, 40} gives 160 /
// 200 = 0.8. Black has no largest value to divide by and counts as 0.
double Saturation(const uint8_t* p) {
  const int mx = std::max({p[0], p[1], p[2]}), mn = std::min({p[0], p[1], p[2]});
  return mx == 0 ? 0.0 : double(mx - mn) / mx;
}

// ---- tone curves ------------------------------------------------------------

TEST(ToneCurves, NeutralSettingsAreTheIdentity) {
  // 17 pixels of 4 bytes make the stride of 68 passed throughout the table below.
  const Bytes in = Random(17, 5, 4, 1);
  // Each entry holds the setting at which its curve maps a value onto itself. Solarize at 255 has
  // no value above the threshold to invert, and 256 levels keep every byte value apart. Posterize
  // works on 3-byte pixels, so the 68-byte row is handed over as 68 / 3 = 22 pixels; it does not
  // matter that these straddle the RGBA ones, because the mapping is the identity for any byte.
  const std::vector<std::pair<const char*, std::function<int(uint8_t*)>>> cases = {
      {"brightness/contrast 0", [](uint8_t* p) { return adjust_brightness_contrast(p, 17, 5, 4, 68, 0, 0, 1); }},
      {"gamma 1", [](uint8_t* p) { return adjust_gamma(p, 17, 5, 4, 68, 1.0, 0); }},
      {"saturation 1", [](uint8_t* p) { return modify_saturation(p, 17, 5, 4, 68, 1.0); }},
      {"vibrance 0", [](uint8_t* p) { return vibrance(p, 17, 5, 4, 68, 0.0, 0); }},
      {"colour balance 0", [](uint8_t* p) { return adjust_color_balance(p, 17, 5, 4, 68, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); }},
      {"solarize above 255", [](uint8_t* p) { return solarize_image(p, 17, 5, 4, 68, 0, 255); }},
      {"posterize 256", [](uint8_t* p) { return posterize_rgb(p, 17 * 4 / 3, 5, 68, 0, 256); }},
  };
  // The routines work in place, so every case starts from a new copy of the input; otherwise a
  // change made by one would be blamed on the next.
  for (const auto& [name, run] : cases) {
    Bytes out = in;
    ASSERT_EQ(run(out.data()), 1) << name;
    EXPECT_EQ(out, in) << name;
  }
}

// The ramp holds the value v at pixel v, so one pass over 256 pixels checks the complete curve.
// Gamma 2 raises to the power 1/2, for example 64 goes to 128. Brightness 0.2 adds 0.2 x 255 = 51,
// and contrast 0.5 doubles the slope about the midpoint 127.5.
TEST(ToneCurves, GammaAndBrightnessContrastFollowTheirFormulas) {
  Bytes ramp = Ramp(256, 0, 255), g = ramp, bc = ramp, flat = ramp;
  ASSERT_EQ(adjust_gamma(g.data(), 256, 1, 4, 1024, 2.0, 0), 1);
  ASSERT_EQ(adjust_brightness_contrast(bc.data(), 256, 1, 4, 1024, 0.2, 0.5, 1), 1);
  // Contrast -1 takes the slope down to zero, so all inputs land on the midpoint 127.5, which
  // rounds to 128.
  ASSERT_EQ(adjust_brightness_contrast(flat.data(), 256, 1, 4, 1024, 0.0, -1.0, 1), 1);
  // The expected brightness/contrast value reduces to 2v - 76.5, so it falls on a half for every v
  // and the rounding direction matters: 100 gives 123.5 and must become 124. Values up to 38 clamp
  // to 0 and those from 166 on clamp to 255.
  for (int v = 0; v < 256; ++v) {
    EXPECT_EQ(g[v * 4], std::lround(255.0 * std::sqrt(v / 255.0))) << v;
    EXPECT_EQ(bc[v * 4], std::clamp<long>(std::lround((v - 127.5) * 2.0 + 127.5 + 51.0), 0, 255)) << v;
    EXPECT_EQ(flat[v * 4], 128) << v;
    EXPECT_EQ(g[v * 4 + 3], 255);
  }
}

// RGBA rows take a word-at-a-time path, RGB rows a byte path: the same
// curve must give the same colours on both, and alpha must stay as it was.
TEST(ToneCurves, RgbaRowsMatchRgbRowsAndKeepAlpha) {
  // An odd width of 61 keeps the row from dividing evenly into groups of pixels, so the end of a
  // row is exercised as well as its body.
  const int w = 61, h = 3;
  const Bytes rgba = Random(w, h, 4, 9);
  Bytes rgb;
  // Builds the RGB twin by dropping every fourth byte, so pixel i starts at i * 4 in one buffer
  // and at i * 3 in the other.
  for (size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
  const std::vector<std::pair<const char*, std::function<int(uint8_t*, int)>>> curves = {
      {"gamma", [&](uint8_t* p, int bpp) { return adjust_gamma(p, w, h, bpp, w * bpp, 1.7, 0); }},
      {"brightness/contrast",
       [&](uint8_t* p, int bpp) { return adjust_brightness_contrast(p, w, h, bpp, w * bpp, 0.1, 0.3, 1); }},
      {"colour balance (a table per channel)",
       [&](uint8_t* p, int bpp) {
         // The nine shifts come as three triples of red, green and blue, the first for the shadows
         // and the third for the highlights. They differ between the channels, so a table applied
         // to the wrong channel gives a colour mismatch.
         return adjust_color_balance(p, w, h, bpp, w * bpp, 30, -20, 10, 5, 40, -35, -10, 0, 25, 1, 0);
       }},
  };
  for (const auto& [name, run] : curves) {
    Bytes a = rgba, b = rgb;
    ASSERT_EQ(run(a.data(), 4), 1) << name;
    ASSERT_EQ(run(b.data(), 3), 1) << name;
    // Compares the two results pixel by pixel through their separate offsets, then alpha against
    // the untouched input, since the RGB run has no alpha to compare with.
    for (int i = 0; i < w * h; ++i) {
      for (int c = 0; c < 3; ++c) ASSERT_EQ(a[size_t(i) * 4 + c], b[size_t(i) * 3 + c]) << name << " pixel " << i;
      ASSERT_EQ(a[size_t(i) * 4 + 3], rgba[size_t(i) * 4 + 3]) << name << " alpha of pixel " << i;
    }
  }
}

TEST(ToneCurves, PosterizeLeavesTheAskedNumberOfLevels) {
  // Red climbs, green falls and blue climbs at half speed. Red holds all 256 values once, so the
  // number of distinct red outputs is the number of levels the routine produces.
  const Bytes ramp = [] {
    Bytes b;
    for (int v = 0; v < 256; ++v) b.insert(b.end(), {uint8_t(v), uint8_t(255 - v), uint8_t(v / 2)});
    return b;
  }();
  // Counting the levels is not enough: the lowest and highest must also sit on 0 and 255, so that
  // black and white survive at any level count.
  for (int levels : {2, 3, 4, 8, 17}) {
    Bytes out = ramp;
    ASSERT_EQ(posterize_rgb(out.data(), 256, 1, 768, 0, levels), 1);
    const std::set<int> vals = Values(out, 3, 0);
    EXPECT_EQ(int(vals.size()), levels);
    EXPECT_EQ(*vals.begin(), 0);
    EXPECT_EQ(*vals.rbegin(), 255);
  }
  // The first call leaves the level count out and gets the default of four, spaced 255 / 3 = 85
  // apart.
  Bytes dflt = ramp, zero = ramp;
  ASSERT_EQ(posterize_rgb(dflt.data(), 256, 1, 768, 0), 1);
  EXPECT_EQ(Values(dflt, 3, 0), (std::set<int>{0, 85, 170, 255}));
  ASSERT_EQ(posterize_rgb(zero.data(), 256, 1, 768, 0, 0), 1);  // held to 2 levels
  EXPECT_EQ(Values(zero, 3, 0).size(), 2u);
}

TEST(ToneCurves, SolarizeInvertsAboveTheThresholdOnly) {
  // The comparison is strict: at threshold 100 the value 100 stays, while 101 becomes 154.
  Bytes b = Ramp(256, 0, 255);
  ASSERT_EQ(solarize_image(b.data(), 256, 1, 4, 1024, 0, 100), 1);
  for (int v = 0; v < 256; ++v) EXPECT_EQ(b[v * 4], v > 100 ? 255 - v : v);
  // With the threshold left out, 127 stays 127 and 128 is inverted to 255 - 128 = 127. Together
  // the two checks place the default at exactly 127.
  Bytes d = Ramp(256, 0, 255);
  ASSERT_EQ(solarize_image(d.data(), 256, 1, 4, 1024, 0), 1);
  EXPECT_EQ(d[127 * 4], 127);
  EXPECT_EQ(d[128 * 4], 127);
}

TEST(ToneCurves, ThresholdIsHardAtOnePointAndARampBetweenTwo) {
  // Equal low and high points give a hard step with 128 itself on the white side. With 100 and 150
  // the values between them climb in a straight line, so 125, half-way, gives 127.5 and rounds to
  // 128.
  Bytes hard = Ramp(256, 0, 255), soft = Ramp(256, 0, 255);
  ASSERT_EQ(threshold_filter(hard.data(), 256, 1, 4, 1024, 128, 128, 15), 1);
  ASSERT_EQ(threshold_filter(soft.data(), 256, 1, 4, 1024, 100, 150, 15), 1);
  for (int v = 0; v < 256; ++v) {
    EXPECT_EQ(hard[v * 4], v >= 128 ? 255 : 0);
    // The flat ends are read from green and blue and the middle from red, so all three colours
    // take part in the check.
    if (v <= 100) {
      EXPECT_EQ(soft[v * 4 + 1], 0);
    }
    if (v >= 150) {
      EXPECT_EQ(soft[v * 4 + 2], 255);
    }
    EXPECT_EQ(soft[v * 4 + 3], 255);
  }
  EXPECT_EQ(soft[125 * 4], 128);
}

TEST(ToneCurves, InvertTwiceGivesTheImageBack) {
  // Uses 3-byte pixels with a stride of 9 x 3 = 27. Checking the first pass against 255 - v
  // matters, because a routine that did nothing would also give the image back after two passes.
  const Bytes in = Random(9, 4, 3, 3);
  Bytes b = in;
  ASSERT_EQ(invert_image(b.data(), 9, 4, 3, 27, 0), 1);
  for (size_t i = 0; i < b.size(); ++i) ASSERT_EQ(b[i], 255 - in[i]);
  ASSERT_EQ(invert_image(b.data(), 9, 4, 3, 27, 0), 1);
  EXPECT_EQ(b, in);
}

// ---- histograms ---------------------------------------------------------------

// A dark, skewed image: most pixels near 20, a few spread up to 90.
Bytes Skewed(int n) {
  Bytes b;
  std::mt19937 rng(5);
  for (int i = 0; i < n; ++i) {
    // Three pixels in four fall in 20..25 and the fourth in 26..89. The fixed seed of 5 makes the
    // histogram the same in every run, so the limits used on it cannot fail by chance.
    const uint8_t v = uint8_t(i % 4 ? 20 + rng() % 6 : 26 + rng() % 64);
    b.insert(b.end(), {v, v, v, 255});
  }
  return b;
}

// Largest gap between the cumulative share of pixels at or below each value
// and the share a perfectly flat histogram over 0..255 would have there.
double CdfDeviation(const Bytes& b) {
  // Reads the first channel of RGBA pixels, which is enough for the grey images passed in.
  std::vector<double> hist(256, 0);
  for (size_t i = 0; i < b.size(); i += 4) hist[b[i]] += 1;
  const double n = double(b.size() / 4);
  double cdf = 0, worst = 0;
  for (int v = 0; v < 256; ++v) {
    cdf += hist[v];
    // A lookup curve cannot split pixels that share a value, so a full bin makes the cumulative
    // share jump by its own size however good the curve is. That share is taken off the gap, and
    // empty values are skipped. For Skewed the result is about 0.64: at 26 the cumulative share is
    // near 0.754 against 27 / 256 = 0.105, less a bin of 0.004.
    if (hist[v] > 0) worst = std::max(worst, std::fabs(cdf / n - (v + 1) / 256.0) - hist[v] / n);
  }
  return worst;
}

TEST(Histograms, EqualisationFlattensTheCumulativeHistogram) {
  const Bytes in = Skewed(4000);
  // Both routines have the same signature and must meet the same limits. The deviation of the
  // input is asserted too, which shows that the image is far from flat before the call and that
  // the low figure afterwards is the routine's work.
  for (auto eq : {brightness_histogram_equalize, histogram_equalize}) {
    Bytes out = in;
    ASSERT_EQ(eq(out.data(), 4000, 1, 4, 16000, 0, 255, 15), 1);
    EXPECT_GT(CdfDeviation(in), 0.5);
    EXPECT_LT(CdfDeviation(out), 0.05);
    EXPECT_EQ(*Values(out, 4, 0).rbegin(), 255);
    EXPECT_EQ(Values(out, 4, 3), std::set<int>{255});
  }
  // Onto a narrower range, low and high in either order.
  Bytes narrow = in;
  // Low is given as 200 and high as 50; the result still has to run from 50 to 200.
  ASSERT_EQ(brightness_histogram_equalize(narrow.data(), 4000, 1, 4, 16000, 200, 50, 15), 1);
  const std::set<int> vals = Values(narrow, 4, 0);
  EXPECT_EQ(*vals.begin(), 50);
  EXPECT_EQ(*vals.rbegin(), 200);
}

TEST(Histograms, StretchMapsTheOccupiedRangeOntoTheFullRange) {
  // The ramp fills 50..150 with one pixel per value, so the expected curve is (v - 50) x 2.55. The
  // middle value 100 lands on 127.5 and must round up to 128.
  const Bytes in = Ramp(101, 50, 150);
  for (auto st : {brightness_histogram_stretch, histogram_stretch}) {
    Bytes out = in;
    ASSERT_EQ(st(out.data(), 101, 1, 4, 404, 0.0, 0.0, 0, 15), 1);
    for (int x = 0; x < 101; ++x) EXPECT_EQ(out[x * 4], std::lround((in[x * 4] - 50) * 255.0 / 100.0)) << x;
  }
  // Cutting 10 % at each end moves the ends in.
  Bytes cut = in;
  // Ten percent of 101 pixels is about ten at each end. Pixels 5 and 95 hold 55 and 145, which lie
  // inside the parts cut away, so they must saturate at 0 and 255 instead of following the plain
  // stretch.
  ASSERT_EQ(brightness_histogram_stretch(cut.data(), 101, 1, 4, 404, 10.0, 10.0, 0, 0), 1);
  EXPECT_EQ(cut[5 * 4], 0);
  EXPECT_EQ(cut[95 * 4], 255);
  // HSL: lightness stretched, hue kept.
  Bytes colour;
  // Reds with equal green and blue, so the hue is exactly 0, while the lightness (max + min) / 2
  // climbs from 50 to 99.
  for (int x = 0; x < 50; ++x) colour.insert(colour.end(), {uint8_t(60 + x), uint8_t(40 + x), uint8_t(40 + x), 255});
  ASSERT_EQ(brightness_histogram_stretch_hsl(colour.data(), 50, 1, 4, 200, 0, 0, 0), 1);
  // HSL lightness on the byte scale. The integer division drops a half, and converting to HSL and
  // back rounds as well, which is why the checks on the two ends allow a difference of one.
  const auto l = [&](int x) { return (std::max({colour[x * 4], colour[x * 4 + 1], colour[x * 4 + 2]}) +
                                      std::min({colour[x * 4], colour[x * 4 + 1], colour[x * 4 + 2]})) / 2; };
  EXPECT_LE(l(0), 1);
  EXPECT_GE(l(49), 254);
  // The hue is read from pixel 20, well inside the range. The end pixels are stretched to nearly
  // black and nearly white, where the three colours almost meet and a hue has no meaning.
  double h, s, ll;
  tvn::RGBToHSL(colour[20 * 4], colour[20 * 4 + 1], colour[20 * 4 + 2], h, s, ll);
  EXPECT_NEAR(h, 0.0, 2.0);
}

TEST(Histograms, OneColourImagesAreLeftAlone) {
  // With a single value the occupied range has no width, so the stretch formula (v - low) x 255 /
  // (high - low) would divide by zero. The rule here is that such an image comes back unchanged
  // with a result of 1, alpha 200 included.
  const Bytes in = Uniform(7, 3, 4, {90, 90, 90, 200});
  const std::vector<std::function<int(uint8_t*)>> runs = {
      [](uint8_t* p) { return brightness_histogram_equalize(p, 7, 3, 4, 28, 0, 255, 15); },
      [](uint8_t* p) { return histogram_equalize(p, 7, 3, 4, 28, 0, 255, 15); },
      [](uint8_t* p) { return brightness_histogram_stretch(p, 7, 3, 4, 28, 0, 0, 0, 0); },
      [](uint8_t* p) { return histogram_stretch(p, 7, 3, 4, 28, 0, 0, 0, 15); },
      [](uint8_t* p) { return brightness_histogram_stretch_hsl(p, 7, 3, 4, 28, 0, 0, 0); },
  };
  for (size_t i = 0; i < runs.size(); ++i) {
    Bytes out = in;
    ASSERT_EQ(runs[i](out.data()), 1) << i;
    EXPECT_EQ(out, in) << i;
  }
}

// ---- colour -------------------------------------------------------------------

TEST(Colour, SaturationZeroGivesGreyAndVibranceFavoursDullColours) {
  // Three pixels with different roles: a vivid one of saturation 0.8, a dull one of 20 / 120 =
  // 0.17, and pure red, which is at 1 already and has no room to gain.
  Bytes b = {200, 60, 40, 255, 120, 110, 100, 255, 255, 0, 0, 255};
  Bytes grey = b;
  ASSERT_EQ(modify_saturation(grey.data(), 3, 1, 4, 12, 0.0), 1);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(grey[i * 4], grey[i * 4 + 1]);
    EXPECT_EQ(grey[i * 4 + 1], grey[i * 4 + 2]);
  }
  Bytes v = b;
  ASSERT_EQ(vibrance(v.data(), 3, 1, 4, 12, 8.0, 0), 1);
  // Dividing by the saturation before the call gives a growth factor, so colours that start from
  // different levels can be compared. The dull pixel must grow by the larger factor, but the vivid
  // one must still grow.
  const double dullGain = Saturation(&v[4]) / Saturation(&b[4]);
  const double vividGain = Saturation(&v[0]) / Saturation(&b[0]);
  EXPECT_GT(dullGain, vividGain);
  EXPECT_GT(vividGain, 1.0);
  // Bytes 8 to 11 are the pure red pixel with its alpha, which must pass through unchanged.
  EXPECT_EQ(std::vector<uint8_t>(v.begin() + 8, v.end()), std::vector<uint8_t>(b.begin() + 8, b.end()));
}

TEST(Colour, DuotoneAndTintMapLumaOntoTheirColours) {
  Bytes ramp = Ramp(256, 0, 255), duo = ramp, tint = ramp;
  // Colours are packed with red in the lowest byte, then green, then blue, so this is red 200,
  // green 100, blue 20.
  const uint32_t colour = 200 + 100 * 256 + 20 * 65536;
  // Duotone runs from black through the colour at mid grey to white. Level 127 sits just under the
  // midpoint 127.5, so each component is scaled by 127 / 127.5: 200 gives 199.2 and reads 199,
  // while 99.6 and 19.9 round to 100 and 20.
  ASSERT_EQ(duotone(duo.data(), 256, 1, 4, 1024, colour, 0), 1);
  EXPECT_EQ(Bytes(duo.begin(), duo.begin() + 3), (Bytes{0, 0, 0}));
  EXPECT_EQ(Bytes(duo.begin() + 255 * 4, duo.begin() + 255 * 4 + 3), (Bytes{255, 255, 255}));
  EXPECT_EQ(Bytes(duo.begin() + 127 * 4, duo.begin() + 127 * 4 + 3), (Bytes{199, 100, 20}));
  // The hue is in degrees and wraps: 120 + 720 must act as 120, two full turns less.
  ASSERT_EQ(adjust_tint(tint.data(), 256, 1, 4, 1024, 120 + 720, 0), 1);
  // Runs from 30 to 210 and leaves out the ends, since near black and white the byte colours are
  // so close together that rounding alone can swing the hue by more than the 3 degrees allowed.
  // Lightness has to stay at the grey level of the input.
  for (int v = 30; v < 230; v += 20) {
    double h, s, l;
    tvn::RGBToHSL(tint[v * 4], tint[v * 4 + 1], tint[v * 4 + 2], h, s, l);
    EXPECT_NEAR(h, 120.0, 3.0) << v;
    EXPECT_NEAR(l * 255, v, 1.5) << v;
  }
}

TEST(Colour, ColourBalanceShiftsTheChosenToneRange) {
  Bytes ramp = Ramp(256, 0, 255), sh = ramp, hi = ramp;
  // Argument position picks the effect: the first of the nine shifts is red in the shadows, and
  // the ninth, used in the next call, is blue in the highlights.
  ASSERT_EQ(adjust_color_balance(sh.data(), 256, 1, 4, 1024, 40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 1);
  ASSERT_EQ(adjust_color_balance(hi.data(), 256, 1, 4, 1024, 0, 0, 0, 0, 0, 0, 0, 0, -40, 0, 0), 1);
  // The shadow shift fades with (1 - v / 255) squared. At 20 the weight is 0.849, so 40 adds 34
  // and red becomes 54; at 250 it is below 0.001 and the shift rounds to nothing. The highlight
  // weight mirrors it with (v / 255) squared, so 250 loses 38 and 10 keeps its value. Green at 20
  // must not move, as its own shift is 0.
  EXPECT_EQ(sh[20 * 4], 20 + std::lround(40 * std::pow(1 - 20 / 255.0, 2)));
  EXPECT_EQ(sh[20 * 4 + 1], 20);
  EXPECT_EQ(sh[250 * 4], 250);
  EXPECT_EQ(hi[250 * 4 + 2], 250 - std::lround(40 * std::pow(250 / 255.0, 2)));
  EXPECT_EQ(hi[10 * 4 + 2], 10);
}

TEST(Colour, GreyPlaneAndCombineMakeAGreyImage) {
  // Pure red, green and blue, so the grey of each pixel shows the weight of one channel alone. The
  // three expected greys add up to 255, with green counting most.
  const Bytes in = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255};
  Bytes plane(3), rgb(9);
  ASSERT_EQ(image_to_grayscale_8bit(in.data(), 3, 1, 4, 12, plane.data(), 3, 0), 1);
  EXPECT_EQ(plane, (Bytes{77, 149, 29}));
  // The same plane serves as red, green and blue, so every output pixel has three equal bytes. The
  // planes have a stride of their own, 3 bytes for three pixels, while the interleaved result
  // needs 9.
  const uint8_t* planes[3] = {plane.data(), plane.data(), plane.data()};
  ASSERT_EQ(combine_image_channels(planes, 3, 1, 3, 3, rgb.data(), 9), 1);
  EXPECT_EQ(rgb, (Bytes{77, 77, 77, 149, 149, 149, 29, 29, 29}));
}

// ---- local operators ---------------------------------------------------------

// Left half dark, right half bright, both with a fine checker texture.
Bytes WideRange(int w, int h) {
  Bytes b;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The checker adds or takes 6, giving 6 and 18 on the dark side and 234 and 246 on the
      // bright side. Nothing reaches 0 or 255, so the texture is not clipped, and neighbours
      // differ by 12.
      const int base = x < w / 2 ? 12 : 240, t = ((x + y) % 2) ? 6 : -6;
      b.insert(b.end(), {uint8_t(base + t), uint8_t(base + t), uint8_t(base + t)});
    }
  return b;
}

// Averages the first channel over the columns x0 up to but not including x1, on packed 3-byte
// pixels. The range must not be empty, as its size is the divisor.
double Mean(const Bytes& b, int w, int x0, int x1, int h) {
  double s = 0;
  for (int y = 0; y < h; ++y)
    for (int x = x0; x < x1; ++x) s += b[size_t(y * w + x) * 3];
  return s / ((x1 - x0) * h);
}

TEST(LocalOperators, ToneMappingCompressesTheRangeAndKeepsTheDetail) {
  const int w = 64, h = 16;
  const Bytes in = WideRange(w, h);
  Bytes out(in.size()), same(in.size());
  ASSERT_EQ(tone_mapping(in.data(), w, h, 3, w * 3, out.data(), w * 3, 40, 0, 0.3, 0), 1);
  ASSERT_EQ(tone_mapping(in.data(), w, h, 3, w * 3, same.data(), w * 3, 40, 0, 1.0, 0), 1);
  // The averages leave out columns 24 to 39, eight on either side of the edge at 32, where the
  // surroundings of a pixel mix dark and bright. The checker cancels out in both windows, so the
  // input means are 12 and 240 and the gap is 228. The output gap must be under 171, and the dark
  // mean above 42.
  const double inGap = Mean(in, w, 40, 64, h) - Mean(in, w, 0, 24, h);
  const double outGap = Mean(out, w, 40, 64, h) - Mean(out, w, 0, 24, h);
  EXPECT_LT(outGap, inGap * 0.75);
  EXPECT_GT(Mean(out, w, 0, 24, h), Mean(in, w, 0, 24, h) + 30);
  // The checker is still there in the dark half.
  EXPECT_GE(std::abs(out[(4 * w + 10) * 3] - out[(4 * w + 11) * 3]), 8);
  // Compression 1 with no extra detail keeps the picture.
  for (size_t i = 0; i < in.size(); ++i) ASSERT_NEAR(same[i], in[i], 1) << i;
}

TEST(LocalOperators, ContrastMaskOpensShadowsAndTamesHighlights) {
  // One dark and one bright pixel, so a single call shows both directions: 20 must rise and 235
  // must fall. Alpha is not part of the mask and stays at 255.
  Bytes b = {20, 20, 20, 255, 235, 235, 235, 255};
  ASSERT_EQ(contrast_mask_image(b.data(), 2, 1, 4, 8, 0, 0.5, 0), 1);
  EXPECT_GT(b[0], 20);
  EXPECT_LT(b[4], 235);
  EXPECT_EQ(b[3], 255);
}

TEST(LocalOperators, BilateralSmoothsFlatAreasAndKeepsTheEdge) {
  const int w = 40, h = 10;
  std::mt19937 rng(2);
  Bytes in;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The noise runs from -5 to 5. The cast to int comes before the subtraction, because the
      // generator returns an unsigned type and a draw below 5 would wrap around to a huge number.
      // The edge step is at least 120, far above the 10 that noise can put between two pixels of
      // one side.
      const int v = (x < w / 2 ? 60 : 190) + int(rng() % 11) - 5;
      in.insert(in.end(), {uint8_t(v), uint8_t(v), uint8_t(v)});
    }
  Bytes out(in.size());
  ASSERT_EQ(bilateral_filter(in.data(), w, h, 3, w * 3, out.data(), w * 3, 4, 0, 20.0, 263), 1);
  // Difference between the brightest and darkest pixel in columns x0 up to x1, x1 excluded. The
  // call with 0 and 19 stops one column short of the edge, which lies between columns 19 and 20.
  auto spread = [&](const Bytes& b, int x0, int x1) {
    int lo = 255, hi = 0;
    for (int y = 0; y < h; ++y)
      for (int x = x0; x < x1; ++x) lo = std::min<int>(lo, b[(y * w + x) * 3]), hi = std::max<int>(hi, b[(y * w + x) * 3]);
    return hi - lo;
  };
  EXPECT_LT(spread(out, 0, 19), spread(in, 0, 19));
  // Both sides of the edge stay on their side: no pixel is pulled toward
  // the middle grey.
  for (int y = 0; y < h; ++y) {
    EXPECT_LT(out[(y * w + 19) * 3], 80);
    EXPECT_GT(out[(y * w + 20) * 3], 170);
  }
}

TEST(LocalOperators, SharpenPushesAwayFromTheNeighbours) {
  Bytes b = Uniform(3, 3, 3, {100, 100, 100});
  // Raises the red byte of the middle pixel and nothing else, so pixel 4 is the peak and pixel 1,
  // straight above it, shows what the peak does to a neighbour.
  b[4 * 3] = 140;
  Bytes out(b.size());
  ASSERT_EQ(sharpen_image(b.data(), 3, 3, 3, 9, out.data(), 9, 5, 7), 1);
  // Level 5 adds a fifth of the four-neighbour Laplacian.
  EXPECT_EQ(out[4 * 3], 172);  // 140 + (4 x 140 - 4 x 100) / 5
  EXPECT_EQ(out[1 * 3], 92);   // 100 + (4 x 100 - 100 - 140 - 100 - 100) / 5, the edge row repeated
  // Level 0 adds no part of the Laplacian, so the result must be an exact copy of the source.
  ASSERT_EQ(sharpen_image(b.data(), 3, 3, 3, 9, out.data(), 9, 0, 7), 1);
  EXPECT_EQ(out, b);
}

// ---- path blurs --------------------------------------------------------------

// A black RGBA square with one white pixel at (x, y).
Bytes Dot(int n, int x, int y) {
  // The ground is opaque black, so any colour found elsewhere after a blur must have come from the
  // dot. The dot has the same alpha of 255 as its surroundings.
  Bytes b = Uniform(n, n, 4, {0, 0, 0, 255});
  for (int c = 0; c < 3; ++c) b[size_t(y * n + x) * 4 + c] = 255;
  return b;
}

TEST(PathBlurs, EachBlurSpreadsAlongItsOwnPath) {
  const int n = 41;
  const int centre[2] = {20, 20};
  // A blur with the set of offsets it may light. The radial test works from the dot's distance of
  // 10 from the centre: an offset of (0, 4) lies 10.8 away and is allowed, while (0, 6) is refused
  // for its height and for being 1.7 off the circle. The margins leave room for samples that fall
  // between pixels.
  struct Case {
    const char* name;
    std::function<int(const uint8_t*, uint8_t*)> run;
    std::function<bool(int dx, int dy)> onPath;  // offsets from the dot
  };
  // The dot sits at (30, 20): right of the centre, so its arc runs up and
  // down, and its ray outward to the right (the pixels further out whose
  // ray toward the centre passes the dot).
  const std::vector<Case> cases = {
      {"motion, horizontal",
       [](const uint8_t* s, uint8_t* d) { return motion_blur(s, 41, 41, 4, 164, d, 164, 0.0, 9.0, 15); },
       [](int dx, int dy) { return dy == 0 && std::abs(dx) <= 5; }},
      {"motion, vertical (older form)",
       [](const uint8_t* s, uint8_t* d) { return blur_along_paths(s, 41, 41, 164, d, 164, 4, 90.0, 9.0, 0, kPathLine); },
       [](int dx, int dy) { return dx == 0 && std::abs(dy) <= 5; }},
      {"radial",
       [&](const uint8_t* s, uint8_t* d) { return radial_blur(s, 41, 41, 4, 164, d, 164, 30.0 / 360, 1.0, centre, 15); },
       [](int dx, int dy) { return std::abs(std::hypot(10 + dx, dy) - 10) <= 1.5 && std::abs(dy) <= 4; }},
      {"zoom",
       [&](const uint8_t* s, uint8_t* d) { return zoom_blur(s, 41, 41, 4, 164, d, 164, 0.5, centre, 15); },
       [](int dx, int dy) { return std::abs(dy) <= 1 && dx >= -1 && dx <= 11; }},
  };
  const Bytes dot = Dot(n, 30, 20);
  for (const Case& c : cases) {
    Bytes out(dot.size());
    ASSERT_EQ(c.run(dot.data(), out.data()), 1) << c.name;
    // Counting the lit pixels keeps an empty result from passing, since a black image breaks no
    // path rule. The limit of 200 on the dot's own place shows that light has left it, which a
    // plain copy would not do.
    int lit = 0;
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        const uint8_t v = out[size_t(y * n + x) * 4];
        if (v == 0) continue;
        ++lit;
        EXPECT_TRUE(c.onPath(x - 30, y - 20)) << c.name << " lit at " << x << "," << y;
      }
    EXPECT_GE(lit, 4) << c.name;
    EXPECT_LT(out[size_t(20 * n + 30) * 4], 200) << c.name;
  }
}

TEST(PathBlurs, TrailPutsTheStreakBehindThePixel) {
  const Bytes dot = Dot(21, 10, 10);
  Bytes out(dot.size());
  // Angle 0 streaks to the left of the dot's position (the motion went right).
  ASSERT_EQ(blur_along_paths(dot.data(), 21, 21, 84, out.data(), 84, 4, 0.0, 8.0, 100, kPathLine), 1);
  // Reads the dot's own row and passes over the black pixels, so what is tested is which columns
  // the streak may light: 10 to 20.
  for (int x = 0; x < 21; ++x)
    if (out[size_t(10 * 21 + x) * 4]) {
      EXPECT_GE(x, 10) << x;
    }
}

TEST(PathBlurs, BlurMoreMixesTheBlurByStrength) {
  // The rows are 5 x 4 = 20 bytes in both buffers. The two runs differ in strength alone, so the
  // half result can be predicted from the full one without knowing the blur's weights.
  Bytes b = Dot(5, 2, 2), full(b.size()), half(b.size());
  ASSERT_EQ(blur_image_sized(b.data(), 5, 5, full.data(), 4, 20, 20, 1, 1.0f, 15), 1);
  ASSERT_EQ(blur_image_sized(b.data(), 5, 5, half.data(), 4, 20, 20, 1, 0.5f, 15), 1);
  // The blurred middle pixel at full strength. Strength mixes linearly between source and blur, so
  // at 0.5 the middle must be the average of 255 and this value, within one step of rounding.
  const int centre = full[(2 * 5 + 2) * 4];
  EXPECT_LT(centre, 255);  // the dot spreads ...
  EXPECT_GT(full[(1 * 5 + 1) * 4], 0);
  EXPECT_EQ(full[(1 * 5 + 2) * 4], full[(3 * 5 + 2) * 4]);  // ... evenly
  EXPECT_NEAR(half[(2 * 5 + 2) * 4], (255 + centre) / 2.0, 1.0);  // half-way back to the source
  EXPECT_EQ(full[3], 255);
}

// ---- artistic ----------------------------------------------------------------

TEST(Artistic, OilPaintFlattensIntoStrokesOfTheSourceColours) {
  const int w = 30, h = 12;
  Bytes in;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Blocks of 3 x 3 pixels in diagonal bands. Of the 10 x 4 blocks 14 are red, which makes 126
      // of the 360 pixels; the result must have fewer than 120, so some red has to be painted
      // over.
      const bool red = (x / 3 + y / 3) % 3 == 0;
      in.insert(in.end(), {uint8_t(red ? 60 : 255), uint8_t(red ? 0 : 240), uint8_t(red ? 0 : 200)});
    }
  // Takes all four combinations of the two lowest option bits; each must keep to the source
  // colours.
  for (int options : {0, 1, 2, 3}) {
    Bytes out(in.size());
    ASSERT_EQ(oil_paint_rgb(in.data(), w, h, w * 3, out.data(), w * 3, 2, 8, options), 1);
    // Every pixel takes one of the two colours (means of one class).
    for (size_t i = 0; i < out.size(); i += 3)
      ASSERT_TRUE((out[i] == 60 && out[i + 2] == 0) || (out[i] == 255 && out[i + 2] == 200)) << options;
    // The minority colour (a third of the pixels) loses ground.
    int red = 0;
    for (size_t i = 0; i < out.size(); i += 3) red += out[i] == 60;
    EXPECT_LT(red, w * h / 3) << options;
  }
  // Runs with much larger settings on a picture of one colour. Whatever pixels are gathered, their
  // mean is that same colour, so the output must match the input exactly.
  const Bytes flat = Uniform(9, 9, 3, {10, 20, 30});
  Bytes out(flat.size());
  ASSERT_EQ(oil_paint_rgb(flat.data(), 9, 9, 27, out.data(), 27, 30, 255, 1), 1);
  EXPECT_EQ(out, flat);
}

TEST(Artistic, StippleDotsFollowTheDarkness) {
  const int w = 60, h = 20;
  Bytes in;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Three bands of 20 columns: black, mid grey and white.
      const uint8_t v = x < 20 ? 0 : x < 40 ? 128 : 255;
      in.insert(in.end(), {v, v, v});
    }
  Bytes out(in.size());
  ASSERT_EQ(stipple(in.data(), w, h, w * 3, out.data(), w * 3, 100, 0, 1, 9), 1);
  // Counts black pixels in a range of columns. The ranges used below stay two columns away from
  // the borders between bands, so a dot that reaches slightly across is not counted in the wrong
  // band.
  auto inked = [&](int x0, int x1) {
    int n = 0;
    for (int y = 0; y < h; ++y)
      for (int x = x0; x < x1; ++x) n += out[size_t(y * w + x) * 3] == 0;
    return n;
  };
  EXPECT_GT(inked(0, 18), inked(22, 38));
  EXPECT_GT(inked(22, 38), 0);
  EXPECT_EQ(inked(42, 60), 0);
  // Only black and white.
  EXPECT_EQ(Values(out, 3, 0), (std::set<int>{0, 255}));
}

TEST(Artistic, GaussianNoiseHasTheAskedSpread) {
  // 20000 pixels make the statistics tight: for a spread of 20 the mean is uncertain by about 0.14
  // and the measured spread by about 0.1, so the tolerance of 1 is wide. Starting at 128 puts 0
  // and 255 more than six spreads away, so clamping does not bend the result.
  const int w = 200, h = 100;
  Bytes b = Uniform(w, h, 4, {128, 128, 128, 255});
  // The amount is the variance: 400 levels squared, a spread of 20.
  ASSERT_EQ(add_gaussian_noise(b.data(), w, h, 4, w * 4, 400.0, 0.0, 0, 7, 3), 1);
  double s = 0, s2 = 0;
  for (size_t i = 0; i < b.size(); i += 4) s += b[i], s2 += double(b[i]) * b[i];
  // The spread follows from the running sums as the root of the mean square less the squared mean,
  // which needs one pass over the pixels and no second one after the mean is known.
  const double n = w * h, mean = s / n;
  EXPECT_NEAR(mean, 128, 1.0);
  EXPECT_NEAR(std::sqrt(s2 / n - mean * mean), 20, 1.0);
  EXPECT_EQ(Values(b, 4, 3), std::set<int>{255});
  // Setting the flag before the channel mask to 1 gives the three colours of a pixel the same
  // noise, so a grey image must stay grey.
  Bytes mono = Uniform(w, h, 4, {128, 128, 128, 255});
  ASSERT_EQ(add_gaussian_noise(mono.data(), w, h, 4, w * 4, 400.0, 0.0, 1, 7, 3), 1);
  for (size_t i = 0; i < mono.size(); i += 4) ASSERT_TRUE(mono[i] == mono[i + 1] && mono[i] == mono[i + 2]);
}

TEST(Artistic, ScribbleInksOnlyTheDarkAreas) {
  const int w = 60, h = 30;
  Bytes in;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t v = x < 30 ? 10 : 250;
      in.insert(in.end(), {v, v, v});
    }
  Bytes out(in.size());
  ASSERT_EQ(scribble(in.data(), w, h, out.data(), 0, 0, 100, 4), 1);
  // The conditional below picks which counter to add to, so one pass counts the ink of both
  // halves.
  int dark = 0, light = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) (x < 30 ? dark : light) += out[size_t(y * w + x) * 3] == 0;
  // The dark half has 30 x 30 = 900 pixels, so more than 90 of them must be inked. The bright half
  // allows none.
  EXPECT_GT(dark, 30 * 30 / 10);
  EXPECT_EQ(light, 0);
}

TEST(Artistic, TheSeedDecidesTheRandomPattern) {
  const Bytes in = Random(48, 32, 3, 11);
  // The three helpers fix all arguments but the seed and return a new buffer, so two calls can be
  // compared directly. Equal seeds must give equal bytes and neighbouring seeds different ones.
  auto stip = [&](uint32_t seed) {
    Bytes o(in.size());
    stipple(in.data(), 48, 32, 144, o.data(), 144, 80, 1, 2, seed);
    return o;
  };
  auto scrib = [&](uint32_t seed) {
    Bytes o(in.size());
    scribble(in.data(), 48, 32, o.data(), 0, 1, 60, seed);
    return o;
  };
  auto noise = [&](uint32_t seed) {
    // Noise is added in place, so it needs a copy of the source, where the other two write into an
    // empty buffer.
    Bytes o = in;
    add_gaussian_noise(o.data(), 48, 32, 3, 144, 30, 0, 0, 7, seed);
    return o;
  };
  EXPECT_EQ(stip(5), stip(5));
  EXPECT_NE(stip(5), stip(6));
  EXPECT_EQ(scrib(5), scrib(5));
  EXPECT_NE(scrib(5), scrib(6));
  EXPECT_EQ(noise(5), noise(5));
  EXPECT_NE(noise(5), noise(6));
}

TEST(Artistic, WatercolorTintMixesByAmount) {
  const Bytes in = Random(16, 8, 3, 8);
  Bytes none(in.size()), full(in.size());
  // Amount 0 must return the source byte for byte, which rules out any rounding on the way.
  ASSERT_EQ(watercolor_tint_rgb(in.data(), 16, 8, 48, none.data(), 48, 0.0, 3), 1);
  EXPECT_EQ(none, in);
  ASSERT_EQ(watercolor_tint_rgb(in.data(), 16, 8, 48, full.data(), 48, 1.0, 0), 1);
  // Lifted toward the paper: the mean rises.
  double a = 0, b = 0;
  // Both buffers have the same length, so comparing the sums is the same as comparing the means.
  for (size_t i = 0; i < in.size(); ++i) a += in[i], b += full[i];
  EXPECT_GT(b, a);
}

// ---- transform engine ----------------------------------------------------------

class TransformEngine : public ::testing::Test {
 protected:
  // The transform list belongs to the engine and outlives a test. gtest calls TearDown even when a
  // failed ASSERT has left the test body early, so leftover transforms cannot reach the next test.
  void TearDown() override { clear_all_transforms(); }
};

TEST_F(TransformEngine, EmptyListCopiesAndOffsetsShiftWrapOrFill) {
  const int w = 6, h = 4;
  const Bytes in = Random(w, h, 4, 4);
  Bytes out(in.size());
  // Starts from a known empty list, so that the copy really tests the case without transforms.
  clear_all_transforms();
  ASSERT_EQ(transform_process(in.data(), w, h, 4, w * 4, out.data(), w * 4, 2, 0, 0), 1);
  EXPECT_EQ(out, in);

  // Shifts two columns right and one row down with wrapping, so each output pixel comes from two
  // columns left and one row up. The check adds w and h before the remainder because % keeps the
  // sign of a negative number in C++: column 0 reads (0 + 6 - 2) % 6 = 4.
  ASSERT_EQ(add_offset_transform(w, h, 2, 1, 1), 1);
  ASSERT_EQ(transform_process(in.data(), w, h, 4, w * 4, out.data(), w * 4, 0, 0, 0), 1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c)
        ASSERT_EQ(out[size_t(y * w + x) * 4 + c], in[size_t(((y + h - 1) % h) * w + (x + w - 2) % w) * 4 + c]);

  // Added transforms pile up in the list, so without this the second offset would come on top of
  // the first.
  clear_all_transforms();
  ASSERT_EQ(add_offset_transform(w, h, 2, 0, 0), 1);
  // The fill colour is packed like the others, red lowest, with alpha in the top byte. It
  // therefore unpacks to the bytes 1, 2, 3, 4 that the uncovered first pixel must hold, while
  // source pixel 0 is found again two pixels to the right.
  const uint32_t fill = 1 + 2 * 256 + 3 * 65536 + 4u * 16777216u;
  ASSERT_EQ(transform_process(in.data(), w, h, 4, w * 4, out.data(), w * 4, 0, fill, 0), 1);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 4), (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(Bytes(out.begin() + 8, out.begin() + 12), Bytes(in.begin(), in.begin() + 4));
}

TEST_F(TransformEngine, LensMagnifiesTheCentreAndSpheresLeaveTheOutside) {
  const int n = 41;
  // Red encodes the column and green the row in steps of 6, so an output colour tells where it was
  // sampled. The largest value is 40 x 6 = 240, which still fits a byte.
  Bytes in;
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) in.insert(in.end(), {uint8_t(x * 6), uint8_t(y * 6), 0, 255});
  Bytes lens(in.size()), sphere(in.size());
  ASSERT_EQ(add_lens_transform(n, n, 16, 0, 0), 1);
  ASSERT_EQ(transform_process(in.data(), n, n, 4, n * 4, lens.data(), n * 4, 2, 0, 0), 1);
  // Near the centre the ramp climbs at half its rate.
  EXPECT_NEAR(lens[size_t(20 * n + 24) * 4] - lens[size_t(20 * n + 20) * 4], 12, 3);
  // Column 40 is 20 pixels from the centre, outside the lens of 16, and must be untouched. Inside,
  // four columns that differ by 24 in the source may differ by about 12.
  EXPECT_EQ(lens[size_t(20 * n + 40) * 4], in[size_t(20 * n + 40) * 4]);
  clear_all_transforms();
  // The ellipse covers the middle of the picture, so the first ten rows must stay byte for byte,
  // while a pixel five columns from the centre has to change.
  ASSERT_EQ(add_elliptical_transform(n, n, 10, 6, 0, 0, 0), 1);
  ASSERT_EQ(transform_process(in.data(), n, n, 4, n * 4, sphere.data(), n * 4, 2, 0, 0), 1);
  EXPECT_EQ(Bytes(sphere.begin(), sphere.begin() + n * 4 * 10), Bytes(in.begin(), in.begin() + n * 4 * 10));
  EXPECT_NE(sphere[size_t(20 * n + 25) * 4], in[size_t(20 * n + 25) * 4]);
}

TEST_F(TransformEngine, DisplacementsMoveByTheirAmount) {
  const int w = 32, h = 32;
  const Bytes in = Random(w, h, 4, 6);
  Bytes a(in.size()), b(in.size());
  // A height plane rising left to right by 4 a pixel: a slope of 8 over the
  // central difference, times 255 / 8 / 255 = one pixel to the right.
  Bytes plane(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) plane[size_t(y * w + x)] = uint8_t(x * 4);
  ASSERT_EQ(add_bump_map_displacement_transform(w, h, 255.0 / 8, plane.data(), w, h), 1);
  ASSERT_EQ(transform_process(in.data(), w, h, 4, w * 4, a.data(), w * 4, 0, 0, 0), 1);
  // Stays clear of the outer columns, where a central difference lacks a neighbour on one side and
  // the slope is no longer 8. Elsewhere each pixel must equal its right-hand neighbour in the
  // source.
  for (int x = 1; x < w - 2; ++x)
    ASSERT_EQ(a[size_t(5 * w + x) * 4], in[size_t(5 * w + x + 1) * 4]) << x;
  // Perlin and marble displacements stay within their amounts.
  for (auto add : {add_perlin_displacement_transform, add_marble_transform}) {
    // Takes the transform of the previous round off the list, including the bump map on the first
    // pass. With both amounts at 0 the output must then equal the input exactly.
    clear_all_transforms();
    ASSERT_EQ(add(w, h, 2.0, 0.0, 0.0), 1);
    ASSERT_EQ(transform_process(in.data(), w, h, 4, w * 4, b.data(), w * 4, 2, 0, 0), 1);
    EXPECT_EQ(b, in);
  }
}

// Every transform with no amount maps each pixel onto itself; with one it
// moves pixels.
TEST_F(TransformEngine, EveryTransformIsTheIdentityWithoutAnAmount) {
  const int w = 24, h = 18;
  const Bytes in = Random(w, h, 4, 12);
  // Shared by reference with the bump case, which rewrites its first row. It lives until the end
  // of the test, so it is still there when the transform is run.
  Bytes plane(size_t(w) * h, 90);
  // Every entry turns one amount into arguments of a suitable size, so the same loop serves all of
  // them: an amount of 1.5 becomes a pinch of 15, a spin of 30 and a lens of 12. At 0 they must
  // leave each pixel in place.
  const std::vector<std::pair<const char*, std::function<int(double)>>> cases = {
      {"offset", [&](double a) { return add_offset_transform(w, h, a, a, 1); }},
      {"pinch", [&](double a) { return add_pinch_transform(w, h, 10, a * 10, 0, 0); }},
      {"ripple", [&](double a) { return add_ripple_transform(w, h, 12, a, 5, 0, 0, 1); }},
      {"spin", [&](double a) { return add_spin_transform(w, h, 12, a * 20, 0, 0); }},
      {"spin wave", [&](double a) { return add_spin_wave_transform(w, h, 12, a * 20, 2, 0, 0); }},
      {"wave", [&](double a) { return add_wave_transform(w, h, a, 7, 2); }},
      {"zig zag", [&](double a) { return add_zig_zag_transform(w, h, a, 3, 2); }},
      {"elliptical", [&](double a) { return add_elliptical_transform(w, h, a * 8, a * 6, 0, 0, 1); }},
      {"lens", [&](double a) { return add_lens_transform(w, h, a * 8, 0, 0); }},
      {"marble", [&](double a) { return add_marble_transform(w, h, 1.5, a, a); }},
      {"perlin", [&](double a) { return add_perlin_displacement_transform(w, h, 6, a, a); }},
      {"random", [&](double a) { return add_random_transform(w, h, a); }},
      {"bump", [&](double a) {
         // A rising row, at most 23 x 9 = 207, gives a slope that is not zero. The identity at
         // amount 0 therefore comes from the amount and not from a flat plane. The plane is passed
         // with a height of 1, smaller than the image.
         for (int x = 0; x < w; ++x) plane[size_t(x)] = uint8_t(x * 9);
         return add_bump_map_displacement_transform(w, h, a * 40, plane.data(), w, 1);
       }},
  };
  for (const auto& [name, add] : cases) {
    for (double amount : {0.0, 1.5}) {
      // Each run needs the list to itself; otherwise the run with amount 0 would still carry the
      // transform of the case before it.
      clear_all_transforms();
      Bytes out(in.size());
      ASSERT_EQ(add(amount), 1) << name;
      ASSERT_EQ(transform_process(in.data(), w, h, 4, w * 4, out.data(), w * 4, 2, 0, 0), 1) << name;
      if (amount == 0.0) {
        EXPECT_EQ(out, in) << name;
      } else {
        EXPECT_NE(out, in) << name;
      }
    }
  }
}

TEST_F(TransformEngine, BadArgumentsAreRefused) {
  const Bytes in = Random(4, 4, 4, 1);
  Bytes out(in.size());
  EXPECT_EQ(add_lens_transform(0, 4, 2, 0, 0), 0);
  EXPECT_EQ(add_lens_transform(4, 4, NAN, 0, 0), 0);
  EXPECT_EQ(add_bump_map_displacement_transform(4, 4, 1, nullptr, 4, 4), 0);
  // The list holds 64 transforms and refuses the next. As all 64 succeed here, the three calls
  // refused above cannot have taken a place.
  for (int i = 0; i < 64; ++i) ASSERT_EQ(add_spin_transform(4, 4, 2, 10, 0, 0), 1);
  EXPECT_EQ(add_spin_transform(4, 4, 2, 10, 0, 0), 0);
  clear_all_transforms();
  ASSERT_EQ(add_wave_transform(4, 4, 1, 4, 2), 1);
  // Made for 4 x 4: another size is refused.
  EXPECT_EQ(transform_process(in.data(), 4, 2, 4, 16, out.data(), 16, 2, 0, 0), 0);
  EXPECT_EQ(transform_process(nullptr, 4, 4, 4, 16, out.data(), 16, 2, 0, 0), 0);
}

// ---- every routine -------------------------------------------------------------

struct Routine {
  const char* name;
  // Runs on an RGBA (or RGB for the 3-byte routines) image into out.
  std::function<int(const uint8_t* in, uint8_t* out, int w, int h)> run;
  // Bytes per pixel that run expects. The tests use it to size both buffers as w * h * bpp, with
  // packed rows.
  int bpp;
};

// Gives a routine that works in place the same form as one with separate source and output: the
// input is copied over and f changes the copy. The source stays intact for later comparison, and
// out must have room for w * h * bpp bytes.
int InPlace(const uint8_t* in, uint8_t* out, int w, int h, int bpp, const std::function<int(uint8_t*)>& f) {
  std::copy_n(in, size_t(w) * h * bpp, out);
  return f(out);
}

const std::vector<Routine>& AllRoutines() {
  // Static, so the lambdas can use it without a capture and it stays valid as long as the table
  // that holds them.
  static const int centre[2] = {7, 3};
  // Built on the first call and then shared, so the reference returned stays valid. Random
  // routines get a fixed seed, without which two runs could not be compared byte by byte.
  static const std::vector<Routine> r = {
      {"brightness/contrast", [](const uint8_t* i, uint8_t* o, int w, int h) { return InPlace(i, o, w, h, 4, [&](uint8_t* p) { return adjust_brightness_contrast(p, w, h, 4, w * 4, 0.1, 0.3, 1); }); }, 4},
      {"gamma", [](const uint8_t* i, uint8_t* o, int w, int h) { return InPlace(i, o, w, h, 4, [&](uint8_t* p) { return adjust_gamma(p, w, h, 4, w * 4, 1.6, 0); }); }, 4},
      {"equalize", [](const uint8_t* i, uint8_t* o, int w, int h) { return InPlace(i, o, w, h, 4, [&](uint8_t* p) { return brightness_histogram_equalize(p, w, h, 4, w * 4, 0, 255, 15); }); }, 4},
      {"stretch", [](const uint8_t* i, uint8_t* o, int w, int h) { return InPlace(i, o, w, h, 4, [&](uint8_t* p) { return histogram_stretch(p, w, h, 4, w * 4, 5, 5, 0, 15); }); }, 4},
      {"stretch hsl", [](const uint8_t* i, uint8_t* o, int w, int h) { return InPlace(i, o, w, h, 4, [&](uint8_t* p) { return brightness_histogram_stretch_hsl(p, w, h, 4, w * 4, 5, 5, 0); }); }, 4},
      {"tint", [](const uint8_t* i, uint8_t* o, int w, int h) { return InPlace(i, o, w, h, 4, [&](uint8_t* p) { return adjust_tint(p, w, h, 4, w * 4, 30, 0); }); }, 4},
      {"vibrance", [](const uint8_t* i, uint8_t* o, int w, int h) { return InPlace(i, o, w, h, 4, [&](uint8_t* p) { return vibrance(p, w, h, 4, w * 4, 5, 0); }); }, 4},
      {"contrast mask", [](const uint8_t* i, uint8_t* o, int w, int h) { return InPlace(i, o, w, h, 4, [&](uint8_t* p) { return contrast_mask_image(p, w, h, 4, w * 4, 1, 3.0, 0); }); }, 4},
      {"noise", [](const uint8_t* i, uint8_t* o, int w, int h) { return InPlace(i, o, w, h, 4, [&](uint8_t* p) { return add_gaussian_noise(p, w, h, 4, w * 4, 25, 0, 0, 7, 8); }); }, 4},
      {"tone mapping", [](const uint8_t* i, uint8_t* o, int w, int h) { return tone_mapping(i, w, h, 3, w * 3, o, w * 3, 30, 40, 0.5, 0); }, 3},
      {"watercolour tint", [](const uint8_t* i, uint8_t* o, int w, int h) { return watercolor_tint_rgb(i, w, h, w * 3, o, w * 3, 0.7, 3); }, 3},
      {"oil paint", [](const uint8_t* i, uint8_t* o, int w, int h) { return oil_paint_rgb(i, w, h, w * 3, o, w * 3, 4, 20, 3); }, 3},
      {"stipple", [](const uint8_t* i, uint8_t* o, int w, int h) { return stipple(i, w, h, w * 3, o, w * 3, 70, 1, 2, 5); }, 3},
      {"scribble", [](const uint8_t* i, uint8_t* o, int w, int h) { return scribble(i, w, h, o, 1, 0, 50, 5); }, 3},
      {"bilateral", [](const uint8_t* i, uint8_t* o, int w, int h) { return bilateral_filter(i, w, h, 4, w * 4, o, w * 4, 5, 0, 12, 263); }, 4},
      {"bilateral, every channel", [](const uint8_t* i, uint8_t* o, int w, int h) { return bilateral_filter(i, w, h, 4, w * 4, o, w * 4, 3, 1.5, 30, 15); }, 4},
      {"blur more", [](const uint8_t* i, uint8_t* o, int w, int h) { return blur_image_sized(i, w, h, o, 4, w * 4, w * 4, 3, 0.8f, 15); }, 4},
      {"sharpen", [](const uint8_t* i, uint8_t* o, int w, int h) { return sharpen_image(i, w, h, 3, w * 3, o, w * 3, 5, 7); }, 3},
      {"motion blur", [](const uint8_t* i, uint8_t* o, int w, int h) { return motion_blur(i, w, h, 4, w * 4, o, w * 4, 0.7, 9, 15); }, 4},
      {"radial blur", [](const uint8_t* i, uint8_t* o, int w, int h) { return radial_blur(i, w, h, 4, w * 4, o, w * 4, 0.1, 0.5, centre, 15); }, 4},
      {"zoom blur", [](const uint8_t* i, uint8_t* o, int w, int h) { return zoom_blur(i, w, h, 4, w * 4, o, w * 4, 0.3, centre, 15); }, 4},
      {"path blur (arc)", [](const uint8_t* i, uint8_t* o, int w, int h) { return blur_along_paths(i, w, h, w * 4, o, w * 4, 4, 0, 15, 30, kPathArc); }, 4},
      {"transform", [](const uint8_t* i, uint8_t* o, int w, int h) {
         // The engine's list is shared and its transforms are made for one image size, so the
         // entry clears it before adding its own and again afterwards. The result is kept in ok so
         // that the clearing comes before the return.
         clear_all_transforms();
         add_perlin_displacement_transform(w, h, 10, 4, 4);
         add_random_transform(w, h, 2);
         const int ok = transform_process(i, w, h, 4, w * 4, o, w * 4, 2, 0, 0);
         clear_all_transforms();
         return ok; }, 4},
  };
  return r;
}

TEST(EveryRoutine, ThreadedRunsEqualOneThreadRuns) {
  // Large enough for the row loops to go parallel.
  const int w = 300, h = 160;
  for (const Routine& r : AllRoutines()) {
    // The input is rebuilt for every routine because the pixel size differs; the seed stays the
    // same, so a failure can be repeated.
    const Bytes in = Random(w, h, r.bpp, 21);
    Bytes one(in.size()), many(in.size());
    // The thread count is a global setting, so it is changed right before each of the two runs,
    // which otherwise have identical arguments.
    TVN_SetThreadCount(1);
    ASSERT_EQ(r.run(in.data(), one.data(), w, h), 1) << r.name;
    TVN_SetThreadCount(4);
    ASSERT_EQ(r.run(in.data(), many.data(), w, h), 1) << r.name;
    EXPECT_EQ(one, many) << r.name;
    // The output must also differ from the input. Without this a routine that merely copied would
    // pass the comparison at any thread count.
    EXPECT_NE(one, in) << r.name;
  }
  // Takes back the count of 4 left by the loop, so that later tests do not run under it.
  TVN_SetThreadCount(0);
}

TEST(EveryRoutine, TinyTransparentAndOneColourImagesWork) {
  for (const Routine& r : AllRoutines()) {
    // Pictures one pixel wide or high have no neighbours in that direction, and 1 x 1 has none at
    // all. The blur centre (7, 3) also lies outside all three sizes, so the radial and zoom blurs
    // are run with a centre off the picture.
    for (auto [w, h] : {std::pair{1, 1}, std::pair{1, 9}, std::pair{9, 1}}) {
      const Bytes in = Random(w, h, r.bpp, 3);
      Bytes out(in.size());
      EXPECT_EQ(r.run(in.data(), out.data(), w, h), 1) << r.name << " " << w << "x" << h;
    }
    // All bytes zero: fully transparent for the 4-byte routines and plain black for the 3-byte
    // ones. Together with the opaque grey it covers ranges of no width and divisions by a zero
    // maximum or alpha.
    const Bytes clear = r.bpp == 4 ? Uniform(12, 7, 4, {0, 0, 0, 0}) : Uniform(12, 7, 3, {0, 0, 0});
    const Bytes grey = r.bpp == 4 ? Uniform(12, 7, 4, {77, 77, 77, 255}) : Uniform(12, 7, 3, {77, 77, 77});
    for (const Bytes* in : {&clear, &grey}) {
      Bytes out(in->size());
      EXPECT_EQ(r.run(in->data(), out.data(), 12, 7), 1) << r.name;
    }
  }
}

TEST(EveryRoutine, NullImagesAndBadSizesAreRefused) {
  // 64 bytes hold exactly one 4 x 4 image of 4-byte pixels, the size most calls below claim.
  uint8_t px[64] = {};
  const int centre[2] = {0, 0};
  EXPECT_EQ(adjust_gamma(nullptr, 4, 4, 4, 16, 1, 0), 0);
  // A row of 4 pixels needs 16 bytes, so a stride of 15 is one too short. The same rule is tested
  // below with 11 for 3-byte pixels and with 3 for a grey plane 4 wide.
  EXPECT_EQ(adjust_gamma(px, 4, 4, 4, 15, 1, 0), 0);
  EXPECT_EQ(adjust_gamma(px, 4, 4, 5, 20, 1, 0), 0);
  EXPECT_EQ(adjust_brightness_contrast(px, 0, 4, 4, 16, 0, 0, 1), 0);
  // NaN compares false with everything, so a plain range check of the form "below low or above
  // high" would let it through; it has to be refused explicitly. Infinity is tried on the noise
  // amount further down.
  EXPECT_EQ(modify_saturation(px, 4, 4, 4, 16, NAN), 0);
  EXPECT_EQ(brightness_histogram_equalize(px, 4, -1, 4, 16, 0, 255, 15), 0);
  EXPECT_EQ(histogram_stretch(px, 4, 4, 4, 16, NAN, 0, 0, 15), 0);
  EXPECT_EQ(adjust_tint(px, 4, 4, 2, 8, 0, 0), 0);
  EXPECT_EQ(duotone(px, 4, 4, 1, 4, 0, 0), 0);
  EXPECT_EQ(tone_mapping(px, 4, 4, 3, 12, nullptr, 12, 8, 0, 0.5, 0), 0);
  EXPECT_EQ(posterize_rgb(px, 4, 4, 11, 0), 0);
  EXPECT_EQ(threshold_filter(nullptr, 4, 4, 4, 16, 0, 255, 15), 0);
  EXPECT_EQ(watercolor_tint_rgb(px, 4, 4, 12, nullptr, 12, 1, 0), 0);
  EXPECT_EQ(image_to_grayscale_8bit(px, 4, 4, 4, 16, px, 3, 0), 0);
  EXPECT_EQ(combine_image_channels(nullptr, 4, 4, 3, 4, px, 12), 0);
  EXPECT_EQ(oil_paint_rgb(px, 4, 4, 12, nullptr, 12, 2, 8, 0), 0);
  EXPECT_EQ(stipple(px, 4, 4, 11, px, 12, 50, 0, 1), 0);
  EXPECT_EQ(scribble(px, 4, 4, px, 0, 0, 50), 0);  // in place is refused
  EXPECT_EQ(add_gaussian_noise(px, 4, 4, 4, 16, INFINITY, 0, 0, 7, 1), 0);
  EXPECT_EQ(bilateral_filter(px, 4, 4, 4, 16, nullptr, 16, 2, 0, 10, 263), 0);
  EXPECT_EQ(blur_image_sized(px, 4, 4, px, 0, 16, 16, 2, 1.0f, 15), 0);
  EXPECT_EQ(sharpen_image(px, 4, 4, 4, 8, px, 16, 5, 7), 0);
  EXPECT_EQ(motion_blur(px, 4, 4, 4, 16, px, 16, NAN, 3, 15), 0);
  EXPECT_EQ(radial_blur(px, 4, 4, 4, 16, px, 16, 0.1, 1, nullptr, 15), 0);
  EXPECT_EQ(zoom_blur(px, 4, 4, 4, 16, nullptr, 16, 0.1, centre, 15), 0);
  // The last argument selects the kind of path, and 7 must be refused as an unknown kind.
  EXPECT_EQ(blur_along_paths(px, 4, 4, 16, px, 16, 4, 0, 3, 0, 7), 0);
}

}  // namespace
