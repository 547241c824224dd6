// Noise added with a named distribution, and noise pictures.
//
// Draws come from a counter-based generator: a splitmix64 finaliser of the
// seed and the pixel index (and the draw number where a pixel needs more
// than one 64-bit draw), so no state is carried from pixel to pixel and
// rows can be split between threads freely.
#include "platform/imaging/noise_generators.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/parallel.h"
#include "platform/imaging/image_args.h"
#include "platform/isl/noise.h"

namespace tvn::imaging {

namespace {

constexpr int64_t kParallelPixels = kFilterParallelPixels;
constexpr double kPi = 3.14159265358979323846;

uint64_t Mix(uint64_t z) {
  z += 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Uniform in (0, 1), never 0 (the logarithms below need that).
double Uniform(uint32_t seed, int64_t pixel, int draw) {
  const uint64_t h = Mix(Mix(uint64_t(seed) * 0x100000001B3ull + uint64_t(pixel)) ^ uint64_t(draw));
  return (double(h >> 11) + 0.5) * (1.0 / 9007199254740992.0);
}


// Standard quantiles of each distribution at the 65536 points
// (i + 0.5) / 65536: a 16-bit draw picks one, so one 64-bit hash gives the
// draws of all four channels of a pixel. The tails end beyond 4.3 standard
// deviations, further than an 8-bit level can show at any useful variance.
enum class Shape { kGaussian, kExponential, kRayleigh, kUniform };
constexpr int kQuantiles = 65536;

// Inverse of the standard normal distribution: Acklam's rational
// approximation, polished by one Halley step on erfc.
double NormalQuantile(double p) {
  static const double a[] = {-3.969683028665376e+01, 2.209460984245205e+02, -2.759285104469687e+02,
                             1.383577518672690e+02,  -3.066479806614716e+01, 2.506628277459239e+00};
  static const double b[] = {-5.447609879822406e+01, 1.615858368580409e+02, -1.556989798598866e+02,
                             6.680131188771972e+01,  -1.328068155288572e+01};
  static const double c[] = {-7.784894002430293e-03, -3.223964580411365e-01, -2.400758277161838e+00,
                             -2.549732539343734e+00, 4.374664141464968e+00,  2.938163982698783e+00};
  static const double d[] = {7.784695709041462e-03, 3.224671290700398e-01, 2.445134137142996e+00,
                             3.754408661907416e+00};
  double x;
  if (p < 0.02425) {
    const double q = std::sqrt(-2 * std::log(p));
    x = (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
        ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
  } else if (p > 1 - 0.02425) {
    const double q = std::sqrt(-2 * std::log(1 - p));
    x = -(((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
        ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
  } else {
    const double q = p - 0.5, r = q * q;
    x = (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
        (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1);
  }
  const double e = 0.5 * std::erfc(-x / std::sqrt(2.0)) - p;
  const double u = e * std::sqrt(2 * kPi) * std::exp(x * x / 2);
  return x - u / (1 + x * u / 2);
}

const float* Quantiles(Shape shape) {
  static const std::vector<float> tables = [] {
    std::vector<float> t(size_t(kQuantiles) * 4);
    for (int i = 0; i < kQuantiles; ++i) {
      const double p = (i + 0.5) / kQuantiles;
      t[size_t(0) * kQuantiles + i] = float(NormalQuantile(p));
      t[size_t(1) * kQuantiles + i] = float(-std::log(1.0 - p));
      t[size_t(2) * kQuantiles + i] = float(std::sqrt(-2.0 * std::log(1.0 - p)));
      t[size_t(3) * kQuantiles + i] = float(2.0 * p - 1.0);
    }
    return t;
  }();
  return tables.data() + size_t(shape) * kQuantiles;
}

// Adds scale x quantile + offset to the selected channels: draw c of the
// pixel's hash for channel c, or draw 0 for all of them when mono.
int AddNoise(uint8_t* pixels, int w, int h, int bpp, int rowBytes, int mono, int flags, uint32_t seed, Shape shape,
             double scale, double offset) {
  const int channels = flags & ((1 << bpp) - 1);
  const float* q = Quantiles(shape);
  const float k = float(scale), o = float(offset);
  const uint64_t stream = Mix(uint64_t(seed) * 0x100000001B3ull);
  ParallelFor(0, h, int64_t(w) * h >= kParallelPixels, [&](int64_t y) {
    uint8_t* p = pixels + int64_t(rowBytes) * y;
    for (int x = 0; x < w; ++x, p += bpp) {
      const uint64_t draws = Mix(stream ^ uint64_t(y * w + x));
      for (int c = 0; c < bpp; ++c) {
        if (!((channels >> c) & 1)) continue;
        const float n = q[(draws >> (16 * (mono ? 0 : c))) & 0xFFFF] * k + o;
        p[c] = ClampByte(p[c] + n);
      }
    }
  });
  return 1;
}

bool UsableVariance(double& variance) {
  if (!std::isfinite(variance)) return false;
  variance = std::clamp(variance, 0.0, 65025.0);
  return true;
}

}  // namespace

int add_gaussian_noise(uint8_t* pixels, int w, int h, int bpp, int rowBytes, double variance, double mean, int mono,
                       int channelFlags, uint32_t seed) {
  if (!ValidImage(pixels, w, h, bpp, rowBytes) || !UsableVariance(variance) || !std::isfinite(mean)) return 0;
  return AddNoise(pixels, w, h, bpp, rowBytes, mono, channelFlags, seed, Shape::kGaussian, std::sqrt(variance), mean);
}

int add_negative_exponential_noise(uint8_t* pixels, int w, int h, int bpp, int rowBytes, double variance, int mono,
                                   int channelFlags, uint32_t seed) {
  if (!ValidImage(pixels, w, h, bpp, rowBytes) || !UsableVariance(variance)) return 0;
  // Exponential of rate 1 / scale: mean and standard deviation both scale.
  const double scale = std::sqrt(variance);
  return AddNoise(pixels, w, h, bpp, rowBytes, mono, channelFlags, seed, Shape::kExponential, scale, -scale);
}

int add_rayleigh_noise(uint8_t* pixels, int w, int h, int bpp, int rowBytes, double variance, int mono,
                       int channelFlags, uint32_t seed) {
  if (!ValidImage(pixels, w, h, bpp, rowBytes) || !UsableVariance(variance)) return 0;
  // Rayleigh of mode sigma: variance (4 - pi) / 2 sigma^2, mean sigma sqrt(pi / 2).
  const double sigma = std::sqrt(2.0 * variance / (4.0 - kPi));
  return AddNoise(pixels, w, h, bpp, rowBytes, mono, channelFlags, seed, Shape::kRayleigh, sigma,
                  -sigma * std::sqrt(kPi / 2.0));
}

int add_uniform_noise(uint8_t* pixels, int w, int h, int bpp, int rowBytes, double variance, double mean, int mono,
                      int channelFlags, uint32_t seed) {
  if (!ValidImage(pixels, w, h, bpp, rowBytes) || !UsableVariance(variance) || !std::isfinite(mean)) return 0;
  // Uniform on [mean - a, mean + a] has variance a^2 / 3.
  return AddNoise(pixels, w, h, bpp, rowBytes, mono, channelFlags, seed, Shape::kUniform, std::sqrt(3.0 * variance),
                  mean);
}

int generate_colored_noise(uint8_t* rgb24, int w, int h, int rowBytes, uint32_t rgb, int amount, int type,
                           uint32_t seed) {
  if (!ValidImage(rgb24, w, h, 3, rowBytes)) return 0;
  const double spread = std::clamp(amount, 0, 100) * 2.55;
  const int base[3] = {int(rgb & 255), int((rgb >> 8) & 255), int((rgb >> 16) & 255)};
  ParallelFor(0, h, int64_t(w) * h >= kParallelPixels, [&](int64_t y) {
    uint8_t* p = rgb24 + int64_t(rowBytes) * y;
    for (int x = 0; x < w; ++x, p += 3) {
      const int64_t index = y * w + x;
      for (int c = 0; c < 3; ++c) {
        const double u = Uniform(seed, index, type ? 0 : c);
        p[c] = uint8_t(std::clamp(std::lround(base[c] + spread * (2.0 * u - 1.0)), 0l, 255l));
      }
    }
  });
  return 1;
}

namespace {

// Sum of octaves of `noise`(x, y, seed) in 0..1, normalised by the weights.
template <class Noise>
int FillOctaves(uint8_t* plane, int w, int h, int rowBytes, int octaves, double cell, double persistence,
                uint32_t seed, Noise&& noise) {
  if (!ValidImage(plane, w, h, 1, rowBytes) || !std::isfinite(cell) || !std::isfinite(persistence)) return 0;
  octaves = std::clamp(octaves, 1, 16);
  persistence = std::clamp(persistence, 0.0, 1.0);
  double total = 0.0, weight = 1.0;
  for (int o = 0; o < octaves; ++o, weight *= persistence) total += weight;
  ParallelFor(0, h, int64_t(w) * h >= kParallelPixels, [&](int64_t y) {
    uint8_t* row = plane + int64_t(rowBytes) * y;
    for (int x = 0; x < w; ++x) {
      double sum = 0.0, wgt = 1.0, freq = 1.0 / cell;
      for (int o = 0; o < octaves; ++o, wgt *= persistence, freq *= 2.0)
        sum += wgt * noise((x + 0.5) * freq, (y + 0.5) * freq, seed + uint32_t(o) * 7919u);
      row[x] = uint8_t(std::clamp(std::lround(sum / total * 255.0), 0l, 255l));
    }
  });
  return 1;
}

}  // namespace

int generate_hugo_noise(uint8_t* plane, int w, int h, int rowBytes, int octaves, double zoom, double persistence,
                        uint32_t seed) {
  if (!std::isfinite(zoom)) return 0;
  const double cell = 1.0 + std::clamp(zoom, 0.0, 10.0) * 16.0;
  return FillOctaves(plane, w, h, rowBytes, octaves, cell, persistence, seed,
                     [](double x, double y, uint32_t s) { return isl::value_noise(x, y, s); });
}

int generate_perlin_noise(uint8_t* plane, int w, int h, int rowBytes, double persistence, uint32_t seed) {
  return FillOctaves(plane, w, h, rowBytes, 6, 64.0, persistence, seed, [](double x, double y, uint32_t s) {
    return (isl::gradient_noise(x, y, s) + 1.0) * 0.5;
  });
}

}  // namespace tvn::imaging
