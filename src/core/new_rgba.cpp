// The imported image and the calls the host uses to query and place it.
#include "core/new_rgba.h"

#include <climits>
#include <cstring>

#include "core/alloc.h"
#include "core/guard.h"
#include "core/state.h"
#include "platform/imaging/resample.h"
#include "tolvane.h"

namespace tvn {

// Dimensions are meaningful only while this pointer is set, so the exported calls test it before
// using them.
uint8_t* NewRGBA = nullptr;
int32_t NewRGBAWidth = 0;
int32_t NewRGBAHeight = 0;

void ReleaseNewRGBA() {
  FreeBlock(NewRGBA);
  NewRGBA = nullptr;
  NewRGBAWidth = NewRGBAHeight = 0;
}

// The old image is released before the size is checked, so a refused size also discards it. The
// globals are set only once the block is allocated and zeroed, so a failure leaves them at null
// and 0 x 0.
bool CreateNewRGBA(int32_t width, int32_t height) {
  ReleaseNewRGBA();
  // Row bytes travel as 32-bit values, so a row must fit in one.
  if (width <= 0 || height <= 0 || int64_t(width) * 4 > INT32_MAX) return false;
  // Widening first keeps the product in 64 bits: 30000 x 30000 needs 3,600,000,000 bytes, more
  // than an int32_t holds.
  const int64_t bytes = int64_t(width) * height * 4;
  uint8_t* p = x_NewCharUndoReduce(bytes);
  if (!p) return false;
  std::memset(p, 0, size_t(bytes));
  NewRGBA = p;
  NewRGBAWidth = width;
  NewRGBAHeight = height;
  return true;
}

namespace {
// Doubles as the test for an image: with none it gives 0, so per-pixel loops do not run and copies
// are skipped.
int64_t NewRGBAPixels() { return NewRGBA ? int64_t(NewRGBAWidth) * NewRGBAHeight : 0; }
}  // namespace

}  // namespace tvn

using namespace tvn;

extern "C" {

TVN_API int32_t TVN_GetNewRGBAWidth(void) {
  return Guard("GetNewRGBAWidth", 0, [] { return NewRGBA ? NewRGBAWidth : 0; });
}

TVN_API int32_t TVN_GetNewRGBAHeight(void) {
  return Guard("GetNewRGBAHeight", 0, [] { return NewRGBA ? NewRGBAHeight : 0; });
}

// Stops at the first pixel with alpha below 255. A fully opaque image and a missing one both give
// 0.
TVN_API int32_t TVN_IsNewRGBA32Transparent(void) {
  return Guard("IsNewRGBA32Transparent", 0, []() -> int32_t {
    const int64_t n = NewRGBAPixels();
    for (int64_t i = 0; i < n; ++i)
      if (NewRGBA[i * 4 + 3] < 255) return 1;
    return 0;
  });
}

TVN_API void TVN_SetInNewRGBA(void) {
  Guard("SetInNewRGBA", [] {
    LayerRecord* L = CurrentWithPixels();
    if (!L || !NewRGBAPixels()) return;
    // Subtracting the table base turns the record pointer into the slot index that the load call
    // takes.
    const int64_t slot = L - LayerTable;
    if (slot < 0 || slot >= kLayerSlots) return;  // the current layer is always a slot
    TVN_LoadRGBA32Into(NewRGBA, NewRGBAWidth * 4, int32_t(slot), 0, 0, NewRGBAWidth, NewRGBAHeight);
  });
}

// Copies tightly packed rows, so dst must hold width * height * 4 bytes as reported by the two
// size calls.
TVN_API void TVN_GetNewRGBA32(uint8_t* dst) {
  Guard("GetNewRGBA32", [&] {
    const int64_t n = NewRGBAPixels();
    if (dst && n) std::memcpy(dst, NewRGBA, size_t(n * 4));
  });
}

// Drops alpha without blending, so a transparent pixel still delivers its stored colour. Rows are
// packed at width * 3 bytes, without padding.
TVN_API void TVN_GetNewRGBA24(uint8_t* dst) {
  Guard("GetNewRGBA24", [&] {
    const int64_t n = NewRGBAPixels();
    if (!dst) return;
    for (int64_t i = 0; i < n; ++i) {
      dst[i * 3 + 0] = NewRGBA[i * 4 + 0];
      dst[i * 3 + 1] = NewRGBA[i * 4 + 1];
      dst[i * 3 + 2] = NewRGBA[i * 4 + 2];
    }
  });
}

TVN_API void TVN_GetNewBGR24(uint8_t* dst, int32_t rowBytes) {
  Guard("GetNewBGR24", [&] {
    // Rows may be padded but not short: a width of 5 needs at least 15 bytes, and with rowBytes 16
    // the last byte of each row is left untouched. Negative strides fail this test too.
    if (!dst || !NewRGBAPixels() || int64_t(rowBytes) < int64_t(NewRGBAWidth) * 3) return;
    for (int32_t y = 0; y < NewRGBAHeight; ++y) {
      const uint8_t* s = NewRGBA + int64_t(y) * NewRGBAWidth * 4;
      uint8_t* d = dst + int64_t(y) * rowBytes;
      for (int32_t x = 0; x < NewRGBAWidth; ++x, s += 4, d += 3) {
        d[0] = s[2];
        d[1] = s[1];
        d[2] = s[0];
      }
    }
  });
}

// Resamples with the plain separable resampler of the imaging platform.
TVN_API void TVN_GetResizedNewRGBA24(uint8_t* dst, int32_t width, int32_t height) {
  Guard("GetResizedNewRGB24", [&] {
    if (!dst || !NewRGBAPixels() || width <= 0 || height <= 0 || int64_t(width) * 4 > INT32_MAX) return;
    uint8_t* tmp = x_NewCharUndoReduce(int64_t(width) * height * 4);
    if (!tmp) return;
    // Lanczos3 needs a few pixels on each side to mean anything; tiny
    // images use the bicubic filter instead.
    const bool tiny = NewRGBAWidth < 5 || NewRGBAHeight < 5 || width < 5 || height < 5;
    const int filter = tiny ? imaging::kFilterBicubic : imaging::kFilterLanczos3;
    // All four channels are resampled into tmp, then the loop packs R, G and B into dst, which
    // needs width * height * 3 bytes. If the resize fails, dst is not written.
    const int ok = imaging::resize(NewRGBA, NewRGBAWidth, NewRGBAHeight, NewRGBAWidth * 4, tmp, width, height,
                                   width * 4, 4, filter, 0);
    if (ok) {
      const int64_t n = int64_t(width) * height;
      for (int64_t i = 0; i < n; ++i) {
        dst[i * 3 + 0] = tmp[i * 4 + 0];
        dst[i * 3 + 1] = tmp[i * 4 + 1];
        dst[i * 3 + 2] = tmp[i * 4 + 2];
      }
    }
    FreeBlock(tmp);
  });
}

}  // extern "C"
