// Brush settings that other subsystems read, and the view fields the page
// view renderer reads (the host keeps them in step with its window).
#pragma once
#include <cstdint>

namespace tvn {

// Non-zero: painting keeps the destination's alpha (the brush's alpha lock).
// Merging the paint layer and showing the stroke honour it as well as the
// layer's own lock.
extern int32_t AlphaLocked;

// Size of the host's view in display pixels. The page view never writes more
// columns or rows than this, so it stays 0 x 0 (nothing drawn) until the
// host calls TVN_SetViewSize. ViewScale, ViewScaleF and the view offset live
// with the page (core/state.h) because creating or resizing the page resets
// them.
struct ViewExtent {
  int32_t w;
  int32_t h;
};
extern ViewExtent ViewSize;

}  // namespace tvn
