// Image brushes: a colour picture loaded from a file, from host memory, from
// the current blend buffer or filled with a colour; scaled to the brush Size,
// optionally rotated, and copied into the current blend buffer, from which
// dabs paint it. A strip of square frames lets a stroke animate through them.
//
// Every buffer here comes from the engine allocator. A buffer that cannot be
// had is left null and the call fails with its error text, so a host never
// paints from a half-made brush.
#include "brush/image_brushes.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "brush/brush_state.h"
#include "brush/state.h"
#include "core/alloc.h"
#include "core/guard.h"
#include "core/state.h"
#include "platform/imaging/codecs.h"
#include "platform/imaging/resample.h"
#include "platform/isl/isl.h"

namespace tvn {

uint16_t* ImageBrushSource = nullptr;
int32_t ImageBrushWidth = 0;
int32_t ImageBrushHeight = 0;
uint16_t* ImageBrushSized = nullptr;
int32_t ImageBrushSizedSide = 0;
uint8_t* ImageBrushRotSource = nullptr;
uint8_t* ImageBrushRotated = nullptr;
int32_t ImageBrushRotSide = 0;
bool ImageBrushRotReady = false;
uint16_t* ImageBrushArray = nullptr;
int32_t ImageBrushArrayWidth = 0;
int32_t ImageBrushArraySide = 0;
int32_t ImageBrushFrameCount = 0;

namespace {

void ReleaseSource() {
  FreeBlock(ImageBrushSource);
  ImageBrushSource = nullptr;
  ImageBrushWidth = ImageBrushHeight = 0;
}

void ReleaseSized() {
  FreeBlock(ImageBrushSized);
  ImageBrushSized = nullptr;
  ImageBrushSizedSide = 0;
}

void ReleaseRotation() {
  FreeBlock(ImageBrushRotSource);
  FreeBlock(ImageBrushRotated);
  ImageBrushRotSource = ImageBrushRotated = nullptr;
  ImageBrushRotSide = 0;
  ImageBrushRotReady = false;
}

void ReleaseArray() {
  FreeBlock(ImageBrushArray);
  ImageBrushArray = nullptr;
  ImageBrushArrayWidth = ImageBrushArraySide = ImageBrushFrameCount = 0;
}

// The buffers belong to the library, not to the page: they go when it unloads.
struct ReleaseAtUnload {
  ~ReleaseAtUnload() { ReleaseImageBrushes(); }
} g_release_at_unload;

}  // namespace

void ReleaseImageBrushes() {
  ReleaseSource();
  ReleaseSized();
  ReleaseRotation();
  ReleaseArray();
}

}  // namespace tvn

using namespace tvn;

namespace {

using MallocPtr = std::unique_ptr<uint8_t, decltype(&std::free)>;

// A working block whose failure fails the call (the guard reports it).
struct Block : ScopedBlock {
  explicit Block(int64_t bytes) : ScopedBlock(bytes) {
    if (!p) throw std::bad_alloc();
  }
};

using IslBracket = isl::Bracket;

// The file decoded to RGBA32, or null when it cannot be read.
MallocPtr ReadRGBA(const char* file, int* w, int* h) {
  *w = *h = 0;
  if (!file) return MallocPtr(nullptr, &std::free);
  MallocPtr rgba(imaging::read_image_rgba(file, w, h), &std::free);
  if (!rgba || *w < 1 || *h < 1) return MallocPtr(nullptr, &std::free);
  return rgba;
}

// Percent 0..100 as a 0..255 weight, truncated toward zero.
int32_t Weight255(int32_t percent) { return int32_t(int64_t(double(percent) * 2.559)); }

// An 8-bit value stretched to 16 bits (255 becomes 0xFFFF); values outside
// 0..255 keep the low 16 bits of the product.
uint16_t Times257(int32_t v) { return uint16_t(uint32_t(v) * 257u); }

bool FitsBrush(int64_t w, int64_t h) { return w > 0 && h > 0 && w <= MaxBrushSize && h <= MaxBrushSize; }

int64_t SourceValues() { return int64_t(ImageBrushWidth) * ImageBrushHeight * 4; }

// Replaces the source by a w x h buffer whose content is left to the caller.
// When the buffer cannot be had the source stays empty and the call fails.
uint16_t* NewSource(int32_t w, int32_t h) {
  ReleaseSource();
  uint16_t* px = x_NewShortUndoReduce(int64_t(w) * h * 4);
  if (!px) throw std::bad_alloc();
  ImageBrushSource = px;
  ImageBrushWidth = w;
  ImageBrushHeight = h;
  return px;
}

// 8-bit channels enter as c << 8, alpha included.
void Widen(const uint8_t* in, uint16_t* out, int64_t values) {
  for (int64_t i = 0; i < values; ++i) out[i] = uint16_t(in[i] << 8);
}

void LoadSourceFromRGBA32(const uint8_t* rgba, int32_t w, int32_t h) {
  Widen(rgba, NewSource(w, h), int64_t(w) * h * 4);
}

// The current blend buffer as the image brush sees it: its pixels and the
// top-left square both the brush and the buffer cover.
struct BlendView {
  uint16_t* px = nullptr;
  int64_t stride = 0;  // 16-bit values a row
  int32_t cols = 0, rows = 0;
};

BlendView CurrentBlend() {
  const LayerRecord* B = CurrentBlendBuffer;
  if (!B || !B->pixels || B->width < 1 || B->height < 1 || B->stride < 4) return {};
  BlendView v;
  v.px = B->pixels;
  v.stride = B->stride;
  v.cols = int32_t(std::min<int64_t>(B->width, B->stride / 4));
  v.rows = B->height;
  return v;
}

void SizeBrush() {
  if (!ImageBrushSource || Size < 1) return;
  const int32_t side = Size;
  ImageBrushRotReady = false;
  if (!ImageBrushSized || ImageBrushSizedSide != side) {
    ReleaseSized();
    ImageBrushSized = x_NewShortUndoReduce(int64_t(side) * side * 4);
    if (!ImageBrushSized) throw std::bad_alloc();
    ImageBrushSizedSide = side;
    std::memset(ImageBrushSized, 0, size_t(int64_t(side) * side * 8));
  }
  if (ImageBrushWidth == side && ImageBrushHeight == side) {
    std::memcpy(ImageBrushSized, ImageBrushSource, size_t(int64_t(side) * side * 8));
    return;
  }
  // A source that is not square is resampled even when its width is Size,
  // so the sized brush always fills the whole square. The 16-bit channels
  // are resampled as they are: nothing goes through 8 bits on the way.
  if (int64_t(ImageBrushWidth) * 8 > INT32_MAX || int64_t(side) * 8 > INT32_MAX) return;
  const int filter = side < ImageBrushWidth ? imaging::kFilterAreaAverage : imaging::kFilterLanczos3;
  imaging::resize16(ImageBrushSource, ImageBrushWidth, ImageBrushHeight, ImageBrushWidth * 8, ImageBrushSized, side,
                    side, side * 8, 4, filter, 0);
}

// Turns an RGBA32 picture of side x side in place with the script library's
// rotation; unchanged when the library cannot be had. The rotation moves all
// four bytes alike, so the channel order does not matter to it. A library
// that starts but cannot turn the picture (out of memory) is a failure of
// the call, reported through its error text.
void RotateRGBA32(uint8_t* px, int32_t side, double degrees) {
  IslBracket bracket;
  if (!bracket.ok || !isl::add_effect(51, 1)) return;
  isl::set_effect_value(0, 3, degrees);
  isl::set_effect_value(0, 4, 100);
  RequireSuccess(isl::execute_script_on_image(px, side, side));
}

void RotateBrush(int32_t degrees) {
  if (!ImageBrushSized || ImageBrushSizedSide < 1) return;
  const int32_t side = ImageBrushSizedSide;
  const int64_t pixels = int64_t(side) * side;
  // Taken first, so a failure leaves the last rotation as it was.
  Block alpha(pixels);
  if (!ImageBrushRotReady) {
    ReleaseRotation();
    ImageBrushRotSource = x_NewCharUndoReduce(pixels * 4);
    ImageBrushRotated = x_NewCharUndoReduce(pixels * 4);
    if (!ImageBrushRotSource || !ImageBrushRotated) {
      ReleaseRotation();
      throw std::bad_alloc();
    }
    ImageBrushRotSide = side;
    for (int64_t i = 0; i < pixels * 4; ++i) ImageBrushRotSource[i] = uint8_t(ImageBrushSized[i] >> 8);
    ImageBrushRotReady = true;
  }
  // The library turns the other way round from the host's angle.
  const double angle = 360.0 - double(degrees);
  // Alpha turns as a grey picture of its own, colour as the picture itself;
  // the rotated alpha then replaces the colour pass's alpha.
  uint8_t* rot = ImageBrushRotated;
  for (int64_t i = 0; i < pixels; ++i) {
    const uint8_t a = ImageBrushRotSource[i * 4 + 3];
    rot[i * 4] = rot[i * 4 + 1] = rot[i * 4 + 2] = a;
    rot[i * 4 + 3] = 0xFF;
  }
  RotateRGBA32(rot, side, angle);
  for (int64_t i = 0; i < pixels; ++i) alpha.p[i] = rot[i * 4];
  std::memcpy(rot, ImageBrushRotSource, size_t(pixels * 4));
  RotateRGBA32(rot, side, angle);
  for (int64_t i = 0; i < pixels; ++i) rot[i * 4 + 3] = alpha.p[i];
}

}  // namespace

extern "C" {

TVN_API void TVN_LoadImageBrush(const char* file) {
  Guard("LoadImageBrush", [&] {
    int w, h;
    MallocPtr rgba = ReadRGBA(file, &w, &h);
    if (!rgba || !FitsBrush(w, h)) return;
    LoadSourceFromRGBA32(rgba.get(), w, h);
  });
}

TVN_API void TVN_LoadImageBrushFromRGBA32(const uint8_t* rgba, int32_t w, int32_t h) {
  Guard("LoadImageBrushFromRGBA32", [&] {
    if (!rgba || !FitsBrush(w, h)) return;
    LoadSourceFromRGBA32(rgba, w, h);
  });
}

TVN_API void TVN_LoadImageBrushArray(const char* file) {
  Guard("LoadImageBrushArray", [&] {
    int w, h;
    MallocPtr rgba = ReadRGBA(file, &w, &h);
    if (!rgba || h > MaxBrushSize) return;
    ReleaseArray();
    uint16_t* strip = x_NewShortUndoReduce(int64_t(w) * h * 4);
    if (!strip) throw std::bad_alloc();
    Widen(rgba.get(), strip, int64_t(w) * h * 4);
    ImageBrushArray = strip;
    ImageBrushArrayWidth = w;
    ImageBrushArraySide = h;
    ImageBrushFrameCount = w / h;
    // The frame's pixels arrive with the first TVN_CopyFromImageBrushArray;
    // until then the brush is clear.
    std::memset(NewSource(h, h), 0, size_t(int64_t(h) * h * 8));
  });
}

TVN_API void TVN_CopyFromImageBrushArray(float fraction) {
  Guard("CopyFromImageBrushArray", [&] {
    if (!ImageBrushSource || !ImageBrushArray || ImageBrushFrameCount < 1) return;
    const int32_t side = ImageBrushArraySide;
    // Fractions outside 0 <= f < 1 pick the first or the last frame, so the
    // copy never reads past the strip.
    const double f = double(ImageBrushFrameCount) * double(fraction);
    const int32_t k = f >= 0.0 ? int32_t(std::min(f, double(ImageBrushFrameCount - 1))) : 0;
    // The source may have been replaced by a picture of another size since
    // the strip was loaded; the frame needs a source of its own size.
    if (ImageBrushWidth != side || ImageBrushHeight != side) NewSource(side, side);
    for (int32_t y = 0; y < side; ++y)
      std::memcpy(ImageBrushSource + int64_t(y) * side * 4,
                  ImageBrushArray + int64_t(y) * ImageBrushArrayWidth * 4 + int64_t(k) * side * 4,
                  size_t(side) * 8);
  });
}

TVN_API void TVN_FillImageBrush(int32_t r, int32_t g, int32_t b) {
  Guard("FillImageBrush", [&] {
    if (Size < 1) return;
    uint16_t* px = NewSource(Size, Size);
    const uint16_t c[4] = {Times257(r), Times257(g), Times257(b), 0xFFFF};
    for (int64_t i = 0; i < int64_t(Size) * Size; ++i) std::memcpy(px + i * 4, c, 8);
  });
}

TVN_API void TVN_ColorImageBrush(int32_t r, int32_t g, int32_t b) {
  Guard("ColorImageBrush", [&] {
    if (!ImageBrushSource) {
      if (Size < 1) return;
      std::memset(NewSource(Size, Size), 0xFF, size_t(int64_t(Size) * Size * 8));
    }
    const uint16_t c[3] = {Times257(r), Times257(g), Times257(b)};
    const int64_t values = SourceValues();
    for (int64_t i = 0; i < values; i += 4) std::memcpy(ImageBrushSource + i, c, 6);
  });
}

TVN_API void TVN_CopyToImageBrush(void) {
  Guard("CopyToImageBrush", [&] {
    if (Size < 1) return;
    uint16_t* px = NewSource(Size, Size);
    // What the buffer does not cover (all of it without a buffer) stays clear.
    std::memset(px, 0, size_t(SourceValues()) * 2);
    const BlendView bb = CurrentBlend();
    const int32_t cols = std::min(Size, bb.cols), rows = std::min(Size, bb.rows);
    for (int32_t y = 0; y < rows; ++y)
      std::memcpy(px + int64_t(y) * Size * 4, bb.px + int64_t(y) * bb.stride, size_t(cols) * 8);
  });
}

TVN_API void TVN_SizeImageBrush(void) {
  Guard("SizeImageBrush", [&] { SizeBrush(); });
}

TVN_API void TVN_RotateImageBrush(int32_t degrees) {
  Guard("RotateImageBrush", [&] { RotateBrush(degrees); });
}

TVN_API void TVN_CopyFromImageBrush(int32_t percent) {
  Guard("CopyFromImageBrush", [&] {
    // Sizing is a step of its own: when it fails it reports as itself and
    // the blend buffer is left alone.
    TVN_SizeImageBrush();
    const BlendView bb = CurrentBlend();
    if (!ImageBrushSized || !bb.px) return;
    const int64_t k = Weight255(percent);
    const int32_t side = std::min(Size, ImageBrushSizedSide);
    const int32_t cols = std::min(side, bb.cols), rows = std::min(side, bb.rows);
    for (int32_t y = 0; y < rows; ++y) {
      uint16_t* out = bb.px + int64_t(y) * bb.stride;
      const uint16_t* in = ImageBrushSized + int64_t(y) * ImageBrushSizedSide * 4;
      for (int64_t i = 0; i < int64_t(cols) * 4; ++i)
        out[i] = k ? uint16_t((k * out[i] + int64_t(in[i]) * (255 - k)) >> 8) : in[i];
    }
  });
}

TVN_API int32_t TVN_CopyFromImageBrushRotate(int32_t percent) {
  return Guard("CopyFromImageBrushRotate", 0, [&] {
    const int32_t k = Weight255(percent);
    const BlendView bb = CurrentBlend();
    if (!ImageBrushRotated || !ImageBrushRotReady || !bb.px) return k;
    const int64_t j = 255 - int64_t(k);
    const int32_t side = ImageBrushRotSide;
    const int32_t cols = std::min(side, bb.cols), rows = std::min(side, bb.rows);
    for (int32_t y = 0; y < rows; ++y) {
      uint16_t* out = bb.px + int64_t(y) * bb.stride;
      const uint8_t* in = ImageBrushRotated + int64_t(y) * side * 4;
      for (int64_t i = 0; i < int64_t(cols) * 4; ++i)
        out[i] = k ? uint16_t(in[i] * j + ((k * int64_t(out[i])) >> 8)) : uint16_t(in[i] << 8);
    }
    return k;
  });
}

TVN_API void TVN_SaveImageBrush(const char* file) {
  Guard("SaveImageBrush", [&] {
    if (!file || !ImageBrushSource) return;
    const int64_t values = SourceValues();
    Block rgba(values);
    for (int64_t i = 0; i < values; ++i) rgba.p[i] = uint8_t(ImageBrushSource[i] >> 8);
    imaging::write_png(file, rgba.p, ImageBrushWidth, ImageBrushHeight, ImageBrushWidth * 4, 6, 2834, 1);
  });
}

}  // extern "C"
