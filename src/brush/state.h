// Brush work buffers that live with the page.
#pragma once
#include <cstdint>
#include "tolvane.h"

namespace tvn {

constexpr int kGritPlanes = 20;
constexpr int kMaxBlendBuffers = 20;

extern uint8_t* GritPlanes[kGritPlanes];  // (MaxBrushSize + 25)^2 bytes each
extern uint16_t* ShapePlane;                // the dab footprint, MaxBrushSize^2 values
extern uint8_t* ShapeSourceImage;           // cached RGBA32 picture the shape was built from

extern int32_t BlendBufferCount;
extern LayerRecord BlendBuffers[kMaxBlendBuffers];
extern LayerRecord* CurrentBlendBuffer;

// Page-lifetime brush buffers: allocate / release.
void AllocateBrushBuffers();
void ReleaseBrushBuffers();

}  // namespace tvn
