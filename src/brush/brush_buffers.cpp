// The brush work buffers that live as long as the page.
#include <cstring>
#include <new>

#include "brush/state.h"
#include "core/alloc.h"
#include "core/state.h"

namespace tvn {

uint8_t* GritBuffers[kGritBuffers] = {};
uint16_t* BrushBuffer16 = nullptr;
uint8_t* BrushShapeBuffer = nullptr;

void AllocateBrushBuffers() {
  const int64_t side = int64_t(MaxBrushSize > 0 ? MaxBrushSize : 0);
  // A grit buffer that cannot be had stays null; dabs then skip grit.
  for (uint8_t*& grit : GritBuffers) {
    FreeBlock(grit);
    grit = x_NewCharUndoReduce((side + 25) * (side + 25));
  }
  FreeBlock(BrushBuffer16);
  BrushBuffer16 = x_NewShortUndoReduce(side * side);
  if (!BrushBuffer16) throw std::bad_alloc();
}

void ReleaseBrushBuffers() {
  for (uint8_t*& grit : GritBuffers) {
    FreeBlock(grit);
    grit = nullptr;
  }
  FreeBlock(BrushBuffer16);
  BrushBuffer16 = nullptr;
  FreeBlock(BrushShapeBuffer);
  BrushShapeBuffer = nullptr;
}

}  // namespace tvn
