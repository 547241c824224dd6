// Grit patterns: 20 planes of speckle, either random cells drawn from the
// page's random byte tables or windows of a grey picture.
//
// A plane holds (MaxBrushSize + 25)^2 bytes addressed with row stride
// MaxBrushSize: 0xFF means no grit at that pixel, other values are the grey
// level of a dot (0..253 from the tables; a picture's white, 255, is no grit).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "brush/brush_shape.h"
#include "brush/brush_state.h"
#include "brush/grit_dab.h"
#include "brush/state.h"
#include "core/alloc.h"
#include "core/random.h"
#include "core/state.h"
#include "platform/imaging/channels.h"
#include "platform/imaging/codecs.h"
#include "platform/isl/isl.h"

namespace tvn {
namespace {

struct BlockDeleter {
  void operator()(uint8_t* p) const { FreeBlock(p); }
};
using Block = std::unique_ptr<uint8_t, BlockDeleter>;

struct MallocDeleter {
  void operator()(uint8_t* p) const { std::free(p); }
};

int64_t GritPlaneBytes() {
  const int64_t side = GritSide(MaxBrushSize);
  return side * side;
}

// Grit planes can be made only for a shape that fits them.
bool GritPlanesUsable() {
  return MaxBrushSize > 0 && Size >= 0 && Size <= MaxBrushSize;
}

// A row of cells can consume more bytes than remain after its start (large
// cells on large brushes: up to (Size + 25) x GritSize bytes), so the reader
// wraps to the start of the table instead of running past its end; a start
// position beyond the table (a cell larger than half the table makes the step
// wrap) is first reduced modulo the table's length.
using TableReader = RandTableReader;

// The read position rand() x ((length - span) / 32767) in unsigned 32-bit
// arithmetic, reduced into the table.
uint32_t StartPosition(uint32_t length, uint32_t span, uint32_t tableLength) {
  const uint32_t step = (length - span) / 32767u;
  const uint32_t p = uint32_t(Rand()) * step;
  return p % tableLength;
}

// RGBA32 to 8-bit grey with the luma the brush shapes use.
void RgbaToGrey(const uint8_t* rgba, int64_t pixels, uint8_t* grey) {
  for (int64_t i = 0; i < pixels; ++i) {
    const uint8_t* p = rgba + i * 4;
    grey[i] = ShapeGrey(p[0], p[1], p[2]);
  }
}

// A grey source picture for the patterns.
struct GreySource {
  Block grey;
  int32_t w = 0, h = 0;
};

// Renders a texture script, tiles it over a 600 x 600 canvas and greys it.
// Returns 1 when the script loaded (whether or not a picture came out of
// it), 0 when `name` is not a script.
int ScriptSource(const char* name, GreySource& out) {
  constexpr int kCanvas = 600;
  isl::initialize();
  struct Finish {
    ~Finish() { isl::finish(); }
  } finish;
  if (!isl::load_script_from_file(name)) return 0;
  isl::init_buffers();
  uint8_t header[isl::kHeaderBytes] = {};
  if (!isl::read_script_header_from_file(name, header)) return 1;
  int32_t w = 0, h = 0;
  std::memcpy(&w, header + 16, 4);
  std::memcpy(&h, header + 20, 4);
  if (w <= 0 || h <= 0) return 1;
  Block picture(x_NewCharUndoReduce(int64_t(w) * h * 4));
  Block canvas(x_NewCharUndoReduce(int64_t(kCanvas) * kCanvas * 4));
  if (!picture || !canvas) return 1;
  std::memset(picture.get(), 0, std::size_t(int64_t(w) * h * 4));
  std::memset(canvas.get(), 0, std::size_t(kCanvas) * kCanvas * 4);
  if (!isl::execute_script(picture.get())) return 1;
  // The library renders B, G, R, A; the grey conversion reads R, G, B, A.
  imaging::rgba_to_bgra(picture.get(), w, h, w * 4);
  for (int32_t ty = 0; ty < kCanvas; ty += h)
    for (int32_t tx = 0; tx < kCanvas; tx += w) {
      const int32_t cw = std::min(w, kCanvas - tx), ch = std::min(h, kCanvas - ty);
      for (int32_t y = 0; y < ch; ++y)
        std::memcpy(canvas.get() + (int64_t(ty + y) * kCanvas + tx) * 4, picture.get() + int64_t(y) * w * 4,
                    std::size_t(cw) * 4);
    }
  Block grey(x_NewCharUndoReduce(int64_t(kCanvas) * kCanvas));
  if (!grey) return 1;
  RgbaToGrey(canvas.get(), int64_t(kCanvas) * kCanvas, grey.get());
  out.grey = std::move(grey);
  out.w = out.h = kCanvas;
  return 1;
}

void ImageSource(const char* name, GreySource& out) {
  int w = 0, h = 0;
  std::unique_ptr<uint8_t, MallocDeleter> rgba(imaging::read_image_rgba(name, &w, &h));
  if (!rgba || w <= 0 || h <= 0) return;
  Block grey(x_NewCharUndoReduce(int64_t(w) * h));
  if (!grey) return;
  RgbaToGrey(rgba.get(), int64_t(w) * h, grey.get());
  out.grey = std::move(grey);
  out.w = w;
  out.h = h;
}

}  // namespace

const uint8_t* CurrentGritPattern() {
  if (GritCurrentPlane < 0 || GritCurrentPlane >= kGritPlanes || !GritPlanes[GritCurrentPlane] ||
      MaxBrushSize <= 0) {
    GritCurrent = nullptr;
    return nullptr;
  }
  GritCurrent = GritPlanes[GritCurrentPlane] + int64_t(GritRowOffset) * MaxBrushSize + GritColOffset;
  return GritCurrent;
}

void BuildGritPlanes() {
  const int32_t g = GritSize;
  if (g < 1 || !GritPlanesUsable()) return;
  if (!RandomBytes255.data || !RandomBytes254.data || RandomBytes255.length <= 0 ||
      RandomBytes254.length <= 0)
    return;
  const int64_t side = GritSide(Size);
  const int64_t stride = MaxBrushSize;
  const uint32_t len255 = uint32_t(RandomBytes255.length);
  const uint32_t len254 = uint32_t(RandomBytes254.length);
  const uint32_t G = uint32_t(g);
  const int32_t cellThreshold = GritCellThreshold;
  const int32_t dotThreshold = GritDotThreshold;

  for (int k = 0; k < kGritPlanes; ++k) {
    uint8_t* plane = GritPlanes[k];
    if (!plane) continue;
    GritCurrentPlane = k;
    GritRowOffset = GritColOffset = 0;
    GritCurrent = plane;
    std::memset(plane, 0xFF, std::size_t(GritPlaneBytes()));
    for (int64_t row = 0; row < side; row += g) {
      TableReader p{RandomBytes255.data, len255, StartPosition(len255, 2u * G, len255)};
      TableReader q{RandomBytes254.data, len254, StartPosition(len255, G, len254)};
      const int64_t rows = std::min<int64_t>(g, side - row);
      for (int64_t col = 0; col < side; col += g) {
        if (p.Next() >= cellThreshold) continue;
        const uint8_t shade = q.Next();
        const int64_t cols = std::min<int64_t>(g, side - col);
        for (int64_t i = 0; i < rows; ++i) {
          uint8_t* out = plane + (row + i) * stride + col;
          for (int64_t j = 0; j < cols; ++j)
            if (p.Next() < dotThreshold) out[j] = shade;
        }
      }
    }
  }
  GritCountdown = GritLength;
}

bool LoadGritSource(const char* name) {
  if (!name || std::strlen(name) <= 1 || !GritPlanesUsable() || GritSide(Size) >= 600) return false;
  GreySource src;
  if (!ScriptSource(name, src)) ImageSource(name, src);
  if (!src.grey) return false;

  const int64_t side = GritSide(Size);
  const int64_t stride = MaxBrushSize;
  for (int k = 0; k < kGritPlanes; ++k) {
    uint8_t* plane = GritPlanes[k];
    if (!plane) continue;
    std::memset(plane, 0xFF, std::size_t(GritPlaneBytes()));
    const int64_t spanX = int64_t(src.w) - side, spanY = int64_t(src.h) - side;
    const int64_t ox = spanX > 0 ? Rand() % spanX : 0;
    const int64_t oy = spanY > 0 ? Rand() % spanY : 0;
    // A picture smaller than the window fills only the part it covers; the
    // rest of the plane stays without grit.
    const int64_t w = std::min<int64_t>(side, src.w - ox), h = std::min<int64_t>(side, src.h - oy);
    for (int64_t y = 0; y < h; ++y)
      std::memcpy(plane + y * stride, src.grey.get() + (oy + y) * src.w + ox, std::size_t(w));
  }
  GritCountdown = GritLength;
  return true;
}

void PickGritPattern() {
  int32_t k;
  do {
    k = Rand() % kGritPlanes;
  } while (k == GritCurrentPlane);
  GritCurrentPlane = k;
  GritRowOffset = Rand() % 25;
  GritColOffset = Rand() % 25;
  GritCountdown = GritLength;
  CurrentGritPattern();
}

}  // namespace tvn
