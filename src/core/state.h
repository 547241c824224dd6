// The page: the one document the engine holds, as global state every
// subsystem reads and writes directly.
#pragma once
#include <cstdint>
#include "tolvane.h"

namespace tvn {

constexpr int kLayerSlots = 272;
constexpr int kMaxPageSide = 10000;
// Brush sides are 0..1000 throughout the brush engine, so the largest dab a
// page is created for is held to that too: the brush buffers grow with its
// square (about 31 MB at 1000).
constexpr int32_t kMaxBrushSize = 1000;

// Page geometry and host handles.
extern void* HostWindow;
extern int32_t PageWidth;
extern int32_t PageHeight;
extern int32_t PageStride;      // PageWidth * 4, in 16-bit values
extern int32_t MaxBrushSize;
extern int32_t MaxBrushStride;  // MaxBrushSize * 4
extern int32_t PageReserved;    // fifth argument of CreateImage/NewSize; stored only
extern int32_t ViewScale;
extern float ViewScaleF;
extern int32_t ViewOffsetX;
extern int32_t ViewOffsetY;

// Layers.
extern LayerRecord LayerTable[kLayerSlots];
extern int32_t CurrentLayerIndex;
extern LayerRecord* CurrentLayer;
extern int32_t TopLayerIndex;
extern LayerRecord PaintLayer;

// Mask, texture and trace.
extern uint16_t* MaskPlane;
extern int32_t MaskStride;      // bytes per mask row
extern uint8_t MaskEnabled;
extern uint8_t MaskDisplayed;
extern uint8_t* TexturePlane;
extern uint8_t TracingMode;
extern LayerRecord* TraceLayer;

// Texts.
extern char LastErrorText[512];
extern char StartDir[1024];

// Set when the display configuration changed (no source on Linux yet).
extern uint8_t DisplayChanged;

// Number of pixels of the page, in 64 bits so that size arithmetic never wraps.
inline int64_t PagePixels() { return int64_t(PageWidth) * int64_t(PageHeight); }

// Slot index valid and slot holding pixels.
inline bool SlotInRange(int32_t n) { return n >= 0 && n < kLayerSlots; }
inline LayerRecord* LayerAt(int32_t n) {
  return (SlotInRange(n) && LayerTable[n].pixels) ? &LayerTable[n] : nullptr;
}
// The current layer if it holds pixels, else null.
inline LayerRecord* CurrentWithPixels() {
  return (CurrentLayer && CurrentLayer->pixels) ? CurrentLayer : nullptr;
}

}  // namespace tvn
