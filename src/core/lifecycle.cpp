// Creating, resizing and deleting the page.
//
// The Windows engine registered a window class and created a hidden window
// when the library was loaded; Linux has no equivalent, so loading does
// nothing and DisplayChanged is only ever set by the host-facing calls.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "brush/state.h"
#include "core/alloc.h"
#include "core/guard.h"
#include "core/random.h"
#include "core/state.h"
#include "imaging/state.h"
#include "layers/layer_names.h"
#include "undo/state.h"

namespace tvn {
namespace {

int32_t ClampSide(int32_t v) { return (v < 0 || v > kMaxPageSide) ? 100 : v; }

// Step 2 of CreateImage: geometry and view.
void StoreGeometry(void* window, int32_t width, int32_t height, int32_t maxBrush, int32_t reserved) {
  PageWidth = width;
  PageHeight = height;
  PageStride = width * 4;
  HostWindow = window;
  MaxBrushSize = std::clamp(maxBrush, 0, kMaxBrushSize);
  MaxBrushStride = MaxBrushSize * 4;
  PageReserved = reserved;
  ViewScale = 1;
  ViewScaleF = 1.0f;
  ViewOffsetX = 0;
  ViewOffsetY = 0;
}

// Steps 5 to 10 of CreateImage, shared with NewSize. A plane that cannot be
// had ends the call here (the guard turns the throw into the error text).
void BuildPagePlanes() {
  AllocateBrushBuffers();
  TVN_SetBlendBufferCount(1);

  const int64_t pixels = PagePixels();
  MaskPlane = x_NewShortUndoReduce(pixels);
  if (!MaskPlane) throw std::bad_alloc();
  std::memset(MaskPlane, 0xFF, std::size_t(pixels) * 2);
  MaskStride = PageWidth * 2;
  MaskEnabled = 1;
  TracingMode = 0;
  TraceLayer = &LayerTable[0];

  BackBuffer.pixels = x_NewShortUndoReduce(pixels * 4);
  if (!BackBuffer.pixels) throw std::bad_alloc();
  BackBuffer.mask = x_NewShortUndoReduce(pixels);
  if (!BackBuffer.mask) throw std::bad_alloc();
  // Until a layer is selected the last save point is an empty layer under
  // an open mask, so a save before the first TVN_SetLayer is deterministic.
  std::memset(BackBuffer.pixels, 0, std::size_t(pixels) * 8);
  std::memset(BackBuffer.mask, 0xFF, std::size_t(pixels) * 2);

  TVN_ClearUndo();
  // The back buffer's 10 bytes a pixel count against the budget from the start.
  UndoUsedKB = int32_t(pixels * 10 / 1024);

  MakeRandArrayByte(&RandomBytes255, 255, 1000000);
  MakeRandArrayByte(&RandomBytes254, 254, 1000000);
}

void ReleasePagePlanes() {
  FreeBlock(MaskPlane);
  MaskPlane = nullptr;
  TVN_DeleteTexture();
  FreeBlock(BackBuffer.pixels);
  FreeBlock(BackBuffer.mask);
  BackBuffer.pixels = nullptr;
  BackBuffer.mask = nullptr;
  BackBuffer.x0 = BackBuffer.y0 = BackBuffer.x1 = BackBuffer.y1 = 0;
  BackBuffer.maskEnabled = MaskEnabled;
  ReleaseAllUndoEntries();
  TVN_ClearUndo();
  UndoUsedKB = 0;
}

void ReleasePaintLayerPixels() {
  FreeBlock(PaintLayer.pixels);
  PaintLayer.pixels = nullptr;
}

}  // namespace
}  // namespace tvn

using namespace tvn;

extern "C" {

TVN_API void TVN_CreateImage(void* window, int32_t width, int32_t height, int32_t maxBrushSize,
                             int32_t reserved) {
  Guard("CreateImage", [&] {
    width = ClampSide(width);
    height = ClampSide(height);
    // A host may create a page over a live one. The old page's planes are
    // sized for the old geometry (the blend buffer's rows for the old brush
    // size), so they go before the new geometry is stored; the processing
    // buffers go too (forgetting them would lose their blocks for good).
    ReleasePagePlanes();
    TVN_SetBlendBufferCount(0);
    ReleasePaintLayerPixels();
    ReleaseBrushBuffers();
    StoreGeometry(window, width, height, maxBrushSize, reserved);
    for (LayerRecord& slot : LayerTable) {
      FreeBlock(slot.pixels);
      slot.pixels = nullptr;
    }
    CurrentLayer = nullptr;
    ClearLayerNames();
    ReleaseProcessingBuffers();
    BuildPagePlanes();
  });
}

TVN_API void TVN_NewSize(void* window, int32_t width, int32_t height, int32_t maxBrushSize,
                         int32_t reserved) {
  Guard("NewSize", [&] {
    width = ClampSide(width);
    height = ClampSide(height);
    PageHeight = height;
    HostWindow = window;
    PageWidth = width;
    ReleasePagePlanes();
    TVN_SetBlendBufferCount(0);
    ReleasePaintLayerPixels();
    ReleaseBrushBuffers();
    ReleaseProcessingBuffers();
    StoreGeometry(window, width, height, maxBrushSize, reserved);
    BuildPagePlanes();
  });
}

TVN_API void TVN_DeleteImage(void) {
  Guard("DeleteImage", [&] {
    ReleasePagePlanes();
    TVN_SetBlendBufferCount(0);
    ReleasePaintLayerPixels();
    ReleaseBrushBuffers();
    for (int32_t n = 0; n < kLayerSlots; ++n) TVN_DeleteLayer(n);
    ClearLayerNames();
    ReleaseProcessingBuffers();
  });
}

TVN_API void TVN_SetStartDir(const char* path) {
  Guard("SetStartDir", [&] {
    if (!path) return;
    std::size_t n = strnlen(path, sizeof(StartDir));
    if (n < sizeof(StartDir)) std::memcpy(StartDir, path, n + 1);
  });
}

TVN_API float TVN_Floor(float x) {
  return Guard("Floor", 0.0f, [&] {
    // Negative values step down one more, whole numbers included (-2 -> -3).
    return float(x >= 0 ? std::trunc(double(x)) : std::trunc(double(x) - 1.0));
  });
}

}  // extern "C"
