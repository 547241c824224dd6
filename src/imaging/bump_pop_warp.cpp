// The bump, photo-pop, blur and push-warp tools: stand-alone operations on
// the current layer through the processing buffers.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/alloc.h"
#include "core/guard.h"
#include "core/state.h"
#include "imaging/state.h"
#include "platform/imaging/blur_more.h"
#include "platform/imaging/channels.h"
#include "platform/imaging/overlay.h"
#include "platform/imaging/photo_pop.h"
#include "platform/imaging/push.h"
#include "platform/imaging/transform_engine.h"
#include "platform/isl/isl.h"
#include "platform/isl/script_tile.h"
#include "tolvane.h"

using namespace tvn;

namespace {

bool EffectBuffersReady() { return HoldsPage(SrcBuffer32, 4) && HoldsPage(DstBuffer32, 4); }

// The usual luma weights in eighths of 256: (77 R + 150 G + 29 B + 128) >> 8.
void GreyPlane(const uint8_t* image, int64_t pixels, uint8_t* plane) {
  for (int64_t i = 0; i < pixels; ++i, image += 4)
    plane[i] = uint8_t((77 * image[0] + 150 * image[1] + 29 * image[2] + 128) >> 8);
}

// Displaces SrcBuffer32 by the slope of the height image into DstBuffer32,
// then unpremultiplies it and loads it through mask and texture.
void Displace(const uint8_t* heightImage, float amount, uint32_t fill) {
  const int32_t w = PageWidth, h = PageHeight;
  ScopedBlock plane(PagePixels());
  if (!plane.p) return;
  GreyPlane(heightImage, PagePixels(), plane.p);
  imaging::clear_all_transforms();
  if (!imaging::add_bump_map_displacement_transform(w, h, amount, plane.p, w, h)) return;
  if (!imaging::transform_process(SrcBuffer32.data, w, h, 4, w * 4, DstBuffer32.data, w * 4, 2, fill, 0)) return;
  imaging::clear_all_transforms();
  TVN_AdjustRGBA32PostFilter(DstBuffer32.data, w, h);
  TVN_LoadRGBA32(DstBuffer32.data, w * 4, 1);
}

}  // namespace

extern "C" {

TVN_API void TVN_IPLDisplacementBumpRGBA(const uint8_t* heightImage, double amount, uint32_t fill) {
  Guard("IPLDisplacementBumpRGBA", [&] {
    if (!heightImage || !EffectBuffersReady()) return;
    Displace(heightImage, float(amount * 5), fill);
  });
}

TVN_API void TVN_IPLDisplacementBumpISLFile(const char* path, double amount, int32_t randomOffset, uint32_t fill) {
  Guard("IPLDisplacementBumpISLFile", [&] {
    if (!EffectBuffersReady()) return;
    const int32_t w = PageWidth, h = PageHeight;
    ScopedBlock tile(PagePixels() * 4);
    if (!tile.p) return;
    {
      const isl::Bracket bracket;
      if (!bracket.ok) return;
      // A script that cannot be loaded or run reaches the message sink, as
      // from every texture row.
      isl::ScriptTile script = isl::render_script_tile(path);
      if (script.empty()) return;
      const int32_t tw = script.w, th = script.h;
      uint8_t* const texture = script.px.data();
      imaging::rgba_to_bgra(texture, tw, th, tw * 4);
      int32_t ox = 0, oy = 0;
      if ((randomOffset & 0xFF) == 1) {
        std::srand(unsigned(std::time(nullptr)));
        ox = std::rand() % tw;
        oy = std::rand() % th;
      }
      std::memset(tile.p, 0, std::size_t(PagePixels() * 4));
      for (int32_t x = -ox; x < w; x += tw)
        for (int32_t y = -oy; y < h; y += th)
          imaging::overlay_image(tile.p, w, h, 4, w * 4, texture, tw, th, tw * 4, x, y, 1.0, 0);
      for (int64_t i = 0; i < PagePixels(); ++i) tile.p[i * 4 + 3] = 255;
    }
    Displace(tile.p, float(amount), fill);
  });
}

TVN_API int32_t TVN_IPLPhotoPop(int32_t contrast, double saturation, int32_t extra) {
  return Guard("IPLPhotoPop", 0, [&] { return imaging::photo_pop(contrast, saturation, (extra & 0xFF) == 1); });
}

TVN_API void TVN_BlurMoreBufferRGB24(uint8_t* buffer, int32_t w, int32_t h, int32_t size, int32_t strength) {
  Guard("BlurMoreBuffer", [&] {
    if (!buffer || w <= 0 || h <= 0 || w > kMaxPageSide || h > kMaxPageSide) return;
    const int64_t bytes = int64_t(w) * h * 3;
    ScopedBlock copy(bytes);
    if (!copy.p) return;
    if (imaging::blur_image_sized(buffer, w, h, copy.p, 3, w * 3, w * 3, std::max(size / 5, 0),
                                  float(strength) * 0.01f, 15))
      std::memcpy(buffer, copy.p, std::size_t(bytes));
  });
}

TVN_API void TVN_WarpPointToPoint(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t maskFlag) {
  Guard("WarpPointToPoint", [&] {
    if (!EffectBuffersReady()) return;
    const int32_t w = PageWidth, h = PageHeight;
    TVN_AdjustRGBA32PreFilter(SrcBuffer32.data, w, h);
    const imaging::Point to{x1, y1}, from{x0, y0};
    if (imaging::push_image(SrcBuffer32.data, w, h, 4, w * 4, DstBuffer32.data, 0, 0, to, from, 0)) {
      TVN_AdjustRGBA32PostFilter(DstBuffer32.data, w, h);
      TVN_LoadRGBA32(DstBuffer32.data, w * 4, maskFlag);
    }
    TVN_InvalidateDirtyUndoCanvas();
  });
}

}  // extern "C"
