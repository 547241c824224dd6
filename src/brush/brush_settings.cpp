// Storage of the brush settings declared in brush_settings.h and the setters
// of the view fields.
#include "brush/brush_settings.h"

#include "core/guard.h"
#include "core/state.h"
#include "tolvane.h"

namespace tvn {

int32_t AlphaLocked = 0;
ViewExtent ViewSize = {0, 0};

}  // namespace tvn

using namespace tvn;

extern "C" {

// The setters store what they are given; the renderer makes sense of odd
// values (a view size below 1 draws nothing).
TVN_API void TVN_SetViewSize(int32_t w, int32_t h) {
  Guard("SetViewSize", [&] {
    ViewSize.w = w;
    ViewSize.h = h;
  });
}

TVN_API void TVN_SetScale(int32_t scale, float scaleF) {
  Guard("SetScale", [&] {
    ViewScale = scale;
    ViewScaleF = scaleF;
  });
}

TVN_API void TVN_SetOffset(int32_t x, int32_t y) {
  Guard("SetOffset", [&] {
    ViewOffsetX = x;
    ViewOffsetY = y;
  });
}

TVN_API void TVN_SetAlphaLocked(int32_t value) {
  Guard("SetAlphaLocked", [&] { AlphaLocked = value; });
}

}  // extern "C"
