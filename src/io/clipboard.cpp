// Copying to the clipboard, the plain pastes, the flip and the file round
// trips.
#include "io/clipboard.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "core/alloc.h"
#include "core/guard.h"
#include "core/new_rgba.h"
#include "core/state.h"
#include "imaging/state.h"
#include "platform/imaging/flip.h"
#include "platform/imaging/overlay.h"
#include "platform/system/clipboard.h"
#include "tolvane.h"

namespace tvn::io {
namespace {

bool AllAlpha(const uint8_t* rgba, int64_t pixels, uint8_t value) {
  for (int64_t i = 0; i < pixels; ++i)
    if (rgba[i * 4 + 3] != value) return false;
  return true;
}

void SetAlpha(uint8_t* rgba, int64_t pixels, uint8_t value) {
  for (int64_t i = 0; i < pixels; ++i) rgba[i * 4 + 3] = value;
}

struct MallocFree {
  void operator()(uint8_t* p) const { std::free(p); }
};
using MallocBlock = std::unique_ptr<uint8_t, MallocFree>;

// A packed copy of `pixels` x 4 bytes from the undo give-back allocator.
struct WorkCopy {
  ScopedBlock block;
  WorkCopy(const uint8_t* src, int64_t bytes) : block(bytes) {
    if (block.p) std::memcpy(block.p, src, size_t(bytes));
  }
};

}  // namespace

void MarkClipboardAlpha(uint8_t* rgba, int64_t pixels) {
  if (!rgba || pixels <= 0) return;
  if (AllAlpha(rgba, pixels, 255))
    SetAlpha(rgba, pixels, 0);
  else if (AllAlpha(rgba, pixels, 0))
    rgba[3] = 1;
}

void RecoverClipboardAlpha(uint8_t* rgba, int64_t pixels) {
  if (rgba && pixels > 0 && AllAlpha(rgba, pixels, 0)) SetAlpha(rgba, pixels, 255);
}

bool CopyToClipboard(const uint8_t* rgba, int32_t width, int32_t height) {
  return sys::clipboard_put(rgba, width, height);
}

bool ReadClipboardIntoNewRGBA() {
  int32_t w = 0, h = 0;
  MallocBlock px(sys::clipboard_get(&w, &h));
  if (!px || !CreateNewRGBA(w, h)) return false;
  std::memcpy(NewRGBA, px.get(), size_t(w) * size_t(h) * 4);
  RecoverClipboardAlpha(NewRGBA, int64_t(w) * h);
  return true;
}

bool FillToolSource() {
  if (PagePixels() <= 0) return false;
  TVN_ToolAllocSrcBuffer32();
  return HoldsPage(ToolSrcBuffer32, 4);
}

}  // namespace tvn::io

using namespace tvn;
using namespace tvn::io;

extern "C" {

TVN_API void TVN_ToClipboard(int32_t useMask) {
  Guard("ToClipboard", [&] {
    if (!FillToolSource()) return;
    if (uint8_t(useMask) && MaskEnabled) TVN_ApplyMaskToAlpha_RGBA32(ToolSrcBuffer32.data);
    const bool ok = CopyToClipboard(ToolSrcBuffer32.data, PageWidth, PageHeight);
    TVN_ToolFreeSrcBuffer32();
    RequireSuccess(ok);
  });
}

TVN_API void TVN_ToClipboardRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  Guard("ToClipBoardRect", [&] {
    const int64_t w64 = x0 > x1 ? int64_t(x0) - x1 : int64_t(x1) - x0;
    const int64_t h64 = y0 > y1 ? int64_t(y0) - y1 : int64_t(y1) - y0;
    if (w64 <= 0 || h64 <= 0 || w64 > sys::kClipboardMaxSide || h64 > sys::kClipboardMaxSide) return;
    const int32_t w = int32_t(w64), h = int32_t(h64);
    if (!FillToolSource()) return;
    if (MaskEnabled) TVN_ApplyMaskToAlpha_RGBA32(ToolSrcBuffer32.data);
    ScopedBlock block(w64 * h64 * 4);
    if (!block.p) {
      TVN_ToolFreeSrcBuffer32();
      throw std::bad_alloc();
    }
    // The block starts cleared, so whatever of the rectangle lies off the
    // page arrives transparent.
    std::memset(block.p, 0, size_t(w64 * h64 * 4));
    imaging::copy_rect_out(ToolSrcBuffer32.data, PageWidth, PageHeight, 4, PageWidth * 4, std::min(x0, x1),
                           std::min(y0, y1), block.p, w, h, w * 4);
    TVN_ToolFreeSrcBuffer32();
    MarkClipboardAlpha(block.p, w64 * h64);
    RequireSuccess(CopyToClipboard(block.p, w, h));
  });
}

TVN_API void TVN_RGBA32ToClipboardRect(const uint8_t* pixels, int32_t x, int32_t y, int32_t width, int32_t height,
                                       int32_t useMask) {
  Guard("RGBA32ToClipboardRect", [&] {
    if (!pixels || width <= 0 || height <= 0 || width > sys::kClipboardMaxSide || height > sys::kClipboardMaxSide)
      return;
    // The caller's picture is the caller's: mask and marking work on a copy.
    const int64_t bytes = int64_t(width) * height * 4;
    WorkCopy copy(pixels, bytes);
    if (!copy.block.p) throw std::bad_alloc();
    // The far corner in 64 bits: a rectangle placed far off the page must
    // not wrap round onto it.
    const int64_t x1 = int64_t(x) + width - 1, y1 = int64_t(y) + height - 1;
    if (uint8_t(useMask) && MaskEnabled && x1 <= INT32_MAX && y1 <= INT32_MAX)
      TVN_ApplyMaskToAlphaRect_RGBA32(copy.block.p, width * 4, x, y, int32_t(x1), int32_t(y1));
    MarkClipboardAlpha(copy.block.p, int64_t(width) * height);
    RequireSuccess(CopyToClipboard(copy.block.p, width, height));
  });
}

TVN_API int32_t TVN_FromClipboard(void) {
  return Guard("FromClipBoard", 0, [] { return int32_t(ReadClipboardIntoNewRGBA()); });
}

TVN_API int32_t TVN_FromClipboardInto(int32_t x, int32_t y, int32_t centred) {
  return Guard("FromClipBoardInto", 0, [&]() -> int32_t {
    if (!CurrentWithPixels() || !ReadClipboardIntoNewRGBA()) return 0;
    int32_t result = 0;
    if (FillToolSource()) {
      if (centred == 1) {
        x -= NewRGBAWidth / 2;
        y -= NewRGBAHeight / 2;
      }
      if (imaging::overlay_image(ToolSrcBuffer32.data, PageWidth, PageHeight, 4, PageWidth * 4, NewRGBA,
                                 NewRGBAWidth, NewRGBAHeight, NewRGBAWidth * 4, x, y, 1.0, 1)) {
        TVN_LoadRGBA32(ToolSrcBuffer32.data, PageWidth * 4, 1);
        result = 1;
      }
      TVN_ToolFreeSrcBuffer32();
    }
    ReleaseNewRGBA();
    return result;
  });
}

TVN_API void TVN_ClipboardFlip(int32_t direction) {
  Guard("ClipBoardHFlip", [&] {
    if (!ReadClipboardIntoNewRGBA()) return;
    const int32_t w = NewRGBAWidth, h = NewRGBAHeight;
    const int ok = direction == 1 ? imaging::horizontal_flip(NewRGBA, w, h, 4, w * 4)
                                  : imaging::vertical_flip(NewRGBA, w * 4, h);
    const bool copied = ok && CopyToClipboard(NewRGBA, w, h);
    ReleaseNewRGBA();
    RequireSuccess(copied);
  });
}

TVN_API int32_t TVN_FromClipboardToFile(const char* path, const char* extension, int32_t dpi) {
  return Guard("FromClipboardToFile", 0, [&]() -> int32_t {
    if (!path || !extension) return 0;
    if (TVN_FromClipboard()) {
      TVN_WriteToFileRGBA32(NewRGBA, NewRGBAWidth, NewRGBAHeight, path, extension, dpi);
      ReleaseNewRGBA();
    }
    return 0;
  });
}

TVN_API void TVN_ToClipboardFromFile(const char* path) {
  Guard("ToClipboardFromFile", [&] {
    if (!path || !TVN_ReadFromFile(path)) return;
    TVN_RGBA32ToClipboardRect(NewRGBA, 0, 0, NewRGBAWidth, NewRGBAHeight, 0);
    ReleaseNewRGBA();
  });
}

}  // extern "C"
