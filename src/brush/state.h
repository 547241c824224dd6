// Brush work buffers that live with the page.
#pragma once
#include <cstdint>
#include "tolvane.h"

namespace tvn {

constexpr int kGritBuffers = 20;
constexpr int kMaxBlendBuffers = 20;

extern uint8_t* GritBuffers[kGritBuffers];  // (MaxBrushSize + 25)^2 bytes each
extern uint16_t* BrushBuffer16;             // MaxBrushSize^2 values
extern uint8_t* BrushShapeBuffer;           // the current brush shape

extern int32_t BlendBufferCount;
extern LayerRecord BlendBuffers[kMaxBlendBuffers];
extern LayerRecord* CurrentBlendBuffer;

// Page-lifetime brush buffers: allocate / release.
void AllocateBrushBuffers();
void ReleaseBrushBuffers();

}  // namespace tvn
