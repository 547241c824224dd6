// The transform engine: each transform is a small inverse mapping kept with
// its parameters in one list; the process walks the output pixels, sends
// each position through the list and samples the source there.
#include "platform/imaging/transform_engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/parallel.h"
#include "core/vector_rows.h"
#include "platform/imaging/pixel_loop.h"
#include "platform/isl/noise.h"

namespace tvn::imaging {

namespace {

enum class Kind { kOffset, kPinch, kRipple, kSpin, kSpinWave, kWave, kWow, kZigZag, kElliptical, kLens,
                  kMarble, kPerlin, kBump, kRandom };

struct Transform {
  explicit Transform(Kind k) : kind(k) {}
  Kind kind;
  double a = 0, b = 0, c = 0, cx = 0, cy = 0;  // the transform's numbers and centre
  int mode = 0;
  std::vector<uint8_t> plane;  // bump height plane
  int pw = 0, ph = 0;
};

constexpr size_t kMaxTransforms = 64;
constexpr double kPi = std::numbers::pi;

struct TransformList {
  std::vector<Transform> items;
  int w = 0, h = 0;
};
TransformList g_list;

bool Finite(std::initializer_list<double> values) {
  for (double v : values)
    if (!std::isfinite(v)) return false;
  return true;
}

// Adds t for a w x h image; a list made for another size starts again.
int Add(int w, int h, Transform t) {
  if (w <= 0 || h <= 0) return 0;
  if (!g_list.items.empty() && (g_list.w != w || g_list.h != h)) g_list.items.clear();
  if (g_list.items.size() >= kMaxTransforms) return 0;
  g_list.w = w;
  g_list.h = h;
  g_list.items.push_back(std::move(t));
  return 1;
}

Transform Centred(Kind kind, int w, int h, double cx, double cy) {
  Transform t(kind);
  t.cx = (w + cx) / 2.0;
  t.cy = (h + cy) / 2.0;
  return t;
}

// Rotation of (x, y) about the transform's centre by `angle` radians.
void Rotate(const Transform& t, double angle, double& x, double& y) {
  const double dx = x - t.cx, dy = y - t.cy, s = std::sin(angle), c = std::cos(angle);
  x = t.cx + dx * c - dy * s;
  y = t.cy + dx * s + dy * c;
}

double Triangle(double phase) {  // period 1, -1..1
  const double f = phase - std::floor(phase);
  return f < 0.5 ? 4 * f - 1 : 3 - 4 * f;
}

// Maps an output position to the position it samples.
void Apply(const Transform& t, int w, int h, double& x, double& y) {
  // A position thrown far off (or made not a number) by an earlier transform
  // stays there and samples the fill colour.
  if (!(std::fabs(x) < 1e9 && std::fabs(y) < 1e9)) return;
  const double dx = x - t.cx, dy = y - t.cy;
  // Plain square root: every value here is far from overflowing, and hypot
  // costs several times as much in the innermost loop.
  const double r = std::sqrt(dx * dx + dy * dy);
  switch (t.kind) {
    case Kind::kOffset:
      x -= t.a;
      y -= t.b;
      if (t.mode) {
        x = x - std::floor(x / w) * w;
        y = y - std::floor(y / h) * h;
      }
      break;
    case Kind::kPinch: {  // a = radius, b = amount -100..100
      if (r >= t.a || r == 0) break;
      // amount > 0 samples from further out (the middle shrinks: pinch),
      // < 0 from nearer (it swells); the rim stays in place.
      const double k = std::pow(std::sin(kPi / 2 * r / t.a), -std::clamp(t.b, -100.0, 100.0) / 100.0);
      x = t.cx + dx * k;
      y = t.cy + dy * k;
      break;
    }
    case Kind::kRipple: {  // a = radius, b = amplitude, c = wavelength
      if (r >= t.a || r == 0) break;
      const double fade = t.mode == 1 ? 1.0 - r / t.a : 1.0;
      const double shift = t.b * fade * std::sin(2 * kPi * r / std::max(t.c, 2.0));
      x += dx / r * shift;
      y += dy / r * shift;
      break;
    }
    case Kind::kSpin:  // a = radius, b = angle in degrees
      if (r < t.a) Rotate(t, t.b * kPi / 180.0 * (1.0 - r / t.a), x, y);
      break;
    case Kind::kSpinWave:  // a = radius, b = angle, c = waves
      if (r < t.a) Rotate(t, t.b * kPi / 180.0 * std::sin(2 * kPi * t.c * r / t.a), x, y);
      break;
    case Kind::kWave: {  // a = amplitude, b = wavelength
      const double len = std::max(t.b, 2.0);
      const double sx = t.a * std::sin(2 * kPi * y / len), sy = t.a * std::sin(2 * kPi * x / len);
      if (t.mode != 1) x += sx;
      if (t.mode != 0) y += sy;
      break;
    }
    case Kind::kWow: {  // a = ring size; none is no swirl at all
      if (!(t.a > 0)) break;
      const double ring = std::max(t.a, 1.0);
      const double turn = std::sin(kPi * r / ring) * 0.5 * (t.mode == 1 ? -1 : 1);
      Rotate(t, turn * std::max(0.0, 1.0 - r / (std::max(w, h) * 1.0)), x, y);
      break;
    }
    case Kind::kZigZag: {  // a = amplitude, mode 0 rows, 1 columns, 2 radial
      const double teeth = std::max(1, int(t.b));
      if (t.mode == 0) x += t.a * Triangle(y * teeth / h);
      else if (t.mode == 1) y += t.a * Triangle(x * teeth / w);
      else if (r > 0) {
        const double shift = t.a * Triangle(r * teeth / std::max(w, h));
        x += dx / r * shift;
        y += dy / r * shift;
      }
      break;
    }
    case Kind::kElliptical: {  // a, b = radii
      if (t.a <= 0 || t.b <= 0) break;
      const double ex = dx / t.a, ey = dy / t.b, e = std::hypot(ex, ey);
      if (e >= 1.0 || e == 0) break;
      // On a ball the picture seen at distance e comes from the arc length
      // asin(e) / (pi / 2); squeezing is the inverse of that.
      const double from = t.mode == 0 ? std::asin(e) / (kPi / 2) : std::sin(e * kPi / 2);
      x = t.cx + ex / e * from * t.a;
      y = t.cy + ey / e * from * t.b;
      break;
    }
    case Kind::kLens: {  // a = radius
      if (t.a <= 0 || r >= t.a) break;
      const double k = 0.5 + 0.5 * r / t.a;
      x = t.cx + dx * k;
      y = t.cy + dy * k;
      break;
    }
    case Kind::kMarble: {  // a = turbulence, b, c = amounts
      const double scale = std::max(w, h) / 8.0;
      const double n = isl::gradient_noise(x / scale, y / scale, 0x4D41u) * t.a;
      const double v = std::sin((x + y) / scale * kPi + n * kPi);
      x += t.b * v;
      y += t.c * std::cos((x - y) / scale * kPi + n * kPi);
      break;
    }
    case Kind::kPerlin: {  // a = feature size, b, c = amounts
      const double s = std::max(t.a, 1.0);
      const double nx = isl::gradient_noise(x / s, y / s, 0x50E1u);
      const double ny = isl::gradient_noise(x / s + 31.7, y / s + 17.3, 0x50E2u);
      x += t.b * nx;
      y += t.c * ny;
      break;
    }
    case Kind::kBump: {  // a = amount
      auto height = [&t](int px, int py) {
        px = ((px % t.pw) + t.pw) % t.pw;
        py = ((py % t.ph) + t.ph) % t.ph;
        return double(t.plane[size_t(int64_t(py) * t.pw + px)]);
      };
      const int px = int(std::floor(x)), py = int(std::floor(y));
      const double gx = height(px + 1, py) - height(px - 1, py);
      const double gy = height(px, py + 1) - height(px, py - 1);
      x += gx * t.a / 255.0;
      y += gy * t.a / 255.0;
      break;
    }
    case Kind::kRandom: {
      const uint32_t px = uint32_t(int64_t(std::floor(x))), py = uint32_t(int64_t(std::floor(y)));
      x += (Unit(Hash(0xF057u, px, py, 1)) * 2 - 1) * t.a;
      y += (Unit(Hash(0xF057u, px, py, 2)) * 2 - 1) * t.a;
      break;
    }
  }
}

}  // namespace

void clear_all_transforms() { g_list.items.clear(); }

namespace {

// A transform of up to three numbers (a, b, c), with a centre when it has
// one: all must be finite.
struct Numbers {
  double a = 0, b = 0, c = 0;
};
int AddNumbers(Kind kind, int w, int h, Numbers n, int mode = 0, bool centred = false, double cx = 0,
               double cy = 0) {
  if (!Finite({n.a, n.b, n.c, cx, cy})) return 0;
  Transform t = centred ? Centred(kind, w, h, cx, cy) : Transform(kind);
  t.a = n.a;
  t.b = n.b;
  t.c = n.c;
  t.mode = mode;
  return Add(w, h, std::move(t));
}

}  // namespace

int add_offset_transform(int w, int h, double dx, double dy, int wrap) {
  return AddNumbers(Kind::kOffset, w, h, {dx, dy}, wrap != 0);
}

int add_pinch_transform(int w, int h, double radius, double amount, double cx, double cy) {
  return AddNumbers(Kind::kPinch, w, h, {radius, amount}, 0, true, cx, cy);
}

int add_ripple_transform(int w, int h, double radius, double amplitude, double wavelength, double cx,
                         double cy, int mode) {
  return AddNumbers(Kind::kRipple, w, h, {radius, amplitude, wavelength}, mode, true, cx, cy);
}

int add_spin_transform(int w, int h, double radius, double angle, double cx, double cy) {
  return AddNumbers(Kind::kSpin, w, h, {radius, angle}, 0, true, cx, cy);
}

int add_spin_wave_transform(int w, int h, double radius, double angle, double waves, double cx, double cy) {
  return AddNumbers(Kind::kSpinWave, w, h, {radius, angle, waves}, 0, true, cx, cy);
}

int add_wave_transform(int w, int h, double amplitude, double wavelength, int mode) {
  return AddNumbers(Kind::kWave, w, h, {amplitude, wavelength}, mode);
}

int add_wow_transform(int w, int h, double radius, int mode) {
  return AddNumbers(Kind::kWow, w, h, {radius}, mode, true);
}

int add_zig_zag_transform(int w, int h, double amplitude, int count, int mode) {
  return AddNumbers(Kind::kZigZag, w, h, {amplitude, double(count)}, mode, true);
}

int add_elliptical_transform(int w, int h, double rx, double ry, double cx, double cy, int mode) {
  return AddNumbers(Kind::kElliptical, w, h, {rx, ry}, mode, true, cx, cy);
}

int add_lens_transform(int w, int h, double radius, double cx, double cy) {
  return AddNumbers(Kind::kLens, w, h, {radius}, 0, true, cx, cy);
}

int add_marble_transform(int w, int h, double turbulence, double xAmount, double yAmount) {
  return AddNumbers(Kind::kMarble, w, h, {turbulence, xAmount, yAmount});
}

int add_perlin_displacement_transform(int w, int h, double scale, double xAmount, double yAmount) {
  return AddNumbers(Kind::kPerlin, w, h, {scale, xAmount, yAmount});
}

int add_bump_map_displacement_transform(int w, int h, double amount, const uint8_t* plane, int pw, int ph) {
  if (!plane || pw <= 0 || ph <= 0 || !Finite({amount})) return 0;
  Transform t(Kind::kBump);
  t.a = amount;
  t.pw = pw;
  t.ph = ph;
  t.plane.assign(plane, plane + int64_t(pw) * ph);
  return Add(w, h, std::move(t));
}

int add_random_transform(int w, int h, double amount) { return AddNumbers(Kind::kRandom, w, h, {amount}); }

namespace {

// floor(v) for |v| < 2^62: the truncation, one step down when it rounded up.
inline int64_t WholeBelow(double v) {
  const int64_t t = int64_t(v);
  return double(t) > v ? t - 1 : t;
}

// Bilinear between the four nearest pixel centres of (sx, sy), edges
// repeated: the taps and their fractions, shared by the plain and the
// vector sum.
struct Taps {
  const uint8_t *p00, *p01, *p10, *p11;
  double ax, ay;
};

inline Taps TapsAt(const uint8_t* src, int w, int h, int bpp, int srcRowBytes, double sx, double sy) {
  const double fx = sx - 0.5, fy = sy - 0.5;
  const int x0 = int(WholeBelow(fx)), y0 = int(WholeBelow(fy));
  const int xa = std::clamp(x0, 0, w - 1), xb = std::clamp(x0 + 1, 0, w - 1);
  const int ya = std::clamp(y0, 0, h - 1), yb = std::clamp(y0 + 1, 0, h - 1);
  const uint8_t* ra = src + int64_t(srcRowBytes) * ya;
  const uint8_t* rb = src + int64_t(srcRowBytes) * yb;
  return Taps{ra + int64_t(xa) * bpp, ra + int64_t(xb) * bpp, rb + int64_t(xa) * bpp, rb + int64_t(xb) * bpp,
              fx - x0, fy - y0};
}

// A mix of bytes lies in 0..255: rounding half up needs no clamp.
inline void SamplePlain(const Taps& t, int bpp, uint8_t* out) {
  for (int c = 0; c < bpp; ++c) {
    const double top = t.p00[c] + (t.p01[c] - t.p00[c]) * t.ax;
    const double bottom = t.p10[c] + (t.p11[c] - t.p10[c]) * t.ax;
    out[c] = uint8_t(int(top + (bottom - top) * t.ay + 0.5));
  }
}

#if defined(__x86_64__)
#pragma GCC push_options
#pragma GCC target("avx2")
// Four channels a register: the byte differences in integers, then the same
// double products and sums as the plain loop, none fused.
inline void Sample4Avx2(const Taps& t, uint8_t* out) {
  auto load = [](const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return _mm_cvtepu8_epi32(_mm_cvtsi32_si128(v));
  };
  const __m128i a = load(t.p00), b = load(t.p01), c = load(t.p10), d = load(t.p11);
  const __m256d ax = _mm256_set1_pd(t.ax), ay = _mm256_set1_pd(t.ay);
  const __m256d top = _mm256_add_pd(_mm256_cvtepi32_pd(a), _mm256_mul_pd(_mm256_cvtepi32_pd(_mm_sub_epi32(b, a)), ax));
  const __m256d bottom =
      _mm256_add_pd(_mm256_cvtepi32_pd(c), _mm256_mul_pd(_mm256_cvtepi32_pd(_mm_sub_epi32(d, c)), ax));
  const __m256d v =
      _mm256_add_pd(_mm256_add_pd(top, _mm256_mul_pd(_mm256_sub_pd(bottom, top), ay)), _mm256_set1_pd(0.5));
  const __m128i zero = _mm_setzero_si128();
  const int32_t packed = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(_mm256_cvttpd_epi32(v), zero), zero));
  std::memcpy(out, &packed, 4);
}
#pragma GCC pop_options
#endif

// One output row from the source positions of its pixels: the fill colour
// outside the source, else the nearest pixel or the bilinear mix.
struct RowSampler {
  const uint8_t* src;
  int w, h, bpp, srcRowBytes;
  bool nearest;
  const uint8_t* fill;

  // Where a pixel samples: false for the fill colour (NaN lands there too).
  bool Inside(double sx, double sy) const { return sx >= 0 && sy >= 0 && sx < w && sy < h; }
  void Nearest(double sx, double sy, uint8_t* out) const {
    const uint8_t* p = src + int64_t(srcRowBytes) * int(sy) + int64_t(int(sx)) * bpp;
    for (int c = 0; c < bpp; ++c) out[c] = p[c];
  }

  void Row(const double* xs, const double* ys, int n, uint8_t* out) const {
    for (int x = 0; x < n; ++x, out += bpp) {
      if (!Inside(xs[x], ys[x]))
        for (int c = 0; c < bpp; ++c) out[c] = fill[c];
      else if (nearest)
        Nearest(xs[x], ys[x], out);
      else
        SamplePlain(TapsAt(src, w, h, bpp, srcRowBytes, xs[x], ys[x]), bpp, out);
    }
  }

#if defined(__x86_64__)
  // The same for four bytes a pixel, bilinear, the mix on AVX2.
  __attribute__((target("avx2"))) void RowAvx2(const double* xs, const double* ys, int n, uint8_t* out) const {
    for (int x = 0; x < n; ++x, out += 4) {
      if (!Inside(xs[x], ys[x]))
        std::memcpy(out, fill, 4);
      else
        Sample4Avx2(TapsAt(src, w, h, 4, srcRowBytes, xs[x], ys[x]), out);
    }
  }
#endif
};

// A lone ripple: the shift along the radius depends on the radius alone,
// and a column mirrored about the centre meets the same radius on every
// row, so it takes the shift the mirror column worked out earlier in the
// row; the row mirrored about the centre meets the same radii as its
// mirror, and runs right after it on the same thread. `mirror[x]` is the
// mirror column (exactly the negated offset from the centre), or -1.
struct LoneRipple {
  const Transform& t;
  const int* mirror;

  // `again`: the row mirrors the one these shifts were worked out on, so
  // every shift is there already.
  void Apply(int x, double& px, double& py, double* shifts, bool again) const {
    const double dx = px - t.cx, dy = py - t.cy;
    const double r = std::sqrt(dx * dx + dy * dy);
    if (r >= t.a || r == 0) return;
    double shift;
    if (mirror[x] >= 0 || again) {
      shift = shifts[mirror[x] >= 0 ? mirror[x] : x];
    } else {
      const double fade = t.mode == 1 ? 1.0 - r / t.a : 1.0;
      shift = t.b * fade * std::sin(2 * kPi * r / std::max(t.c, 2.0));
      shifts[x] = shift;
    }
    px += dx / r * shift;
    py += dy / r * shift;
  }
};

}  // namespace

int transform_process(const uint8_t* src, int w, int h, int bpp, int srcRowBytes, uint8_t* dst,
                      int dstRowBytes, int sampling, uint32_t fill, int flags) {
  if (!ValidImage(src, w, h, bpp, srcRowBytes) || !ValidImage(dst, w, h, bpp, dstRowBytes)) return 0;
  // Every output pixel reads source pixels anywhere in the image, so an
  // image sampled into itself would read pixels already moved: refused.
  const uintptr_t s0 = reinterpret_cast<uintptr_t>(src), d0 = reinterpret_cast<uintptr_t>(dst);
  const uintptr_t s1 = s0 + uintptr_t(srcRowBytes) * uintptr_t(h - 1) + uintptr_t(w) * uintptr_t(bpp);
  const uintptr_t d1 = d0 + uintptr_t(dstRowBytes) * uintptr_t(h - 1) + uintptr_t(w) * uintptr_t(bpp);
  if (s0 < d1 && d0 < s1) return 0;
  if (!g_list.items.empty() && (g_list.w != w || g_list.h != h)) return 0;
  const std::vector<Transform>& list = g_list.items;
  uint8_t fillBytes[4];
  for (int c = 0; c < 4; ++c) fillBytes[c] = uint8_t(fill >> (8 * c));
  const bool nearest = sampling == 0;
  const bool avx2 = bpp == 4 && vec::UseAvx2();
  // A lone ripple shares its shifts between mirrored columns (see
  // LoneRipple): each column's mirror, and a row of shifts a thread.
  const bool ripple = list.size() == 1 && list[0].kind == Kind::kRipple;
  std::vector<int> mirror;
  std::vector<double> shifts;
  // Rows in the order they run: each row, followed by its mirror row when
  // that lies below it; a mirror row above its partner is already taken.
  std::vector<int> order;
  std::vector<uint8_t> paired;
  if (ripple) {
    mirror.assign(size_t(w), -1);
    const double cx = list[0].cx, cy = list[0].cy;
    for (int x = 0; x < w; ++x) {
      const double m = 2 * cx - 1 - x;
      if (m >= 0 && m < x && m == std::floor(m) && (m + 0.5) - cx == -((x + 0.5) - cx)) mirror[size_t(x)] = int(m);
    }
    shifts.resize(size_t(par::ThreadCount()) * size_t(w));
    std::vector<int> below(size_t(h), -1);
    for (int y = 0; y < h; ++y) {
      const double m = 2 * cy - 1 - y;
      if (m > y && m < h && m == std::floor(m) && (m + 0.5) - cy == -((y + 0.5) - cy)) below[size_t(y)] = int(m);
    }
    std::vector<uint8_t> taken(size_t(h), 0);
    for (int y = 0; y < h; ++y) {
      if (taken[size_t(y)]) continue;
      order.push_back(y);
      paired.push_back(0);
      if (below[size_t(y)] >= 0) {
        order.push_back(below[size_t(y)]);
        paired.push_back(1);
        taken[size_t(below[size_t(y)])] = 1;
      }
    }
  }
  // Each row maps its pixels into a row of positions a thread, then samples
  // them in one pass.
  std::vector<double> positions(size_t(par::ThreadCount()) * 2 * size_t(w));
  const RowSampler sampler{src, w, h, bpp, srcRowBytes, nearest, fillBytes};
  const bool rowAvx2 = avx2 && !nearest;
  auto row = [&](int y, bool again) {
    const size_t thread = size_t(par::ThreadIndex());
    double* const xs = positions.data() + thread * 2 * size_t(w);
    double* const ys = xs + w;
    double* const rowShifts = ripple ? shifts.data() + thread * size_t(w) : nullptr;
    for (int x = 0; x < w; ++x) {
      double sx = x + 0.5, sy = y + 0.5;
      if (ripple)
        LoneRipple{list[0], mirror.data()}.Apply(x, sx, sy, rowShifts, again);
      else
        for (const Transform& t : list) Apply(t, w, h, sx, sy);
      xs[x] = sx, ys[x] = sy;
    }
    uint8_t* out = dst + int64_t(dstRowBytes) * y;
#if defined(__x86_64__)
    if (rowAvx2) return sampler.RowAvx2(xs, ys, w, out);
#endif
    sampler.Row(xs, ys, w, out);
  };
  if (!ripple) {
    ForEachRow(w, h, [&](int y) { row(y, false); });
    return 1;
  }
  // A paired row follows its partner within the same task: the task that
  // takes a partner takes its pair too.
  std::vector<int> tasks;
  for (size_t i = 0; i < order.size(); ++i)
    if (!paired[i]) tasks.push_back(int(i));
  ParallelFor(0, int64_t(tasks.size()), int64_t(w) * h >= kParallelPixels, [&](int64_t k) {
    const size_t i = size_t(tasks[size_t(k)]);
    row(order[i], false);
    if (i + 1 < order.size() && paired[i + 1]) row(order[i + 1], true);
  });
  return 1;
}

}  // namespace tvn::imaging
