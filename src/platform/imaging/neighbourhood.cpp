// Neighbourhood filters: window sums (the three means, the local statistics
// of the enhancement), separable extremes (maximum, minimum, midpoint), a
// sliding-histogram median, and the filters built on them.
//
// Rows are split into one block per thread; a block walks its rows with
// exact integer running sums or histograms, so every output value is the
// same as a direct evaluation of its window and does not depend on where a
// block starts.
#include "platform/imaging/neighbourhood.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "core/parallel.h"
#include "platform/imaging/image_args.h"
#include "platform/imaging/gaussian_blur.h"
#include "platform/imaging/sobel.h"
#include "platform/imaging/source_copy.h"

namespace tvn::imaging {

namespace {

constexpr int64_t kParallelPixels = kFilterParallelPixels;

inline int Clamp(int v, int n) { return v < 0 ? 0 : (v >= n ? n - 1 : v); }

// One filter call: the source (detached from dst when they overlap), the
// destination and the channels to compute.
struct Job {
  const uint8_t* src = nullptr;
  int w = 0, h = 0, bpp = 0, srcRow = 0;
  uint8_t* dst = nullptr;
  int dstRow = 0;
  int channels = 0;  // bit c: channel c is filtered
  std::unique_ptr<uint8_t[]> copy;

  bool Parallel() const { return int64_t(w) * h >= kParallelPixels; }
  const uint8_t* Row(int y) const { return src + int64_t(srcRow) * y; }
  uint8_t* Out(int y) const { return dst + int64_t(dstRow) * y; }
  bool Selected(int c) const { return (channels >> c) & 1; }
};


bool Prepare(Job& j, const uint8_t* src, int w, int h, int bpp, int srcRow, uint8_t* dst, int dstRow, int flags) {
  if (!ValidImage(src, w, h, bpp, srcRow) || !ValidImage(dst, w, h, bpp, dstRow)) return false;
  j.src = src, j.w = w, j.h = h, j.bpp = bpp, j.srcRow = srcRow, j.dst = dst, j.dstRow = dstRow;
  j.channels = flags & ((1 << bpp) - 1);
  return DetachOverlappingSource(j.src, j.srcRow, dst, dstRow, int64_t(w) * bpp, h, j.copy);
}

// Per-thread scratch of `each` elements, one run for each thread of the team.
template <class T>
std::unique_ptr<T[]> ThreadScratch(size_t each) {
  return std::unique_ptr<T[]>(new (std::nothrow) T[each * size_t(par::ThreadCount())]);
}

// Walks every selected channel of every pixel with the sum of table[value]
// over its window and hands (x, y, channel, sum) to `emit`, which writes the
// output. Column sums run down each block of rows and a row sum runs across,
// both in exact 64-bit integers.
template <class Emit>
bool WindowSums(const Job& j, int radius, const int64_t* table, Emit&& emit) {
  const int64_t rowLen = int64_t(j.w) * j.bpp;
  auto scratch = ThreadScratch<int64_t>(size_t(rowLen));
  if (!scratch) return false;
  ParallelForBlocks(0, j.h, j.Parallel(), [&](int64_t first, int64_t last) {
    int64_t* col = scratch.get() + rowLen * par::ThreadIndex();
    std::fill(col, col + rowLen, 0);
    for (int dy = -radius; dy <= radius; ++dy) {
      const uint8_t* row = j.Row(Clamp(int(first) + dy, j.h));
      for (int64_t i = 0; i < rowLen; ++i) col[i] += table[row[i]];
    }
    for (int y = int(first); y < int(last); ++y) {
      if (y > first) {
        const uint8_t* in = j.Row(Clamp(y + radius, j.h));
        const uint8_t* out = j.Row(Clamp(y - radius - 1, j.h));
        for (int64_t i = 0; i < rowLen; ++i) col[i] += table[in[i]] - table[out[i]];
      }
      for (int c = 0; c < j.bpp; ++c) {
        if (!j.Selected(c)) continue;
        int64_t sum = 0;
        for (int dx = -radius; dx <= radius; ++dx) sum += col[int64_t(Clamp(dx, j.w)) * j.bpp + c];
        for (int x = 0; x < j.w; ++x) {
          if (x > 0) sum += col[int64_t(Clamp(x + radius, j.w)) * j.bpp + c] -
                            col[int64_t(Clamp(x - radius - 1, j.w)) * j.bpp + c];
          emit(x, y, c, sum);
        }
      }
    }
  });
  return true;
}

// Copies the channels a filter does not compute.
void CopyUnselected(const Job& j) {
  if (j.channels == (1 << j.bpp) - 1) return;
  ParallelFor(0, j.h, j.Parallel(), [&](int64_t y) {
    const uint8_t* in = j.Row(int(y));
    uint8_t* out = j.Out(int(y));
    for (int x = 0; x < j.w; ++x)
      for (int c = 0; c < j.bpp; ++c)
        if (!j.Selected(c)) out[int64_t(x) * j.bpp + c] = in[int64_t(x) * j.bpp + c];
  });
}

// The three means through one window sum: the table maps a value to what
// is summed, `finish` maps the sum back to a value.
enum class Mean { kArithmetic, kGeometric, kHarmonic };

// Zeros are counted above bit 40 for the means a zero decides: the scaled
// logarithms and reciprocals of a 41 x 41 window stay below 2^36.
constexpr int64_t kZeroMark = int64_t(1) << 40;
constexpr double kLogScale = 1 << 20;
constexpr double kReciprocalScale = 1 << 24;

int MeanFilter(Mean kind, const uint8_t* src, int w, int h, uint8_t* dst, int bpp, int srcRow, int dstRow,
               int radius, int flags) {
  Job j;
  if (radius < 0 || radius > 1000 || !Prepare(j, src, w, h, bpp, srcRow, dst, dstRow, flags)) return 0;
  int64_t table[256];
  for (int v = 0; v < 256; ++v) {
    switch (kind) {
      case Mean::kArithmetic: table[v] = v; break;
      case Mean::kGeometric: table[v] = v == 0 ? kZeroMark : std::llround(std::log(double(v)) * kLogScale); break;
      case Mean::kHarmonic: table[v] = v == 0 ? kZeroMark : std::llround(kReciprocalScale / v); break;
    }
  }
  const int64_t n = int64_t(2 * radius + 1) * (2 * radius + 1);
  // Radii that could carry the sums into the zero count are refused.
  if (kind != Mean::kArithmetic && n * int64_t(kReciprocalScale) >= kZeroMark) return 0;
  const bool ok = WindowSums(j, radius, table, [&](int x, int y, int c, int64_t sum) {
    int v;
    if (kind == Mean::kArithmetic) {
      v = int((sum + n / 2) / n);
    } else if (sum >= kZeroMark) {
      v = 0;
    } else if (kind == Mean::kGeometric) {
      v = int(std::lround(std::exp(double(sum) / (kLogScale * double(n)))));
    } else {
      v = int(std::lround(double(n) * kReciprocalScale / double(sum)));
    }
    j.Out(y)[int64_t(x) * j.bpp + c] = uint8_t(std::clamp(v, 0, 255));
  });
  if (!ok) return 0;
  CopyUnselected(j);
  return 1;
}

// Largest (or smallest) of every window of 2r + 1 values along a line of n
// values `stride` bytes apart, edge values repeated, written `outStride`
// bytes apart. Van Herk / Gil-Werman: running extremes forwards and
// backwards within blocks of the window's length, so the cost does not grow
// with the radius. `g` and `b` hold n + 2r values each.
template <bool kMax>
void ExtremeLine(const uint8_t* in, int64_t stride, int n, int r, uint8_t* out, int64_t outStride, uint8_t* g,
                 uint8_t* b) {
  auto pick = [](uint8_t x, uint8_t y) { return kMax ? std::max(x, y) : std::min(x, y); };
  const int k = 2 * r + 1, m = n + 2 * r;
  auto padded = [&](int i) { return in[int64_t(Clamp(i - r, n)) * stride]; };
  for (int i = 0; i < m; ++i) g[i] = i % k == 0 ? padded(i) : pick(g[i - 1], padded(i));
  for (int i = m - 1; i >= 0; --i) b[i] = (i % k == k - 1 || i == m - 1) ? padded(i) : pick(b[i + 1], padded(i));
  for (int i = 0; i < n; ++i) out[int64_t(i) * outStride] = pick(b[i], g[i + k - 1]);
}

// The extreme of each window of the selected channels, separably: across
// the rows into `tmp`, then down the columns into `out` (both packed, w x
// bpp a row).
template <bool kMax>
bool Extreme(const Job& j, int radius, uint8_t* tmp, uint8_t* out) {
  const int64_t rowLen = int64_t(j.w) * j.bpp;
  const size_t line = size_t(std::max(j.w, j.h) + 2 * radius);
  auto scratch = ThreadScratch<uint8_t>(line * 2);
  if (!scratch) return false;
  ParallelFor(0, j.h, j.Parallel(), [&](int64_t y) {
    uint8_t* g = scratch.get() + line * 2 * size_t(par::ThreadIndex());
    for (int c = 0; c < j.bpp; ++c)
      if (j.Selected(c))
        ExtremeLine<kMax>(j.Row(int(y)) + c, j.bpp, j.w, radius, tmp + rowLen * y + c, j.bpp, g, g + line);
  });
  // Columns in order on each thread: neighbouring columns share cache lines.
  ParallelFor(0, rowLen, j.Parallel(), [&](int64_t i) {
    if (!j.Selected(int(i % j.bpp))) return;
    uint8_t* g = scratch.get() + line * 2 * size_t(par::ThreadIndex());
    ExtremeLine<kMax>(tmp + i, rowLen, j.h, radius, out + i, rowLen, g, g + line);
  });
  return true;
}

enum class Rank { kMaximum, kMinimum, kMidpoint };

int RankFilter(Rank kind, const uint8_t* src, int w, int h, uint8_t* dst, int bpp, int srcRow, int dstRow,
               int radius, int flags) {
  Job j;
  if (radius < 0 || !Prepare(j, src, w, h, bpp, srcRow, dst, dstRow, flags)) return 0;
  radius = std::min(radius, std::max(w, h));  // a wider window sees nothing more
  const int64_t bytes = int64_t(w) * h * bpp;
  const int planes = kind == Rank::kMidpoint ? 3 : 2;
  std::unique_ptr<uint8_t[]> work(new (std::nothrow) uint8_t[size_t(bytes * planes)]);
  if (!work) return 0;
  uint8_t* tmp = work.get();
  uint8_t* a = tmp + bytes;
  if (!(kind == Rank::kMinimum ? Extreme<false>(j, radius, tmp, a) : Extreme<true>(j, radius, tmp, a))) return 0;
  uint8_t* b = nullptr;
  if (kind == Rank::kMidpoint) {
    b = a + bytes;
    if (!Extreme<false>(j, radius, tmp, b)) return 0;
  }
  const int64_t rowLen = int64_t(w) * bpp;
  ParallelFor(0, h, j.Parallel(), [&](int64_t y) {
    uint8_t* out = j.Out(int(y));
    const uint8_t* ra = a + rowLen * y;
    const uint8_t* rb = b ? b + rowLen * y : nullptr;
    for (int64_t i = 0; i < rowLen; ++i) {
      if (!j.Selected(int(i % bpp))) continue;
      out[i] = rb ? uint8_t((ra[i] + rb[i] + 1) >> 1) : ra[i];
    }
  });
  CopyUnselected(j);
  return 1;
}

// Median of every window of the selected channels, by a histogram that
// slides along each row with the median and the count below it tracked.
// `emit`(x, y, c, median) writes the output.
template <class Emit>
bool Medians(const Job& j, int radius, Emit&& emit) {
  auto scratch = ThreadScratch<uint32_t>(256);
  if (!scratch) return false;
  const int64_t n = int64_t(2 * radius + 1) * (2 * radius + 1);
  const int64_t half = n / 2;
  ParallelFor(0, j.h, j.Parallel(), [&](int64_t yy) {
    const int y = int(yy);
    uint32_t* hist = scratch.get() + 256 * par::ThreadIndex();
    for (int c = 0; c < j.bpp; ++c) {
      if (!j.Selected(c)) continue;
      std::fill(hist, hist + 256, 0u);
      auto column = [&](int x, int delta, int& median, int64_t& below) {
        const int64_t off = int64_t(Clamp(x, j.w)) * j.bpp + c;
        for (int dy = -radius; dy <= radius; ++dy) {
          const uint8_t v = j.Row(Clamp(y + dy, j.h))[off];
          hist[v] += uint32_t(delta);
          if (v < median) below += delta;
        }
      };
      int median = 0;
      int64_t below = 0;
      for (int dx = -radius; dx <= radius; ++dx) column(dx, 1, median, below);
      // median 0: nothing lies below it yet.
      for (int x = 0; x < j.w; ++x) {
        if (x > 0) {
          column(x - radius - 1, -1, median, below);
          column(x + radius, 1, median, below);
        }
        while (below > half) below -= hist[--median];
        while (below + hist[median] <= half) below += hist[median++];
        emit(x, y, c, uint8_t(median));
      }
    }
  });
  return true;
}

}  // namespace

int arithmetic_mean_filter(const uint8_t* src, int w, int h, uint8_t* dst, int bpp, int srcRowBytes,
                           int dstRowBytes, int radius, int channelFlags) {
  return MeanFilter(Mean::kArithmetic, src, w, h, dst, bpp, srcRowBytes, dstRowBytes, radius, channelFlags);
}
int geometric_mean_filter(const uint8_t* src, int w, int h, uint8_t* dst, int bpp, int srcRowBytes,
                          int dstRowBytes, int radius, int channelFlags) {
  return MeanFilter(Mean::kGeometric, src, w, h, dst, bpp, srcRowBytes, dstRowBytes, radius, channelFlags);
}
int harmonic_mean_filter(const uint8_t* src, int w, int h, uint8_t* dst, int bpp, int srcRowBytes,
                         int dstRowBytes, int radius, int channelFlags) {
  return MeanFilter(Mean::kHarmonic, src, w, h, dst, bpp, srcRowBytes, dstRowBytes, radius, channelFlags);
}
int maximum_filter(const uint8_t* src, int w, int h, uint8_t* dst, int bpp, int srcRowBytes, int dstRowBytes,
                   int radius, int channelFlags) {
  return RankFilter(Rank::kMaximum, src, w, h, dst, bpp, srcRowBytes, dstRowBytes, radius, channelFlags);
}
int minimum_filter(const uint8_t* src, int w, int h, uint8_t* dst, int bpp, int srcRowBytes, int dstRowBytes,
                   int radius, int channelFlags) {
  return RankFilter(Rank::kMinimum, src, w, h, dst, bpp, srcRowBytes, dstRowBytes, radius, channelFlags);
}
int midpoint_filter(const uint8_t* src, int w, int h, uint8_t* dst, int bpp, int srcRowBytes, int dstRowBytes,
                    int radius, int channelFlags) {
  return RankFilter(Rank::kMidpoint, src, w, h, dst, bpp, srcRowBytes, dstRowBytes, radius, channelFlags);
}

int median_filter(const uint8_t* src, int w, int h, uint8_t* dst, int bpp, int srcRowBytes, int dstRowBytes,
                  int radius, int channelFlags) {
  Job j;
  if (radius < 0 || radius > 1000 || !Prepare(j, src, w, h, bpp, srcRowBytes, dst, dstRowBytes, channelFlags))
    return 0;
  if (!Medians(j, radius, [&](int x, int y, int c, uint8_t m) { j.Out(y)[int64_t(x) * j.bpp + c] = m; })) return 0;
  CopyUnselected(j);
  return 1;
}

int dust_and_scratches(const uint8_t* src, int w, int h, uint8_t* dst, int bpp, int srcRowBytes,
                       int dstRowBytes, int radius, int threshold, double keep, int channelFlags) {
  Job j;
  if (radius < 0 || radius > 1000 || !Prepare(j, src, w, h, bpp, srcRowBytes, dst, dstRowBytes, channelFlags))
    return 0;
  threshold = std::clamp(threshold, 0, 255);
  keep = std::isfinite(keep) ? std::clamp(keep, 0.0, 1.0) : 0.0;
  const int keep256 = int(std::lround(keep * 256.0));
  const bool ok = Medians(j, radius, [&](int x, int y, int c, uint8_t m) {
    const int64_t i = int64_t(x) * j.bpp + c;
    const int v = j.Row(y)[i];
    j.Out(y)[i] = std::abs(v - m) > threshold ? uint8_t((m * (256 - keep256) + v * keep256 + 128) >> 8) : uint8_t(v);
  });
  if (!ok) return 0;
  CopyUnselected(j);
  return 1;
}

int despeckle(uint8_t* pixels, int w, int h, int bpp, int rowBytes, int channelFlags) {
  Job j;
  if (!Prepare(j, pixels, w, h, bpp, rowBytes, pixels, rowBytes, channelFlags)) return 0;
  ParallelFor(0, h, j.Parallel(), [&](int64_t yy) {
    const int y = int(yy);
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < bpp; ++c) {
        if (!j.Selected(c)) continue;
        int lo = 256, hi = -1;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = x + dx, ny = y + dy;
            if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
            const int v = j.Row(ny)[int64_t(nx) * bpp + c];
            lo = std::min(lo, v), hi = std::max(hi, v);
          }
        if (hi < 0) continue;  // a single pixel has no neighbours to judge it by
        const int64_t i = int64_t(x) * bpp + c;
        j.Out(y)[i] = uint8_t(std::clamp(int(j.Row(y)[i]), lo, hi));
      }
  });
  return 1;
}

int deinterlace(uint8_t* pixels, int w, int h, int bpp, int rowBytes, int mode) {
  if (!ValidImage(pixels, w, h, bpp, rowBytes)) return 0;
  if (h < 2) return 1;
  const int rebuilt = (mode & 1) ? 1 : 0;  // parity of the rows rebuilt
  const bool interpolate = (mode & 4) != 0;
  const int64_t rowLen = int64_t(w) * bpp;
  // Rebuilt rows read only kept rows, so they can be written in place.
  ParallelFor(0, (h - rebuilt + 1) / 2, int64_t(w) * h >= kParallelPixels, [&](int64_t k) {
    const int y = int(k) * 2 + rebuilt;
    if (y >= h) return;
    uint8_t* row = pixels + int64_t(rowBytes) * y;
    const uint8_t* above = y > 0 ? row - rowBytes : nullptr;
    const uint8_t* below = y + 1 < h ? row + rowBytes : nullptr;
    if (interpolate && above && below) {
      for (int64_t i = 0; i < rowLen; ++i) row[i] = uint8_t((above[i] + below[i] + 1) >> 1);
    } else {
      std::memcpy(row, above ? above : below, size_t(rowLen));
    }
  });
  return 1;
}

int canny_edges(const uint8_t* plane, int w, int h, uint8_t* edges, double sigma, double high, double low) {
  if (!ValidImage(plane, w, h, 1, w) || !edges) return 0;
  if (!std::isfinite(sigma) || !std::isfinite(high) || !std::isfinite(low)) return 0;
  const int64_t n = int64_t(w) * h;
  std::unique_ptr<uint8_t[]> smooth(new (std::nothrow) uint8_t[size_t(n)]);
  std::unique_ptr<float[]> mag(new (std::nothrow) float[size_t(n)]);
  std::unique_ptr<uint8_t[]> dir(new (std::nothrow) uint8_t[size_t(n)]);
  std::unique_ptr<uint8_t[]> state(new (std::nothrow) uint8_t[size_t(n)]);
  if (!smooth || !mag || !dir || !state) return 0;
  if (sigma > 0.0) {
    if (!gaussian_blur(plane, w, h, 1, w, smooth.get(), w, sigma, kBlurChannel0)) return 0;
  } else {
    std::memcpy(smooth.get(), plane, size_t(n));
  }
  const bool parallel = n >= kParallelPixels;
  const uint8_t* s = smooth.get();
  auto at = [&](int x, int y) { return int(s[int64_t(Clamp(y, h)) * w + Clamp(x, w)]); };
  // Sobel gradients; the direction across the edge in four sectors
  // (0 horizontal, 1 rising diagonal, 2 vertical, 3 falling diagonal).
  ParallelFor(0, h, parallel, [&](int64_t yy) {
    const int y = int(yy);
    for (int x = 0; x < w; ++x) {
      int gx, gy;
      Sobel(at, x, y, gx, gy);
      mag[int64_t(y) * w + x] = float(std::sqrt(double(gx) * gx + double(gy) * gy));
      const double angle = std::atan2(double(gy), double(gx)) * (180.0 / 3.14159265358979323846);
      const double a = angle < 0 ? angle + 180.0 : angle;
      dir[int64_t(y) * w + x] = uint8_t(a < 22.5 || a >= 157.5 ? 0 : (a < 67.5 ? 1 : (a < 112.5 ? 2 : 3)));
    }
  });
  float peak = 0.0f;
  for (int64_t i = 0; i < n; ++i) peak = std::max(peak, mag[i]);
  std::memset(edges, 0, size_t(n));
  if (peak <= 0.0f) return 1;
  const double hi = std::clamp(high, 0.0, 1.0) * peak;
  const double lo = std::min(std::clamp(low, 0.0, 1.0) * peak, hi);
  auto magAt = [&](int x, int y) -> float {
    return x < 0 || y < 0 || x >= w || y >= h ? 0.0f : mag[int64_t(y) * w + x];
  };
  // Thinning: a pixel survives when neither neighbour across the edge is
  // stronger. 0 none, 1 weak, 2 strong.
  static const int kStep[4][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}};
  ParallelFor(0, h, parallel, [&](int64_t yy) {
    const int y = int(yy);
    for (int x = 0; x < w; ++x) {
      const int64_t i = int64_t(y) * w + x;
      const float m = mag[i];
      const int* d = kStep[dir[i]];
      // Image y runs down, so the rising diagonal of the gradient steps (1, 1).
      const bool ridge = m > 0.0f && m >= magAt(x + d[0], y + d[1]) && m > magAt(x - d[0], y - d[1]);
      state[i] = !ridge || m < lo ? 0 : (m >= hi ? 2 : 1);
    }
  });
  std::vector<int64_t> stack;
  for (int64_t i = 0; i < n; ++i) {
    if (state[i] != 2 || edges[i]) continue;
    edges[i] = 255;
    stack.push_back(i);
    while (!stack.empty()) {
      const int64_t k = stack.back();
      stack.pop_back();
      const int x = int(k % w), y = int(k / w);
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int nx = x + dx, ny = y + dy;
          if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
          const int64_t q = int64_t(ny) * w + nx;
          if (state[q] && !edges[q]) {
            edges[q] = 255;
            stack.push_back(q);
          }
        }
    }
  }
  return 1;
}

namespace {

// Sums of values and of their squares per channel, row by row in order.
bool ChannelSums(const uint8_t* src, int w, int h, int bpp, int rowBytes, int64_t sum[4], int64_t squares[4]) {
  if (!ValidImage(src, w, h, bpp, rowBytes)) return false;
  for (int c = 0; c < 4; ++c) sum[c] = squares[c] = 0;
  for (int y = 0; y < h; ++y) {
    const uint8_t* p = src + int64_t(rowBytes) * y;
    for (int x = 0; x < w; ++x, p += bpp)
      for (int c = 0; c < bpp; ++c) sum[c] += p[c], squares[c] += int64_t(p[c]) * p[c];
  }
  return true;
}

}  // namespace

int image_mean(const uint8_t* src, int w, int h, int bpp, int rowBytes, double* out, int channelFlags) {
  int64_t sum[4], squares[4];
  if (!out || !ChannelSums(src, w, h, bpp, rowBytes, sum, squares)) return 0;
  const double n = double(w) * h;
  for (int c = 0; c < bpp; ++c)
    if ((channelFlags >> c) & 1) out[c] = double(sum[c]) / n;
  return 1;
}

int image_standard_deviation(const uint8_t* src, int w, int h, int bpp, int rowBytes, double* out,
                             int channelFlags) {
  int64_t sum[4], squares[4];
  if (!out || !ChannelSums(src, w, h, bpp, rowBytes, sum, squares)) return 0;
  const double n = double(w) * h;
  for (int c = 0; c < bpp; ++c)
    if ((channelFlags >> c) & 1) {
      const double mean = double(sum[c]) / n;
      out[c] = std::sqrt(std::max(0.0, double(squares[c]) / n - mean * mean));
    }
  return 1;
}

namespace {

// Values in the high half, squares in the low 32 bits (a 255 x 255 window
// of squares stays below 2^32).
struct SquareTable {
  int64_t v[256];
  SquareTable() {
    for (int i = 0; i < 256; ++i) v[i] = (int64_t(i) << 32) + int64_t(i) * i;
  }
};

void MeanAndDeviation(int64_t sum, int64_t n, float& mean, float& deviation) {
  const double m = double(sum >> 32) / double(n);
  const double var = double(sum & 0xFFFFFFFFll) / double(n) - m * m;
  mean = float(m);
  deviation = float(std::sqrt(std::max(0.0, var)));
}

}  // namespace

int local_statistics(const uint8_t* src, int w, int h, int bpp, int srcRowBytes, int radius, int channelFlags,
                     float* mean, float* deviation) {
  if (!mean || !deviation || radius < 0 || radius > 127 || !ValidImage(src, w, h, bpp, srcRowBytes)) return 0;
  // Nothing is written into an image, so the source needs no detaching.
  Job j;
  j.src = src, j.w = w, j.h = h, j.bpp = bpp, j.srcRow = srcRowBytes;
  j.channels = channelFlags & ((1 << bpp) - 1);
  static const SquareTable table;
  const int64_t n = int64_t(2 * radius + 1) * (2 * radius + 1);
  return WindowSums(j, radius, table.v, [&](int x, int y, int c, int64_t sum) {
    const int64_t i = (int64_t(y) * w + x) * bpp + c;
    MeanAndDeviation(sum, n, mean[i], deviation[i]);
  }) ? 1 : 0;
}

int local_histogram_enhancement(const uint8_t* src, int w, int h, int bpp, int srcRowBytes, uint8_t* dst,
                                int dstRowBytes, int size, const double* means, const double* deviations,
                                double k0, double k1, double k2, double gain, int channelFlags) {
  Job j;
  if (!means || !deviations || size < 3 || size > 255) return 0;
  if (!std::isfinite(k0) || !std::isfinite(k1) || !std::isfinite(k2) || !std::isfinite(gain)) return 0;
  if (!Prepare(j, src, w, h, bpp, srcRowBytes, dst, dstRowBytes, channelFlags)) return 0;
  const int radius = size / 2;
  const int64_t n = int64_t(2 * radius + 1) * (2 * radius + 1);
  static const SquareTable table;
  const bool ok = WindowSums(j, radius, table.v, [&](int x, int y, int c, int64_t sum) {
    float mean, sd;
    MeanAndDeviation(sum, n, mean, sd);
    const int64_t i = int64_t(x) * j.bpp + c;
    const int v = j.Row(y)[i];
    const bool enhance = mean <= k0 * means[c] && sd >= k1 * deviations[c] && sd <= k2 * deviations[c];
    j.Out(y)[i] = enhance ? uint8_t(std::clamp(std::lround(v * gain), 0l, 255l)) : uint8_t(v);
  });
  if (!ok) return 0;
  CopyUnselected(j);
  return 1;
}

}  // namespace tvn::imaging
