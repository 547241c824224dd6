// The transform engine. Each transform maps an output position to the
// position it samples; the process runs the chain for every pixel (rows in
// parallel, each pixel computed independently of the others).
#include "platform/imaging/transforms.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "core/parallel.h"
#include "platform/imaging/sampling.h"

namespace tvn::imaging {
namespace {

// Keeps a process-wide chain of position mappings and samples an image through it. The add
// functions validate their arguments, build a transform and append it; `transform_process` starts
// each output pixel at its own integer coordinates, passes that position through the chain and
// reads the source where it ends up. Clear the list before building a new chain, since it outlives
// a run.
constexpr int64_t kParallelPixels = 1000;

struct Position {
  double x, y;
  // Stays set through later transforms, so sampling still wraps neighbours that fall past an edge.
  bool wrapped;  // already brought back inside by a wrapping offset
};

// Owned through base pointers, hence the virtual destructor. `Map` is const because row workers
// share the same objects.
struct Transform {
  virtual ~Transform() = default;
  virtual void Map(Position& p) const = 0;
};

struct Offset final : Transform {
  int w, h;
  double dx, dy;
  bool wrap;
  void Map(Position& p) const override {
    p.x -= dx;
    p.y -= dy;
    if (!wrap) return;
    // The floor also handles negatives: with w = 100, x = -30 gives floor(-0.3) = -1, so x becomes
    // 70.
    p.x -= std::floor(p.x / w) * w;
    p.y -= std::floor(p.y / h) * h;
    p.wrapped = true;
  }
};

struct BumpMap final : Transform {
  double amount;
  int pw, ph;
  std::vector<uint8_t> map;
  // Tiles the map; C++ remainders keep the sign of x and y, so negative ones are shifted up by one
  // period.
  int At(int x, int y) const {
    x %= pw, y %= ph;
    if (x < 0) x += pw;
    if (y < 0) y += ph;
    return map[std::size_t(y) * pw + x];
  }
  void Map(Position& p) const override {
    const int x = int(std::floor(p.x)), y = int(std::floor(p.y));
    // 510 is 2 x 255, so slopes lie in -0.5..0.5: neighbours 0 and 255 with amount 10 move the
    // position 5 pixels.
    const double sx = (At(x + 1, y) - At(x - 1, y)) / 510.0;
    const double sy = (At(x, y + 1) - At(x, y - 1)) / 510.0;
    p.x += amount * sx;
    p.y += amount * sy;
  }
};

// Has no lock: adding or clearing must not overlap a running process, whose workers iterate this
// vector.
std::vector<std::unique_ptr<Transform>>& List() {
  static std::vector<std::unique_ptr<Transform>> list;
  return list;
}

}  // namespace

int clear_all_transforms() {
  List().clear();
  return 1;
}

int add_offset_transform(int w, int h, double dx, double dy, int wrap) {
  if (w <= 0 || h <= 0 || !std::isfinite(dx) || !std::isfinite(dy)) return 0;
  auto t = std::make_unique<Offset>();
  t->w = w, t->h = h, t->dx = dx, t->dy = dy, t->wrap = wrap != 0;
  List().push_back(std::move(t));
  return 1;
}

int add_bump_map_displacement_transform(int w, int h, double amount, const uint8_t* map, int rowBytes, int pw,
                                        int ph) {
  if (!map || w <= 0 || h <= 0 || pw <= 0 || ph <= 0 || rowBytes < pw || !std::isfinite(amount)) return 0;
  auto t = std::make_unique<BumpMap>();
  t->amount = amount, t->pw = pw, t->ph = ph;
  t->map.resize(std::size_t(pw) * std::size_t(ph));
  // Drops row padding, so the copy has stride `pw`, which `At` relies on.
  for (int y = 0; y < ph; ++y) std::memcpy(&t->map[std::size_t(y) * pw], map + int64_t(y) * rowBytes, std::size_t(pw));
  List().push_back(std::move(t));
  return 1;
}

int transform_process(const uint8_t* src, int w, int h, int bpp, int srcRowBytes, uint8_t* dst, int dstRowBytes,
                      int mode, uint32_t fill, int reserved) {
  (void)reserved;
  if (!src || !dst || src == dst || w <= 0 || h <= 0 || bpp < 1 || bpp > 4) return 0;
  // Widened to 64 bits because w * bpp can overflow an int.
  if (int64_t(srcRowBytes) < int64_t(w) * bpp || int64_t(dstRowBytes) < int64_t(w) * bpp) return 0;
  const auto& list = List();
  uint8_t fillBytes[4];
  for (int c = 0; c < 4; ++c) fillBytes[c] = uint8_t(fill >> (8 * c));
  auto pixel = [&](int x, int y) { return src + int64_t(y) * srcRowBytes + int64_t(x) * bpp; };
  ParallelFor(0, h, int64_t(w) * h > kParallelPixels, [&](int64_t y) {
    uint8_t* out = dst + y * dstRowBytes;
    for (int x = 0; x < w; ++x, out += bpp) {
      Position p{double(x), double(y), false};
      for (const auto& t : list) t->Map(p);
      if (mode == 0) {
        // Nearest: round half up, so a whole shift moves pixels exactly.
        int sx = int(std::floor(p.x + 0.5)), sy = int(std::floor(p.y + 0.5));
        // A wrapped 99.7 in a width of 100 rounds to 100, which must become column 0.
        if (p.wrapped) sx %= w, sy %= h;
        if (sx < 0 || sy < 0 || sx >= w || sy >= h || !std::isfinite(p.x) || !std::isfinite(p.y)) {
          std::memcpy(out, fillBytes, std::size_t(bpp));
        } else {
          std::memcpy(out, pixel(sx, sy), std::size_t(bpp));
        }
        continue;
      }
      // Positions less than one pixel outside pass, so edges blend with the fill: x = -0.25 uses
      // columns -1 and 0. Testing first also keeps the int conversions below in range.
      if (!std::isfinite(p.x) || !std::isfinite(p.y) || p.x <= -1.0 || p.y <= -1.0 || p.x >= w || p.y >= h) {
        std::memcpy(out, fillBytes, std::size_t(bpp));
        continue;
      }
      const int x0 = int(std::floor(p.x)), y0 = int(std::floor(p.y));
      const double fx = p.x - x0, fy = p.y - y0;
      // Neighbours outside the image: wrapped ones come from the other edge,
      // the others take the fill colour.
      auto at = [&](int sx, int sy) -> const uint8_t* {
        if (p.wrapped) {
          sx = (sx % w + w) % w;
          sy = (sy % h + h) % h;
        }
        return (sx < 0 || sy < 0 || sx >= w || sy >= h) ? fillBytes : pixel(sx, sy);
      };
      const uint8_t *a = at(x0, y0), *b = at(x0 + 1, y0), *c = at(x0, y0 + 1), *d = at(x0 + 1, y0 + 1);
      MixBilinear(a, b, c, d, fx, fy, bpp, out);
    }
  });
  return 1;
}

}  // namespace tvn::imaging
