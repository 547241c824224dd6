// Processing buffers: 8-bit working copies of the current layer for tools
// and effects.
#pragma once
#include <cstdint>

namespace tvn {

// A heap block and the byte size it was allocated with. The recorded size
// is what decides reuse: a block is kept only while it still equals the size
// the current page asks for.
struct SizedBuffer {
  uint8_t* data;
  int64_t size;
};

extern SizedBuffer SrcBuffer32;
extern SizedBuffer DstBuffer32;
extern SizedBuffer SrcBuffer24;
extern SizedBuffer DstBuffer24;

// Images the host keeps across effects (the buffer commands), RGBA32.
constexpr int32_t kWrkBufferSlots = 4;
extern SizedBuffer WrkBuffer[kWrkBufferSlots];

// Source and destination of the drawing tools (fills, wand, shapes), RGBA32.
extern SizedBuffer ToolSrcBuffer32;
extern SizedBuffer ToolDstBuffer32;

// Releases the four buffers (pointer and size to 0).
void ReleaseProcessingBuffers();
// Forgets them without releasing (what CreateImage does).
void ForgetProcessingBuffers();

// True when b holds a block of exactly the size the current page gives for
// bytesPerPixel. Anything that writes or reads a whole page through b checks
// this first: after a page-size change a block keeps its old size until its
// Alloc runs again.
bool HoldsPage(const SizedBuffer& b, int32_t bytesPerPixel);

// Fills a page-sized block (3 or 4 bytes a pixel) from the current layer;
// whatever the layer does not cover is cleared to 0.
void FillFromCurrentLayer(uint8_t* data, int32_t bytesPerPixel);

// Set while MagickWand is started by TVN_IPLInit.
extern bool ImagingLibrariesStarted;

}  // namespace tvn
