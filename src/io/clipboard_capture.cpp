// Screen capture into the import image or the current layer.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/guard.h"
#include "core/new_rgba.h"
#include "core/state.h"
#include "imaging/state.h"
#include "io/clipboard.h"
#include "platform/imaging/overlay.h"
#include "platform/system/screen_capture.h"
#include "tolvane.h"

namespace tvn::io {
namespace {

// The screen into NewRGBA, every alpha 255. False without a display (or
// when the picture cannot be had); NewRGBA is then as it was.
bool CaptureIntoNewRGBA() {
  int32_t w = 0, h = 0;
  std::unique_ptr<uint8_t, void (*)(void*)> px(sys::capture_screen(&w, &h), std::free);
  if (!px || !CreateNewRGBA(w, h)) return false;
  std::memcpy(NewRGBA, px.get(), size_t(w) * size_t(h) * 4);
  const int64_t n = int64_t(w) * h;
  for (int64_t i = 0; i < n; ++i) NewRGBA[i * 4 + 3] = 255;
  return true;
}

}  // namespace
}  // namespace tvn::io

using namespace tvn;

extern "C" {

TVN_API int32_t TVN_ScreenCapture(void) {
  return Guard("ScreenCapture", 0, [] { return int32_t(io::CaptureIntoNewRGBA()); });
}

TVN_API int32_t TVN_ScreenCaptureInto(void) {
  return Guard("ScreenCaptureInto", 0, []() -> int32_t {
    if (!CurrentWithPixels() || !io::CaptureIntoNewRGBA()) return 0;
    int32_t result = 0;
    if (io::FillToolSource()) {
      if (imaging::overlay_image(ToolSrcBuffer32.data, PageWidth, PageHeight, 4, PageWidth * 4, NewRGBA,
                                 NewRGBAWidth, NewRGBAHeight, NewRGBAWidth * 4, 0, 0, 1.0, 1)) {
        TVN_LoadRGBA32(ToolSrcBuffer32.data, PageWidth * 4, 1);
        result = 1;
      }
      TVN_ToolFreeSrcBuffer32();
    }
    ReleaseNewRGBA();
    return result;
  });
}

}  // extern "C"
