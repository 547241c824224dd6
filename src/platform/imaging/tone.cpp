// Tone and colour adjustments. Curves that depend only on a channel's own
// value are built once as 256-entry tables and applied by one row loop;
// the others work per pixel.
#include "platform/imaging/tone.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "core/colour_space.h"
#include "core/vector_rows.h"
#include "platform/imaging/gaussian_blur.h"
#include "platform/imaging/histogram.h"
#include "platform/imaging/pixel_loop.h"

namespace tvn::imaging {

namespace {

using Table = uint8_t[256];

// RGBA rows a pixel at a time as one 32-bit word: the three colour bytes
// looked up in tables that already hold each result at its byte's place,
// alpha kept. One load and one store a pixel instead of three of each.
struct WordTables {
  // Entries are shifted to their channel's place beforehand, so the three lookups can be joined
  // with OR without disturbing one another.
  uint32_t t[3][256];
  WordTables(const uint8_t* r, const uint8_t* g, const uint8_t* b) {
    for (int i = 0; i < 256; ++i) {
      t[0][i] = r[i];
      t[1][i] = uint32_t(g[i]) << 8;
      t[2][i] = uint32_t(b[i]) << 16;
    }
  }
  void apply(uint8_t* p, int w) const {
    for (int x = 0; x < w; ++x, p += 4) {
      uint32_t v;
      // Going through memcpy keeps the word access valid for rows that do not start on a 4-byte
      // boundary.
      std::memcpy(&v, p, 4);
      // Byte 0 of the pixel is the low byte of the word and byte 3 the high one, which the mask
      // keeps. This holds only in little-endian order.
      v = (v & 0xFF000000u) | t[0][v & 255u] | t[1][(v >> 8) & 255u] | t[2][(v >> 16) & 255u];
      std::memcpy(p, &v, 4);
    }
  }
};
constexpr bool kLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

// RGBA rows (on a little-endian machine) through word tables; false for
// other layouts, which take the byte loops.
bool ApplyWordTables(uint8_t* pixels, int w, int h, int bpp, int rowBytes, const uint8_t* r, const uint8_t* g,
                     const uint8_t* b) {
  // A false return means that no pixel has been touched, so the caller must go on to its own loop;
  // after true it must not, or the tables would be applied twice.
  if (bpp != 4 || !kLittleEndian) return false;
  const WordTables words(r, g, b);
  ForEachRow(w, h, [&](int y) { words.apply(pixels + int64_t(rowBytes) * y, w); });
  return true;
}

// The same table on every colour channel of the image.
void ApplyColourTable(uint8_t* pixels, int w, int h, int bpp, int rowBytes, const Table lut) {
  const int colours = ColourChannels(bpp);
  if (ApplyWordTables(pixels, w, h, bpp, rowBytes, lut, lut, lut)) return;
  ForEachRow(w, h, [&](int y) {
    uint8_t* p = pixels + int64_t(rowBytes) * y;
    if (colours == 3) {  // RGB rows, unrolled
      for (int x = 0; x < w; ++x, p += bpp) {
        p[0] = lut[p[0]];
        p[1] = lut[p[1]];
        p[2] = lut[p[2]];
      }
      return;
    }
    for (int x = 0; x < w; ++x, p += bpp)
      for (int c = 0; c < colours; ++c) p[c] = lut[p[c]];
  });
}

// One table per colour channel.
void ApplyChannelTables(uint8_t* pixels, int w, int h, int bpp, int rowBytes, const Table* luts) {
  const int colours = ColourChannels(bpp);
  // For images of fewer than three colours the later tables may hold nothing yet. Only their
  // addresses are passed here, and ApplyWordTables returns before reading them unless bpp is 4.
  if (ApplyWordTables(pixels, w, h, bpp, rowBytes, luts[0], luts[1], luts[2])) return;
  ForEachRow(w, h, [&](int y) {
    uint8_t* p = pixels + int64_t(rowBytes) * y;
    for (int x = 0; x < w; ++x, p += bpp)
      for (int c = 0; c < colours; ++c) p[c] = luts[c][p[c]];
  });
}

// Per-pixel colour loop for 3- and 4-byte images: fn(r, g, b) rewrites the
// three colour bytes.
template <class F>
void ForEachColour(uint8_t* pixels, int w, int h, int bpp, int rowBytes, F&& fn) {
  // fn receives references into the image itself, so it must compute what it needs from the old
  // values before assigning the first channel. Callers have to rule out bpp below 3; a fourth byte
  // is stepped over.
  ForEachRow(w, h, [&](int y) {
    uint8_t* p = pixels + int64_t(rowBytes) * y;
    for (int x = 0; x < w; ++x, p += bpp) fn(p[0], p[1], p[2]);
  });
}

// Every pixel replaced by the ramp's colour for its luma.
void ApplyLumaRamp(uint8_t* pixels, int w, int h, int bpp, int rowBytes, const uint8_t (*ramp)[3]) {
  ForEachColour(pixels, w, h, bpp, rowBytes, [&](uint8_t& r, uint8_t& g, uint8_t& b) {
    const uint8_t* c = ramp[Luma(r, g, b)];
    r = c[0];
    g = c[1];
    b = c[2];
  });
}

// ValidImage alone also lets single-channel images through, while the filters using this check
// address three colour bytes in every pixel.
bool ValidColourImage(const void* pixels, int w, int h, int bpp, int rowBytes) {
  return ValidImage(pixels, w, h, bpp, rowBytes) && bpp >= 3;
}

// Histogram of one colour channel, or of the brightness when channel < 0.
// Blocks of rows count on their own and are added up after: counts do not
// depend on how the rows were split.
void CountValues(const uint8_t* pixels, int w, int h, int bpp, int rowBytes, int channel, uint64_t bins[256]) {
  // Clears the bins first, so callers can hand in an uninitialised array.
  std::fill(bins, bins + 256, 0);
  std::mutex merge;
  ParallelForBlocks(0, h, int64_t(w) * h >= kParallelPixels, [&](int64_t first, int64_t last) {
    uint64_t local[256] = {};
    for (int64_t y = first; y < last; ++y) {
      const uint8_t* p = pixels + int64_t(rowBytes) * y;
      if (channel >= 0) {
        for (int x = 0; x < w; ++x, p += bpp) ++local[p[channel]];
      } else if (bpp >= 3) {
        // Brightness here is the plain mean rounded down, not the luma. ScaleToBrightness uses the
        // same formula, and the two must stay alike for its table lookups to match this histogram.
        for (int x = 0; x < w; ++x, p += bpp) ++local[(p[0] + p[1] + p[2]) / 3];
      } else {
        for (int x = 0; x < w; ++x, p += bpp) ++local[p[0]];
      }
    }
    // The lock is taken once per block rather than once per pixel, so threads hardly wait for each
    // other.
    const std::lock_guard<std::mutex> lock(merge);
    for (int v = 0; v < 256; ++v) bins[v] += local[v];
  });
}

// The equalising table of a histogram onto low..high; false when only one
// value is occupied (nothing to spread).
bool EqualizeTable(const uint64_t bins[256], int low, int high, Table lut) {
  uint64_t total = 0, first = 0;
  int occupied = 0;
  for (int v = 0; v < 256; ++v) {
    // The counter moves only on occupied values, so first keeps the count of the lowest one.
    if (bins[v] && occupied++ == 0) first = bins[v];
    total += bins[v];
  }
  // With a single occupied value total equals first, and the division below would be by zero. The
  // table is left unwritten, so callers must not apply it after false.
  if (occupied < 2) return false;
  const double span = double(high - low), denom = double(total - first);
  uint64_t cdf = 0;
  for (int v = 0; v < 256; ++v) {
    cdf += bins[v];
    // Leaving out the first count sends the lowest occupied value exactly to low and the highest
    // to high. Counts of 2, 1 and 1 give shares 0, 0.5 and 1. The comparison also covers the empty
    // values below the first, where the unsigned subtraction would wrap.
    const double share = cdf <= first ? 0.0 : double(cdf - first) / denom;
    lut[v] = ClampByte(double(low) + span * share);
  }
  return true;
}

// The stretching table of a histogram with the given shares cut at the two
// ends; false when what is left is a single value.
bool StretchTable(const uint64_t bins[256], double lowPercent, double highPercent, Table lut) {
  uint64_t total = 0;
  for (int v = 0; v < 256; ++v) total += bins[v];
  // The cuts are pixel counts, not levels: 5 percent of 200 pixels is 10. Percentages outside
  // 0..100 are held to that range, but NaN passes through clamp, so callers reject it first.
  const double lowCut = double(total) * std::clamp(lowPercent, 0.0, 100.0) / 100.0;
  const double highCut = double(total) * std::clamp(highPercent, 0.0, 100.0) / 100.0;
  // Shares that together cut every pixel leave nothing to stretch.
  if (lowCut + highCut >= double(total)) return false;
  int lo = 0, hi = 255;
  uint64_t sum = 0;
  for (int v = 0; v < 256; ++v) {
    sum += bins[v];
    // The sum must exceed the cut, so a value that just fills it is still cut away. With a cut of
    // 5 and counts 3, 2 and 10 at levels 0, 1 and 2, the sums are 3, 5 and 15 and lo becomes 2. A
    // cut of 0 gives the lowest occupied level.
    if (bins[v] && double(sum) > lowCut) {
      lo = v;
      break;
    }
  }
  sum = 0;
  // The same search from the top, with its own running sum.
  for (int v = 255; v >= 0; --v) {
    sum += bins[v];
    if (bins[v] && double(sum) > highCut) {
      hi = v;
      break;
    }
  }
  // Also keeps the divisor of the stretch from being zero.
  if (hi <= lo) return false;
  // Levels outside lo..hi land below 0 or above 255 and are held by ClampByte. With lo 50 and hi
  // 150, level 100 maps to 127.5.
  for (int v = 0; v < 256; ++v) lut[v] = ClampByte(double(v - lo) * 255.0 / double(hi - lo));
  return true;
}

// Each colour channel through a table built from its own histogram; a
// channel whose table cannot be built is left alone.
template <class Build>
void ApplyPerChannelTables(uint8_t* pixels, int w, int h, int bpp, int rowBytes, Build&& build) {
  Table luts[3];
  // Histograms are all taken before the image is changed; the tables are then applied together in
  // one pass.
  for (int c = 0; c < ColourChannels(bpp); ++c) {
    uint64_t bins[256];
    CountValues(pixels, w, h, bpp, rowBytes, c, bins);
    // Both builders return false without writing the table, so an identity table is filled in to
    // leave this channel as it was.
    if (!build(bins, luts[c]))
      for (int v = 0; v < 256; ++v) luts[c][v] = uint8_t(v);
  }
  ApplyChannelTables(pixels, w, h, bpp, rowBytes, luts);
}

// Lets callers give the two ends in either order and guarantees a span that is not negative.
void OrderRange(int& low, int& high) {
  low = std::clamp(low, 0, 255);
  high = std::clamp(high, 0, 255);
  if (low > high) std::swap(low, high);
}

// Each pixel's brightness moved to lut[brightness] by scaling its colour
// channels by the same ratio, in 16.16 fixed point (a black pixel becomes
// the grey of its new brightness).
void ScaleToBrightness(uint8_t* pixels, int w, int h, int bpp, int rowBytes, const Table lut) {
  uint32_t scale[256];
  scale[0] = 0;
  // 16.16 ratio of new to old brightness: moving 100 to 200 stores 131072, which is 2.0. Division
  // by zero is avoided by starting at 1.
  for (int v = 1; v < 256; ++v) scale[v] = uint32_t((uint64_t(lut[v]) << 16) / uint64_t(v));
  ForEachColour(pixels, w, h, bpp, rowBytes, [&](uint8_t& r, uint8_t& g, uint8_t& b) {
    const int v = (r + g + b) / 3;
    // Brightness rounds down, so (1, 1, 0) lands here as well as pure black. No ratio can lift a
    // zero, hence the direct grey.
    if (v == 0) {
      r = g = b = lut[0];
      return;
    }
    const uint32_t k = scale[v];
    // Adding 32768 rounds to nearest, and the min holds a strong channel: 150 at ratio 2 gives
    // 300, stored as 255. The product fits 32 bits because a channel is at most 3v + 2 while the
    // ratio is at most 255 / v.
    r = uint8_t(std::min<uint32_t>(255, (r * k + 32768) >> 16));
    g = uint8_t(std::min<uint32_t>(255, (g * k + 32768) >> 16));
    b = uint8_t(std::min<uint32_t>(255, (b * k + 32768) >> 16));
  });
}

// A float plane blurred by three box passes each way (close to a Gaussian of
// about `radius` * 0.8 pixels), edges repeated. Cost does not depend on the
// radius.
void BoxBlurPlane(std::vector<float>& plane, int w, int h, int radius) {
  if (radius < 1) return;
  // Blurs one line in place: step is 1 for a row and w for a column. The line is first copied to
  // tmp, since the running sum still needs old samples that have already been overwritten in the
  // plane.
  auto pass = [radius](float* line, int n, int step, std::vector<float>& tmp) {
    tmp.resize(size_t(n));
    for (int i = 0; i < n; ++i) tmp[size_t(i)] = line[int64_t(i) * step];
    const double norm = 1.0 / double(2 * radius + 1);
    double sum = 0.0;
    // The opening window is centred on sample 0. Clamped indices repeat the end samples, so a
    // radius longer than the line works too.
    for (int k = -radius; k <= radius; ++k) sum += tmp[size_t(std::clamp(k, 0, n - 1))];
    for (int i = 0; i < n; ++i) {
      line[int64_t(i) * step] = float(sum * norm);
      sum += tmp[size_t(std::min(i + radius + 1, n - 1))] - tmp[size_t(std::max(i - radius, 0))];
    }
  };
  for (int round = 0; round < 3; ++round) {
    ParallelForBlocks(0, h, int64_t(w) * h >= kParallelPixels, [&](int64_t first, int64_t last) {
      // Scratch belongs to one block, so threads do not share it and its memory is reused from
      // line to line.
      std::vector<float> tmp;
      for (int64_t y = first; y < last; ++y) pass(plane.data() + y * w, w, 1, tmp);
    });
    ParallelForBlocks(0, w, int64_t(w) * h >= kParallelPixels, [&](int64_t first, int64_t last) {
      std::vector<float> tmp;
      for (int64_t x = first; x < last; ++x) pass(plane.data() + x, h, w, tmp);
    });
  }
}

}  // namespace

int adjust_brightness_contrast(uint8_t* pixels, int w, int h, int bpp, int rowBytes, double brightness,
                               double contrast, int flags) {
  if (!ValidImage(pixels, w, h, bpp, rowBytes) || !std::isfinite(brightness) || !std::isfinite(contrast))
    return 0;
  brightness = std::clamp(brightness, -1.0, 1.0);
  contrast = std::clamp(contrast, -1.0, 1.0);
  // The slope runs from 0 at contrast -1 (flat grey), through 1 at 0, to 2 at 0.5. At 1 the
  // formula would divide by zero, so a huge slope stands in and makes a hard black and white
  // split.
  const double k = contrast <= 0.0 ? 1.0 + contrast : (contrast >= 1.0 ? 1e9 : 1.0 / (1.0 - contrast));
  Table lut;
  // The slope turns about mid-level 127.5, which contrast alone does not move; brightness is added
  // after it and is not scaled. Level 100 with slope 2 and brightness 0.1 gives 72.5 + 25.5 = 98.
  for (int v = 0; v < 256; ++v) lut[v] = ClampByte((v - 127.5) * k + 127.5 + brightness * 255.0);
  ApplyColourTable(pixels, w, h, bpp, rowBytes, lut);
  return 1;
}

int adjust_gamma(uint8_t* pixels, int w, int h, int bpp, int rowBytes, double gamma, int flags) {
  // Only NaN needs refusing: infinities are brought into range by the clamp below, but NaN would
  // pass through it.
  if (!ValidImage(pixels, w, h, bpp, rowBytes) || std::isnan(gamma)) return 0;
  gamma = std::clamp(gamma, 0.01, 100.0);
  Table lut;
  // A gamma above 1 brightens the middle levels while 0 and 255 stay put: with gamma 2, level 64
  // becomes about 128.
  for (int v = 0; v < 256; ++v) lut[v] = ClampByte(255.0 * std::pow(v / 255.0, 1.0 / gamma));
  ApplyColourTable(pixels, w, h, bpp, rowBytes, lut);
  return 1;
}

int modify_saturation(uint8_t* pixels, int w, int h, int bpp, int rowBytes, double factor) {
  if (!ValidImage(pixels, w, h, bpp, rowBytes) || !std::isfinite(factor)) return 0;
  // A grey image has no saturation to change, so this counts as success.
  if (bpp < 3) return 1;
  ForEachColour(pixels, w, h, bpp, rowBytes, [factor](uint8_t& r, uint8_t& g, uint8_t& b) {
    // Colours move along the line through their own grey: factor 0 gives the grey, 1 changes
    // nothing, above 1 strengthens, and a negative factor crosses to the opposite side. The factor
    // is not limited; only the results are.
    const double y = 0.299 * r + 0.587 * g + 0.114 * b;
    r = ClampByte(y + (r - y) * factor);
    g = ClampByte(y + (g - y) * factor);
    b = ClampByte(y + (b - y) * factor);
  });
  return 1;
}

int brightness_histogram_equalize(uint8_t* pixels, int w, int h, int bpp, int rowBytes, int low, int high,
                                  int flags) {
  if (!ValidImage(pixels, w, h, bpp, rowBytes)) return 0;
  OrderRange(low, high);
  uint64_t bins[256];
  CountValues(pixels, w, h, bpp, rowBytes, -1, bins);
  Table lut;
  // One brightness throughout leaves nothing to spread: the image is unchanged and the call still
  // succeeds.
  if (!EqualizeTable(bins, low, high, lut)) return 1;
  if (bpp < 3) {
    ApplyColourTable(pixels, w, h, bpp, rowBytes, lut);
    return 1;
  }
  // The table is indexed by mean brightness, so colour images use it through a ratio common to the
  // three channels, which keeps their proportions except where a channel is held at 255.
  ScaleToBrightness(pixels, w, h, bpp, rowBytes, lut);
  return 1;
}

int histogram_equalize(uint8_t* pixels, int w, int h, int bpp, int rowBytes, int low, int high, int flags) {
  if (!ValidImage(pixels, w, h, bpp, rowBytes)) return 0;
  OrderRange(low, high);
  // Channels are spread independently, so the colour balance can shift;
  // brightness_histogram_equalize works from one common histogram instead.
  ApplyPerChannelTables(pixels, w, h, bpp, rowBytes,
                        [&](const uint64_t* bins, Table lut) { return EqualizeTable(bins, low, high, lut); });
  return 1;
}

int brightness_histogram_stretch(uint8_t* pixels, int w, int h, int bpp, int rowBytes, double lowPercent,
                                 double highPercent, int reserved, int flags) {
  if (!ValidImage(pixels, w, h, bpp, rowBytes) || std::isnan(lowPercent) || std::isnan(highPercent)) return 0;
  uint64_t bins[256];
  CountValues(pixels, w, h, bpp, rowBytes, -1, bins);
  Table lut;
  // Limits come from the brightness histogram, but the table is applied to every colour channel by
  // its own value. A channel outside those limits is therefore clipped even where the pixel's
  // brightness is not.
  if (StretchTable(bins, lowPercent, highPercent, lut)) ApplyColourTable(pixels, w, h, bpp, rowBytes, lut);
  return 1;
}

int histogram_stretch(uint8_t* pixels, int w, int h, int bpp, int rowBytes, double lowPercent,
                      double highPercent, int reserved, int flags) {
  if (!ValidImage(pixels, w, h, bpp, rowBytes) || std::isnan(lowPercent) || std::isnan(highPercent)) return 0;
  ApplyPerChannelTables(pixels, w, h, bpp, rowBytes, [&](const uint64_t* bins, Table lut) {
    return StretchTable(bins, lowPercent, highPercent, lut);
  });
  return 1;
}

int brightness_histogram_stretch_hsl(uint8_t* pixels, int w, int h, int bpp, int rowBytes, double lowPercent,
                                     double highPercent, int flags) {
  if (!ValidColourImage(pixels, w, h, bpp, rowBytes) || std::isnan(lowPercent) || std::isnan(highPercent))
    return 0;
  // Lightness in HSL is (max + min) / 2, counted on the 0..255 scale.
  uint64_t bins[256] = {};
  for (int y = 0; y < h; ++y) {
    const uint8_t* p = pixels + int64_t(rowBytes) * y;
    // Adding 1 before halving rounds up: max 10 and min 5 count as 8. The second pass must round
    // the same way, or pixels would look up a level other than the one they were counted under.
    // The top index is (255 + 255 + 1) / 2 = 255.
    for (int x = 0; x < w; ++x, p += bpp)
      ++bins[(std::max({p[0], p[1], p[2]}) + std::min({p[0], p[1], p[2]}) + 1) / 2];
  }
  Table lut;
  if (!StretchTable(bins, lowPercent, highPercent, lut)) return 1;
  ForEachColour(pixels, w, h, bpp, rowBytes, [&](uint8_t& r, uint8_t& g, uint8_t& b) {
    const int l = (std::max({r, g, b}) + std::min({r, g, b}) + 1) / 2;
    // Pixels whose lightness does not move skip the trip through HSL and so keep their exact
    // bytes.
    if (lut[l] == l) return;
    double hh, ss, ll;
    RGBToHSL(r, g, b, hh, ss, ll);
    // Hue and saturation go back unchanged; only the lightness is replaced, scaled from 0..255 to
    // 0..1.
    HSLToRGB(hh, ss, lut[l] / 255.0, r, g, b);
  });
  return 1;
}

int adjust_tint(uint8_t* pixels, int w, int h, int bpp, int rowBytes, int hue, int flags) {
  if (!ValidColourImage(pixels, w, h, bpp, rowBytes)) return 0;
  // The remainder of a negative number is negative in C++, so a full turn is added and the
  // remainder taken again: -30 becomes 330.
  const double hh = double(((hue % 360) + 360) % 360);
  // One colour per luma level.
  uint8_t ramp[256][3];
  // Lightness follows the luma at a fixed half saturation, so black and white stay as they are and
  // the hue shows in between.
  for (int v = 0; v < 256; ++v) HSLToRGB(hh, 0.5, v / 255.0, ramp[v][0], ramp[v][1], ramp[v][2]);
  ApplyLumaRamp(pixels, w, h, bpp, rowBytes, ramp);
  return 1;
}

int adjust_color_balance(uint8_t* pixels, int w, int h, int bpp, int rowBytes, int shadowR, int shadowG,
                         int shadowB, int midR, int midG, int midB, int highR, int highG, int highB,
                         int lightness, int flags) {
  if (!ValidColourImage(pixels, w, h, bpp, rowBytes)) return 0;
  auto held = [](int v) { return std::clamp(v, -100, 100); };
  const int shadow[3] = {held(shadowR), held(shadowG), held(shadowB)};
  const int mid[3] = {held(midR), held(midG), held(midB)};
  const int high[3] = {held(highR), held(highG), held(highB)};
  const int light = held(lightness);
  Table luts[3];
  for (int c = 0; c < 3; ++c)
    for (int v = 0; v < 256; ++v) {
      const double t = v / 255.0;
      // The three weights always add up to 1, so equal settings of 20 shift every level by 20.
      // Level 0 gets the shadow setting alone and 255 the high one, while a middle setting of 100
      // peaks at a shift of about 50 halfway up. Lightness is added evenly at all levels.
      const double shift =
          shadow[c] * (1 - t) * (1 - t) + mid[c] * 2 * t * (1 - t) + high[c] * t * t + light;
      luts[c][v] = ClampByte(v + shift);
    }
  ApplyChannelTables(pixels, w, h, bpp, rowBytes, luts);
  return 1;
}

int duotone(uint8_t* pixels, int w, int h, int bpp, int rowBytes, uint32_t colour, int flags) {
  if (!ValidColourImage(pixels, w, h, bpp, rowBytes)) return 0;
  const int tone[3] = {int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF)};
  uint8_t ramp[256][3];
  // Two straight runs, black to the tone and the tone to white, meeting at 127.5. For a tone
  // channel of 200, level 64 gives about 100 and level 191 about 227.
  for (int v = 0; v < 256; ++v)
    for (int c = 0; c < 3; ++c)
      ramp[v][c] = v <= 127 ? ClampByte(tone[c] * v / 127.5)
                            : ClampByte(tone[c] + (255 - tone[c]) * (v - 127.5) / 127.5);
  ApplyLumaRamp(pixels, w, h, bpp, rowBytes, ramp);
  return 1;
}

int vibrance(uint8_t* pixels, int w, int h, int bpp, int rowBytes, double amount, int flags) {
  if (!ValidColourImage(pixels, w, h, bpp, rowBytes) || std::isnan(amount)) return 0;
  const double a = std::clamp(amount, -10.0, 10.0) / 10.0;
  ForEachColour(pixels, w, h, bpp, rowBytes, [a](uint8_t& r, uint8_t& g, uint8_t& b) {
    const int mx = std::max({r, g, b}), mn = std::min({r, g, b});
    // Greys have no colour to strengthen, and leaving here also keeps black from dividing by zero
    // in the next step.
    if (mx == mn) return;
    const double s = double(mx - mn) / double(mx);
    // Dull colours get the larger change: with a = 0.5, a saturation of 0.2 gives k = 1.4 but 0.9
    // only 1.05. At a = -1, k equals the saturation, so k does not go below zero and colours
    // cannot flip to their opposites.
    const double k = 1.0 + a * (1.0 - s);
    const double y = 0.299 * r + 0.587 * g + 0.114 * b;
    r = ClampByte(y + (r - y) * k);
    g = ClampByte(y + (g - y) * k);
    b = ClampByte(y + (b - y) * k);
  });
  return 1;
}

// Splits the log brightness into a blurred base and the detail left over, compresses only the
// base, then applies the change to the colours as a ratio. Log values are gathered for the whole
// picture first, because the blur needs every row.
int tone_mapping(const uint8_t* src, int w, int h, int bpp, int srcRowBytes, uint8_t* dst, int dstRowBytes,
                 double size, int detail, double compression, int flags) {
  if (!ValidColourImage(src, w, h, bpp, srcRowBytes) || !ValidColourImage(dst, w, h, bpp, dstRowBytes) ||
      !std::isfinite(size) || !std::isfinite(compression))
    return 0;
  const double c = std::clamp(compression, 0.1, 1.0);
  const double boost = 1.0 + std::clamp(detail, 0, 100) / 100.0;
  // A quarter of size, at least 1 and at most half the longer side: size 40 gives 10. The inner
  // max keeps the upper bound from falling below 1 on tiny pictures, which clamp requires.
  const int radius = int(std::clamp(size / 4.0, 1.0, double(std::max(1, std::max(w, h) / 2))));
  const size_t n = size_t(int64_t(w) * h);
  std::vector<float> logLum(n), base;
  ForEachRow(w, h, [&](int y) {
    const uint8_t* p = src + int64_t(srcRowBytes) * y;
    // The 1 added to the luma keeps the logarithm of black finite; white comes out at about 0 and
    // darker pixels below it.
    for (int x = 0; x < w; ++x, p += bpp)
      logLum[size_t(int64_t(y) * w + x)] = float(std::log((0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2] + 1.0) / 256.0));
  });
  base = logLum;
  BoxBlurPlane(base, w, h, radius);
  const float topBase = *std::max_element(base.begin(), base.end());
  // The top of the base keeps its level; everything below it moves up by
  // the compression, the detail on the base stays (or grows).
  ForEachRow(w, h, [&](int y) {
    const uint8_t* p = src + int64_t(srcRowBytes) * y;
    uint8_t* q = dst + int64_t(dstRowBytes) * y;
    for (int x = 0; x < w; ++x, p += bpp, q += bpp) {
      const size_t i = size_t(int64_t(y) * w + x);
      // With topBase 0, base -2, logLum -1.5, c 0.5 and boost 1, the base rises to -1 and the
      // detail of 0.5 is put back, giving -0.5.
      const double mapped = topBase + (base[i] - topBase) * c + (logLum[i] - base[i]) * boost;
      // A difference of logs is a ratio of brightness: going from -1.5 to -0.5 multiplies by about
      // 2.72. One ratio for the three channels keeps their proportions, and the 1 added and
      // removed below matches the offset used in the log.
      const double ratio = std::exp(mapped - logLum[i]);
      for (int k = 0; k < 3; ++k) q[k] = ClampByte((p[k] + 1.0) * ratio - 1.0);
      if (bpp == 4) q[3] = p[3];
    }
  });
  return 1;
}

// Blends the picture with a blurred negative of its own luma, so dark surroundings are lifted and
// bright ones held back. The mask is finished before the image is written, which allows working in
// place.
int contrast_mask_image(uint8_t* pixels, int w, int h, int bpp, int rowBytes, int strong, double radius,
                        int flags) {
  if (!ValidImage(pixels, w, h, bpp, rowBytes) || !std::isfinite(radius)) return 0;
  const size_t n = size_t(int64_t(w) * h);
  std::unique_ptr<uint8_t[]> mask(new (std::nothrow) uint8_t[n]);
  if (!mask) return 0;
  ForEachRow(w, h, [&](int y) {
    const uint8_t* p = pixels + int64_t(rowBytes) * y;
    uint8_t* m = mask.get() + int64_t(y) * w;
    for (int x = 0; x < w; ++x, p += bpp) m[x] = uint8_t(255 - PixelLuma(p, bpp));
  });
  // The mask is blurred onto itself. A zero or negative radius is raised to 0.1 rather than
  // refused.
  if (!gaussian_blur(mask.get(), w, h, 1, w, mask.get(), w, std::max(radius, 0.1), kBlurChannel0)) return 0;
  const int colours = ColourChannels(bpp);
  ForEachRow(w, h, [&](int y) {
    uint8_t* p = pixels + int64_t(rowBytes) * y;
    const uint8_t* m = mask.get() + int64_t(y) * w;
    for (int x = 0; x < w; ++x, p += bpp) {
      // A mask of 0.5 is neutral in both blends and returns a itself. Above that the pixel gets
      // lighter: a = 0.25 with b = 0.75 gives 0.375 by overlay and about 0.34 by soft light.
      const double b = m[x] / 255.0;
      for (int k = 0; k < colours; ++k) {
        const double a = p[k] / 255.0;
        double v;
        if (strong) v = a < 0.5 ? 2 * a * b : 1 - 2 * (1 - a) * (1 - b);  // overlay
        else v = (1 - 2 * b) * a * a + 2 * b * a;                          // soft light
        p[k] = ClampByte(v * 255.0);
      }
    }
  });
  return 1;
}

int invert_image(uint8_t* pixels, int w, int h, int bpp, int rowBytes, int flags) {
  if (!ValidImage(pixels, w, h, bpp, rowBytes)) return 0;
  Table lut;
  for (int v = 0; v < 256; ++v) lut[v] = uint8_t(255 - v);
  ApplyColourTable(pixels, w, h, bpp, rowBytes, lut);
  return 1;
}

int posterize_rgb(uint8_t* pixels, int w, int h, int rowBytes, int flags, int levels) {
  if (!ValidImage(pixels, w, h, 3, rowBytes)) return 0;
  // Counts the gaps between levels, not the levels; holding levels to at least 2 keeps it from
  // being a zero divisor.
  const int steps = std::clamp(levels, 2, 255) - 1;
  Table lut;
  // Rounds to the nearest step, then spreads the steps over the full range. Four levels give 0,
  // 85, 170 and 255, and an input of 100 rounds to step 1, so 85.
  for (int v = 0; v < 256; ++v) lut[v] = ClampByte(std::lround(v * steps / 255.0) * 255.0 / steps);
  ApplyColourTable(pixels, w, h, 3, rowBytes, lut);
  return 1;
}

int solarize_image(uint8_t* pixels, int w, int h, int bpp, int rowBytes, int flags, int threshold) {
  if (!ValidImage(pixels, w, h, bpp, rowBytes)) return 0;
  Table lut;
  // The threshold itself is kept and only brighter levels are inverted. It is not clamped: a
  // negative one inverts the whole range, and 255 or more changes nothing.
  for (int v = 0; v < 256; ++v) lut[v] = uint8_t(v > threshold ? 255 - v : v);
  ApplyColourTable(pixels, w, h, bpp, rowBytes, lut);
  return 1;
}

int threshold_filter(uint8_t* pixels, int w, int h, int bpp, int rowBytes, int low, int high, int flags) {
  if (!ValidImage(pixels, w, h, bpp, rowBytes)) return 0;
  low = std::clamp(low, 0, 255);
  high = std::clamp(high, 0, 255);
  Table lut;
  for (int v = 0; v < 256; ++v) {
    // Equal or crossed limits mean a hard step at low, which also avoids dividing by zero.
    // Otherwise there is a ramp between them: with 100 and 200, level 150 gives 127.5.
    if (low >= high) lut[v] = v >= low ? 255 : 0;
    else lut[v] = v <= low ? 0 : v >= high ? 255 : ClampByte((v - low) * 255.0 / (high - low));
  }
  const int colours = ColourChannels(bpp);
  ForEachRow(w, h, [&](int y) {
    uint8_t* p = pixels + int64_t(rowBytes) * y;
    for (int x = 0; x < w; ++x, p += bpp) {
      // The luma is looked up before any channel is written, since the writes below change the
      // bytes it is made from.
      const uint8_t v = lut[PixelLuma(p, bpp)];
      // The low bits of flags choose the channels to overwrite: 1 for the first, 2 for the second,
      // 4 for the third. Channels not chosen keep their old values, so flags 0 leaves the image
      // unchanged.
      for (int c = 0; c < colours; ++c)
        if (flags & (1 << c)) p[c] = v;
    }
  });
  return 1;
}

int watercolor_tint_rgb(const uint8_t* src, int w, int h, int srcRowBytes, uint8_t* dst, int dstRowBytes,
                        double amount, int options) {
  if (!ValidImage(src, w, h, 3, srcRowBytes) || !ValidImage(dst, w, h, 3, dstRowBytes) || std::isnan(amount))
    return 0;
  const double mix = std::clamp(amount, 0.0, 1.0);
  const size_t n = size_t(int64_t(w) * h) * 3;
  std::unique_ptr<uint8_t[]> soft(new (std::nothrow) uint8_t[n]);
  if (!soft) return 0;
  // Packs the rows without padding, so the later offsets into soft use w x 3 and not the source's
  // row size.
  for (int y = 0; y < h; ++y) std::memcpy(soft.get() + int64_t(y) * w * 3, src + int64_t(srcRowBytes) * y, size_t(w) * 3);
  if (!gaussian_blur(soft.get(), w, h, 3, w * 3, soft.get(), w * 3, 1.5, kBlurColour)) return 0;
  // Neighbours are read from this finished buffer rather than from src, so writing dst cannot
  // disturb the edges found for later pixels.
  const uint8_t* s = soft.get();
  ForEachRow(w, h, [&](int y) {
    const uint8_t* p = src + int64_t(srcRowBytes) * y;
    uint8_t* q = dst + int64_t(dstRowBytes) * y;
    const uint8_t* m = s + int64_t(y) * w * 3;
    for (int x = 0; x < w; ++x) {
      const uint8_t* c = m + x * 3;
      // Pigment pooling: the colour's change against its neighbours.
      double edge = 0.0;
      if (options & 1) {
        // Neighbours past the border are replaced by the border pixel itself, so the picture's
        // frame does not count as an edge.
        const uint8_t* l = s + (int64_t(y) * w + std::max(x - 1, 0)) * 3;
        const uint8_t* r = s + (int64_t(y) * w + std::min(x + 1, w - 1)) * 3;
        const uint8_t* u = s + (int64_t(std::max(y - 1, 0)) * w + x) * 3;
        const uint8_t* d = s + (int64_t(std::min(y + 1, h - 1)) * w + x) * 3;
        for (int k = 0; k < 3; ++k) edge += std::abs(r[k] - l[k]) + std::abs(d[k] - u[k]);
        // Averages the six differences, two directions by three channels, and caps the darkening
        // at 96 levels.
        edge = std::min(edge / 6.0, 96.0);
      }
      // Grain depends only on a constant and the pixel's position, not on drawing order, so
      // splitting the rows differently gives the same grain. It is one value for the three
      // channels and shifts them alike.
      const double grain = (options & 2) ? (Unit(Hash(0x5EEDu, uint32_t(x), uint32_t(y))) - 0.5) * 24.0 : 0.0;
      const double yv = 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2];
      for (int k = 0; k < 3; ++k) {
        // Saturation is raised by 30 percent first, to make up for some of the colour lost as the
        // next step pulls everything a fifth of the way to white: 100 becomes 131 before edge and
        // grain.
        const double vivid = yv + (c[k] - yv) * 1.3;
        const double washed = 255.0 - (255.0 - vivid) * 0.8 - edge + grain;
        // The wash is mixed over the sharp source pixel, not the blurred one, so an amount of 0
        // returns the picture unchanged.
        q[x * 3 + k] = ClampByte(p[x * 3 + k] + (washed - p[x * 3 + k]) * mix);
      }
    }
  });
  return 1;
}

int image_to_grayscale_8bit(const uint8_t* pixels, int w, int h, int bpp, int rowBytes, uint8_t* plane,
                            int planeRowBytes, int flags) {
  if (!ValidImage(pixels, w, h, bpp, rowBytes) || !ValidImage(plane, w, h, 1, planeRowBytes)) return 0;
  ForEachRow(w, h, [&](int y) {
    const uint8_t* p = pixels + int64_t(rowBytes) * y;
    uint8_t* g = plane + int64_t(planeRowBytes) * y;
    vec::LumaRow(p, bpp, g, w);
  });
  return 1;
}

int combine_image_channels(const uint8_t* const* planes, int w, int h, int count, int planeRowBytes,
                           uint8_t* dst, int dstRowBytes) {
  if (!planes || count < 1 || count > 4 || !ValidImage(dst, w, h, count, dstRowBytes)) return 0;
  // Planes share one row size, and each is checked before a byte of dst is written, so a bad plane
  // leaves the output untouched.
  for (int c = 0; c < count; ++c)
    if (!ValidImage(planes[c], w, h, 1, planeRowBytes)) return 0;
  ForEachRow(w, h, [&](int y) {
    uint8_t* q = dst + int64_t(dstRowBytes) * y;
    if (count == 3) {
      const int64_t at = int64_t(planeRowBytes) * y;
      vec::InterleaveRow3(planes[0] + at, planes[1] + at, planes[2] + at, q, w);
      return;
    }
    for (int c = 0; c < count; ++c) {
      const uint8_t* p = planes[c] + int64_t(planeRowBytes) * y;
      // Writes every count-th byte starting at c: with 4 channels, pixel 2 of plane 1 goes to byte
      // 9 of the row. This loop serves counts 1, 2 and 4.
      for (int x = 0; x < w; ++x) q[int64_t(x) * count + c] = p[x];
    }
  });
  return 1;
}

}  // namespace tvn::imaging
