// Splines: a smooth curve from the first control point through the second to
// the third, read back as 100 truncated points in order. The curve's kind is
// the engine's own choice, so these tests pin what any acceptable curve must
// do: exact ends, the middle point on the curve, samples in order along it
// without jumps or doubling back, lines staying lines, and the readers'
// count and bounds.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/guard.h"
#include "tolvane.h"

namespace tvn {
extern int32_t SplinePointCount;
}

namespace {

struct Pt {
  int32_t x, y;
};

struct Curve {
  std::vector<Pt> p;
};

Curve Calc(Pt a, Pt b, Pt c) {
  TVN_CalcSpline3(a.x, a.y, b.x, b.y, c.x, c.y, 0);
  Curve k;
  const int32_t n = TVN_GetSplinePointCount();
  for (int32_t i = 0; i < n; ++i) k.p.push_back({TVN_GetSplinePointX(uint32_t(i)), TVN_GetSplinePointY(uint32_t(i))});
  return k;
}

double Dist(Pt a, Pt b) { return std::hypot(double(a.x) - b.x, double(a.y) - b.y); }

// Signs of the steps along one coordinate: +1 rising, -1 falling, 0 flat.
int Direction(int32_t from, int32_t to) { return (to > from) - (to < from); }

struct Case {
  const char* what;
  Pt a, b, c;
};

const Case kCurves[] = {
    {"evenly spaced bend", {10, 10}, {60, 90}, {110, 10}},
    {"line, unevenly spaced", {0, 0}, {10, 10}, {300, 300}},
    {"middle near the end", {20, 300}, {390, 40}, {400, 30}},
    {"sharp turn back", {0, 0}, {200, 0}, {0, 20}},
    {"right to left", {500, 200}, {250, 120}, {0, 0}},
};

TEST(BrushSpline, CountIsZeroUntilTheFirstCurve) {
  tvn::SplinePointCount = 0;  // as when the library has just been loaded
  EXPECT_EQ(TVN_GetSplinePointCount(), 0);
  EXPECT_EQ(TVN_GetSplinePointX(0), 0);
  EXPECT_EQ(TVN_GetSplinePointY(250), 0);
  TVN_CalcSpline3(1, 2, 3, 4, 5, 6, 0);
  EXPECT_EQ(TVN_GetSplinePointCount(), 100);
}

TEST(BrushSpline, RunsFromTheFirstPointThroughTheMiddleToTheLast) {
  for (const Case& k : kCurves) {
    SCOPED_TRACE(k.what);
    const Curve cv = Calc(k.a, k.b, k.c);
    ASSERT_EQ(cv.p.size(), 100u);
    EXPECT_EQ(cv.p.front().x, k.a.x);
    EXPECT_EQ(cv.p.front().y, k.a.y);
    EXPECT_EQ(cv.p.back().x, k.c.x);
    EXPECT_EQ(cv.p.back().y, k.c.y);
    // The middle control point is one of the samples.
    bool hit = false;
    for (const Pt& q : cv.p) hit = hit || (q.x == k.b.x && q.y == k.b.y);
    EXPECT_TRUE(hit);
  }
}

// Consecutive samples lie close together (no jumps), and on their way they
// never stray far beyond the control points.
TEST(BrushSpline, SamplesFollowTheCurveInSmallSteps) {
  for (const Case& k : kCurves) {
    SCOPED_TRACE(k.what);
    const Curve cv = Calc(k.a, k.b, k.c);
    const double chord = Dist(k.a, k.b) + Dist(k.b, k.c);
    double longest = 0;
    for (size_t i = 1; i < cv.p.size(); ++i) longest = std::max(longest, Dist(cv.p[i - 1], cv.p[i]));
    EXPECT_LE(longest, 2.0 * chord / 99 + 2.0);
    const int32_t lo = std::min({k.a.x, k.b.x, k.c.x}), hi = std::max({k.a.x, k.b.x, k.c.x});
    for (const Pt& q : cv.p) {
      EXPECT_GE(q.x, lo - chord / 4);
      EXPECT_LE(q.x, hi + chord / 4);
    }
  }
}

// Where the control points run one way along a coordinate, so do the
// samples: a curve through points in order does not double back.
TEST(BrushSpline, SamplesKeepTheControlPointsOrder) {
  const Case cases[] = {
      {"line, unevenly spaced", {0, 0}, {10, 10}, {300, 300}},
      {"line, middle near the end", {0, 400}, {390, 10}, {400, 0}},
      {"arc", {0, 0}, {60, 50}, {100, 0}},
      {"right to left", {500, 200}, {250, 120}, {0, 0}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const Curve cv = Calc(k.a, k.b, k.c);
    // x always runs one way here; y may rise and then fall (one turn at most).
    const int dx = Direction(k.a.x, k.c.x);
    for (size_t i = 1; i < cv.p.size(); ++i) {
      const int step = Direction(cv.p[i - 1].x, cv.p[i].x);
      ASSERT_TRUE(step == 0 || step == dx) << i;
    }
    int turns = 0, last = 0;
    for (size_t i = 1; i < cv.p.size(); ++i) {
      const int step = Direction(cv.p[i - 1].y, cv.p[i].y);
      if (step == 0) continue;
      if (last != 0 && step != last) ++turns;
      last = step;
    }
    EXPECT_LE(turns, 1);
    if (Direction(k.a.y, k.b.y) == Direction(k.b.y, k.c.y)) {
      EXPECT_EQ(turns, 0);
    }
  }
}

TEST(BrushSpline, PointsOnALineStayOnIt) {
  const Curve diag = Calc({0, 0}, {37, 37}, {420, 420});
  for (const Pt& q : diag.p) ASSERT_EQ(q.x, q.y);
  const Curve flat = Calc({5, 77}, {300, 77}, {900, 77});
  for (const Pt& q : flat.p) ASSERT_EQ(q.y, 77);
  // Evenly spaced points on a line: evenly spaced samples.
  const Curve even = Calc({0, 0}, {99, 0}, {198, 0});
  for (int i = 0; i < 100; ++i) ASSERT_NEAR(even.p[i].x, 2 * i, 1) << i;
}

TEST(BrushSpline, CoincidentPointsGiveTheirLine) {
  const Curve same = Calc({40, 50}, {40, 50}, {40, 50});
  for (const Pt& q : same.p) {
    ASSERT_EQ(q.x, 40);
    ASSERT_EQ(q.y, 50);
  }
  // The middle point on an end: the straight line from the first to the last.
  const Curve start = Calc({0, 0}, {0, 0}, {99, 198});
  const Curve end = Calc({0, 0}, {99, 198}, {99, 198});
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(start.p[i].x, i);
    ASSERT_EQ(start.p[i].y, 2 * i);
    ASSERT_EQ(end.p[i].x, i);
    ASSERT_EQ(end.p[i].y, 2 * i);
  }
}

TEST(BrushSpline, ReadersPastTheEndGiveTheLastPoint) {
  TVN_CalcSpline3(3, 4, 50, 60, 700, 800, 0);
  for (uint32_t i : {100u, 250u, 99999u, UINT_MAX}) {
    EXPECT_EQ(TVN_GetSplinePointX(i), 700) << i;
    EXPECT_EQ(TVN_GetSplinePointY(i), 800) << i;
  }
  EXPECT_EQ(TVN_GetSplinePointX(250), TVN_GetSplinePointX(99));
}

TEST(BrushSpline, SeventhArgumentIsNotUsed) {
  const Curve a = Calc({1, 2}, {130, 70}, {260, 5});
  TVN_CalcSpline3(1, 2, 130, 70, 260, 5, 12345);
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(TVN_GetSplinePointX(uint32_t(i)), a.p[i].x) << i;
    ASSERT_EQ(TVN_GetSplinePointY(uint32_t(i)), a.p[i].y) << i;
  }
}

// Coordinates are read as unsigned 32-bit values and points come back as
// 32-bit integers, so a negative coordinate returns as it was given.
TEST(BrushSpline, CoordinatesAreReadAsUnsigned) {
  TVN_CalcSpline3(-1, 5, 7, 8, 9, INT_MIN, 0);
  EXPECT_EQ(TVN_GetSplinePointX(0), -1);
  EXPECT_EQ(TVN_GetSplinePointY(99), INT_MIN);
  // The curve lies between the unsigned values: far right of 9, not near 0.
  EXPECT_LT(TVN_GetSplinePointX(1), 0);
}

TEST(BrushSpline, FailuresReportTheirCall) {
  struct FailCase {
    const char* text;
    std::function<int32_t()> call;
  };
  const FailCase cases[] = {
      {"CalcSpline3 Excpt", [] { TVN_CalcSpline3(1, 2, 3, 4, 5, 6, 0); return 0; }},
      {"GetSplinePointCount Excpt", [] { return TVN_GetSplinePointCount(); }},
      {"GetSplinePointX Excpt", [] { return TVN_GetSplinePointX(3); }},
      {"GetSplinePointY Excpt", [] { return TVN_GetSplinePointY(3); }},
  };
  TVN_CalcSpline3(100, 200, 300, 400, 500, 600, 0);
  for (const FailCase& k : cases) {
    TVN_SetLastError("");
    tvn::fault::ArmThrow(1);
    EXPECT_EQ(k.call(), 0) << k.text;
    EXPECT_STREQ(TVN_GetLastError(), k.text);
  }
  tvn::fault::ArmThrow(0);
  // A failed calculation leaves the last curve as it was.
  EXPECT_EQ(TVN_GetSplinePointX(0), 100);
}

}  // namespace
