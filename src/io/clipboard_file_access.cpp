// The file entry points the clipboard's file round trips call, as weak
// definitions: the image-file module defines the real ones, which take their
// place wherever both are linked.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "core/guard.h"
#include "core/new_rgba.h"
#include "platform/imaging/codecs.h"
#include "tolvane.h"

using namespace tvn;

namespace {
bool SameExtension(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (std::tolower(uint8_t(*a)) != std::tolower(uint8_t(*b))) return false;
  return *a == *b;
}
}  // namespace

extern "C" {

__attribute__((weak)) TVN_API int32_t TVN_ReadFromFile(const char* path) {
  return Guard("ReadFromFile", 0, [&]() -> int32_t {
    if (!path) return 0;
    int w = 0, h = 0;
    uint8_t* px = imaging::read_image_rgba(path, &w, &h);
    if (!px) return 0;
    const bool ok = CreateNewRGBA(w, h);
    if (ok) std::memcpy(NewRGBA, px, size_t(w) * size_t(h) * 4);
    std::free(px);
    return ok ? 1 : 0;
  });
}

__attribute__((weak)) TVN_API void TVN_DeleteNewRGBA(void) {
  Guard("DeleteNewRGBA", [] { ReleaseNewRGBA(); });
}

__attribute__((weak)) TVN_API int32_t TVN_WriteToFileRGBA32(const uint8_t* pixels, int32_t width, int32_t height,
                                                            const char* path, const char* extension, int32_t dpi) {
  if (!pixels || !path || !extension || width <= 0 || height <= 0) return 0;
  if (SameExtension(extension, ".png"))
    return imaging::write_png(path, pixels, width, height, width * 4, 6, double(int32_t(dpi * 39.3700787)), 1);
  if (SameExtension(extension, ".tif"))
    return imaging::write_tiff(path, pixels, width, height, width * 4, 32, dpi, 2);
  return 0;
}

}  // extern "C"
