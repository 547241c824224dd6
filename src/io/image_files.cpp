// Reading image files: into the imported image NewRGBA or into a caller
// buffer of known size, through ImageMagick or the camera-raw decoder, and
// the header queries (resolution snapped to the usual values, PNG size).
//
// Every reader decodes completely before it touches NewRGBA or the caller's
// buffer, so a file that cannot be read leaves both as they were.
#include <cstdlib>
#include <cstring>

#include "brush/brush_state.h"
#include "core/alloc.h"
#include "core/guard.h"
#include "core/new_rgba.h"
#include "core/state.h"
#include "platform/imaging/codecs.h"
#include "tolvane.h"

namespace tvn {
namespace {

// A decoded picture from the codecs (malloc'd): RGBA32, or packed RGB for a
// rendered metafile.
// RGBA32 pictures are decoded straight into engine memory, so that
// NewRGBA can take them over without a copy.
const imaging::PixelAllocator kEngineMemory{x_NewCharUndoReduce, FreeBlock};

struct Decoded {
  uint8_t* px = nullptr;
  int w = 0, h = 0;
  bool rgb = false;  // packed RGB from malloc; otherwise RGBA32 in engine memory
  Decoded() = default;
  Decoded(const Decoded&) = delete;
  Decoded& operator=(const Decoded&) = delete;
  ~Decoded() {
    if (rgb)
      std::free(px);
    else
      FreeBlock(px);
  }
  int64_t pixels() const { return int64_t(w) * h; }
};

// The metafile background: the brush colour's high bytes, red lowest.
uint32_t MetafileBackground() {
  return uint32_t(Color[0] >> 8) | (uint32_t(Color[1] >> 8) << 8) | (uint32_t(Color[2] >> 8) << 16);
}

// The type probe picks the metafile renderer (at the page size) or the
// general decoder.
bool Decode(const char* path, Decoded& d) {
  if (!path) return false;
  const int type = imaging::guess_file_type(path);
  if (type == imaging::kFileTypeEMF || type == imaging::kFileTypeWMF) {
    d.rgb = true;
    d.px = imaging::read_metafile(path, &d.w, &d.h, PageWidth, PageHeight, MetafileBackground());
  } else {
    d.px = imaging::read_image_rgba(path, &d.w, &d.h, kEngineMemory);
  }
  return d.px != nullptr;
}

void RgbToRgba(uint8_t* dst, const uint8_t* src, int64_t n) {
  for (int64_t i = 0; i < n; ++i) {
    dst[i * 4 + 0] = src[i * 3 + 0];
    dst[i * 4 + 1] = src[i * 3 + 1];
    dst[i * 4 + 2] = src[i * 3 + 2];
    dst[i * 4 + 3] = 255;
  }
}

// NewRGBA from a decoded picture; false when it cannot be made.
bool StoreNewRGBA(Decoded& d) {
  if (!d.rgb) {
    ReleaseNewRGBA();
    NewRGBA = d.px;
    NewRGBAWidth = d.w;
    NewRGBAHeight = d.h;
    d.px = nullptr;
    return true;
  }
  if (!CreateNewRGBA(d.w, d.h)) return false;
  RgbToRgba(NewRGBA, d.px, d.pixels());
  return true;
}

// The caller-buffer readers: copied only when the size is the one asked for.
int32_t ReadIntoBuffer(uint8_t* dst, int32_t width, int32_t height, const char* path, bool alpha) {
  if (!dst || width <= 0 || height <= 0) return 0;
  Decoded d;
  if (!Decode(path, d) || d.w != width || d.h != height) return 0;
  const int64_t n = d.pixels();
  if (alpha) {
    if (d.rgb)
      RgbToRgba(dst, d.px, n);
    else
      std::memcpy(dst, d.px, size_t(n * 4));
  } else if (d.rgb) {
    std::memcpy(dst, d.px, size_t(n * 3));
  } else {
    for (int64_t i = 0; i < n; ++i) std::memcpy(dst + i * 3, d.px + i * 4, 3);
  }
  return 1;
}

// The usual resolutions; everything else counts as 72.
int32_t SnapDpi(int64_t dpi) {
  static const int32_t kUsual[] = {72, 96, 150, 200, 300, 450, 600};
  for (int32_t v : kUsual)
    if (dpi >= v - 1 && dpi <= v + 1) return v;
  return 72;
}

// The header's resolution in dots per inch, by type and unit; 72 when the
// type or unit says nothing usable.
int64_t DpiOf(int type, double xres, int unit) {
  const uint32_t r = xres <= 0.0 ? 0u : xres >= 4294967295.0 ? 4294967295u : uint32_t(xres);
  switch (type) {
    case imaging::kFileTypeBMP:
      if (unit == 1) return int64_t(r * 2.5400000025908);
      if (unit == 2) return int64_t(r * 0.025400000025908);
      break;
    case imaging::kFileTypeJPEG:
      if (unit == 1) return r;
      if (unit == 2) return int64_t(r * 2.5400000025908);
      break;
    case imaging::kFileTypePNG:
      if (unit == 1) return int64_t(r * 0.025400000025908);
      break;
    case imaging::kFileTypeTIFF:
    case imaging::kFileTypePSD:
      if (unit == 2) return r;
      if (unit == 3) return int64_t(r * 2.5400000025908);
      break;
    default: break;
  }
  return 72;
}

int32_t PngSide(const char* path, bool width) {
  if (imaging::guess_file_type(path) != imaging::kFileTypePNG) return 0;
  int w = 0, h = 0;
  if (!imaging::read_image_dims(path, &w, &h, nullptr, nullptr, nullptr)) return 0;
  return width ? w : h;
}

}  // namespace
}  // namespace tvn

using namespace tvn;

extern "C" {

TVN_API int32_t TVN_ReadFromFile(const char* path) {
  return Guard("ReadFromFile", 0, [&]() -> int32_t {
    Decoded d;
    return Decode(path, d) && StoreNewRGBA(d) ? 1 : 0;
  });
}

TVN_API int32_t TVN_ReadFromFileRAW(const char* path) {
  return Guard("ReadFromFileRAW", 0, [&]() -> int32_t {
    Decoded d;
    d.px = path ? imaging::read_image_rgba_magick(path, &d.w, &d.h, kEngineMemory) : nullptr;
    return d.px && StoreNewRGBA(d) ? 1 : 0;
  });
}

TVN_API int32_t TVN_ImportFromFile(const char* path) { return TVN_ReadFromFileRAW(path); }

TVN_API int32_t TVN_ReadFromFileRAW_OLD(const char* path) {
  return Guard("ReadFromFileRAW", 0, [&]() -> int32_t {
    // A photograph is opaque: the repacker into the zeroed image would
    // leave every alpha byte 0, so the conversion sets 255 as for metafiles.
    Decoded d;
    d.rgb = true;
    d.px = path ? imaging::read_camera_raw(path, &d.w, &d.h) : nullptr;
    return d.px && StoreNewRGBA(d) ? 1 : 0;
  });
}

TVN_API int32_t TVN_ReadFromFileRGB24(uint8_t* dst, int32_t width, int32_t height, const char* path) {
  return Guard("ReadFromFileRGB24", 0, [&] { return ReadIntoBuffer(dst, width, height, path, false); });
}

TVN_API int32_t TVN_ReadFromFileRGBA32(uint8_t* dst, int32_t width, int32_t height, const char* path) {
  return Guard("ReadFromFileRGBA32", 0, [&] { return ReadIntoBuffer(dst, width, height, path, true); });
}

TVN_API int32_t TVN_GetDPIFromFile(const char* path) {
  return Guard("GetDPIFromFile", 72, [&]() -> int32_t {
    const int type = imaging::guess_file_type(path);
    int w = 0, h = 0, unit = 0;
    double xres = 0, yres = 0;
    if (type == imaging::kFileTypeUnknown || !imaging::read_image_dims(path, &w, &h, &xres, &yres, &unit)) return 72;
    return SnapDpi(DpiOf(type, xres, unit));
  });
}

TVN_API int32_t TVN_GetWidthFromPNG(const char* path) {
  return Guard("GetWidthFromPNG", 0, [&] { return PngSide(path, true); });
}

TVN_API int32_t TVN_GetHeightFromPNG(const char* path) {
  return Guard("GetHeightFromPNG", 0, [&] { return PngSide(path, false); });
}

TVN_API void TVN_DeleteNewRGBA(void) {
  Guard("DeleteNewRGBA", [] { ReleaseNewRGBA(); });
}

}  // extern "C"
