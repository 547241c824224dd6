// Sharpening, added noise, relief, glows and the stylize filters: the
// properties that make each routine the one it is named for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/imaging/channels.h"
#include "platform/imaging/gaussian_blur.h"
#include "platform/imaging/noise_generators.h"
#include "platform/imaging/relief_glow.h"
#include "platform/imaging/sharpen.h"
#include "platform/imaging/stylize.h"
#include "tolvane.h"

namespace img = tvn::imaging;

namespace {

using Bytes = std::vector<uint8_t>;

// RGB: a vertical step from 60 to 180 at column w / 2.
Bytes Step(int w, int h, int bpp) {
  Bytes b(size_t(w) * h * bpp);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < bpp; ++c) b[(size_t(y) * w + x) * bpp + c] = c == 3 ? 255 : (x < w / 2 ? 60 : 180);
  return b;
}

// ---- sharpening ----

// Each sharpener with its arguments as a call src -> dst.
struct Sharpener {
  const char* name;
  std::function<int(const uint8_t*, uint8_t*, int, int, int)> run;  // src, dst, w, h, bpp
};

const Sharpener kSharpeners[] = {
    {"sharpen", [](const uint8_t* s, uint8_t* d, int w, int h, int b) {
       return img::sharpen_image(s, w, h, b, w * b, d, w * b, 100, 7);
     }},
    {"sharpen more", [](const uint8_t* s, uint8_t* d, int w, int h, int b) {
       return img::sharpen_more(s, w, h, d, b, w * b, w * b, 2, 1.0, 7);
     }},
    {"unsharp mask", [](const uint8_t* s, uint8_t* d, int w, int h, int b) {
       return img::unsharp_mask(s, w, h, b, w * b, d, w * b, 0, 1.0, 1.5, 7);
     }},
    {"adaptive unsharp mask", [](const uint8_t* s, uint8_t* d, int w, int h, int b) {
       return img::adaptive_unsharp_mask(s, w, h, b, w * b, d, w * b, 0, 1.0, 2, 0);
     }},
    {"enhance details", [](const uint8_t* s, uint8_t* d, int w, int h, int b) {
       return img::enhance_details(s, w, h, b, w * b, d, w * b, 100, 20.0, 0);
     }},
};

// Flat areas stay, an edge gets steeper (overshoot on both sides), alpha is
// never touched, threads do not change the bytes.
TEST(PlatformSharpen, SharpenersSteepenEdgesAndKeepFlatAreas) {
  const int w = 80, h = 60;
  const Bytes src = Step(w, h, 4);
  for (const Sharpener& s : kSharpeners) {
    SCOPED_TRACE(s.name);
    Bytes dst(src.size());
    TVN_SetThreadCount(1);
    ASSERT_EQ(s.run(src.data(), dst.data(), w, h, 4), 1);
    const size_t row = size_t(h / 2) * w * 4;
    EXPECT_EQ(dst[row + 2 * 4], 60);                // far from the edge
    EXPECT_EQ(dst[row + size_t(w - 3) * 4], 180);
    EXPECT_LT(dst[row + size_t(w / 2 - 1) * 4], 60);  // dark side darker
    EXPECT_GT(dst[row + size_t(w / 2) * 4], 180);     // bright side brighter
    for (size_t i = 3; i < dst.size(); i += 4) ASSERT_EQ(dst[i], 255);
    TVN_SetThreadCount(4);
    Bytes threaded(src.size());
    ASSERT_EQ(s.run(src.data(), threaded.data(), w, h, 4), 1);
    EXPECT_EQ(threaded, dst);
    Bytes inPlace = src;
    ASSERT_EQ(s.run(inPlace.data(), inPlace.data(), w, h, 4), 1);
    EXPECT_EQ(inPlace, dst);
    // One-pixel pictures work.
    uint8_t one[4] = {10, 20, 30, 40}, out[4];
    EXPECT_EQ(s.run(one, out, 1, 1, 4), 1);
    EXPECT_EQ(out[0], 10);
    EXPECT_EQ(s.run(nullptr, out, 1, 1, 4), 0);
  }
  TVN_SetThreadCount(0);
}

// Unsharp masking adds back amount x (v - Gaussian) where that difference
// reaches the threshold, and nothing elsewhere.
TEST(PlatformSharpen, UnsharpMaskAddsBackTheDifferenceToTheGaussianAboveTheThreshold) {
  const int w = 30, h = 20;
  Bytes src(size_t(w) * h * 3);
  uint32_t seed = 5;
  for (uint8_t& v : src) seed = seed * 1664525u + 1013904223u, v = uint8_t(80 + (seed >> 24) % 96);
  Bytes blurred(src.size()), dst(src.size());
  ASSERT_EQ(img::gaussian_blur(src.data(), w, h, 3, w * 3, blurred.data(), w * 3, 1.2, 7), 1);
  for (int threshold : {0, 12, 40}) {
    ASSERT_EQ(img::unsharp_mask(src.data(), w, h, 3, w * 3, dst.data(), w * 3, threshold, 0.7, 1.2, 7), 1);
    for (size_t i = 0; i < src.size(); ++i) {
      const int d = src[i] - blurred[i];
      const int want = std::abs(d) >= threshold ? std::clamp(int(std::lround(src[i] + 0.7 * d)), 0, 255) : src[i];
      ASSERT_EQ(dst[i], want) << "threshold " << threshold << " at " << i;
    }
  }
  // A threshold above the edge's difference leaves the step as it is.
  const Bytes step = Step(w, h, 3);
  ASSERT_EQ(img::unsharp_mask(step.data(), w, h, 3, w * 3, dst.data(), w * 3, 255, 3.0, 1.2, 7), 1);
  EXPECT_EQ(dst, step);
}

// Level 25 is the classic 3 x 3 Laplacian sharpening kernel.
TEST(PlatformSharpen, SharpenAtLevel25IsTheLaplacianKernel) {
  const int w = 9, h = 7;
  Bytes src(size_t(w) * h);
  for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(60 + (i * 37) % 120);
  Bytes dst(src.size());
  ASSERT_EQ(img::sharpen_image(src.data(), w, h, 1, w, dst.data(), w, 25, 1), 1);
  auto at = [&](int x, int y) { return int(src[size_t(std::clamp(y, 0, h - 1)) * w + std::clamp(x, 0, w - 1)]); };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      ASSERT_EQ(dst[size_t(y) * w + x],
                std::clamp(5 * at(x, y) - at(x - 1, y) - at(x + 1, y) - at(x, y - 1) - at(x, y + 1), 0, 255));
}

// The adaptive mask sharpens textured areas and leaves nearly flat ones:
// the same small ripple gains far more where the area around it is busy.
TEST(PlatformSharpen, AdaptiveUnsharpMaskFollowsTheLocalContrast) {
  const int w = 40, h = 12;
  Bytes src(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int ripple = (x + y) % 2 ? 3 : -3;
      const int texture = x >= 20 ? ((x / 2 + y) % 2 ? 50 : -50) : 0;
      src[size_t(y) * w + x] = uint8_t(128 + ripple + texture);
    }
  Bytes dst(src.size());
  ASSERT_EQ(img::adaptive_unsharp_mask(src.data(), w, h, 1, w, dst.data(), w, 0, 1.0, 2, 0), 1);
  double flatGain = 0, busyGain = 0;
  for (int y = 3; y < h - 3; ++y) {
    for (int x = 3; x < 17; ++x) flatGain += std::abs(dst[size_t(y) * w + x] - src[size_t(y) * w + x]);
    for (int x = 23; x < 37; ++x) busyGain += std::abs(dst[size_t(y) * w + x] - src[size_t(y) * w + x]);
  }
  EXPECT_GT(busyGain, 4 * flatGain);
  // A threshold above every difference changes nothing.
  ASSERT_EQ(img::adaptive_unsharp_mask(src.data(), w, h, 1, w, dst.data(), w, 255, 1.0, 2, 0), 1);
  EXPECT_EQ(dst, src);
}

TEST(PlatformSharpen, ContrastMaskLiftsShadowsAndHoldsBackHighlights) {
  const int w = 40, h = 20;
  Bytes p(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* q = &p[(size_t(y) * w + x) * 4];
      q[0] = q[1] = q[2] = x < w / 2 ? 40 : 220;
      q[3] = uint8_t(x * 6);
    }
  const Bytes before = p;
  ASSERT_EQ(img::contrast_mask(p.data(), w, h, 4, w * 4, 0, 2.0, 0), 1);
  const size_t dark = (size_t(10) * w + 3) * 4, bright = (size_t(10) * w + w - 3) * 4;
  EXPECT_GT(p[dark], before[dark]);
  EXPECT_LT(p[bright], before[bright]);
  for (size_t i = 3; i < p.size(); i += 4) ASSERT_EQ(p[i], before[i]);
  // The colour kind masks each channel by its own negative: a pure red
  // picture keeps red bright and lifts the dark green and blue.
  Bytes red(size_t(w) * h * 4);
  for (size_t i = 0; i < red.size(); i += 4) red[i] = 230, red[i + 1] = red[i + 2] = 20, red[i + 3] = 255;
  Bytes grey = red;
  ASSERT_EQ(img::contrast_mask(red.data(), w, h, 4, w * 4, 1, 2.0, 0), 1);
  ASSERT_EQ(img::contrast_mask(grey.data(), w, h, 4, w * 4, 0, 2.0, 0), 1);
  EXPECT_LT(red[0], 230);
  EXPECT_GT(red[1], 20);
  EXPECT_NE(red, grey);
}

// ---- noise ----

struct NoiseCase {
  const char* name;
  std::function<int(uint8_t*, int, int, double, int, uint32_t)> add;  // pixels, w, h, variance, mono, seed
  double skewness;  // of the named distribution
  double kurtosis;
};

const NoiseCase kNoise[] = {
    {"gaussian",
     [](uint8_t* p, int w, int h, double v, int mono, uint32_t s) {
       return img::add_gaussian_noise(p, w, h, 4, w * 4, v, 0.0, mono, 7, s);
     },
     0.0, 3.0},
    {"negative exponential",
     [](uint8_t* p, int w, int h, double v, int mono, uint32_t s) {
       return img::add_negative_exponential_noise(p, w, h, 4, w * 4, v, mono, 7, s);
     },
     2.0, 9.0},
    {"rayleigh",
     [](uint8_t* p, int w, int h, double v, int mono, uint32_t s) {
       return img::add_rayleigh_noise(p, w, h, 4, w * 4, v, mono, 7, s);
     },
     0.631, 3.245},
    {"uniform",
     [](uint8_t* p, int w, int h, double v, int mono, uint32_t s) {
       return img::add_uniform_noise(p, w, h, 4, w * 4, v, 0.0, mono, 7, s);
     },
     0.0, 1.8},
};

// Added to mid grey with a variance that never clips: the differences have
// mean 0, the variance asked for, and the shape of the named distribution.
TEST(PlatformNoise, AddedNoiseHasTheNamedDistribution) {
  const int w = 256, h = 256;
  for (const NoiseCase& n : kNoise) {
    SCOPED_TRACE(n.name);
    Bytes p(size_t(w) * h * 4, 128);
    ASSERT_EQ(n.add(p.data(), w, h, 64.0, 0, 77), 1);
    double m1 = 0, m2 = 0, m3 = 0, m4 = 0;
    const double count = double(w) * h * 3;
    for (size_t i = 0; i < p.size(); ++i) {
      if (i % 4 == 3) {
        ASSERT_EQ(p[i], 128);  // alpha not selected
        continue;
      }
      m1 += p[i] - 128.0;
    }
    m1 /= count;
    for (size_t i = 0; i < p.size(); ++i) {
      if (i % 4 == 3) continue;
      const double d = p[i] - 128.0 - m1;
      m2 += d * d, m3 += d * d * d, m4 += d * d * d * d;
    }
    m2 /= count, m3 /= count, m4 /= count;
    EXPECT_NEAR(m1, 0.0, 0.3);
    EXPECT_NEAR(m2, 64.0 + 1.0 / 12, 3.0);  // rounding to levels adds 1/12
    EXPECT_NEAR(m3 / std::pow(m2, 1.5), n.skewness, 0.12);
    EXPECT_NEAR(m4 / (m2 * m2), n.kurtosis, n.kurtosis * 0.1);
  }
}

TEST(PlatformNoise, SameSeedSameBytesOnAnyThreadCount) {
  const int w = 120, h = 80;
  Bytes base(size_t(w) * h * 4);
  for (size_t i = 0; i < base.size(); ++i) base[i] = uint8_t(i * 7);
  for (const NoiseCase& n : kNoise) {
    SCOPED_TRACE(n.name);
    TVN_SetThreadCount(1);
    Bytes one = base;
    ASSERT_EQ(n.add(one.data(), w, h, 400.0, 0, 9), 1);
    TVN_SetThreadCount(4);
    Bytes many = base;
    ASSERT_EQ(n.add(many.data(), w, h, 400.0, 0, 9), 1);
    EXPECT_EQ(many, one);
    Bytes other = base;
    ASSERT_EQ(n.add(other.data(), w, h, 400.0, 0, 10), 1);
    EXPECT_NE(other, one);
    // Grey noise moves the three channels of a pixel together (unclipped).
    Bytes grey(size_t(w) * h * 4, 128);
    ASSERT_EQ(n.add(grey.data(), w, h, 100.0, 1, 9), 1);
    for (size_t i = 0; i < grey.size(); i += 4) {
      ASSERT_EQ(grey[i], grey[i + 1]);
      ASSERT_EQ(grey[i], grey[i + 2]);
    }
    Bytes none = base;
    ASSERT_EQ(n.add(none.data(), w, h, 0.0, 0, 9), 1);
    EXPECT_EQ(none, base);
  }
  TVN_SetThreadCount(0);
}

TEST(PlatformNoise, GeneratedNoisePictures) {
  const int w = 64, h = 48;
  Bytes rgb(size_t(w) * h * 3);
  ASSERT_EQ(img::generate_colored_noise(rgb.data(), w, h, w * 3, 100 + 150 * 256 + 200 * 65536, 10, 0, 3), 1);
  for (size_t i = 0; i < rgb.size(); ++i) {
    const int base = i % 3 == 0 ? 100 : (i % 3 == 1 ? 150 : 200);
    ASSERT_LE(std::abs(rgb[i] - base), 26) << i;
  }
  ASSERT_EQ(img::generate_colored_noise(rgb.data(), w, h, w * 3, 100 + 150 * 256 + 200 * 65536, 10, 1, 3), 1);
  for (size_t i = 0; i < rgb.size(); i += 3) {
    ASSERT_EQ(rgb[i + 1] - rgb[i], 50);  // one draw moves all three
    ASSERT_EQ(rgb[i + 2] - rgb[i], 100);
  }
  // Value and gradient noise: seeded, spread over the levels, and smoother
  // with a lower persistence (less weight on the fine octaves).
  for (int kind = 0; kind < 2; ++kind) {
    auto fill = [&](Bytes& plane, double persistence, uint32_t seed) {
      return kind == 0 ? img::generate_hugo_noise(plane.data(), w, h, w, 5, 2.0, persistence, seed)
                       : img::generate_perlin_noise(plane.data(), w, h, w, persistence, seed);
    };
    Bytes a(size_t(w) * h), b(a.size()), rough(a.size()), smooth(a.size());
    ASSERT_EQ(fill(a, 0.5, 1), 1);
    ASSERT_EQ(fill(b, 0.5, 1), 1);
    EXPECT_EQ(a, b);
    ASSERT_EQ(fill(b, 0.5, 2), 1);
    EXPECT_NE(a, b);
    const auto [lo, hi] = std::minmax_element(a.begin(), a.end());
    EXPECT_GT(*hi - *lo, 40) << kind;
    ASSERT_EQ(fill(rough, 0.9, 4), 1);
    ASSERT_EQ(fill(smooth, 0.1, 4), 1);
    auto wiggle = [&](const Bytes& p) {
      double s = 0;
      for (int y = 0; y < h; ++y)
        for (int x = 1; x < w; ++x) s += std::abs(p[size_t(y) * w + x] - p[size_t(y) * w + x - 1]);
      return s;
    };
    EXPECT_LT(wiggle(smooth), wiggle(rough)) << kind;
  }
}

// ---- relief and glow ----

TEST(PlatformRelief, EmbossShadesByTheLightDirection) {
  const int w = 30, h = 20;
  // A ridge running down the middle: its left flank faces left, its right
  // flank faces right.
  Bytes plane(size_t(w) * h), texture(size_t(w) * h * 3, 200), dst(texture.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) plane[size_t(y) * w + x] = uint8_t(std::max(0, 200 - 20 * std::abs(x - 15)));
  const double pi = 3.14159265358979323846;
  const double elevation = pi / 4;
  ASSERT_EQ(img::emboss_rgb(plane.data(), w, h, w, pi, elevation, 40, texture.data(), w * 3, dst.data(), w * 3), 1);
  const size_t row = size_t(10) * w * 3;
  const int flat = dst[row + 0], lit = dst[row + 12 * 3], away = dst[row + 18 * 3];
  EXPECT_NEAR(flat, 200 * std::sin(elevation), 1.0);
  EXPECT_GT(lit, flat);  // light from the left (azimuth pi)
  EXPECT_LT(away, flat);
  // Depth 0 is flat everywhere.
  ASSERT_EQ(img::emboss_rgb(plane.data(), w, h, w, pi, elevation, 0, texture.data(), w * 3, dst.data(), w * 3), 1);
  for (uint8_t v : dst) ASSERT_NEAR(v, 200 * std::sin(elevation), 1.0);
}

TEST(PlatformRelief, BevelLightsTheFacesTurnedToTheLight) {
  const int w = 40, h = 30;
  Bytes p(size_t(w) * h * 3, 128);
  ASSERT_EQ(img::shade_bevel_edge(p.data(), w, h, w * 3, 5, 3, 0, 200, 200, 0, 0, 90), 1);  // light from the top
  auto at = [&](int x, int y) { return int(p[(size_t(y) * w + x) * 3]); };
  EXPECT_GT(at(20, 1), 128);   // top face lit
  EXPECT_LT(at(20, 28), 128);  // bottom face in shadow
  EXPECT_EQ(at(1, 15), 128);   // side faces edge-on to the light
  EXPECT_EQ(at(20, 15), 128);  // inside the frame
  EXPECT_EQ(at(20, 6), 128);
  Bytes same(p.size(), 128);
  ASSERT_EQ(img::shade_bevel_edge(same.data(), w, h, w * 3, 0, 3, 0, 200, 200, 0, 0, 90), 1);
  EXPECT_EQ(same, Bytes(p.size(), 128));
}

// An opaque square on a transparent page.
Bytes Square(int w, int h) {
  Bytes p(size_t(w) * h * 4, 0);
  for (int y = 10; y < 30; ++y)
    for (int x = 10; x < 30; ++x) {
      uint8_t* q = &p[(size_t(y) * w + x) * 4];
      q[0] = q[1] = q[2] = 50, q[3] = 255;
    }
  return p;
}

TEST(PlatformRelief, GlowsFollowTheAlphaEdge) {
  const int w = 40, h = 40;
  const uint32_t red = 255;
  auto px = [&](const Bytes& p, int x, int y) { return &p[(size_t(y) * w + x) * 4]; };
  Bytes inner = Square(w, h);
  ASSERT_EQ(img::inner_glow_rgba(inner.data(), w, h, w * 4, 6, 1.0, red, 0, 0), 1);
  EXPECT_GT(px(inner, 10, 20)[0], 150);  // on the edge: tinted red
  EXPECT_EQ(px(inner, 20, 20)[0], 50);   // deep inside: kept
  EXPECT_EQ(px(inner, 5, 20)[3], 0);     // outside stays transparent
  for (size_t i = 3; i < inner.size(); i += 4) ASSERT_EQ(inner[i], Square(w, h)[i]);
  Bytes outer = Square(w, h);
  ASSERT_EQ(img::outer_glow_rgba(outer.data(), w, h, w * 4, 6, 1.0, red, 0, 0), 1);
  EXPECT_GT(px(outer, 8, 20)[3], 100);   // just outside: halo
  EXPECT_EQ(px(outer, 8, 20)[0], 255);   // of the glow colour
  EXPECT_EQ(px(outer, 0, 0)[3], 0);      // far away: nothing
  EXPECT_EQ(px(outer, 20, 20)[0], 50);   // the shape itself unchanged
  EXPECT_EQ(px(outer, 20, 20)[3], 255);
  // A fully transparent layer has no edge; size 0 does nothing.
  for (auto glow : {img::inner_glow_rgba, img::outer_glow_rgba}) {
    Bytes empty(size_t(w) * h * 4, 0);
    ASSERT_EQ(glow(empty.data(), w, h, w * 4, 6, 1.0, red, 0, 0), 1);
    EXPECT_EQ(empty, Bytes(empty.size(), 0));
    Bytes sq = Square(w, h);
    ASSERT_EQ(glow(sq.data(), w, h, w * 4, 0, 1.0, red, 0, 0), 1);
    EXPECT_EQ(sq, Square(w, h));
    EXPECT_EQ(glow(nullptr, w, h, w * 4, 6, 1.0, red, 0, 0), 0);
  }
}

// ---- stylize ----

TEST(PlatformStylize, MosaicTilesTakeTheirMean) {
  const int w = 7, h = 5;
  Bytes p(size_t(w) * h * 2);
  for (size_t i = 0; i < p.size(); ++i) p[i] = uint8_t(i * 13);
  const Bytes src = p;
  ASSERT_EQ(img::mosaic(p.data(), w, h, 2, w * 2, 3), 1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 2; ++c) {
        const int x0 = x / 3 * 3, y0 = y / 3 * 3, x1 = std::min(w, x0 + 3), y1 = std::min(h, y0 + 3);
        int sum = 0, n = 0;
        for (int j = y0; j < y1; ++j)
          for (int i = x0; i < x1; ++i) sum += src[(size_t(j) * w + i) * 2 + c], ++n;
        ASSERT_EQ(p[(size_t(y) * w + x) * 2 + c], (sum + n / 2) / n);
      }
}

TEST(PlatformStylize, HalftoneDotsCarryTheCellsDarkness) {
  const int w = 64, h = 64, dot = 16;
  for (int level : {0, 64, 128, 192, 255}) {
    Bytes p(size_t(w) * h * 3, uint8_t(level));
    ASSERT_EQ(img::halftone(p.data(), w, h, 3, w * 3, dot, 1), 1);
    double sum = 0;
    for (uint8_t v : p) sum += v;
    const double mean = sum / p.size();
    // Black keeps the cell corners white, the circle being the cell's area.
    EXPECT_NEAR(mean, level, level == 0 ? 60.0 : 12.0) << level;
    for (uint8_t v : p) ASSERT_TRUE(level != 255 || v == 255);
  }
}

TEST(PlatformStylize, CrackleDarkensAlongCellBordersOnly) {
  const int w = 80, h = 60;
  Bytes src(size_t(w) * h * 3, 200), dst(src.size());
  ASSERT_EQ(img::crackle_rgb(src.data(), w, h, w * 3, dst.data(), w * 3, 100, 20, 0, 5), 1);
  size_t cracked = 0;
  for (uint8_t v : dst) {
    ASSERT_LE(v, 200);
    cracked += v < 200;
  }
  EXPECT_GT(cracked, dst.size() / 30);  // there are cracks
  EXPECT_LT(cracked, dst.size() / 3);   // and they are thin
  Bytes again(src.size());
  ASSERT_EQ(img::crackle_rgb(src.data(), w, h, w * 3, again.data(), w * 3, 100, 20, 0, 5), 1);
  EXPECT_EQ(again, dst);
}

TEST(PlatformStylize, FingerprintRidgesAndGauze) {
  const int w = 64, h = 8;
  Bytes ramp(size_t(w) * h), ridges(ramp.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) ramp[size_t(y) * w + x] = uint8_t(x * 4);
  ASSERT_EQ(img::fingerprint(ramp.data(), w, h, w, ridges.data(), w, 4, 0, 0), 1);
  int crossings = 0;
  for (int x = 1; x < w; ++x) crossings += (ridges[size_t(4) * w + x] >= 128) != (ridges[size_t(4) * w + x - 1] >= 128);
  EXPECT_NEAR(crossings, 8, 1);  // four light-dark cycles across the ramp
  // Gauze with no mix keeps the picture; full mix with full lift is white.
  const Bytes step = Step(20, 10, 3);
  Bytes out(step.size());
  ASSERT_EQ(img::gauzy_rgb(step.data(), 20, 10, 60, out.data(), 60, 0.2, 0.0, 0.5, 0), 1);
  EXPECT_EQ(out, step);
  ASSERT_EQ(img::gauzy_rgb(step.data(), 20, 10, 60, out.data(), 60, 0.2, 1.0, 1.0, 0), 1);
  EXPECT_EQ(out, Bytes(step.size(), 255));
  ASSERT_EQ(img::gauzy_rgb(step.data(), 20, 10, 60, out.data(), 60, 0.2, 1.0, 0.0, 1), 1);
  for (size_t i = 0; i < out.size(); ++i) ASSERT_GE(out[i], step[i]);  // lighten only
}

// ---- channel planes ----

TEST(PlatformChannels, GreyPlanesAndInterleaving) {
  const uint8_t rgba[8] = {255, 0, 0, 9, 10, 200, 30, 40};
  uint8_t grey[2];
  ASSERT_EQ(img::grayscale_8bit(rgba, 2, 1, 4, 8, grey, 2, 0), 1);
  EXPECT_EQ(grey[0], (77 * 255 + 128) >> 8);
  EXPECT_EQ(grey[1], (77 * 10 + 150 * 200 + 29 * 30 + 128) >> 8);
  // A null plane leaves its channel alone.
  uint8_t out[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const uint8_t a[2] = {50, 60};
  const uint8_t* planes[4] = {nullptr, a, nullptr, a};
  ASSERT_EQ(img::combine_channels(planes, 2, 1, 4, 2, out, 8), 1);
  const uint8_t want[8] = {1, 50, 3, 50, 5, 60, 7, 60};
  EXPECT_EQ(std::vector<uint8_t>(out, out + 8), std::vector<uint8_t>(want, want + 8));
  EXPECT_EQ(img::combine_channels(planes, 2, 1, 5, 2, out, 8), 0);
  EXPECT_EQ(img::grayscale_8bit(rgba, 2, 1, 4, 7, grey, 2, 0), 0);
}

}  // namespace
