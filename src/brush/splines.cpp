// Splines: a smooth curve through three points, served back as 100 points
// from the first control point to the last, at which the host places dabs.
//
// The curve is the parabola through the three points with the middle one
// placed by chord length: P1 at t = 0, P2 at s = |P1P2| / (|P1P2| + |P2P3|),
// P3 at t = 1. Placing the middle point by chord length (rather than always
// at t = 1/2) keeps the curve from doubling back when the points are
// unevenly spaced, and points on a line give that line exactly.
//
// The 100 samples run through [0, s] in m equal steps and through [s, 1] in
// 99 - m, with m the sample nearest s: the middle point is itself a sample
// and the samples stay close to evenly spaced along the curve.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/guard.h"
#include "tolvane.h"

namespace tvn {

constexpr int kSplinePoints = 100;

double SplinePointsX[kSplinePoints] = {};
double SplinePointsY[kSplinePoints] = {};
double SplinePointsZ[kSplinePoints] = {};
int32_t SplinePointCount = 0;

}  // namespace tvn

using namespace tvn;

namespace {

constexpr int kLast = kSplinePoints - 1;

// The curve's parameter at every sample, and the sample that is the middle
// control point (-1 when the curve is the straight line P1 P3).
struct Sampling {
  double s;
  int middle;
  double t[kSplinePoints];
};

Sampling MakeSampling(const double x[3], const double y[3], const double z[3]) {
  const double d1 = std::hypot(x[1] - x[0], y[1] - y[0], z[1] - z[0]);
  const double d2 = std::hypot(x[2] - x[1], y[2] - y[1], z[2] - z[1]);
  Sampling smp{};
  smp.s = d1 + d2 > 0.0 ? d1 / (d1 + d2) : 0.0;
  if (!(smp.s > 0.0 && smp.s < 1.0)) {
    // The middle point coincides with an end: the curve is the line from
    // the first point to the last, evenly sampled.
    smp.middle = -1;
    for (int i = 0; i < kSplinePoints; ++i) smp.t[i] = double(i) / kLast;
    return smp;
  }
  const int m = std::clamp(int(std::lround(smp.s * kLast)), 1, kLast - 1);
  smp.middle = m;
  for (int i = 0; i <= m; ++i) smp.t[i] = smp.s * double(i) / m;
  for (int i = m + 1; i < kSplinePoints; ++i) smp.t[i] = smp.s + (1.0 - smp.s) * double(i - m) / (kLast - m);
  return smp;
}

// One coordinate of the curve at every sample.
void Sample(const Sampling& smp, const double p[3], double out[kSplinePoints]) {
  if (smp.middle < 0) {
    // Whole-number steps stay whole: the product is exact before dividing.
    for (int i = 0; i < kSplinePoints; ++i) out[i] = p[0] + (p[2] - p[0]) * double(i) / kLast;
  } else {
    // Newton form of the parabola through (0, p0), (s, p1), (1, p2): a
    // coordinate that is the same at all three points stays exactly that
    // value, so a level or upright curve never truncates one below it.
    const double s = smp.s;
    const double d01 = (p[1] - p[0]) / s;
    const double d12 = (p[2] - p[1]) / (1.0 - s);
    const double d012 = d12 - d01;
    for (int i = 0; i < kSplinePoints; ++i) {
      const double t = smp.t[i];
      out[i] = p[0] + t * (d01 + (t - s) * d012);
    }
  }
  // The control points themselves, free of rounding.
  out[0] = p[0];
  out[kLast] = p[2];
  if (smp.middle >= 0) out[smp.middle] = p[1];
}

// A point as the host reads it: truncated toward zero and kept to 32 bits
// (coordinates are read as unsigned, so a negative one comes back wrapped,
// and so does anything beyond 32 bits).
int32_t ReadPoint(const double* points, uint32_t i) {
  if (SplinePointCount < 1) return 0;
  const uint32_t last = uint32_t(SplinePointCount - 1);
  const double v = std::trunc(points[i < uint32_t(SplinePointCount) ? i : last]);
  if (!std::isfinite(v)) return 0;
  double wrapped = std::fmod(v, 4294967296.0);
  if (wrapped < 0.0) wrapped += 4294967296.0;
  return int32_t(uint32_t(wrapped));
}

}  // namespace

extern "C" {

TVN_API void TVN_CalcSpline3(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
                             int32_t spare) {
  (void)spare;
  Guard("CalcSpline3", [&] {
    const double x[3] = {double(uint32_t(x1)), double(uint32_t(x2)), double(uint32_t(x3))};
    const double y[3] = {double(uint32_t(y1)), double(uint32_t(y2)), double(uint32_t(y3))};
    const double z[3] = {0.0, 0.0, 0.0};
    const Sampling smp = MakeSampling(x, y, z);
    Sample(smp, x, SplinePointsX);
    Sample(smp, y, SplinePointsY);
    Sample(smp, z, SplinePointsZ);
    SplinePointCount = kSplinePoints;
  });
}

TVN_API int32_t TVN_GetSplinePointCount(void) {
  return Guard("GetSplinePointCount", 0, [&] { return SplinePointCount; });
}

TVN_API int32_t TVN_GetSplinePointX(uint32_t i) {
  return Guard("GetSplinePointX", 0, [&] { return ReadPoint(SplinePointsX, i); });
}

TVN_API int32_t TVN_GetSplinePointY(uint32_t i) {
  return Guard("GetSplinePointY", 0, [&] { return ReadPoint(SplinePointsY, i); });
}

}  // extern "C"
