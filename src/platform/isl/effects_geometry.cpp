// Geometric effects: every output pixel is read from a source position
// (inverse mapping) with bilinear sampling. All four channels move together,
// so an alpha plane carried in a colour channel follows the same path.
// Angles are degrees, positive turning clockwise on screen (y grows down).
//
//  6 twirl          3 angle at the centre of each twirl; 4, 5 twirls across
//                   and down (at least 1); 7 non-zero: wrap at the edges (the
//                   picture stays tileable), else the edges are held
// 13 sine           3, 4 horizontal / vertical amplitude in pixels; 5 waves
//                   of the horizontal shift down the height, 6 waves of the
//                   vertical shift across the width; 7, 8 phase in pixels
//                   along x and y; 9 non-zero: wrap, else hold the edges
// 16 waves          3 amplitude in tenths of a pixel; 4 waves across the
//                   picture along the travel direction (at least 1); 6 travel
//                   direction; 5 non-zero: wrap, else hold the edges
// 17 divider       3 columns, 4 rows (0 and 1: one): each cell shows the
//                   whole picture shrunk into it
// 18 carpet         3 tile width, 4 tile height in pixels (below 2: no
//                   tiles across / down): each tile is folded about its
//                   middle, its top-left quarter mirrored into the others
// 22 voxel          3 block size in pixels (below 2: unchanged): blocks of
//                   their mean colour, lit along the top and left edge and
//                   shaded along the bottom and right one
// 39 glass          3 seed; 4 strength in tenths of a pixel; 5 bump size
//                   (0..25, cells of 4 (5 + 1) pixels): the picture seen
//                   through bumpy glass, a smooth seeded noise displacement
// 49 kaleidoscope   3, 4 where the mirror centre lands; 5 segments (1: no
//                   mirroring, so the picture is only shifted, wrapping, to
//                   bring its centre to (3, 4): a tile offset); 6 reading
//                   beyond the edges: 0 wrap, 1 mirror, 2 hold, other wrap
// 50 zoom           3 magnification in percent (100 unchanged; 0 reads as
//                   100); 4, 5 the fixed point, offset from the centre in
//                   thousandths of half the width / height; 7 non-zero:
//                   repeat the picture where zooming out uncovers, else
//                   transparent
// 51 rotate         3 angle about the centre; 4 scale in percent (100 keeps
//                   the picture's scale; 0 reads as 100). Uncovered pixels
//                   are transparent (0, 0, 0, 0)
// 52 seamless       3 width in pixels of the border blended with the picture
//                   shifted by half its size, so opposite edges meet
// 54 tilt           3 shift in pixels of the bottom row against the top row,
//                   4 of the right column against the left one, both about
//                   the centre, wrapping round
// 56 scratch        3 seed; 4 scratches (0..10000); 5 length in pixels; 6
//                   angle; 7 non-zero: each scratch at its own random angle
//                   instead; 9 non-zero: dark scratches, else light ones
#include <algorithm>
#include <cmath>
#include <climits>
#include <cstring>
#include <memory>
#include <new>

#include "core/parallel.h"
#include "core/vector_rows.h"
#include "platform/isl/effects.h"
#include "platform/isl/noise.h"

namespace tvn::isl {
namespace {

constexpr double kPi = 3.14159265358979323846;

// cos and sin of an angle in degrees, exact at the quarter turns so that a
// right-angle rotation moves pixel centres onto pixel centres.
void cos_sin_degrees(double degrees, double* c, double* s) {
  double a = std::fmod(degrees, 360.0);
  if (a < 0) a += 360.0;
  if (a == 0.0) {
    *c = 1.0, *s = 0.0;
  } else if (a == 90.0) {
    *c = 0.0, *s = 1.0;
  } else if (a == 180.0) {
    *c = -1.0, *s = 0.0;
  } else if (a == 270.0) {
    *c = 0.0, *s = -1.0;
  } else {
    double r = a * (kPi / 180.0);
    *c = std::cos(r), *s = std::sin(r);
  }
}

Edge wrap_or_hold(const double* v, int index) { return value_at(v, index) != 0.0 ? Edge::kWrap : Edge::kClamp; }

// Fills every dst by reading its src at map(x, y) (false, before writing
// anything, without working memory): the position and the bilinear taps
// once a pixel, sampled in each picture. Each row is mapped left to right
// by one thread.
//
// `partner` (optional): partner[y] is a row to map right after row y on the
// same thread (its mirror, which can take what row y worked out), or -1;
// partner[partner[y]] is y. The work goes in units: a row, with its partner
// when that lies below it (a row whose partner lies above is its partner's).
// The units go in bands of kBand that are dealt out spread over the picture
// (band g * 7919 mod bands for the g-th), so that a thread's share holds as
// much of a twirl's or a zoom's costly middle as of its cheap rim and every
// thread's share costs about the same, while the rows of a band, read one
// after the other, share the source pixels in the cache.
constexpr int kBand = 16;

template <class Map>
bool remap(const Pictures& p, int w, int h, Edge edge, const Map& map, const int* partner = nullptr) {
  std::unique_ptr<int[]> units(new (std::nothrow) int[size_t(h)]);
  std::unique_ptr<double[]> positions(new (std::nothrow) double[size_t(par::ThreadCount()) * 2 * size_t(w)]);
  if (!units || !positions) return false;
  int64_t count = 0;
  for (int y = 0; y < h; ++y)
    if (!partner || partner[y] < 0 || partner[y] > y) units[size_t(count++)] = y;
  const int64_t bands = (count + kBand - 1) / kBand;
  const bool spread = bands % 7919 != 0;
  const bool avx2 = vec::UseAvx2();
  // Each row maps its pixels into a row of positions a thread, then samples
  // them in one pass.
  ParallelFor(0, bands, parallel_worth(w, h), [&](int64_t g) {
    double* const xs = positions.get() + size_t(par::ThreadIndex()) * 2 * size_t(w);
    double* const ys = xs + w;
    const int64_t band = spread ? g * 7919 % bands : g;
    for (int64_t u = band * kBand; u < std::min(count, (band + 1) * kBand); ++u) {
      const int y = units[size_t(u)];
      for (int row : {y, partner ? partner[y] : -1}) {
        if (row < 0) break;
        for (int x = 0; x < w; ++x) map(x, row, &xs[x], &ys[x]);
        sample_row(p, w, h, edge, row, xs, ys, avx2);
      }
    }
  });
  return true;
}

// The one-picture form of a shared effect.
template <EffectManyFn Many>
int single(const uint8_t* src, uint8_t* dst, int w, int h, const double* v) {
  const Pictures p{&src, &dst, 1};
  return Many(p, w, h, v);
}

int rotate(const Pictures& p, int w, int h, const double* v) {
  double scale = value_at(v, 4) > 0.0 ? value_at(v, 4) * 0.01 : 1.0;
  double c, s;
  cos_sin_degrees(value_at(v, 3), &c, &s);
  if (c == 1.0 && scale == 1.0) {
    copy_pixels(p, w, h);
    return 1;
  }
  const double cx = (w - 1) * 0.5, cy = (h - 1) * 0.5, inv = 1.0 / scale;
  if (!remap(p, w, h, Edge::kTransparent, [&](int x, int y, double* sx, double* sy) {
    double dx = x - cx, dy = y - cy;
    *sx = cx + (c * dx + s * dy) * inv;
    *sy = cy + (c * dy - s * dx) * inv;
  }))
    return 0;
  return 1;
}

int twirl(const Pictures& p, int w, int h, const double* v) {
  const double angle = value_at(v, 3) * (kPi / 180.0);
  if (angle == 0.0) {
    copy_pixels(p, w, h);
    return 1;
  }
  const int nx = std::min(int_value(v, 4, 1, 1024), w), ny = std::min(int_value(v, 5, 1, 1024), h);
  const double cw = double(w) / nx, ch = double(h) / ny, radius = 0.5 * std::min(cw, ch);
  // The centre of each column's and row's twirl and the offset from it, the
  // same for every pixel of the column (row): worked out once. A column
  // whose offset is exactly the negative of an earlier column's (its mirror
  // about the twirl's centre) meets the same radius, so the same angle, on
  // every row: it takes that column's cosine and sine from the row before
  // them instead of computing them again. Mirrored rows likewise: the row
  // mirroring one runs right after it on the same thread and takes all of
  // that row's cosines and sines.
  const size_t threads = size_t(par::ThreadCount());
  std::unique_ptr<double[]> axes(new (std::nothrow) double[2 * (size_t(w) + size_t(h)) + threads * 2 * size_t(w)]);
  std::unique_ptr<int[]> mirror(new (std::nothrow) int[size_t(w) + 2 * size_t(h) + threads]);
  if (!axes || !mirror) return 0;
  int* const partner = mirror.get() + w;
  int* const mirrorRow = partner + h;  // the earlier row of a pair, or -1
  int* const lastRow = mirrorRow + h;  // the row each thread mapped last
  std::fill(lastRow, lastRow + threads, -1);
  double* const ox = axes.get();
  double* const dx = ox + w;
  double* const oy = dx + w;
  double* const dy = oy + h;
  double* const rows = dy + h;  // cos and sin of each column, one row a thread
  for (int x = 0; x < w; ++x) {
    const int i = std::min(int((x + 0.5) / cw), nx - 1);
    ox[x] = (i + 0.5) * cw - 0.5;
    dx[x] = x - ox[x];
    // The mirror lies in the same cell, left of x: at x - 2 dx when that
    // is a whole column.
    const double m = x - 2.0 * dx[x];
    mirror[x] = -1;
    if (dx[x] > 0 && m >= 0 && m == std::floor(m) && dx[int(m)] == -dx[x] && ox[int(m)] == ox[x]) mirror[x] = int(m);
  }
  for (int y = 0; y < h; ++y) {
    const int j = std::min(int((y + 0.5) / ch), ny - 1);
    oy[y] = (j + 0.5) * ch - 0.5;
    dy[y] = y - oy[y];
    partner[y] = mirrorRow[y] = -1;
    const double m = y - 2.0 * dy[y];
    if (dy[y] > 0 && m >= 0 && m == std::floor(m) && dy[int(m)] == -dy[y] && oy[int(m)] == oy[y]) {
      partner[y] = int(m), partner[int(m)] = y;
      mirrorRow[y] = int(m);
    }
  }
  // Squared distances past this one lie outside the twirl by far more than
  // any rounding of the radius below: no square root needed to tell.
  const double outside = radius * radius * (1.0 + 1e-9);
  if (!remap(
          p, w, h, wrap_or_hold(v, 7),
          [&](int x, int y, double* sx, double* sy) {
    const size_t thread = size_t(par::ThreadIndex());
    // The row's cosines and sines are those of the row this thread mapped
    // last when that row mirrors this one.
    const bool again = mirrorRow[y] >= 0 && lastRow[thread] == mirrorRow[y];
    if (x == w - 1) lastRow[thread] = y;
    const double d2 = dx[x] * dx[x] + dy[y] * dy[y];
    if (d2 > outside) {
      *sx = x, *sy = y;
      return;
    }
    const double r = std::sqrt(d2) / radius;
    if (r >= 1.0) {
      *sx = x, *sy = y;
      return;
    }
    double* const cs = rows + thread * 2 * size_t(w);
    double c, s;
    if (mirror[x] >= 0 || again) {
      const int from = mirror[x] >= 0 ? mirror[x] : x;
      c = cs[2 * from], s = cs[2 * from + 1];
    } else {
      // Strongest at the centre, fading to nothing at the rim so
      // neighbouring twirls and the untouched corners join smoothly.
      const double a = angle * (1.0 - r) * (1.0 - r);
      c = std::cos(a), s = std::sin(a);
      cs[2 * x] = c, cs[2 * x + 1] = s;
    }
    *sx = ox[x] + c * dx[x] + s * dy[y];
    *sy = oy[y] + c * dy[y] - s * dx[x];
          },
          partner))
    return 0;
  return 1;
}

int sine(const Pictures& p, int w, int h, const double* v) {
  const double ax = value_at(v, 3), ay = value_at(v, 4);
  if (ax == 0.0 && ay == 0.0) {
    copy_pixels(p, w, h);
    return 1;
  }
  const double kx = 2.0 * kPi * value_at(v, 5) / h, ky = 2.0 * kPi * value_at(v, 6) / w;
  const double px = value_at(v, 7), py = value_at(v, 8);
  if (!remap(p, w, h, wrap_or_hold(v, 9), [&](int x, int y, double* sx, double* sy) {
    *sx = x + ax * std::sin(kx * (y + py));
    *sy = y + ay * std::sin(ky * (x + px));
  }))
    return 0;
  return 1;
}

int waves(const Pictures& p, int w, int h, const double* v) {
  const double amplitude = value_at(v, 3) * 0.1;
  if (amplitude == 0.0) {
    copy_pixels(p, w, h);
    return 1;
  }
  const double count = std::max(1.0, value_at(v, 4));
  double ux, uy;
  cos_sin_degrees(value_at(v, 6), &ux, &uy);
  // Span of the picture along the travel direction: whole waves over it keep
  // a wrapped picture tileable.
  const double span = std::fabs(w * ux) + std::fabs(h * uy);
  const double k = 2.0 * kPi * count / span;
  if (!remap(p, w, h, wrap_or_hold(v, 5), [&](int x, int y, double* sx, double* sy) {
    double d = amplitude * std::sin(k * (x * ux + y * uy));
    *sx = x - uy * d;
    *sy = y + ux * d;
  }))
    return 0;
  return 1;
}

int kaleidoscope(const Pictures& p, int w, int h, const double* v) {
  const double cx = value_at(v, 3), cy = value_at(v, 4);
  const int segments = int_value(v, 5, 1, 64);
  const int mode = int_value(v, 6, -1000000, 1000000);
  const Edge edge = mode == 1 ? Edge::kMirror : mode == 2 ? Edge::kClamp : Edge::kWrap;
  // The wedge is read around a whole-pixel point, so a one-segment pass with
  // a whole-pixel centre is an exact shift.
  const double ox = w / 2, oy = h / 2;
  if (segments == 1) {
    if (!remap(p, w, h, edge, [&](int x, int y, double* sx, double* sy) {
      *sx = ox + (x - cx);
      *sy = oy + (y - cy);
    }))
      return 0;
    return 1;
  }
  const double wedge = 2.0 * kPi / segments;
  if (!remap(p, w, h, edge, [&](int x, int y, double* sx, double* sy) {
    double dx = x - cx, dy = y - cy;
    double r = std::sqrt(dx * dx + dy * dy);
    double a = std::atan2(dy, dx);
    if (a < 0) a += 2.0 * kPi;
    double k = std::floor(a / wedge);
    double local = a - k * wedge;
    if (int64_t(k) % 2 != 0) local = wedge - local;  // every other segment mirrored
    *sx = ox + r * std::cos(local);
    *sy = oy + r * std::sin(local);
  }))
    return 0;
  return 1;
}

int zoom(const Pictures& p, int w, int h, const double* v) {
  const double scale = value_at(v, 3) > 0.0 ? value_at(v, 3) * 0.01 : 1.0;
  if (scale == 1.0) {
    copy_pixels(p, w, h);
    return 1;
  }
  const double cx = (w - 1) * 0.5 + value_at(v, 4) * 0.001 * w * 0.5;
  const double cy = (h - 1) * 0.5 + value_at(v, 5) * 0.001 * h * 0.5;
  const double inv = 1.0 / scale;
  const Edge edge = value_at(v, 7) != 0.0 ? Edge::kWrap : Edge::kTransparent;
  if (!remap(p, w, h, edge, [&](int x, int y, double* sx, double* sy) {
    *sx = cx + (x - cx) * inv;
    *sy = cy + (y - cy) * inv;
  }))
    return 0;
  return 1;
}

int tilt(const Pictures& p, int w, int h, const double* v) {
  const double tx = value_at(v, 3), ty = value_at(v, 4);
  if (tx == 0.0 && ty == 0.0) {
    copy_pixels(p, w, h);
    return 1;
  }
  const double cx = (w - 1) * 0.5, cy = (h - 1) * 0.5, kx = tx / h, ky = ty / w;
  if (!remap(p, w, h, Edge::kWrap, [&](int x, int y, double* sx, double* sy) {
    *sx = x - kx * (y - cy);
    *sy = y - ky * (x - cx);
  }))
    return 0;
  return 1;
}

// Weight of the picture itself against its half-shifted copy: 0 on the
// edge, rising smoothly to 1 at `border` pixels inside.
double seam_weight(int i, int n, double border) {
  double d = std::min(i + 0.5, n - i - 0.5) / border;
  if (d >= 1.0) return 1.0;
  return d * d * (3.0 - 2.0 * d);
}

int seamless(const uint8_t* src, uint8_t* dst, int w, int h, const double* v) {
  const double border = value_at(v, 3);
  if (!(border > 0.0)) {
    copy_pixels(src, dst, w, h);
    return 1;
  }
  const double bx = std::min(border, w * 0.5), by = std::min(border, h * 0.5);
  uint8_t* mid = new (std::nothrow) uint8_t[size_t(w) * size_t(h) * 4];
  if (!mid) return 0;
  // Across: blend with the picture shifted by half the width, whose own
  // left and right edges are neighbours in the original. Then the same
  // downwards; the across pass stays seamless since every row of a column
  // mixes with the same weights.
  const int hx = w / 2, hy = h / 2;
  ParallelFor(0, h, parallel_worth(w, h), [&](int y) {
    for (int x = 0; x < w; ++x) {
      double t = seam_weight(x, w, bx);
      const uint8_t* a = src + pixel_offset(x, y, w);
      const uint8_t* b = src + pixel_offset((x + hx) % w, y, w);
      uint8_t* o = mid + pixel_offset(x, y, w);
      for (int c = 0; c < 4; ++c) o[c] = to_byte(b[c] + (a[c] - b[c]) * t);
    }
  });
  ParallelFor(0, h, parallel_worth(w, h), [&](int y) {
    double t = seam_weight(y, h, by);
    for (int x = 0; x < w; ++x) {
      const uint8_t* a = mid + pixel_offset(x, y, w);
      const uint8_t* b = mid + pixel_offset(x, (y + hy) % h, w);
      uint8_t* o = dst + pixel_offset(x, y, w);
      for (int c = 0; c < 4; ++c) o[c] = to_byte(b[c] + (a[c] - b[c]) * t);
    }
  });
  delete[] mid;
  return 1;
}

int divider(const Pictures& p, int w, int h, const double* v) {
  const int nx = std::min(int_value(v, 3, 1, 1 << 20), w), ny = std::min(int_value(v, 4, 1, 1 << 20), h);
  if (nx == 1 && ny == 1) {
    copy_pixels(p, w, h);
    return 1;
  }
  const double cw = double(w) / nx, ch = double(h) / ny, kx = w / cw, ky = h / ch;
  if (!remap(p, w, h, Edge::kClamp, [&](int x, int y, double* sx, double* sy) {
    // Cell-local position (pixel centres) scaled back to the whole picture.
    const double lx = std::fmod(x + 0.5, cw), ly = std::fmod(y + 0.5, ch);
    *sx = lx * kx - 0.5;
    *sy = ly * ky - 0.5;
  }))
    return 0;
  return 1;
}

// Folds i into its tile of size n: the first half as it is, the second
// mirrored onto it.
int64_t fold_in_tile(int64_t i, int n) {
  const int64_t origin = i / n * n, local = i - origin;
  return origin + (local < (n + 1) / 2 ? local : n - 1 - local);
}

int carpet(const uint8_t* src, uint8_t* dst, int w, int h, const double* v) {
  const int tw = int_value(v, 3, 0, 1 << 20), th = int_value(v, 4, 0, 1 << 20);
  const bool across = tw >= 2, down = th >= 2;
  if (!across && !down) {
    copy_pixels(src, dst, w, h);
    return 1;
  }
  ParallelFor(0, h, parallel_worth(w, h), [&](int y) {
    const int64_t sy = down ? fold_in_tile(y, th) : y;
    uint8_t* out = dst + pixel_offset(0, y, w);
    for (int x = 0; x < w; ++x) {
      const int64_t sx = across ? fold_in_tile(x, tw) : x;
      std::memcpy(out + size_t(x) * 4, src + pixel_offset(int(sx), int(sy), w), 4);
    }
  });
  return 1;
}

int voxel(const uint8_t* src, uint8_t* dst, int w, int h, const double* v) {
  const int size = int_value(v, 3, 0, 1 << 20);
  if (size < 2) {
    copy_pixels(src, dst, w, h);
    return 1;
  }
  const int bw = std::min(size, w), bh = std::min(size, h);
  const int cols = (w + bw - 1) / bw, rows = (h + bh - 1) / bh;
  // Bevel one eighth of the block (at least a pixel) wide.
  const int bevel = std::max(1, std::min(bw, bh) / 8);
  ParallelFor(0, rows, parallel_worth(w, h), [&](int j) {
    const int y0 = j * bh, y1 = std::min(h, y0 + bh);
    for (int i = 0; i < cols; ++i) {
      const int x0 = i * bw, x1 = std::min(w, x0 + bw);
      double sum[4] = {0, 0, 0, 0};
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
          for (int c = 0; c < 4; ++c) sum[c] += src[pixel_offset(x, y, w) + c];
      const double n = double(x1 - x0) * (y1 - y0);
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
          // Lit from the top left: +25% on the top and left bevel, -25% on
          // the bottom and right one; alpha keeps the block's mean.
          double light = 1.0;
          if (y - y0 < bevel || x - x0 < bevel) light = 1.25;
          else if (y1 - 1 - y < bevel || x1 - 1 - x < bevel) light = 0.75;
          uint8_t* o = dst + pixel_offset(x, y, w);
          for (int c = 0; c < 3; ++c) o[c] = to_byte(sum[c] / n * light);
          o[3] = to_byte(sum[3] / n);
        }
    }
  });
  return 1;
}

int glass(const Pictures& p, int w, int h, const double* v) {
  const double amount = value_at(v, 4) * 0.1;
  if (amount == 0.0) {
    copy_pixels(p, w, h);
    return 1;
  }
  const uint32_t seed = uint32_t(int64_t(std::trunc(std::clamp(value_at(v, 3), -2.0e9, 2.0e9))));
  const double cell = 4.0 * (int_value(v, 5, 0, 25) + 1);
  const double strength = std::clamp(amount, -1.0e6, 1.0e6);
  if (!remap(p, w, h, Edge::kClamp, [&](int x, int y, double* sx, double* sy) {
    const double nx = x / cell, ny = y / cell;
    *sx = x + strength * gradient_noise(nx, ny, seed);
    *sy = y + strength * gradient_noise(nx + 57.31, ny + 23.17, seed ^ 0x9E3779B9u);
  }))
    return 0;
  return 1;
}

int scratch(const uint8_t* src, uint8_t* dst, int w, int h, const double* v) {
  copy_pixels(src, dst, w, h);
  const int count = int_value(v, 4, 0, 10000);
  // A scratch longer than the picture's width plus height has left it.
  const int length = std::min(int_value(v, 5, 0, 1 << 16), w + h);
  if (count == 0 || length == 0) return 1;
  const uint64_t seed = uint64_t(int64_t(std::trunc(std::clamp(value_at(v, 3), -2.0e9, 2.0e9))));
  const double fixed = value_at(v, 6) * (kPi / 180.0);
  const bool ownAngles = value_at(v, 7) != 0.0;
  const double target = value_at(v, 9) != 0.0 ? 0.0 : 255.0;
  SeededRandom rnd(seed * 0x9E3779B97F4A7C15ull + 0x5C7A7C4ull);
  // Drawn one after another in the order they were drawn from the
  // generator, so the picture never depends on the thread count.
  for (int i = 0; i < count; ++i) {
    const double x0 = rnd.unit() * w, y0 = rnd.unit() * h;
    const double angle = ownAngles ? rnd.unit() * 2.0 * kPi : fixed;
    const double len = length * (0.5 + 0.5 * rnd.unit());
    const double strength = 0.35 + 0.5 * rnd.unit();
    const double ux = std::cos(angle), uy = std::sin(angle);
    const int steps = int(std::ceil(len * 2.0));
    int64_t lastX = INT64_MIN, lastY = INT64_MIN;
    for (int k = 0; k <= steps; ++k) {
      const double t = k * 0.5;
      const int64_t px = int64_t(std::floor(x0 + ux * t)), py = int64_t(std::floor(y0 + uy * t));
      if (px == lastX && py == lastY) continue;
      lastX = px, lastY = py;
      if (px < 0 || py < 0 || px >= w || py >= h) continue;
      // Fainter toward both ends of the scratch.
      const double along = len > 0 ? t / len : 0.0;
      const double a = strength * std::sin(kPi * std::min(1.0, along));
      uint8_t* o = dst + pixel_offset(int(px), int(py), w);
      for (int c = 0; c < 3; ++c) o[c] = to_byte(o[c] + (target - o[c]) * a);
    }
  }
  return 1;
}

const EffectEntry kGeometry[] = {
    {6, "twirl", single<twirl>, twirl},
    {13, "sine", single<sine>, sine},
    {16, "waves", single<waves>, waves},
    {49, "kaleidoscope", single<kaleidoscope>, kaleidoscope},
    {50, "zoom", single<zoom>, zoom},
    {51, "rotate", single<rotate>, rotate},
    {52, "seamless", seamless},
    {54, "tilt", single<tilt>, tilt},
    {17, "divider", single<divider>, divider},
    {18, "carpet", carpet},
    {22, "voxel", voxel},
    {39, "glass", single<glass>, glass},
    {56, "scratch", scratch},
};

}  // namespace

const EffectEntry* geometry_effects(int* count) {
  *count = int(sizeof(kGeometry) / sizeof(kGeometry[0]));
  return kGeometry;
}

}  // namespace tvn::isl
