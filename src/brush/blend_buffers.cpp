// Blend buffers: the paint a brush carries (up to 20, one current).
#include <cstring>
#include <new>

#include "brush/state.h"
#include "core/alloc.h"
#include "core/guard.h"
#include "core/state.h"

namespace tvn {

int32_t BlendBufferCount = 0;
LayerRecord BlendBuffers[kMaxBlendBuffers] = {};
LayerRecord* CurrentBlendBuffer = &BlendBuffers[0];

}  // namespace tvn

using namespace tvn;

extern "C" {

TVN_API void TVN_SetBlendBufferCount(int32_t n) {
  Guard("SetBlendBufferCount", [&] {
    if (n > kMaxBlendBuffers) n = kMaxBlendBuffers;
    if (n < 0) n = 0;
    if (n != BlendBufferCount) {
      for (LayerRecord& b : BlendBuffers) {
        FreeBlock(b.pixels);
        b.pixels = nullptr;
      }
      const int64_t side = MaxBrushSize > 0 ? MaxBrushSize : 0;
      for (int32_t i = 0; i < n; ++i) {
        uint16_t* px = x_NewShortUndoReduce(side * side * 4);
        if (!px) throw std::bad_alloc();  // count stays as it was
        std::memset(px, 0, std::size_t(side * side * 8));
        BlendBuffers[i].pixels = px;
        BlendBuffers[i].width = int32_t(side);
        BlendBuffers[i].height = int32_t(side);
        BlendBuffers[i].stride = MaxBrushStride;
      }
      BlendBufferCount = n;
    }
    CurrentBlendBuffer = &BlendBuffers[0];
  });
}

TVN_API LayerRecord* TVN_SelectBlendBuffer(int32_t i) {
  return Guard("SelectBlendBuffer", static_cast<LayerRecord*>(nullptr), [&] {
    if (i >= BlendBufferCount) i = BlendBufferCount - 1;
    if (i < 0) i = 0;
    CurrentBlendBuffer = &BlendBuffers[i];
    return CurrentBlendBuffer;
  });
}

}  // extern "C"
