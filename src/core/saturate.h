// Conversions of host and slider values to integers that hold them to the
// target's range instead of overflowing it.
#pragma once
#include <cstdint>

namespace tvn {

// trunc(v) held to the int32 range (NaN: 0): a slider product as an
// integer, without the undefined conversion of values beyond the range.
inline int32_t Trunc32(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return int32_t(v);
}

}  // namespace tvn
