// Single-pixel reads for colour pickers and tools, and one single-pixel write
// into a host RGB24 image. Packed results take the high byte of each 16-bit
// channel: "ColorAt" 0xAARRGGBB, "RGBAAt" 0xRRGGBBAA.
#include <algorithm>
#include <cstdint>
#include <memory>

#include "core/alloc.h"
#include "core/guard.h"
#include "core/state.h"
#include "tolvane.h"
#include "undo/state.h"

namespace tvn {
namespace {

constexpr uint32_t kOffPage = 0xFFFFFF;  // white with alpha 0

// A readable RGBA64 image: the part of it that lies on the page.
struct View {
  // Borrowed pointer that nothing here frees. Null marks a view with nothing to read, which every
  // reader answers with 0.
  const uint16_t* pixels;
  int32_t width, height;
  // Distance between rows in 16-bit values, not bytes, because PixelOf adds it to a uint16_t
  // pointer. A pixel takes four values.
  int64_t stride;
};

// The buffer's size is taken on the caller's word: it must hold PageHeight rows spaced PageStride
// values apart. A null buffer passes through and is caught by the readers.
View PageBuffer(const uint16_t* buffer) { return {buffer, PageWidth, PageHeight, PageStride}; }
// The size is the smaller of layer and page, while the stride stays the layer's own so that rows
// are still found correctly. A layer 300 wide on a page 200 wide reads columns 0 to 199.
View LayerView(const LayerRecord* L) {
  if (!L || !L->pixels) return {nullptr, 0, 0, 0};
  return {L->pixels, std::min(L->width, PageWidth), std::min(L->height, PageHeight), L->stride};
}
View BackBufferView() { return PageBuffer(BackBuffer.pixels); }

// Does no range check, so callers must clamp or test the position first. The 64-bit products keep
// large images from overflowing the offset.
const uint16_t* PixelOf(const View& v, int32_t x, int32_t y) {
  return v.pixels + int64_t(y) * v.stride + int64_t(x) * 4;
}
bool Inside(const View& v, int32_t x, int32_t y) { return x >= 0 && y >= 0 && x < v.width && y < v.height; }

// Truncates rather than rounds: 0x12FF gives 0x12. The unsigned 32-bit result lets the packers
// shift a channel by 24 without running into a sign bit.
uint32_t Hi(uint16_t c) { return uint32_t(c >> 8); }

// "RGBAAt": the position is held to the image, so a pick just outside the
// page reads its edge.
uint32_t RGBAAt(const View& v, int32_t x, int32_t y) {
  // An empty view has to leave before the clamps below, since std::clamp is undefined when the
  // upper bound is under the lower one.
  if (!v.pixels || v.width <= 0 || v.height <= 0) return 0;
  // With a width of 200, x = -5 reads column 0 and x = 250 reads column 199.
  const uint16_t* p = PixelOf(v, std::clamp(x, 0, v.width - 1), std::clamp(y, 0, v.height - 1));
  return (Hi(p[0]) << 24) | (Hi(p[1]) << 16) | (Hi(p[2]) << 8) | Hi(p[3]);
}

// Alpha moves from last in memory to the top byte: (0x1234, 0x5678, 0x9ABC, 0xFFFF) packs to
// 0xFF12569A.
uint32_t ColorAtPixel(const uint16_t* p) { return (Hi(p[3]) << 24) | (Hi(p[0]) << 16) | (Hi(p[1]) << 8) | Hi(p[2]); }

// "ColorAt": off the image is transparent white.
uint32_t ColorAt(const View& v, int32_t x, int32_t y) {
  // No image gives 0, unlike the white of a position off the image. A fully transparent black
  // pixel also packs to 0, so 0 alone does not prove that the image is absent.
  if (!v.pixels) return 0;
  if (!Inside(v, x, y)) return kOffPage;
  return ColorAtPixel(PixelOf(v, x, y));
}

// One channel of the current layer at full precision.
int32_t Channel64(int32_t x, int32_t y, int c) {
  // Results run from 0 to 65535. A missing layer or a position outside it also gives 0, which a
  // caller cannot tell from a real zero channel.
  const View v = LayerView(CurrentWithPixels());
  if (!v.pixels || !Inside(v, x, y)) return 0;
  return PixelOf(v, x, y)[c];
}

// Blocks from x_NewShortUndoReduce go back through FreeBlock, so the default delete of unique_ptr
// must not be used on them.
struct FreeBlockDeleter {
  void operator()(uint16_t* p) const { FreeBlock(p); }
};

}  // namespace
}  // namespace tvn

using namespace tvn;

extern "C" {

TVN_API int32_t TVN_GetRed64(int32_t x, int32_t y) {
  return Guard("GetRed64", 0, [&] { return Channel64(x, y, 0); });
}
TVN_API int32_t TVN_GetGreen64(int32_t x, int32_t y) {
  return Guard("GetGreen64", 0, [&] { return Channel64(x, y, 1); });
}
TVN_API int32_t TVN_GetBlue64(int32_t x, int32_t y) {
  return Guard("GetBlue64", 0, [&] { return Channel64(x, y, 2); });
}
TVN_API int32_t TVN_GetAlpha64(int32_t x, int32_t y) {
  return Guard("GetAlpha64", 0, [&] { return Channel64(x, y, 3); });
}

TVN_API uint32_t TVN_GetRGBAAt(int32_t x, int32_t y, const uint16_t* buffer) {
  return Guard("GetRGBAAt", 0u, [&] { return RGBAAt(PageBuffer(buffer), x, y); });
}
TVN_API uint32_t TVN_GetRGBAAtSurface(int32_t x, int32_t y) {
  return Guard("GetRGBAAtSurface", 0u, [&] { return RGBAAt(LayerView(CurrentWithPixels()), x, y); });
}
TVN_API uint32_t TVN_GetRGBAAtUnderLayer(int32_t x, int32_t y) {
  return Guard("GetRGBAAtUnderLayer", 0u, [&] { return RGBAAt(BackBufferView(), x, y); });
}
TVN_API uint32_t TVN_GetRGBAAtLayer(int32_t x, int32_t y, int32_t slot) {
  return Guard("GetRGBAAtLayer", 0u, [&] { return RGBAAt(LayerView(LayerAt(slot)), x, y); });
}
TVN_API uint32_t TVN_GetRGBAAtTrace(int32_t x, int32_t y) {
  // The trace image is whatever layer slot 0 holds, so this equals TVN_GetRGBAAtLayer with slot 0.
  return Guard("GetRGBAAtTrace", 0u, [&] { return RGBAAt(LayerView(LayerAt(0)), x, y); });
}

TVN_API uint32_t TVN_GetColorAt(int32_t x, int32_t y, const uint16_t* buffer) {
  return Guard("GetColorAt", 0u, [&] { return ColorAt(PageBuffer(buffer), x, y); });
}
TVN_API uint32_t TVN_GetColorAtSurface(int32_t x, int32_t y) {
  return Guard("GetColorAtSurface", 0u, [&] { return ColorAt(LayerView(CurrentWithPixels()), x, y); });
}
TVN_API uint32_t TVN_GetColorAtUnderLayer(int32_t x, int32_t y) {
  return Guard("GetColorAtUnderLayer", 0u, [&] { return ColorAt(BackBufferView(), x, y); });
}
TVN_API uint32_t TVN_GetColorAtLayer(int32_t x, int32_t y, int32_t slot) {
  return Guard("GetColorAtLayer", 0u, [&] { return ColorAt(LayerView(LayerAt(slot)), x, y); });
}
TVN_API uint32_t TVN_GetColorAtPaintLayer(int32_t x, int32_t y) {
  return Guard("GetColorAtPaintLayer", 0u, [&] { return ColorAt(LayerView(&PaintLayer), x, y); });
}
TVN_API uint32_t TVN_GetColorAtTrace(int32_t x, int32_t y) {
  return Guard("GetColorAtTrace", 0u, [&] { return ColorAt(LayerView(LayerAt(0)), x, y); });
}
TVN_API uint32_t TVN_GetColorAtHistory(int32_t x, int32_t y) {
  return Guard("GetColorAtHistory", 0u, [&]() -> uint32_t {
    // With nothing to undo the answer is 0 even for positions off the page. Otherwise the read is
    // the same as TVN_GetColorAtUnderLayer.
    if (!TVN_CanUndo()) return 0;
    return ColorAt(BackBufferView(), x, y);
  });
}

TVN_API uint32_t TVN_GetColorAtMerged(int32_t x, int32_t y) {
  return Guard("TVN_GetColorAtMerged", 0u, [&]() -> uint32_t {
    // Tested before allocating, so a pick off the page costs nothing and returns the same value as
    // ColorAt.
    if (x < 0 || y < 0 || x >= PageWidth || y >= PageHeight) return kOffPage;
    // Room for one RGBA pixel of four 16-bit values, released on every way out by the deleter.
    std::unique_ptr<uint16_t, FreeBlockDeleter> px(x_NewShortUndoReduce(4));
    if (!px) return 0;
    // Merging a 1 by 1 rectangle at the position yields just this pixel, without building the
    // whole page.
    TVN_MergeRect(px.get(), x, y, 1, 1);
    return ColorAtPixel(px.get());
  });
}

// Channels arrive on the 16-bit scale and keep their high byte, so 0xFFFF stores 255. A position
// off the page is ignored, not moved to the edge.
TVN_API void TVN_SetPixelRGB24(uint8_t* buffer, int32_t rowBytes, int32_t x, int32_t y, int32_t r16, int32_t g16,
                               int32_t b16) {
  Guard("SetPixelRGB24", [&] {
    if (!buffer || x < 0 || y < 0 || x >= PageWidth || y >= PageHeight) return;
    // Rows too short to hold the pixel would put it in the next row.
    if (int64_t(rowBytes) < int64_t(x) * 3 + 3) return;
    // The row test above also turns away negative row sizes. For x = 10 it asks for at least 33
    // bytes, as the pixel fills bytes 30 to 32.
    uint8_t* p = buffer + int64_t(y) * rowBytes + int64_t(x) * 3;
    p[0] = uint8_t(r16 >> 8);
    p[1] = uint8_t(g16 >> 8);
    p[2] = uint8_t(b16 >> 8);
  });
}

}  // extern "C"
