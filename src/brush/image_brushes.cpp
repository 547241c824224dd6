// Image brushes: a colour picture loaded from a file, from host memory, from
// the current blend buffer or filled with a colour; scaled to the brush Size,
// optionally rotated, and copied into the current blend buffer, from which
// dabs paint it. A strip of square frames lets a stroke animate through them.
#include "brush/image_brushes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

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

}  // namespace tvn

using namespace tvn;

namespace {

using MallocPtr = std::unique_ptr<uint8_t, decltype(&std::free)>;

MallocPtr ReadRGBA(const char* file, int* w, int* h) {
  *w = *h = 0;
  if (!file) return MallocPtr(nullptr, &std::free);
  return MallocPtr(imaging::read_image_rgba(file, w, h), &std::free);
}

// Percent 0..100 as a 0..255 weight.
int32_t Weight255(int32_t percent) { return int32_t(int64_t(percent * 2.559)); }

// Replaces the source by a w x h buffer (content undefined), or by nothing
// when it cannot be had.
uint16_t* NewSource(int32_t w, int32_t h) {
  FreeBlock(ImageBrushSource);
  ImageBrushSource = nullptr;
  ImageBrushWidth = ImageBrushHeight = 0;
  uint16_t* px = x_NewShortUndoReduce(int64_t(w) * h * 4);
  if (!px) return nullptr;
  ImageBrushSource = px;
  ImageBrushWidth = w;
  ImageBrushHeight = h;
  return px;
}

bool FitsBrush(int w, int h) { return w > 0 && h > 0 && w <= MaxBrushSize && h <= MaxBrushSize; }

void LoadSourceFromRGBA32(const uint8_t* rgba, int32_t w, int32_t h) {
  uint16_t* px = NewSource(w, h);
  if (!px) return;
  for (int64_t i = 0; i < int64_t(w) * h * 4; ++i) px[i] = uint16_t(rgba[i] << 8);
}

int64_t SourceValues() { return int64_t(ImageBrushWidth) * ImageBrushHeight * 4; }

uint16_t* BlendPixels() { return CurrentBlendBuffer ? CurrentBlendBuffer->pixels : nullptr; }

void SizeBrush() {
  if (!ImageBrushSource || Size < 1) return;
  const int32_t side = Size;
  if (!ImageBrushSized || ImageBrushSizedSide != side) {
    FreeBlock(ImageBrushSized);
    ImageBrushSizedSide = 0;
    ImageBrushSized = x_NewShortUndoReduce(int64_t(side) * side * 4);
    if (ImageBrushSized) {
      ImageBrushSizedSide = side;
      std::memset(ImageBrushSized, 0, size_t(int64_t(side) * side * 8));
    }
  }
  ImageBrushRotReady = false;
  if (!ImageBrushSized) return;
  if (ImageBrushWidth == side && ImageBrushHeight == side) {
    std::memcpy(ImageBrushSized, ImageBrushSource, size_t(int64_t(side) * side * 8));
  } else {
    // A source that is not square still fills the whole sized square.
    const int filter = side < ImageBrushWidth ? imaging::kFilterAreaAverage : imaging::kFilterLanczos3;
    imaging::resize16(ImageBrushSource, ImageBrushWidth, ImageBrushHeight, ImageBrushWidth * 8, ImageBrushSized,
                      side, side, side * 8, 4, filter, 0);
  }
}

// Rotates an RGBA32 image of side x side in place with the script
// library's rotation; unchanged when the library cannot be had.
void RotateRGBA32(uint8_t* px, int32_t side, double degrees) {
  if (!isl::initialize()) return;
  if (isl::add_effect(51, 1)) {
    isl::set_effect_value(0, 3, degrees);
    isl::set_effect_value(0, 4, 100);
    isl::execute_script_on_image(px, side, side);
  }
  isl::finish();
}

void RotateBrush(int32_t degrees) {
  if (!ImageBrushSized || ImageBrushSizedSide < 1) return;
  const int32_t side = ImageBrushSizedSide;
  const int64_t pixels = int64_t(side) * side;
  if (!ImageBrushRotReady) {
    FreeBlock(ImageBrushRotSource);
    FreeBlock(ImageBrushRotated);
    ImageBrushRotSource = ImageBrushRotated = nullptr;
    ImageBrushRotSide = 0;
    ImageBrushRotSource = x_NewCharUndoReduce(pixels * 4);
    ImageBrushRotated = x_NewCharUndoReduce(pixels * 4);
    if (!ImageBrushRotSource || !ImageBrushRotated) {
      FreeBlock(ImageBrushRotSource);
      FreeBlock(ImageBrushRotated);
      ImageBrushRotSource = ImageBrushRotated = nullptr;
      return;
    }
    ImageBrushRotSide = side;
    for (int64_t i = 0; i < pixels * 4; ++i) ImageBrushRotSource[i] = uint8_t(ImageBrushSized[i] >> 8);
    ImageBrushRotReady = true;
  }
  const double angle = 360.0 - degrees;
  std::unique_ptr<uint8_t[]> alpha(new uint8_t[size_t(pixels)]);
  // Alpha turns as a grey picture of its own, colour as the picture itself;
  // the rotated alpha then replaces the colour pass's alpha.
  uint8_t* rot = ImageBrushRotated;
  for (int64_t i = 0; i < pixels; ++i) {
    const uint8_t a = ImageBrushRotSource[i * 4 + 3];
    rot[i * 4] = rot[i * 4 + 1] = rot[i * 4 + 2] = a;
    rot[i * 4 + 3] = 0xFF;
  }
  RotateRGBA32(rot, side, angle);
  for (int64_t i = 0; i < pixels; ++i) alpha[i] = rot[i * 4];
  std::memcpy(rot, ImageBrushRotSource, size_t(pixels * 4));
  RotateRGBA32(rot, side, angle);
  for (int64_t i = 0; i < pixels; ++i) rot[i * 4 + 3] = alpha[i];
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
    if (!rgba || w < 1 || h < 1 || h > MaxBrushSize) return;
    FreeBlock(ImageBrushArray);
    ImageBrushArray = nullptr;
    ImageBrushArrayWidth = ImageBrushArraySide = ImageBrushFrameCount = 0;
    uint16_t* strip = x_NewShortUndoReduce(int64_t(w) * h * 4);
    if (strip) {
      for (int64_t i = 0; i < int64_t(w) * h * 4; ++i) strip[i] = uint16_t(rgba.get()[i] << 8);
      ImageBrushArray = strip;
      ImageBrushArrayWidth = w;
      ImageBrushArraySide = h;
      ImageBrushFrameCount = w / h;
    }
    // The frame's pixels arrive with the first TVN_CopyFromImageBrushArray.
    if (uint16_t* px = NewSource(h, h)) std::memset(px, 0, size_t(int64_t(h) * h * 8));
  });
}

TVN_API void TVN_CopyFromImageBrushArray(float fraction) {
  Guard("CopyFromImageBrushArray", [&] {
    if (!ImageBrushSource || !ImageBrushArray || ImageBrushFrameCount < 1) return;
    const int32_t side = ImageBrushArraySide;
    // Fractions outside 0 <= f < 1 pick the first or the last frame.
    const float f = float(ImageBrushFrameCount) * fraction;
    const int32_t k = f >= 0.0f ? int32_t(std::min(f, float(ImageBrushFrameCount - 1))) : 0;
    // The source may have been replaced by a picture of another size since
    // the strip was loaded; the frame needs a source of its own size.
    if (ImageBrushWidth != side || ImageBrushHeight != side)
      if (!NewSource(side, side)) return;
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
    if (!px) return;
    const uint16_t c[4] = {uint16_t(r * 257), uint16_t(g * 257), uint16_t(b * 257), 0xFFFF};
    for (int64_t i = 0; i < int64_t(Size) * Size; ++i) std::memcpy(px + i * 4, c, 8);
  });
}

TVN_API void TVN_ColorImageBrush(int32_t r, int32_t g, int32_t b) {
  Guard("ColorImageBrush", [&] {
    if (!ImageBrushSource) {
      if (Size < 1) return;
      uint16_t* px = NewSource(Size, Size);
      if (!px) return;
      std::memset(px, 0xFF, size_t(SourceValues()) * 2);
    }
    const uint16_t c[3] = {uint16_t(r * 257), uint16_t(g * 257), uint16_t(b * 257)};
    for (int64_t i = 0; i < SourceValues(); i += 4) std::memcpy(ImageBrushSource + i, c, 6);
  });
}

TVN_API void TVN_CopyToImageBrush(void) {
  Guard("CopyToImageBrush", [&] {
    if (Size < 1) return;
    uint16_t* px = NewSource(Size, Size);
    if (!px) return;
    std::memset(px, 0, size_t(SourceValues()) * 2);
    const uint16_t* buf = BlendPixels();
    if (!buf) return;
    const int32_t n = std::min(Size, MaxBrushSize);
    for (int32_t y = 0; y < n; ++y)
      std::memcpy(px + int64_t(y) * Size * 4, buf + int64_t(y) * MaxBrushStride, size_t(n) * 8);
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
    SizeBrush();
    uint16_t* buf = BlendPixels();
    if (!ImageBrushSized || !buf) return;
    const int64_t k = Weight255(percent);
    const int32_t n = std::min({Size, ImageBrushSizedSide, MaxBrushSize});
    for (int32_t y = 0; y < n; ++y) {
      uint16_t* out = buf + int64_t(y) * MaxBrushStride;
      const uint16_t* in = ImageBrushSized + int64_t(y) * ImageBrushSizedSide * 4;
      for (int64_t i = 0; i < int64_t(n) * 4; ++i)
        out[i] = k ? uint16_t((k * out[i] + int64_t(in[i]) * (255 - k)) >> 8) : in[i];
    }
  });
}

TVN_API int32_t TVN_CopyFromImageBrushRotate(int32_t percent) {
  return Guard("CopyFromImageBrushRotate", 0, [&] {
    const int32_t k = Weight255(percent);
    uint16_t* buf = BlendPixels();
    if (!ImageBrushRotated || !ImageBrushRotReady || !buf) return k;
    const int64_t j = 255 - int64_t(k);
    const int32_t n = std::min(ImageBrushRotSide, MaxBrushSize);
    for (int32_t y = 0; y < n; ++y) {
      uint16_t* out = buf + int64_t(y) * MaxBrushStride;
      const uint8_t* in = ImageBrushRotated + int64_t(y) * ImageBrushRotSide * 4;
      for (int64_t i = 0; i < int64_t(n) * 4; ++i)
        out[i] = k ? uint16_t(in[i] * j + ((k * int64_t(out[i])) >> 8)) : uint16_t(in[i] << 8);
    }
    return k;
  });
}

TVN_API void TVN_SaveImageBrush(const char* file) {
  Guard("SaveImageBrush", [&] {
    if (!file || !ImageBrushSource) return;
    const int64_t values = SourceValues();
    std::unique_ptr<uint8_t[]> rgba(new uint8_t[size_t(values)]);
    for (int64_t i = 0; i < values; ++i) rgba[i] = uint8_t(ImageBrushSource[i] >> 8);
    imaging::write_png(file, rgba.get(), ImageBrushWidth, ImageBrushHeight, ImageBrushWidth * 4, 6, 2834, 1);
  });
}

}  // extern "C"
