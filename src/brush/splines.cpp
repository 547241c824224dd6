// Splines: a smooth curve through three points, served back as 100 points
// from the first control point to the last, at which the host places dabs.
//
// The curve is the quadratic that starts at the first point, ends at the
// third and passes through the second halfway (t = 0.5): its Bezier handle
// is 2 P2 - (P1 + P3) / 2.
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

void Quadratic(const double p[3], double out[kSplinePoints]) {
  const double handle = 2.0 * p[1] - 0.5 * (p[0] + p[2]);
  for (int i = 0; i < kSplinePoints; ++i) {
    const double t = double(i) / (kSplinePoints - 1), u = 1.0 - t;
    out[i] = u * u * p[0] + 2.0 * u * t * handle + t * t * p[2];
  }
  // The ends are the control points themselves, free of rounding.
  out[0] = p[0];
  out[kSplinePoints - 1] = p[2];
}

// A point as the host reads it: truncated toward zero, kept to 32 bits
// (coordinates are read as unsigned, so a negative one comes back wrapped).
int32_t ReadPoint(const double* points, uint32_t i) {
  if (SplinePointCount < 1) return 0;
  const uint32_t last = uint32_t(SplinePointCount - 1);
  return int32_t(uint32_t(int64_t(points[i < uint32_t(SplinePointCount) ? i : last])));
}

}  // namespace

extern "C" {

TVN_API void TVN_CalcSpline3(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
                             int32_t spare) {
  Guard("CalcSpline3", [&] {
    const double x[3] = {double(uint32_t(x1)), double(uint32_t(x2)), double(uint32_t(x3))};
    const double y[3] = {double(uint32_t(y1)), double(uint32_t(y2)), double(uint32_t(y3))};
    const double z[3] = {0.0, 0.0, 0.0};
    Quadratic(x, SplinePointsX);
    Quadratic(y, SplinePointsY);
    Quadratic(z, SplinePointsZ);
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
