// The neighbourhood filters against plain models of their windows written
// here (every window evaluated directly, edge pixels repeated), and the
// properties that make each filter the one it is named for: despeckle
// removes a lone speck but keeps lines and edges, dust and scratches only
// touches outliers, Canny gives thin connected edges, the field rebuilt by
// deinterlacing reads only the kept rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/imaging/neighbourhood.h"
#include "tolvane.h"

namespace img = tvn::imaging;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Random(int w, int h, int bpp, uint32_t seed, int lo = 0, int hi = 255) {
  Bytes b(size_t(w) * h * bpp);
  for (uint8_t& v : b) {
    seed = seed * 1664525u + 1013904223u;
    v = uint8_t(lo + int((seed >> 8) % uint32_t(hi - lo + 1)));
  }
  return b;
}

// The window of (x, y) in channel c, edge pixels repeated.
std::vector<int> Window(const Bytes& src, int w, int h, int bpp, int x, int y, int c, int r) {
  std::vector<int> v;
  for (int dy = -r; dy <= r; ++dy)
    for (int dx = -r; dx <= r; ++dx)
      v.push_back(src[(size_t(std::clamp(y + dy, 0, h - 1)) * w + std::clamp(x + dx, 0, w - 1)) * bpp + c]);
  return v;
}

using Model = std::function<int(std::vector<int>)>;
using Filter = int (*)(const uint8_t*, int, int, uint8_t*, int, int, int, int, int);

struct WindowCase {
  const char* name;
  Filter filter;
  Model model;
  int tolerance;  // the means through logarithms and reciprocals may round either way
};

const WindowCase kWindowCases[] = {
    {"arithmetic", img::arithmetic_mean_filter,
     [](std::vector<int> v) {
       long s = 0;
       for (int x : v) s += x;
       return int((s + long(v.size()) / 2) / long(v.size()));
     },
     0},
    {"geometric", img::geometric_mean_filter,
     [](std::vector<int> v) {
       double s = 0;
       for (int x : v) {
         if (x == 0) return 0;
         s += std::log(double(x));
       }
       return int(std::lround(std::exp(s / double(v.size()))));
     },
     1},
    {"harmonic", img::harmonic_mean_filter,
     [](std::vector<int> v) {
       double s = 0;
       for (int x : v) {
         if (x == 0) return 0;
         s += 1.0 / x;
       }
       return int(std::lround(double(v.size()) / s));
     },
     1},
    {"maximum", img::maximum_filter, [](std::vector<int> v) { return *std::max_element(v.begin(), v.end()); }, 0},
    {"minimum", img::minimum_filter, [](std::vector<int> v) { return *std::min_element(v.begin(), v.end()); }, 0},
    {"midpoint", img::midpoint_filter,
     [](std::vector<int> v) {
       return (*std::max_element(v.begin(), v.end()) + *std::min_element(v.begin(), v.end()) + 1) / 2;
     },
     0},
    {"median", img::median_filter,
     [](std::vector<int> v) {
       std::sort(v.begin(), v.end());
       return v[v.size() / 2];
     },
     0},
};

struct Shape {
  int w, h, bpp, radius, flags;
};

TEST(PlatformNeighbourhood, WindowFiltersMatchTheirWindows) {
  // Ordinary sizes, one-pixel-wide and one-pixel-high pictures, windows
  // larger than the picture, and a channel subset (alpha only).
  const Shape shapes[] = {{23, 17, 4, 1, 15}, {23, 17, 4, 3, 15}, {19, 11, 3, 2, 7}, {1, 9, 4, 2, 15},
                          {9, 1, 1, 3, 1},    {2, 3, 4, 6, 15},   {13, 7, 4, 2, 8},  {5, 5, 2, 0, 3}};
  for (const WindowCase& f : kWindowCases)
    for (const Shape& s : shapes) {
      SCOPED_TRACE(::testing::Message() << f.name << " " << s.w << "x" << s.h << "x" << s.bpp << " r" << s.radius
                                        << " flags " << s.flags);
      // Some zeros, so the geometric and harmonic means meet them.
      const Bytes src = Random(s.w, s.h, s.bpp, 7u + s.w * 3 + s.radius, 0, 255);
      Bytes dst(src.size(), 0x5A);
      ASSERT_EQ(f.filter(src.data(), s.w, s.h, dst.data(), s.bpp, s.w * s.bpp, s.w * s.bpp, s.radius, s.flags), 1);
      for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x)
          for (int c = 0; c < s.bpp; ++c) {
            const size_t i = (size_t(y) * s.w + x) * s.bpp + c;
            if (!((s.flags >> c) & 1)) {
              ASSERT_EQ(dst[i], src[i]) << "unselected channel " << c;
              continue;
            }
            const int want = f.model(Window(src, s.w, s.h, s.bpp, x, y, c, s.radius));
            ASSERT_NEAR(dst[i], want, f.tolerance) << x << "," << y << " c" << c;
          }
    }
}

// Without zeros the logarithm and reciprocal sums are used all the way.
TEST(PlatformNeighbourhood, GeometricAndHarmonicMeansWithoutZeros) {
  const int w = 17, h = 13;
  const Bytes src = Random(w, h, 1, 99, 1, 255);
  for (const WindowCase& f : kWindowCases) {
    if (f.tolerance == 0) continue;
    Bytes dst(src.size());
    ASSERT_EQ(f.filter(src.data(), w, h, dst.data(), 1, w, w, 2, 1), 1);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        ASSERT_NEAR(dst[size_t(y) * w + x], f.model(Window(src, w, h, 1, x, y, 0, 2)), 1) << f.name;
  }
}

// In place gives what separate buffers give, and any thread count gives
// the one-thread bytes.
TEST(PlatformNeighbourhood, InPlaceAndThreadedRunsMatch) {
  const int w = 150, h = 90;
  const Bytes src = Random(w, h, 4, 5);
  for (const WindowCase& f : kWindowCases) {
    SCOPED_TRACE(f.name);
    TVN_SetThreadCount(1);
    Bytes one(src.size());
    ASSERT_EQ(f.filter(src.data(), w, h, one.data(), 4, w * 4, w * 4, 2, 15), 1);
    TVN_SetThreadCount(4);
    Bytes many(src.size());
    ASSERT_EQ(f.filter(src.data(), w, h, many.data(), 4, w * 4, w * 4, 2, 15), 1);
    EXPECT_EQ(many, one);
    Bytes inPlace = src;
    ASSERT_EQ(f.filter(inPlace.data(), w, h, inPlace.data(), 4, w * 4, w * 4, 2, 15), 1);
    EXPECT_EQ(inPlace, one);
  }
  TVN_SetThreadCount(0);
}

TEST(PlatformNeighbourhood, BadArgumentsAreRefused) {
  Bytes a(64), b(64);
  for (const WindowCase& f : kWindowCases) {
    EXPECT_EQ(f.filter(nullptr, 4, 4, b.data(), 4, 16, 16, 1, 15), 0) << f.name;
    EXPECT_EQ(f.filter(a.data(), 4, 4, nullptr, 4, 16, 16, 1, 15), 0) << f.name;
    EXPECT_EQ(f.filter(a.data(), 0, 4, b.data(), 4, 16, 16, 1, 15), 0) << f.name;
    EXPECT_EQ(f.filter(a.data(), 4, 4, b.data(), 5, 16, 16, 1, 15), 0) << f.name;
    EXPECT_EQ(f.filter(a.data(), 4, 4, b.data(), 4, 15, 16, 1, 15), 0) << f.name;
    EXPECT_EQ(f.filter(a.data(), 4, 4, b.data(), 4, 16, 16, -1, 15), 0) << f.name;
  }
  EXPECT_EQ(img::despeckle(nullptr, 4, 4, 4, 16, 7), 0);
  EXPECT_EQ(img::deinterlace(a.data(), 4, 4, 4, 8, 5), 0);
  EXPECT_EQ(img::canny_edges(a.data(), 8, 8, nullptr, 1.0, 0.3, 0.1), 0);
  EXPECT_EQ(img::dust_and_scratches(a.data(), 4, 4, b.data(), 4, 16, 16, -2, 10, 0.0, 7), 0);
}

// ---- despeckle and dust and scratches ----

TEST(PlatformNeighbourhood, DespeckleRemovesSpecksAndKeepsLinesAndEdges) {
  const int w = 12, h = 10;
  Bytes p(size_t(w) * h, 100);
  for (int y = 0; y < h; ++y)
    for (int x = 8; x < w; ++x) p[size_t(y) * w + x] = 220;  // a step edge
  for (int y = 0; y < h; ++y) p[size_t(y) * w + 4] = 10;     // a one-pixel dark line
  p[size_t(2) * w + 2] = 250;                                // a lone bright speck
  p[size_t(7) * w + 6] = 0;                                  // a lone dark speck
  Bytes want = p;
  want[size_t(2) * w + 2] = 100;
  want[size_t(7) * w + 6] = 100;
  ASSERT_EQ(img::despeckle(p.data(), w, h, 1, w, 1), 1);
  EXPECT_EQ(p, want);
  // A single pixel has no neighbours and stays.
  uint8_t one[4] = {9, 200, 30, 255};
  ASSERT_EQ(img::despeckle(one, 1, 1, 4, 4, 7), 1);
  EXPECT_EQ(one[1], 200);
}

TEST(PlatformNeighbourhood, DustAndScratchesReplacesOnlyOutliers) {
  const int w = 15, h = 15;
  Bytes src = Random(w, h, 3, 3, 90, 110);
  src[(size_t(7) * w + 7) * 3 + 1] = 250;  // a scratch in green
  Bytes median(src.size()), dst(src.size());
  ASSERT_EQ(img::median_filter(src.data(), w, h, median.data(), 3, w * 3, w * 3, 2, 7), 1);
  ASSERT_EQ(img::dust_and_scratches(src.data(), w, h, dst.data(), 3, w * 3, w * 3, 2, 40, 0.0, 7), 1);
  for (size_t i = 0; i < src.size(); ++i) {
    const bool outlier = std::abs(int(src[i]) - int(median[i])) > 40;
    EXPECT_EQ(dst[i], outlier ? median[i] : src[i]) << i;
  }
  EXPECT_LT(dst[(size_t(7) * w + 7) * 3 + 1], 120);
  // Keeping half the original puts the value half-way.
  ASSERT_EQ(img::dust_and_scratches(src.data(), w, h, dst.data(), 3, w * 3, w * 3, 2, 40, 0.5, 7), 1);
  const size_t s = (size_t(7) * w + 7) * 3 + 1;
  EXPECT_NEAR(dst[s], (250 + median[s]) / 2.0, 1.0);
  // A threshold of 255 keeps everything.
  ASSERT_EQ(img::dust_and_scratches(src.data(), w, h, dst.data(), 3, w * 3, w * 3, 2, 255, 0.0, 7), 1);
  EXPECT_EQ(dst, src);
}

// ---- deinterlace ----

TEST(PlatformNeighbourhood, DeinterlaceRebuildsOneFieldFromTheOther) {
  const int w = 5, h = 7;
  const Bytes src = Random(w, h, 4, 11);
  struct Case {
    int mode;
    bool interpolate;
  };
  for (const Case c : {Case{5, true}, Case{1, false}}) {
    Bytes p = src;
    ASSERT_EQ(img::deinterlace(p.data(), w, h, 4, w * 4, c.mode), 1);
    for (int y = 0; y < h; ++y)
      for (int i = 0; i < w * 4; ++i) {
        const size_t k = size_t(y) * w * 4 + i;
        int want = src[k];
        if (y % 2 == 1) {
          const int above = src[k - w * 4];
          want = c.interpolate && y + 1 < h ? (above + src[k + w * 4] + 1) / 2 : above;
        }
        ASSERT_EQ(p[k], want) << "mode " << c.mode << " row " << y;
      }
  }
  Bytes single = Random(6, 1, 4, 2), keep = single;
  ASSERT_EQ(img::deinterlace(single.data(), 6, 1, 4, 24, 5), 1);
  EXPECT_EQ(single, keep);
}

// ---- Canny ----

TEST(PlatformNeighbourhood, CannyFindsThinConnectedEdges) {
  const int w = 40, h = 30;
  // A bright disc on a dark ground: one closed edge.
  Bytes p(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p[size_t(y) * w + x] = std::hypot(x - 20.0, y - 15.0) < 9.0 ? 200 : 30;
  Bytes e(p.size(), 7);
  ASSERT_EQ(img::canny_edges(p.data(), w, h, e.data(), 1.0, 0.3, 0.1), 1);
  int edgePixels = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t v = e[size_t(y) * w + x];
      ASSERT_TRUE(v == 0 || v == 255);
      if (!v) continue;
      ++edgePixels;
      // On the disc's border, not inside or far outside.
      EXPECT_NEAR(std::hypot(x - 20.0, y - 15.0), 9.0, 1.6) << x << "," << y;
    }
  // Thin: about one pixel per unit of circumference, not a band.
  EXPECT_GT(edgePixels, 40);
  EXPECT_LT(edgePixels, 80);
  // Connected: every edge pixel reaches every other through 8-neighbours.
  std::vector<int> stack;
  Bytes seen(e.size());
  for (size_t i = 0; i < e.size() && stack.empty(); ++i)
    if (e[i]) stack.push_back(int(i)), seen[i] = 1;
  int reached = 0;
  while (!stack.empty()) {
    const int k = stack.back();
    stack.pop_back();
    ++reached;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const int x = k % w + dx, y = k / w + dy;
        if (x < 0 || y < 0 || x >= w || y >= h) continue;
        const size_t q = size_t(y) * w + x;
        if (e[q] && !seen[q]) seen[q] = 1, stack.push_back(int(q));
      }
  }
  EXPECT_EQ(reached, edgePixels);
  // A flat plane has no edges.
  Bytes flat(p.size(), 90);
  ASSERT_EQ(img::canny_edges(flat.data(), w, h, e.data(), 1.0, 0.3, 0.1), 1);
  EXPECT_EQ(*std::max_element(e.begin(), e.end()), 0);
}

// Hysteresis: a weak stretch of edge survives only when joined to a
// strong one. The edge between columns 14 and 15 fades from a contrast of
// 200 at the top to 10 at the bottom.
TEST(PlatformNeighbourhood, CannyHysteresisKeepsWeakEdgesJoinedToStrongOnes) {
  const int w = 30, h = 20;
  auto picture = [&](bool strongPart) {
    Bytes p(size_t(w) * h, 220);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < 15; ++x)
        p[size_t(y) * w + x] = uint8_t(strongPart || y >= 9 ? 20 + y * 10 : 110 + (9 - y) * 12);
    // Without the strong part, the weak stretch fades out upwards as well,
    // and a strong block elsewhere keeps the largest magnitude.
    if (!strongPart)
      for (int y = 0; y < 4; ++y)
        for (int x = 22; x < 28; ++x) p[size_t(y) * w + x] = 20;
    return p;
  };
  auto rowsWithEdge = [&](const Bytes& p, double low) {
    Bytes e(p.size());
    EXPECT_EQ(img::canny_edges(p.data(), w, h, e.data(), 0.8, 0.6, low), 1);
    std::vector<int> rows;
    for (int y = 0; y < h; ++y)
      if (e[size_t(y) * w + 14] | e[size_t(y) * w + 15]) rows.push_back(y);
    return rows;
  };
  const std::vector<int> strongOnly = rowsWithEdge(picture(true), 0.6);
  const std::vector<int> joined = rowsWithEdge(picture(true), 0.2);
  ASSERT_FALSE(strongOnly.empty());
  EXPECT_LE(strongOnly.back(), 9);
  EXPECT_GE(joined.back(), 14);                    // the weak stretch follows the strong one
  EXPECT_EQ(joined.size(), size_t(joined.back() - joined.front() + 1));  // without a gap
  // The same weak stretch with nothing strong joined to it disappears.
  for (int y : rowsWithEdge(picture(false), 0.2)) EXPECT_LT(y, 5) << "weak row " << y;
}

// ---- statistics and local enhancement ----

TEST(PlatformNeighbourhood, MeanAndDeviationPerChannel) {
  const int w = 9, h = 7;
  const Bytes src = Random(w, h, 4, 21);
  double mean[4] = {-1, -1, -1, -1}, sd[4] = {-1, -1, -1, -1};
  ASSERT_EQ(img::image_mean(src.data(), w, h, 4, w * 4, mean, 7), 1);
  ASSERT_EQ(img::image_standard_deviation(src.data(), w, h, 4, w * 4, sd, 7), 1);
  for (int c = 0; c < 3; ++c) {
    double s = 0, q = 0;
    for (int i = 0; i < w * h; ++i) s += src[size_t(i) * 4 + c], q += double(src[size_t(i) * 4 + c]) * src[size_t(i) * 4 + c];
    const double m = s / (w * h);
    EXPECT_NEAR(mean[c], m, 1e-9);
    EXPECT_NEAR(sd[c], std::sqrt(q / (w * h) - m * m), 1e-9);
  }
  EXPECT_EQ(mean[3], -1);  // not selected
  EXPECT_EQ(sd[3], -1);
}

TEST(PlatformNeighbourhood, LocalStatisticsOfEveryWindow) {
  const int w = 11, h = 8, r = 2;
  const Bytes src = Random(w, h, 3, 17);
  std::vector<float> mean(src.size(), -1.0f), sd(src.size(), -1.0f);
  ASSERT_EQ(img::local_statistics(src.data(), w, h, 3, w * 3, r, 5, mean.data(), sd.data()), 1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        const size_t i = (size_t(y) * w + x) * 3 + c;
        if (c == 1) {
          EXPECT_EQ(mean[i], -1.0f);  // not selected
          continue;
        }
        double s = 0, q = 0;
        const std::vector<int> v = Window(src, w, h, 3, x, y, c, r);
        for (int k : v) s += k, q += double(k) * k;
        const double m = s / v.size();
        ASSERT_NEAR(mean[i], m, 1e-3);
        ASSERT_NEAR(sd[i], std::sqrt(q / v.size() - m * m), 1e-3);
      }
  EXPECT_EQ(img::local_statistics(src.data(), w, h, 3, w * 3, 128, 7, mean.data(), sd.data()), 0);
}

TEST(PlatformNeighbourhood, LocalEnhancementLiftsDarkLowContrastAreasOnly) {
  const int w = 20, h = 10;
  Bytes src(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) src[size_t(y) * w + x] = x < 10 ? uint8_t(20 + (x + y) % 2 * 6) : 200;
  double mean[1], sd[1];
  ASSERT_EQ(img::image_mean(src.data(), w, h, 1, w, mean, 1), 1);
  ASSERT_EQ(img::image_standard_deviation(src.data(), w, h, 1, w, sd, 1), 1);
  Bytes dst(src.size());
  ASSERT_EQ(img::local_histogram_enhancement(src.data(), w, h, 1, w, dst.data(), w, 3, mean, sd, 0.4, 0.01, 0.4,
                                             3.0, 1),
            1);
  for (int y = 0; y < h; ++y) {
    EXPECT_EQ(dst[size_t(y) * w + 4], std::min(255, src[size_t(y) * w + 4] * 3)) << y;  // dark, textured: x3
    EXPECT_EQ(dst[size_t(y) * w + 15], 200) << y;                                      // bright: kept
  }
}

}  // namespace
