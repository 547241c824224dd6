// Mask switches, display options and raw access to the plane.
#include <cstring>

#include "core/guard.h"
#include "core/state.h"
#include "mask/state.h"

namespace tvn {

uint16_t MaskTint1[3] = {0, 0, 0};
uint16_t MaskTint2[3] = {0, 0, 0};
int32_t MaskTintFull = 0;
uint8_t MaskMakerOn = 0;

}  // namespace tvn

using namespace tvn;

extern "C" {

// The switches only store flags, so they work with or without a page: a host
// may set its display preferences before the first CreateImage.
TVN_API void TVN_EnableMask(int32_t flag) {
  Guard("EnableMask", [&] { MaskEnabled = uint8_t(flag); });
}

TVN_API void TVN_DisplayMask(int32_t flag) {
  Guard("DisplayMask", [&] { MaskDisplayed = uint8_t(flag); });
}

TVN_API void TVN_SetMaskOptions(int32_t r1, int32_t g1, int32_t b1, int32_t r2, int32_t g2, int32_t b2,
                                int32_t full) {
  Guard("SetMaskOptions", [&] {
    MaskTint1[0] = uint16_t(uint32_t(r1) << 8);
    MaskTint1[1] = uint16_t(uint32_t(g1) << 8);
    MaskTint1[2] = uint16_t(uint32_t(b1) << 8);
    MaskTint2[0] = uint16_t(uint32_t(r2) << 8);
    MaskTint2[1] = uint16_t(uint32_t(g2) << 8);
    MaskTint2[2] = uint16_t(uint32_t(b2) << 8);
    MaskTintFull = full;
  });
}

TVN_API void TVN_SetMaskMakerOn(void) {
  Guard("SetMaskMakerOn", [&] { MaskMakerOn = 1; });
}

TVN_API void TVN_GetMaskData16(uint16_t* dst) {
  Guard("GetMaskData16", [&] {
    if (!dst || !MaskPlane) return;
    std::memcpy(dst, MaskPlane, std::size_t(PagePixels()) * sizeof(uint16_t));
  });
}

TVN_API void TVN_SetMaskData16(const uint16_t* src) {
  Guard("SetMaskData16", [&] {
    if (!src || !MaskPlane) return;
    std::memcpy(MaskPlane, src, std::size_t(PagePixels()) * sizeof(uint16_t));
  });
}

TVN_API int32_t TVN_GetMask64(int32_t x, int32_t y) {
  return Guard("GetMask64", int32_t(0), [&]() -> int32_t {
    if (!MaskPlane || !MaskEnabled || !CurrentWithPixels()) return 0;
    if (x < 0 || y < 0 || x >= PageWidth || y >= PageHeight) return 0;
    return 0xFFFF - int32_t(MaskPlane[int64_t(y) * PageWidth + x]);
  });
}

}  // extern "C"
