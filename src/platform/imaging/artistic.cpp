// Artistic filters: oil paint, stipple, scribble and Gaussian noise.
#include "platform/imaging/artistic.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <numbers>
#include <vector>

#include "platform/imaging/pixel_loop.h"

namespace tvn::imaging {

namespace {

// A normal deviate from two hashed uniforms (Box-Muller).
double Gaussian(uint32_t seed, uint32_t x, uint32_t y, uint32_t k) {
  // The floor keeps log(u1) finite when the hash yields 0 and limits the deviate to about 7.4 in
  // size. Draws 2k and 2k + 1 give each k its own pair of uniforms.
  const double u1 = std::max(Unit(Hash(seed, x, y, 2 * k)), 1e-12);
  const double u2 = Unit(Hash(seed, x, y, 2 * k + 1));
  return std::sqrt(-2.0 * std::log(u1)) * std::cos(2 * std::numbers::pi * u2);
}

}  // namespace

// Classifies every pixel first, then slides a brush along each row while keeping a running count
// and colour sum per class, so a step costs one pixel in and one out per brush row, not the whole
// brush area.
int oil_paint_rgb(const uint8_t* src, int w, int h, int srcRowBytes, uint8_t* dst, int dstRowBytes, int radius,
                  int levels, int options) {
  if (!ValidImage(src, w, h, 3, srcRowBytes) || !ValidImage(dst, w, h, 3, dstRowBytes)) return 0;
  const int r = std::clamp(radius, 1, 32);
  // The upper limit matches the 64 entries of count and sum below.
  const int classes = std::clamp(levels, 2, 64);
  // Intensity class of every pixel.
  std::unique_ptr<uint8_t[]> cls(new (std::nothrow) uint8_t[size_t(int64_t(w) * h)]);
  if (!cls) return 0;
  ForEachRow(w, h, [&](int y) {
    const uint8_t* p = src + int64_t(srcRowBytes) * y;
    // With 8 classes a luma of 200 gives 1600 / 256 = class 6. The painting loop reads classes
    // from rows above and below, so this loop must finish first.
    for (int x = 0; x < w; ++x, p += 3) cls[size_t(int64_t(y) * w + x)] = uint8_t(Luma(p[0], p[1], p[2]) * classes / 256);
  });
  // Half-width of the brush on each row offset.
  std::vector<int> half(size_t(2 * r + 1));
  // For r = 3 and dy = 2 the disc gives floor(sqrt(5)) = 2, the square 3.
  for (int dy = -r; dy <= r; ++dy)
    half[size_t(dy + r)] = (options & 1) ? int(std::floor(std::sqrt(double(r * r - dy * dy)))) : r;
  const bool smooth = (options & 2) != 0;

  ForEachRow(w, h, [&](int y) {
    int count[64] = {};
    // A 65 x 65 brush of 255s sums to about 1.1 million: 32 bits hold it.
    int32_t sum[64][3] = {};
    // Adds (sign 1) or removes (sign -1) one pixel. Columns outside the image are skipped both
    // ways, so the totals stay balanced; yy must already be a valid row.
    auto touch = [&](int x, int yy, int sign) {
      if (x < 0 || x >= w) return;
      const int k = cls[size_t(int64_t(yy) * w + x)];
      const uint8_t* p = src + int64_t(srcRowBytes) * yy + int64_t(x) * 3;
      count[k] += sign;
      for (int c = 0; c < 3; ++c) sum[k][c] += sign * p[c];
    };
    const int y0 = std::max(0, y - r), y1 = std::min(h - 1, y + r);
    for (int yy = y0; yy <= y1; ++yy)
      for (int x = 0; x <= half[size_t(yy - y + r)]; ++x) touch(x, yy, 1);
    uint8_t* out = dst + int64_t(dstRowBytes) * y;
    for (int x = 0; x < w; ++x) {
      if (x > 0)
        for (int yy = y0; yy <= y1; ++yy) {
          // With hw = 2, moving from x = 4 to x = 5 drops column 2 and adds column 7.
          const int hw = half[size_t(yy - y + r)];
          touch(x - 1 - hw, yy, -1);
          touch(x + hw, yy, 1);
        }
      int best = 0, bestScore = -1;
      for (int k = 0; k < classes; ++k) {
        const int score =
            smooth ? 2 * count[k] + (k > 0 ? count[k - 1] : 0) + (k + 1 < classes ? count[k + 1] : 0) : count[k];
        // The strict comparison lets the lower, darker class win a tie.
        if (score > bestScore) {
          bestScore = score;
          best = k;
        }
      }
      int32_t n = count[best], s[3] = {sum[best][0], sum[best][1], sum[best][2]};
      if (smooth)
        for (int k : {best - 1, best + 1}) {
          if (k < 0 || k >= classes) continue;
          n += count[k];
          for (int c = 0; c < 3; ++c) s[c] += sum[k][c];
        }
      // n cannot be 0: the brush always holds its centre pixel, so the winning score is positive
      // and its classes hold pixels. Adding n / 2 rounds to nearest: 11 over 4 gives 3.
      for (int c = 0; c < 3; ++c) out[x * 3 + c] = uint8_t((s[c] + n / 2) / n);
    }
  });
  return 1;
}

int stipple(const uint8_t* src, int w, int h, int srcRowBytes, uint8_t* dst, int dstRowBytes, int density,
            int style, int dotSize, uint32_t seed) {
  if (!ValidImage(src, w, h, 3, srcRowBytes) || !ValidImage(dst, w, h, 3, dstRowBytes)) return 0;
  const int r = std::clamp(dotSize, 1, 8);
  // Dividing by r * r offsets the larger area of bigger dots. Density 50 with r = 2 gives a black
  // pixel a chance of 0.125.
  const double chance = std::clamp(density, 0, 100) / 100.0 / double(r * r);
  // A dot sits at (x, y) when the pixel's hashed number falls below its
  // darkness times the chance; every output pixel looks for dots covering it.
  auto isDot = [&](int x, int y) {
    // The verdict depends only on the seed, position and source, so all output pixels near a dot
    // agree on it without a shared list.
    const uint8_t* p = src + int64_t(srcRowBytes) * y + int64_t(x) * 3;
    const double dark = (255 - Luma(p[0], p[1], p[2])) / 255.0;
    return Unit(Hash(seed, uint32_t(x), uint32_t(y))) < dark * chance;
  };
  ForEachRow(w, h, [&](int y) {
    uint8_t* out = dst + int64_t(dstRowBytes) * y;
    for (int x = 0; x < w; ++x) {
      uint8_t ink[3] = {255, 255, 255};
      // A sum of 765 means untouched paper. The break below leaves only the inner loop; this test
      // ends the outer one, so the first dot in scan order wins.
      for (int dy = -r + 1; dy < r && ink[0] + ink[1] + ink[2] == 765; ++dy)
        for (int dx = -r + 1; dx < r; ++dx) {
          const int cx = x + dx, cy = y + dy;
          // The bounds tests must precede isDot, which reads the source at (cx, cy).
          if (cx < 0 || cy < 0 || cx >= w || cy >= h || dx * dx + dy * dy >= r * r || !isDot(cx, cy)) continue;
          const uint8_t* p = src + int64_t(srcRowBytes) * cy + int64_t(cx) * 3;
          for (int c = 0; c < 3; ++c) ink[c] = style == 0 ? 0 : p[c];
          if (style != 0 && ink[0] + ink[1] + ink[2] == 765) ink[0] = 254;  // a white dot still counts
          break;
        }
      for (int c = 0; c < 3; ++c) out[x * 3 + c] = ink[c];
    }
  });
  return 1;
}

int scribble(const uint8_t* src, int w, int h, uint8_t* dst, int mode, int colour, int density, uint32_t seed) {
  if (!ValidImage(src, w, h, 3, w * 3) || !ValidImage(dst, w, h, 3, w * 3) || src == dst) return 0;
  // Density 0 spaces strokes 12 pixels apart, 50 gives 7.5 and 100 gives 3.
  const double spacing = 12.0 - 9.0 * std::clamp(density, 0, 100) / 100.0;
  const double slope = mode == 1 ? 2.0 : 1.0;
  // The pen wavers: each stroke gets its own small phase shift and the
  // line's position a slow random drift along it.
  auto stroke = [&](double along, double across, uint32_t family) {
    const int64_t line = int64_t(std::floor(across / spacing));
    // The random shift reaches 0.3 of the spacing and the sine 0.15, together under half, so a
    // stroke's centre stays inside its own band. Only that band is tested here.
    const double wobble = (Unit(Hash(seed, uint32_t(line), family)) - 0.5) * spacing * 0.6 +
                          std::sin(along / (spacing * 3) + Unit(Hash(seed, uint32_t(line), family, 1)) * 6.283) *
                              spacing * 0.15;
    const double d = across - (double(line) * spacing + spacing / 2 + wobble);
    return std::fabs(d) < 0.75;
  };
  ForEachRow(w, h, [&](int y) {
    const uint8_t* in = src + int64_t(w) * 3 * y;
    uint8_t* out = dst + int64_t(w) * 3 * y;
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = in + x * 3;
      const int dark = 255 - Luma(p[0], p[1], p[2]);
      bool inked = false;
      // Dividing by the hypotenuse makes the spacing a true perpendicular distance at either
      // slope. The thresholds nest: darkness 130 tries the first two families, while 40 or less
      // stays paper.
      if (dark > 40) inked = stroke(x + y / slope, (x * slope - y) / std::hypot(slope, 1.0), 1);
      if (!inked && dark > 120) inked = stroke(x - y, (x * slope + y) / std::hypot(slope, 1.0), 2);
      if (!inked && dark > 200) inked = stroke(x, y, 3);
      for (int c = 0; c < 3; ++c) out[x * 3 + c] = inked ? (colour == 1 ? p[c] : 0) : 255;
    }
  });
  return 1;
}

}  // namespace tvn::imaging
