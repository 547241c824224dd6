// Processing buffers shared by tools and effects: allocate-or-reuse by
// recorded size, refresh from the current layer, host copies in, release.
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <new>

#include "core/alloc.h"
#include "core/guard.h"
#include "core/large_pages.h"
#include "core/parallel.h"
#include "core/state.h"
#include "imaging/state.h"
#include "tolvane.h"

namespace tvn {

SizedBuffer SrcBuffer32 = {};
SizedBuffer DstBuffer32 = {};
SizedBuffer SrcBuffer24 = {};
SizedBuffer DstBuffer24 = {};
SizedBuffer WrkBuffer[kWrkBufferSlots] = {};
SizedBuffer ToolSrcBuffer32 = {};
SizedBuffer ToolDstBuffer32 = {};

void ReleaseProcessingBuffers() {
  for (SizedBuffer* b : {&SrcBuffer32, &DstBuffer32, &SrcBuffer24, &DstBuffer24}) {
    FreeBlock(b->data);
    *b = {};
  }
}

void ForgetProcessingBuffers() {
  for (SizedBuffer* b : {&SrcBuffer32, &DstBuffer32, &SrcBuffer24, &DstBuffer24}) *b = {};
}

bool HoldsPage(const SizedBuffer& b, int32_t bytesPerPixel) {
  return b.data && b.size == PagePixels() * bytesPerPixel;
}

void FillFromCurrentLayer(uint8_t* data, int32_t bytesPerPixel) {
  if (!data || (bytesPerPixel != 3 && bytesPerPixel != 4)) return;
  const int32_t rowBytes = PageWidth * bytesPerPixel;
  const LayerRecord* L = CurrentWithPixels();
  // A layer left from before a page resize covers only part of the page,
  // and without a current layer nothing is read at all: what the layer does
  // not cover is transparent black, never bytes left from an earlier use.
  const int32_t w = L ? std::clamp(L->width, 0, PageWidth) : 0;
  const int32_t h = L ? std::clamp(L->height, 0, PageHeight) : 0;
  if (w < PageWidth || h < PageHeight) {
    for (int32_t y = 0; y < PageHeight; ++y) {
      uint8_t* row = data + int64_t(y) * rowBytes;
      if (y < h)
        std::memset(row + int64_t(w) * bytesPerPixel, 0, std::size_t(int64_t(PageWidth - w) * bytesPerPixel));
      else
        std::memset(row, 0, std::size_t(rowBytes));
    }
  }
  if (!L) return;
  if (bytesPerPixel == 4)
    TVN_GetRGBA32(data, rowBytes);
  else
    TVN_GetRGB24(data, rowBytes);
}

namespace {

// Keeps the block while its recorded size still fits the page, otherwise
// replaces it. The size is recorded before the attempt, so a failed
// allocation leaves a null block that the next call tries again. A block
// that `filled` says the caller overwrites in full straight away (the
// source buffers, refilled from the current layer) skips the clearing.
void EnsurePageSized(SizedBuffer& b, int32_t bytesPerPixel, bool filled = false) {
  const int64_t bytes = PagePixels() * bytesPerPixel;
  if (b.data && b.size == bytes) return;
  if (b.data) {
    FreeBlock(b.data);
    b.data = nullptr;
  }
  b.size = bytes;
  b.data = x_NewCharUndoReduce(bytes);
  if (!b.data) throw std::bad_alloc();
  PreferLargePages(b.data, bytes);
  if (filled) return;
  // Effects read whole pages through these blocks; a fresh block holds
  // defined bytes before anything fills it. Cleared in slices across the
  // team, so that the first touch of the pages is shared too.
  uint8_t* data = b.data;
  ParallelForBlocks(0, bytes, bytes > (int64_t(1) << 20), [&](int64_t first, int64_t last) {
    std::memset(data + first, 0, std::size_t(last - first));
  });
}

void Release(SizedBuffer& b) {
  FreeBlock(b.data);
  b = {};
}

// Source buffers are refilled from the current layer whether kept or new.
void FillRGBA32(SizedBuffer& b) { FillFromCurrentLayer(b.data, 4); }
void FillRGB24(SizedBuffer& b) { FillFromCurrentLayer(b.data, 3); }

// A host image of the page's size copied into b. A block left at an older
// page size is not written: the copy would run past its end.
void CopyIn(SizedBuffer& b, const uint8_t* src) {
  if (!src || !HoldsPage(b, 4)) return;
  std::memcpy(b.data, src, std::size_t(b.size));
}

bool WrkSlotValid(int32_t slot) { return slot >= 0 && slot < kWrkBufferSlots; }

}  // namespace
}  // namespace tvn

using namespace tvn;

extern "C" {

TVN_API void TVN_IPLAllocSrcBuffer32(void) {
  Guard("IPLAllocSrcBuffer32", [&] {
    EnsurePageSized(SrcBuffer32, 4, true);
    FillRGBA32(SrcBuffer32);
  });
}

TVN_API void TVN_IPLUpdateSrcBuffer32(void) {
  Guard("IPLUpdateSrcBuffer32", [&] {
    if (HoldsPage(SrcBuffer32, 4)) FillRGBA32(SrcBuffer32);
  });
}

TVN_API void TVN_IPLSetSrcBuffer32(const uint8_t* src) {
  Guard("IPLSetSrcBuffer32", [&] { CopyIn(SrcBuffer32, src); });
}

TVN_API void TVN_IPLFreeSrcBuffer32(void) {
  Guard("IPLFreeSrcBuffer32", [&] { Release(SrcBuffer32); });
}

TVN_API void TVN_IPLAllocDstBuffer32(void) {
  Guard("IPLAllocDstBuffer32", [&] { EnsurePageSized(DstBuffer32, 4); });
}

TVN_API void TVN_IPLSetDstBuffer32(const uint8_t* src) {
  Guard("IPLSetDstBuffer32", [&] { CopyIn(DstBuffer32, src); });
}

TVN_API void TVN_IPLFreeDstBuffer32(void) {
  Guard("IPLFreeDstBuffer32", [&] { Release(DstBuffer32); });
}

TVN_API void TVN_IPLAllocSrcBuffer24(void) {
  Guard("IPLAllocSrcBuffer24", [&] {
    EnsurePageSized(SrcBuffer24, 3, true);
    FillRGB24(SrcBuffer24);
  });
}

TVN_API void TVN_IPLFreeSrcBuffer24(void) {
  Guard("IPLFreeSrcBuffer24", [&] { Release(SrcBuffer24); });
}

TVN_API void TVN_IPLAllocDstBuffer24(void) {
  Guard("IPLAllocDstBuffer24", [&] { EnsurePageSized(DstBuffer24, 3); });
}

TVN_API void TVN_IPLFreeDstBuffer24(void) {
  Guard("IPLFreeDstBuffer24", [&] { Release(DstBuffer24); });
}

TVN_API void TVN_IPLAllocWrkBuffer(int32_t slot) {
  Guard("IPLAllocWrkBuffer32", [&] {
    if (WrkSlotValid(slot)) EnsurePageSized(WrkBuffer[slot], 4);
  });
}

TVN_API void TVN_IPLFreeWrkBuffer32(int32_t slot) {
  Guard("IPLFreeWrkBuffer32", [&] {
    if (WrkSlotValid(slot)) Release(WrkBuffer[slot]);
  });
}

// Exactly the four single frees in slot order; each carries its own guard.
TVN_API void TVN_IPLFreeAllWrkBuffer32(void) {
  for (int32_t slot = 0; slot < kWrkBufferSlots; ++slot) TVN_IPLFreeWrkBuffer32(slot);
}

TVN_API void TVN_ApplyMaskToAlpha_IPLSrcRGBA(void) {
  Guard("ApplyMaskToAlpha_IPLSrcRGBA", [&] {
    if (MaskEnabled && HoldsPage(SrcBuffer32, 4)) TVN_ApplyMaskToAlpha_RGBA32(SrcBuffer32.data);
  });
}

TVN_API void TVN_ToolAllocSrcBuffer32(void) {
  Guard("ToolAllocSrcBuffer32", [&] {
    EnsurePageSized(ToolSrcBuffer32, 4, true);
    FillRGBA32(ToolSrcBuffer32);
  });
}

TVN_API void TVN_ToolFreeSrcBuffer32(void) {
  Guard("ToolFreeSrcBuffer32", [&] { Release(ToolSrcBuffer32); });
}

TVN_API void TVN_ToolAllocDstBuffer32(void) {
  Guard("ToolAllocDstBuffer32", [&] { EnsurePageSized(ToolDstBuffer32, 4); });
}

TVN_API void TVN_ToolFreeDstBuffer32(void) {
  Guard("ToolFreeDstBuffer32", [&] { Release(ToolDstBuffer32); });
}

}  // extern "C"
