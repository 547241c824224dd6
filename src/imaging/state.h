// Processing buffers: 8-bit working copies of the current layer for tools
// and effects.
#pragma once
#include <cstdint>

namespace tvn {

struct SizedBuffer {
  uint8_t* data;
  int64_t size;
};

extern SizedBuffer SrcBuffer32;
extern SizedBuffer DstBuffer32;
extern SizedBuffer SrcBuffer24;
extern SizedBuffer DstBuffer24;

// Releases the four buffers (pointer and size to 0).
void ReleaseProcessingBuffers();
// Forgets them without releasing (what CreateImage does).
void ForgetProcessingBuffers();

}  // namespace tvn
