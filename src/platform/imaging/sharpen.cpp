// Sharpening: each routine computes a smooth version of the picture (a
// Laplacian neighbourhood, a box mean or a Gaussian) and adds back a share
// of the difference between the picture and it.
#include "platform/imaging/sharpen.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "core/parallel.h"
#include "platform/imaging/image_args.h"
#include "platform/imaging/gaussian_blur.h"
#include "platform/imaging/neighbourhood.h"
#include "platform/imaging/source_copy.h"

namespace tvn::imaging {

namespace {

// Rows are handed to ParallelFor for splitting only when w x h reaches this many pixels; each loop
// below tests it the same way.
constexpr int64_t kParallelPixels = kFilterParallelPixels;



// The picture's smooth version in a packed buffer, from a filter that
// writes (src -> dst) with the same argument conventions.
struct Smooth {
  // Owned here and null until a caller allocates it, so Row must not be used before the allocation
  // has been checked.
  std::unique_ptr<uint8_t[]> data;
  // Bytes per row, without padding. Kept 64-bit so that rowLen * y cannot overflow an int on large
  // pictures.
  int64_t rowLen = 0;
  const uint8_t* Row(int y) const { return data.get() + rowLen * y; }
};

// out = v + gain(x, y, c, d) x d for d = v - smooth, per selected channel;
// the other channels copied. Reads src and the smooth copy only, so dst may
// be src.
template <class Gain>
void AddBackDetail(const uint8_t* src, int w, int h, int bpp, int srcRow, uint8_t* dst, int dstRow,
                   const Smooth& smooth, int channels, Gain&& gain) {
  ParallelFor(0, h, int64_t(w) * h >= kParallelPixels, [&](int64_t yy) {
    const int y = int(yy);
    const uint8_t* in = src + int64_t(srcRow) * y;
    const uint8_t* s = smooth.Row(y);
    uint8_t* out = dst + int64_t(dstRow) * y;
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < bpp; ++c) {
        const int64_t i = int64_t(x) * bpp + c;
        const int v = in[i];
        // An unselected channel never looks at the smooth copy, so its samples there do not
        // matter.
        if (!((channels >> c) & 1)) {
          out[i] = uint8_t(v);
          continue;
        }
        const int d = v - s[i];
        // With v = 120, smooth 100 and gain 0.5, d is 20 and the result 130. The sum can leave the
        // byte range, hence the clamp.
        out[i] = ClampByte(v + gain(x, y, c, d) * d);
      }
  });
}

// Fills out with a blurred copy and leaves src alone. Returns false when the buffer cannot be
// allocated or the blur reports failure, so callers can give up before anything is written to dst.
bool GaussianCopy(const uint8_t* src, int w, int h, int bpp, int srcRow, double sigma, int channels, Smooth& out) {
  out.rowLen = int64_t(w) * bpp;
  out.data.reset(new (std::nothrow) uint8_t[size_t(out.rowLen * h)]);
  return out.data && gaussian_blur(src, w, h, bpp, srcRow, out.data.get(), int(out.rowLen), sigma, channels);
}

bool FiniteAll(double a, double b = 0.0) { return std::isfinite(a) && std::isfinite(b); }

}  // namespace

// Works in integers straight from the four neighbours, so it needs no Smooth buffer and does not
// go through AddBackDetail.
int sharpen_image(const uint8_t* src, int w, int h, int bpp, int srcRowBytes, uint8_t* dst, int dstRowBytes,
                  int level, int channelFlags) {
  if (!ValidImage(src, w, h, bpp, srcRowBytes) || !ValidImage(dst, w, h, bpp, dstRowBytes)) return 0;
  level = std::clamp(level, 0, 100);
  // Drops bits for channels the image does not have: 3 channels keep the low three bits. If
  // nothing is left, the routine copies the picture.
  const int channels = channelFlags & ((1 << bpp) - 1);
  std::unique_ptr<uint8_t[]> copy;
  // Each output needs the original values of the rows above and below, which writing in place
  // would already have changed, so overlap is dealt with before the loop. copy is declared out
  // here so that what it holds outlives the loop.
  if (!DetachOverlappingSource(src, srcRowBytes, dst, dstRowBytes, int64_t(w) * bpp, h, copy)) return 0;
  ParallelFor(0, h, int64_t(w) * h >= kParallelPixels, [&](int64_t yy) {
    const int y = int(yy);
    const uint8_t* mid = src + int64_t(srcRowBytes) * y;
    // At the top and bottom the row stands in for its missing neighbour, which then adds no
    // difference.
    const uint8_t* up = src + int64_t(srcRowBytes) * std::max(y - 1, 0);
    const uint8_t* down = src + int64_t(srcRowBytes) * std::min(y + 1, h - 1);
    uint8_t* out = dst + int64_t(dstRowBytes) * y;
    for (int x = 0; x < w; ++x) {
      const int64_t i = int64_t(x) * bpp;
      const int64_t l = int64_t(std::max(x - 1, 0)) * bpp, r = int64_t(std::min(x + 1, w - 1)) * bpp;
      for (int c = 0; c < bpp; ++c) {
        const int v = mid[i + c];
        if (!((channels >> c) & 1)) {
          out[i + c] = uint8_t(v);
          continue;
        }
        const int lap = 4 * v - up[i + c] - down[i + c] - mid[l + c] - mid[r + c];
        const int d = level * lap;
        // Division truncates toward zero, so the sign is taken out first to round both directions
        // alike: d = 40 gives 52 / 25 = 2 and d = -40 gives -2, where (-40 + 12) / 25 would give
        // -1.
        const int add = d >= 0 ? (d + 12) / 25 : -((-d + 12) / 25);
        out[i + c] = uint8_t(std::clamp(v + add, 0, 255));
      }
    }
  });
  return 1;
}

int sharpen_more(const uint8_t* src, int w, int h, uint8_t* dst, int bpp, int srcRowBytes, int dstRowBytes,
                 int radius, double amount, int channelFlags) {
  // The finite test has to come before the clamps: a NaN compares false with both limits and would
  // pass through std::clamp.
  if (!ValidImage(src, w, h, bpp, srcRowBytes) || !ValidImage(dst, w, h, bpp, dstRowBytes) || !FiniteAll(amount))
    return 0;
  radius = std::clamp(radius, 1, 50);
  amount = std::clamp(amount, 0.0, 10.0);
  const int channels = channelFlags & ((1 << bpp) - 1);
  Smooth mean;
  mean.rowLen = int64_t(w) * bpp;
  mean.data.reset(new (std::nothrow) uint8_t[size_t(mean.rowLen * h)]);
  if (!mean.data ||
      !arithmetic_mean_filter(src, w, h, mean.data.get(), bpp, srcRowBytes, int(mean.rowLen), radius, channels))
    return 0;
  // dst is first written here, after the mean has succeeded, so an earlier failure leaves it as it
  // was.
  AddBackDetail(src, w, h, bpp, srcRowBytes, dst, dstRowBytes, mean, channels,
                [amount](int, int, int, int) { return amount; });
  return 1;
}

int unsharp_mask(const uint8_t* src, int w, int h, int bpp, int srcRowBytes, uint8_t* dst, int dstRowBytes,
                 int threshold, double amount, double sigma, int channelFlags) {
  if (!ValidImage(src, w, h, bpp, srcRowBytes) || !ValidImage(dst, w, h, bpp, dstRowBytes) ||
      !FiniteAll(amount, sigma))
    return 0;
  threshold = std::clamp(threshold, 0, 255);
  sigma = std::max(sigma, 0.1);
  const int channels = channelFlags & ((1 << bpp) - 1);
  Smooth blurred;
  if (!GaussianCopy(src, w, h, bpp, srcRowBytes, sigma, channels, blurred)) return 0;
  // The threshold tests the size of d, either sign. With threshold 10 and amount 0.5, v = 100 over
  // a blur of 112 becomes 94, while a difference of 9 gets gain 0 and stays. Threshold 0 lets
  // every difference through.
  AddBackDetail(src, w, h, bpp, srcRowBytes, dst, dstRowBytes, blurred, channels,
                [&](int, int, int, int d) { return std::abs(d) >= threshold ? amount : 0.0; });
  return 1;
}

int adaptive_unsharp_mask(const uint8_t* src, int w, int h, int bpp, int srcRowBytes, uint8_t* dst,
                          int dstRowBytes, int threshold, double amount, int radius, int mode) {
  (void)mode;
  if (!ValidImage(src, w, h, bpp, srcRowBytes) || !ValidImage(dst, w, h, bpp, dstRowBytes) || !FiniteAll(amount))
    return 0;
  threshold = std::clamp(threshold, 0, 255);
  radius = std::clamp(radius, 1, 50);
  const int colours = std::min(bpp, 3);
  // The window's mean is the smooth version; its deviation scales the gain.
  const size_t samples = size_t(int64_t(w) * h * bpp);
  // One float per sample, fourth channel included, in rows without padding, so the index below is
  // y * w * bpp + k whatever the row strides of src and dst.
  std::unique_ptr<float[]> mean(new (std::nothrow) float[samples]), deviation(new (std::nothrow) float[samples]);
  if (!mean || !deviation ||
      !local_statistics(src, w, h, bpp, srcRowBytes, radius, (1 << colours) - 1, mean.get(), deviation.get()))
    return 0;
  // Reads src and the statistics only, so dst may be src.
  ParallelFor(0, h, int64_t(w) * h >= kParallelPixels, [&](int64_t y) {
    const uint8_t* in = src + int64_t(srcRowBytes) * y;
    uint8_t* out = dst + int64_t(dstRowBytes) * y;
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < bpp; ++c) {
        const int64_t k = int64_t(x) * bpp + c;
        const size_t i = size_t(y * w * bpp + k);
        const double v = in[k];
        const double d = v - mean[i];
        if (c >= colours || std::abs(d) < threshold) {
          out[k] = in[k];
          continue;
        }
        const double s = deviation[i];
        // The factor 2s / (s + 16) is 0 at s = 0, 1 at s = 16, 1.5 at s = 48 and stays below 2.
        // With amount 1, v = 100, mean 90 and s = 16 the result is 110.
        out[k] = ClampByte(v + amount * 2.0 * s / (s + 16.0) * d);
      }
  });
  return 1;
}

int contrast_mask(uint8_t* pixels, int w, int h, int bpp, int rowBytes, int mode, double sigma, int flags) {
  (void)flags;
  if (!ValidImage(pixels, w, h, bpp, rowBytes) || !FiniteAll(sigma) || sigma <= 0.0) return 0;
  // One mask plane for the grey kind, one per colour channel for the other.
  const int colours = std::min(bpp, 3);
  // Images of one or two channels take the single plane whatever the mode.
  const int planes = mode == 0 || bpp < 3 ? 1 : colours;
  const int64_t n = int64_t(w) * h;
  std::unique_ptr<uint8_t[]> mask(new (std::nothrow) uint8_t[size_t(n * planes)]);
  if (!mask) return 0;
  for (int y = 0; y < h; ++y) {
    const uint8_t* p = pixels + int64_t(rowBytes) * y;
    uint8_t* m = mask.get() + int64_t(w) * y * planes;
    for (int x = 0; x < w; ++x, p += bpp) {
      if (planes == 1) {
        // The weights add up to 256, so the shift by 8 keeps greys exact: 64, 64, 64 gives 64, and
        // white gives 255.
        const int luma = bpp >= 3 ? (p[0] * 77 + p[1] * 150 + p[2] * 29 + 128) >> 8 : p[0];
        m[x] = uint8_t(255 - luma);
      } else {
        for (int c = 0; c < planes; ++c) m[int64_t(x) * planes + c] = uint8_t(255 - p[c]);
      }
    }
  }
  const int64_t maskRow = int64_t(w) * planes;
  // The mask is blurred in place, and the picture is still unchanged at this point, so a failed
  // blur returns with it intact.
  if (!gaussian_blur(mask.get(), w, h, planes, int(maskRow), mask.get(), int(maskRow), sigma, (1 << planes) - 1))
    return 0;
  ParallelFor(0, h, n >= kParallelPixels, [&](int64_t y) {
    uint8_t* p = pixels + int64_t(rowBytes) * y;
    const uint8_t* m = mask.get() + maskRow * y;
    for (int x = 0; x < w; ++x, p += bpp)
      for (int c = 0; c < colours; ++c) {
        const int v = p[c], k = m[int64_t(x) * planes + (planes == 1 ? 0 : c)];
        // Dark samples are multiplied, bright ones screened, and 127 rounds the division. In a
        // flat grey area, 64 meets mask 191 and becomes 96; 200 meets 55 and becomes 169. Either
        // branch stays within 0..255, so no clamp is needed.
        p[c] = uint8_t(v < 128 ? (2 * v * k + 127) / 255 : 255 - (2 * (255 - v) * (255 - k) + 127) / 255);
      }
  });
  return 1;
}

int enhance_details(const uint8_t* src, int w, int h, int bpp, int srcRowBytes, uint8_t* dst, int dstRowBytes,
                    int amount, double radius, int flags) {
  (void)flags;
  if (!ValidImage(src, w, h, bpp, srcRowBytes) || !ValidImage(dst, w, h, bpp, dstRowBytes) || !FiniteAll(radius))
    return 0;
  const double gain = std::clamp(amount, 0, 1000) * 0.01;
  // Radius is in tenths of sigma: 20 gives 2.0, and the limits keep sigma within 0.1..100.
  const double sigma = std::clamp(radius, 1.0, 1000.0) * 0.1;
  // Leaves out a fourth channel, which AddBackDetail then copies unchanged.
  const int channels = (1 << std::min(bpp, 3)) - 1;
  Smooth blurred;
  if (!GaussianCopy(src, w, h, bpp, srcRowBytes, sigma, channels, blurred)) return 0;
  AddBackDetail(src, w, h, bpp, srcRowBytes, dst, dstRowBytes, blurred, channels,
                [gain](int, int, int, int) { return gain; });
  return 1;
}

}  // namespace tvn::imaging
