// The brush shape: the cache of the picture the ShapePlane was last built
// from. The cached pixels themselves (ShapeSourceImage) live with the page
// buffers in brush/state.h, because deleting the page frees them.
#pragma once
#include <cstdint>

namespace tvn {

constexpr int kShapeSourceNameBytes = 1024;

// The name the cached picture was loaded from (NUL-terminated). Unloading the
// picture keeps the name; only a picture that is present counts as cached.
extern char ShapeSourceName[kShapeSourceNameBytes];
extern int32_t ShapeSourceWidth;
extern int32_t ShapeSourceHeight;
// The angle, in degrees, the cached picture was last rotated by.
extern int32_t ShapeSourceParam;

// 8-bit grey of an R, G, B triple (luma weights 0.299, 0.587, 0.114,
// rounded). Shapes and grit sources turn pictures into coverage with it.
inline uint8_t ShapeGrey(uint32_t r, uint32_t g, uint32_t b) {
  return uint8_t((r * 299u + g * 587u + b * 114u + 500u) / 1000u);
}

}  // namespace tvn
