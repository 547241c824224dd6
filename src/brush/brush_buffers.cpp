// The brush work buffers that live as long as the page.
#include <cstring>
#include <new>

#include "brush/state.h"
#include "core/alloc.h"
#include "core/state.h"

namespace tvn {

uint8_t* GritPlanes[kGritPlanes] = {};
uint16_t* ShapePlane = nullptr;
uint8_t* ShapeSourceImage = nullptr;

void AllocateBrushBuffers() {
  const int64_t side = int64_t(MaxBrushSize > 0 ? MaxBrushSize : 0);
  // A grit buffer that cannot be had stays null; dabs then skip grit.
  for (uint8_t*& grit : GritPlanes) {
    FreeBlock(grit);
    grit = x_NewCharUndoReduce((side + 25) * (side + 25));
  }
  FreeBlock(ShapePlane);
  ShapePlane = x_NewShortUndoReduce(side * side);
  if (!ShapePlane) throw std::bad_alloc();
}

void ReleaseBrushBuffers() {
  for (uint8_t*& grit : GritPlanes) {
    FreeBlock(grit);
    grit = nullptr;
  }
  FreeBlock(ShapePlane);
  ShapePlane = nullptr;
  FreeBlock(ShapeSourceImage);
  ShapeSourceImage = nullptr;
}

}  // namespace tvn
