// Single-colour conversions. Every step keeps the constants and the order of
// operations the callers' results were tuned against: byte inputs are
// multiplied by 1/255 as a constant (not divided), byte results are
// trunc(v * 255) toward zero, and the float variants stay in single precision
// throughout, so blend modes and adjustments that call these match bit for bit.
#include "core/colour_space.h"

#include <cmath>

namespace tvn {

namespace {

constexpr double kInv255 = 0.00392156862745098;
constexpr double kInv60 = 0.016666666666666666;
constexpr float kInv60F = 0.016666666666666666f;

// trunc(x) kept to its low 8 bits. The range check only keeps the
// conversion defined for absurd inputs (NaN, infinities, huge values); every
// value the callers produce passes straight through.
uint8_t LowByte(double x) {
  if (!(x > -9.0e18 && x < 9.0e18)) return 0;
  return uint8_t(int64_t(x));
}

uint8_t ByteOf(double unit) { return LowByte(unit * 255.0); }

// trunc(x) clamped to 0..255.
uint8_t ClampedByte(double x) {
  if (!(x > 0.0)) return 0;  // negatives and NaN
  if (x >= 255.0) return 255;
  return uint8_t(int32_t(x));
}

}  // namespace

void RGBToHSV(int r8, int g8, int b8, double& h, double& s, double& v) {
  const double r = r8 * kInv255, g = g8 * kInv255, b = b8 * kInv255;
  double mx = r, mn = r;
  if (g > mx) mx = g;
  if (b > mx) mx = b;
  if (g < mn) mn = g;
  if (b < mn) mn = b;
  v = mx;
  if (mx == mn) {
    h = -1.0;
    s = 0.0;
    return;
  }
  s = (mx - mn) / mx;
  const double d = mx - mn;
  if (r == mx) {
    h = (g - b) / d;
  } else if (g != mx) {  // blue is the largest
    h = (r - g) / d + 4.0;
  } else {
    h = (b - r) / d + 2.0;
  }
  h = h * 60.0;
  if (h < 0.0) h = h + 360.0;
}

void HSVToRGB(double h, double s, double v, uint8_t& r, uint8_t& g, uint8_t& b) {
  if (s == 0.0) {
    r = g = b = ByteOf(v);
    return;
  }
  const double hh = (h == 360.0 ? 0.0 : h) * kInv60;
  const double i = std::floor(hh);
  const double f = hh - i;
  const double p = v * (1.0 - s);
  const double q = v * (1.0 - s * f);
  const double t = v * (1.0 - s * (1.0 - f));
  double rr, gg, bb;
  // Hues outside 0..360 are the caller's to avoid; they fall to the last
  // sector rather than reading anything undefined.
  switch (int(i >= 0.0 && i <= 5.0 ? i : 5.0)) {
    case 0: rr = v; gg = t; bb = p; break;
    case 1: rr = q; gg = v; bb = p; break;
    case 2: rr = p; gg = v; bb = t; break;
    case 3: rr = p; gg = q; bb = v; break;
    case 4: rr = t; gg = p; bb = v; break;
    default: rr = v; gg = p; bb = q; break;
  }
  r = ByteOf(rr);
  g = ByteOf(gg);
  b = ByteOf(bb);
}

namespace {

// Hue, saturation and lightness of a colour in 0..1, in the precision of T:
// the byte conversions work in double, the blend modes in float.
template <typename T>
void HSLOfUnit(T r, T g, T b, T& h, T& s, T& l) {
  constexpr T kSixth = T(1) / T(6);
  T mx = r, mn = r;
  if (g > mx) mx = g;
  if (b > mx) mx = b;
  if (g < mn) mn = g;
  if (b < mn) mn = b;
  l = (mx + mn) * T(0.5);
  if (mx == mn) {
    h = T(0);
    s = T(0);
    return;
  }
  const T d = mx - mn;
  s = l < T(0.5) ? d / (mx + mn) : d / (T(2) - mx - mn);
  const T dr = (d * T(0.5) + (mx - r) * kSixth) / d;
  const T dg = (d * T(0.5) + (mx - g) * kSixth) / d;
  const T db = (d * T(0.5) + (mx - b) * kSixth) / d;
  if (r == mx) {
    h = db - dg;
  } else if (g == mx) {
    h = T(1) / T(3) + dr - db;
  } else {
    h = T(2) / T(3) + dg - dr;
  }
  if (h < T(0)) h = h + T(1);
  if (h > T(1)) h = h - T(1);
  h = h * T(360);
}

}  // namespace

void RGBToHSL(int r8, int g8, int b8, double& h, double& s, double& l) {
  HSLOfUnit(r8 * kInv255, g8 * kInv255, b8 * kInv255, h, s, l);
}

void RGBToHSLFloat(float r, float g, float b, float& h, float& s, float& l) { HSLOfUnit(r, g, b, h, s, l); }

double HueToChannel(double v1, double v2, double hue) {
  if (hue > 360.0) {
    hue = hue - 360.0;
  } else if (hue < 0.0) {
    hue = hue + 360.0;
  }
  if (hue < 60.0) return v1 + (v2 - v1) * hue * kInv60;
  if (hue < 180.0) return v2;
  if (hue < 240.0) return v1 + (v2 - v1) * (240.0 - hue) * kInv60;
  return v1;
}

float HueToChannelFloat(float v1, float v2, float hue) {
  if (hue > 360.0f) {
    hue = hue - 360.0f;
  } else if (hue < 0.0f) {
    hue = hue + 360.0f;
  }
  if (hue < 60.0f) return v1 + (v2 - v1) * hue * kInv60F;
  if (hue < 180.0f) return v2;
  if (hue < 240.0f) return v1 + (v2 - v1) * (240.0f - hue) * kInv60F;
  return v1;
}

void HSLToRGB(double h, double s, double l, uint8_t& r, uint8_t& g, uint8_t& b) {
  if (s == 0.0) {
    r = g = b = ByteOf(l);
    return;
  }
  const double v2 = l < 0.5 ? l * (1.0 + s) : (l + s) - s * l;
  const double v1 = 2.0 * l - v2;
  r = ByteOf(HueToChannel(v1, v2, h + 120.0));
  g = ByteOf(HueToChannel(v1, v2, h));
  b = ByteOf(HueToChannel(v1, v2, h - 120.0));
}

void HSLToRGBFloat(float h, float s, float l, float& r, float& g, float& b) {
  if (s == 0.0f) {
    r = g = b = l;
    return;
  }
  const float v2 = l < 0.5f ? l * (1.0f + s) : (l + s) - s * l;
  const float v1 = 2.0f * l - v2;
  r = HueToChannelFloat(v1, v2, h + 120.0f);
  g = HueToChannelFloat(v1, v2, h);
  b = HueToChannelFloat(v1, v2, h - 120.0f);
}

namespace {
// sRGB decoding of one unit channel, scaled to 0..100.
double Linearise(double c) {
  if (c > 0.04045) {
    c = std::pow((c + 0.055) * 0.9478672985781991, 2.4);
  } else {
    c = c * 0.07739938080495357;
  }
  return c * 100.0;
}

double LabF(double t) {
  if (t > 0.008856) return std::pow(t, 1.0 / 3.0);
  return 7.787 * t + 0.13793103448275862;
}

double LabFInverse(double t) {
  const double t3 = t * t * t;
  if (t3 > 0.008856) return t3;
  return (t - 0.13793103448275862) * 0.1284191601386927;
}

// sRGB encoding of one linear unit channel.
double Compand(double c) {
  if (c > 0.0031308) return 1.055 * std::pow(c, 0.4166666666666667) - 0.055;
  return 12.92 * c;
}
}  // namespace

void RGBToXYZ(int r8, int g8, int b8, double& x, double& y, double& z) {
  const double r = Linearise(r8 * kInv255);
  const double g = Linearise(g8 * kInv255);
  const double b = Linearise(b8 * kInv255);
  x = 0.4124 * r + 0.3576 * g + 0.1805 * b;
  y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  z = 0.0193 * r + 0.1192 * g + 0.9505 * b;
  if (x < 0.0) x = 0.0;
  if (y < 0.0) y = 0.0;
  if (z < 0.0) z = 0.0;
}

void XYZToLab(double X, double Y, double Z, double& l, double& a, double& bb) {
  const double fx = LabF(X * 0.010521110608435826);
  const double fy = LabF(Y * 0.01);
  const double fz = LabF(Z * 0.009184170164304804);
  l = 116.0 * fy - 16.0;
  a = 500.0 * (fx - fy);
  bb = 200.0 * (fy - fz);
}

void RGBToLab(int r, int g, int b, double& l, double& a, double& bb) {
  double x, y, z;
  RGBToXYZ(r, g, b, x, y, z);
  XYZToLab(x, y, z, l, a, bb);
}

void LabToXYZ(double l, double a, double bb, double& x, double& y, double& z) {
  const double fy = (l + 16.0) * 0.008620689655172414;
  const double fx = fy + a * 0.002;
  const double fz = fy - bb * 0.005;
  x = 95.047 * LabFInverse(fx);
  y = 100.0 * LabFInverse(fy);
  z = 108.883 * LabFInverse(fz);
  if (x < 0.0) x = 0.0;
  if (y < 0.0) y = 0.0;
  if (z < 0.0) z = 0.0;
}

void XYZToRGB(double X, double Y, double Z, uint8_t& r, uint8_t& g, uint8_t& b) {
  const double x = X * 0.01, y = Y * 0.01, z = Z * 0.01;
  const double rl = 3.2406 * x - 1.5372 * y - 0.4986 * z;
  const double gl = -0.9689 * x + 1.8758 * y + 0.0415 * z;
  const double bl = 0.0557 * x - 0.2040 * y + 1.0570 * z;
  r = ClampedByte(Compand(rl) * 255.0);
  g = ClampedByte(Compand(gl) * 255.0);
  b = ClampedByte(Compand(bl) * 255.0);
}

void LabToRGB(double l, double a, double bb, uint8_t& r, uint8_t& g, uint8_t& b) {
  double x, y, z;
  LabToXYZ(l, a, bb, x, y, z);
  XYZToRGB(x, y, z, r, g, b);
}

void CMYToCMYK(double c, double m, double y, double& C, double& M, double& Y, double& K) {
  double k = 1.0;
  if (c < k) k = c;
  if (m < k) k = m;
  if (y < k) k = y;
  K = k;
  if (k == 1.0) {
    C = M = Y = 0.0;
    return;
  }
  C = (c - k) / (1.0 - k);
  M = (m - k) / (1.0 - k);
  Y = (y - k) / (1.0 - k);
}

void RGBToCMYK(int r, int g, int b, double& C, double& M, double& Y, double& K) {
  CMYToCMYK(1.0 - r * kInv255, 1.0 - g * kInv255, 1.0 - b * kInv255, C, M, Y, K);
}

void CMYToRGB(double c, double m, double y, uint8_t& r, uint8_t& g, uint8_t& b) {
  r = LowByte((1.0 - c) * 255.0);
  g = LowByte((1.0 - m) * 255.0);
  b = LowByte((1.0 - y) * 255.0);
}

void CMYKToRGB(double C, double M, double Y, double K, uint8_t& r, uint8_t& g, uint8_t& b) {
  CMYToRGB(K + (1.0 - K) * C, K + (1.0 - K) * M, K + (1.0 - K) * Y, r, g, b);
}

}  // namespace tvn
