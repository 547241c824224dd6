// Brush shapes: the ShapePlane built either as the round shape with a soft
// edge or from a picture (a texture script or an image file), rotated,
// optionally blurred, scaled to the brush Size and turned to grey. The
// picture is cached with its name and angle so that picking the same brush
// at another size only resamples.
#include "brush/brush_shape.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "brush/brush_state.h"
#include "brush/state.h"
#include "core/alloc.h"
#include "core/guard.h"
#include "core/state.h"
#include "effects/effect_context.h"
#include "platform/imaging/channels.h"
#include "platform/imaging/codecs.h"
#include "platform/imaging/resample.h"
#include "platform/isl/isl.h"

namespace tvn {

char ShapeSourceName[kShapeSourceNameBytes] = {};
int32_t ShapeSourceWidth = 0;
int32_t ShapeSourceHeight = 0;
int32_t ShapeSourceParam = 0;

}  // namespace tvn

using namespace tvn;

namespace {

using Block = ScopedBlock;
using IslBracket = isl::Bracket;

// The side of the square the shape fills: the brush Size, held to the plane.
int32_t ShapeSide() { return std::clamp(Size, 0, std::max(MaxBrushSize, 0)); }

// A shape value as stored: the product truncated toward zero, then only its
// low 16 bits kept (a ShapeScale above 1 wraps bright values round).
uint16_t StoreShapeValue(double v) {
  if (!(std::fabs(v) < 9.0e18)) return 0;  // NaN or beyond any integer
  return uint16_t(uint64_t(int64_t(v)));
}

void ForgetCachedPicture() {
  FreeBlock(ShapeSourceImage);
  ShapeSourceImage = nullptr;
  ShapeSourceWidth = 0;
  ShapeSourceHeight = 0;
}

void RememberName(const char* name) {
  std::strncpy(ShapeSourceName, name, kShapeSourceNameBytes - 1);
  ShapeSourceName[kShapeSourceNameBytes - 1] = '\0';
}

// Loads the picture as a texture script. True when the file is a script,
// whether or not it could be rendered: a script is never read as an image.
bool LoadScriptPicture(const char* name) {
  IslBracket bracket;
  if (!bracket.ok || !isl::load_script_from_file(name)) return false;
  isl::init_buffers();
  uint8_t header[isl::kHeaderBytes] = {};
  isl::read_script_header_from_file(name, header);
  int32_t w = 0, h = 0;
  std::memcpy(&w, header + 16, 4);
  std::memcpy(&h, header + 20, 4);
  ShapeSourceWidth = w;
  ShapeSourceHeight = h;
  if (w <= 0 || h <= 0) return true;
  uint8_t* px = x_NewCharUndoReduce(int64_t(w) * h * 4);
  if (!px) return true;
  // A script that fails to render leaves no picture behind, so the brush
  // falls back to the round shape instead of painting undefined bytes.
  if (!isl::execute_script(px)) {
    FreeBlock(px);
    return true;
  }
  imaging::rgba_to_bgra(px, w, h, w * 4);  // the library renders B, G, R, A
  ShapeSourceImage = px;
  RememberName(name);
  return true;
}

void LoadFilePicture(const char* name) {
  int w = 0, h = 0;
  std::unique_ptr<uint8_t, decltype(&std::free)> rgba(imaging::read_image_rgba(name, &w, &h), &std::free);
  if (!rgba || w <= 0 || h <= 0) return;
  ShapeSourceWidth = w;
  ShapeSourceHeight = h;
  const int64_t bytes = int64_t(w) * h * 4;
  uint8_t* px = x_NewCharUndoReduce(bytes);
  if (!px) return;
  std::memcpy(px, rgba.get(), size_t(bytes));
  ShapeSourceImage = px;
  RememberName(name);
}

// Rotates the freshly loaded picture about its centre, in place (rotation 51
// of the script library treats all four bytes alike, so no channel swap).
// False when the library started but could not turn the picture (it ran out
// of memory): the picture is then unrotated and must not be used.
bool RotateCachedPicture(int32_t angle) {
  bool turned = true;
  {
    IslBracket bracket;
    if (bracket.ok && isl::add_effect(51, 1)) {
      isl::set_effect_value(0, 3, angle);
      isl::set_effect_value(0, 4, 100);
      turned = isl::execute_script_on_image(ShapeSourceImage, ShapeSourceWidth, ShapeSourceHeight) != 0;
    }
  }
  ShapeSourceParam = angle;
  return turned;
}

// Brings the cache up to date with name and angle: keeps it when both
// match, else loads and rotates the picture again. False when the rotation
// failed; the cache is then dropped, so the next call loads afresh.
bool UpdateCache(const char* name, int32_t angle, bool scripts) {
  if (ShapeSourceImage && std::strcmp(ShapeSourceName, name) == 0 && ShapeSourceParam == angle) return true;
  ForgetCachedPicture();
  if (!scripts || !LoadScriptPicture(name)) LoadFilePicture(name);
  if (ShapeSourceImage && !RotateCachedPicture(angle)) {
    ForgetCachedPicture();
    return false;
  }
  return true;
}

// Scales the cached picture into the shape plane. False when nothing was
// stored (no picture, no working memory, or the scaling failed).
bool BuildPictureShape(bool original) {
  const int32_t side = ShapeSide();
  if (!ShapeSourceImage || side < 1) return false;
  const int32_t w = ShapeSourceWidth, h = ShapeSourceHeight;
  Block scaled(int64_t(side) * side * 4), grey(int64_t(side) * side);
  if (!scaled.p || !grey.p) return false;

  bool ok = false;
  if (!original && ShapeBlur > 0) {
    // Value Blur spreads bright values fully and dark ones the more the
    // higher ShapeBlur is; it works on a copy so the cache stays sharp.
    Block copy(int64_t(w) * h * 4);
    if (copy.p) {
      std::memcpy(copy.p, ShapeSourceImage, size_t(int64_t(w) * h * 4));
      // In 64 bits: a strength far outside 0..100 must not overflow the
      // slider it becomes.
      const int32_t slider = int32_t(std::clamp<int64_t>((100 - int64_t(ShapeBlur)) * 10, INT32_MIN, INT32_MAX));
      IPLRunEffectOnBuffers(ShapeSourceImage, copy.p, w, h, "Value Blur", 1, 0, slider, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                            0, 0);
      const int filter = side < w ? imaging::kFilterAreaAverage : imaging::kFilterTriangle;
      ok = imaging::resize(copy.p, w, h, w * 4, scaled.p, side, side, side * 4, 4, filter, 0) != 0;
    }
  } else {
    int filter;
    if (original)
      filter = (w >= 5 && h >= 5 && side >= 5) ? imaging::kFilterLanczos3 : imaging::kFilterBicubic;
    else
      filter = side >= w ? imaging::kFilterLanczos3 : imaging::kFilterAreaAverage;
    ok = imaging::resize(ShapeSourceImage, w, h, w * 4, scaled.p, side, side, side * 4, 4, filter, 0) != 0;
  }

  if (ok) {
    for (int64_t i = 0; i < int64_t(side) * side; ++i) {
      const uint8_t* p = scaled.p + i * 4;
      grey.p[i] = ShapeGrey(p[0], p[1], p[2]);
    }
    for (int32_t y = 0; y < side; ++y) {
      uint16_t* row = ShapePlane + int64_t(y) * MaxBrushSize;
      const uint8_t* g = grey.p + int64_t(y) * side;
      // int x float: the product is formed in single precision.
      for (int32_t x = 0; x < side; ++x) row[x] = StoreShapeValue(float(int32_t(g[x]) << 8) * ShapeScale);
    }
  }
  GritCountdown = GritLength;
  return ok;
}

// The built-in round shape. `original` measures integer distances from the
// integer centre Size / 2 instead of pixel centres from the exact centre.
void BuildRoundShape(bool original) {
  const int32_t side = ShapeSide();
  const double R = Size * 0.5;
  const double soft = R * ShapeEdge / 255, inner = R - soft;
  const int32_t c = Size / 2;
  for (int32_t y = 0; y < side; ++y) {
    uint16_t* row = ShapePlane + int64_t(y) * MaxBrushSize;
    for (int32_t x = 0; x < side; ++x) {
      double d;
      if (original) {
        const double dx = x - c, dy = y - c;
        d = std::sqrt(dx * dx + dy * dy);
      } else {
        const double dx = x + 0.5 - R, dy = y + 0.5 - R;
        d = std::sqrt(dx * dx + dy * dy);
      }
      if (d > R) continue;  // outside the circle: stays 0
      double v = 65535.0;
      if (ShapeEdge != 0 && d > inner) v = std::clamp(65535.0 * (soft - (d - inner)) / soft, 0.0, 65535.0);
      if (ShapeInvert) v = std::fabs(v - 65535.0);
      row[x] = StoreShapeValue(v * ShapeScale);
    }
  }
}

void SetBrushShape(const char* name, int32_t angle, bool original) {
  if (!ShapePlane || MaxBrushSize <= 0) return;
  std::memset(ShapePlane, 0, size_t(int64_t(MaxBrushSize) * MaxBrushSize) * 2);
  bool loaded = false, rotated = true;
  if (name && std::strlen(name) > 1) {
    rotated = UpdateCache(name, angle, !original);
    loaded = rotated && BuildPictureShape(original);
  }
  if (!loaded) BuildRoundShape(original);
  // An unturned picture would paint at the wrong angle: the round shape
  // stands in, and the failure is reported.
  if (!rotated) throw RoutineFailure();
}

}  // namespace

extern "C" {

TVN_API void TVN_SetBrushShape(const char* name, int32_t angle) {
  Guard("SetBrushShape", [&] { SetBrushShape(name, angle, false); });
}

TVN_API void TVN_SetBrushShape_ORIGINAL(const char* name, int32_t angle) {
  Guard("SetBrushShape", [&] { SetBrushShape(name, angle, true); });
}

TVN_API void TVN_UnloadBrushShape(void) {
  Guard("TVN_UnloadBrushShape", [&] { ForgetCachedPicture(); });
}

TVN_API void TVN_SetShapeBlur(int32_t blur) {
  Guard("SetShapeBlur", [&] { ShapeBlur = blur; });
}

}  // extern "C"
