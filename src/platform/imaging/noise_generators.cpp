// Noise added with a named distribution, and noise pictures.
//
// Draws come from a counter-based generator: a splitmix64 finaliser of
// (seed, pixel index, draw number), so no state is carried from pixel to
// pixel and rows can be split between threads freely.
#include "platform/imaging/noise_generators.h"

#include <algorithm>
#include <cmath>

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


// `sample`(seed, pixel, draw) -> one noise value; draws 0..1 for the first
// channel (or every channel when mono), 2c..2c+1 for channel c.
template <class Sample>
int AddNoise(uint8_t* pixels, int w, int h, int bpp, int rowBytes, int mono, int flags, uint32_t seed,
             Sample&& sample) {
  const int channels = flags & ((1 << bpp) - 1);
  ParallelFor(0, h, int64_t(w) * h >= kParallelPixels, [&](int64_t y) {
    uint8_t* p = pixels + int64_t(rowBytes) * y;
    for (int x = 0; x < w; ++x, p += bpp) {
      const int64_t index = y * w + x;
      const double shared = mono ? sample(seed, index, 0) : 0.0;
      for (int c = 0; c < bpp; ++c) {
        if (!((channels >> c) & 1)) continue;
        const double n = mono ? shared : sample(seed, index, 2 * c);
        p[c] = uint8_t(std::clamp(std::lround(p[c] + n), 0l, 255l));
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
  const double sigma = std::sqrt(variance);
  // Box-Muller from two independent uniform draws.
  return AddNoise(pixels, w, h, bpp, rowBytes, mono, channelFlags, seed, [=](uint32_t s, int64_t i, int d) {
    const double r = std::sqrt(-2.0 * std::log(Uniform(s, i, d)));
    return mean + sigma * r * std::cos(2.0 * kPi * Uniform(s, i, d + 1));
  });
}

int add_negative_exponential_noise(uint8_t* pixels, int w, int h, int bpp, int rowBytes, double variance, int mono,
                                   int channelFlags, uint32_t seed) {
  if (!ValidImage(pixels, w, h, bpp, rowBytes) || !UsableVariance(variance)) return 0;
  // Exponential of rate 1/scale: mean and standard deviation both scale.
  const double scale = std::sqrt(variance);
  return AddNoise(pixels, w, h, bpp, rowBytes, mono, channelFlags, seed, [=](uint32_t s, int64_t i, int d) {
    return -scale * std::log(Uniform(s, i, d)) - scale;
  });
}

int add_rayleigh_noise(uint8_t* pixels, int w, int h, int bpp, int rowBytes, double variance, int mono,
                       int channelFlags, uint32_t seed) {
  if (!ValidImage(pixels, w, h, bpp, rowBytes) || !UsableVariance(variance)) return 0;
  // Rayleigh of mode sigma: variance (4 - pi) / 2 sigma^2, mean sigma sqrt(pi / 2).
  const double sigma = std::sqrt(2.0 * variance / (4.0 - kPi));
  const double mean = sigma * std::sqrt(kPi / 2.0);
  return AddNoise(pixels, w, h, bpp, rowBytes, mono, channelFlags, seed, [=](uint32_t s, int64_t i, int d) {
    return sigma * std::sqrt(-2.0 * std::log(Uniform(s, i, d))) - mean;
  });
}

int add_uniform_noise(uint8_t* pixels, int w, int h, int bpp, int rowBytes, double variance, double mean, int mono,
                      int channelFlags, uint32_t seed) {
  if (!ValidImage(pixels, w, h, bpp, rowBytes) || !UsableVariance(variance) || !std::isfinite(mean)) return 0;
  // Uniform on [mean - a, mean + a] has variance a^2 / 3.
  const double a = std::sqrt(3.0 * variance);
  return AddNoise(pixels, w, h, bpp, rowBytes, mono, channelFlags, seed, [=](uint32_t s, int64_t i, int d) {
    return mean + a * (2.0 * Uniform(s, i, d) - 1.0);
  });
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
