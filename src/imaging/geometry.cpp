// Whole-page geometry: resample, seam carving, canvas size, crop, quarter
// turns and flips of every layer, and the pan of the current layer.
#include <wand/MagickWand.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/alloc.h"
#include "core/guard.h"
#include "core/state.h"
#include "imaging/geometry_layers.h"
#include "imaging/state.h"
#include "layers/compositor.h"
#include "platform/imaging/crop_turn.h"
#include "platform/imaging/flip.h"
#include "platform/imaging/overlay.h"
#include "platform/imaging/resample.h"
#include "platform/imaging/seam_carve.h"
#include "platform/imaging/transform_engine.h"
#include "tolvane.h"

namespace tvn {
namespace {

// Resize filter names and the filter codes they pass. The two ImageMagick
// filters are told apart by their own code below 0.
constexpr int kMagickAdaptive = -1;
constexpr int kMagickMitchell = -2;

struct FilterName {
  const char* name;
  int code;
};

constexpr FilterName kResizeFilters[] = {
    {"Area Average", imaging::kFilterAreaAverage},
    {"Nearest Neighbor", imaging::kFilterNearest},
    {"Bilinear", imaging::kFilterNearest},
    {"Bicubic", imaging::kFilterBicubic},
    {"Box", imaging::kFilterBox},
    {"Triangle", imaging::kFilterTriangle},
    {"Hamming", imaging::kFilterHamming},
    {"Gaussian", imaging::kFilterGaussian},
    {"Bell", imaging::kFilterBell},
    {"B-Spline", imaging::kFilterBSpline},
    {"Cubic 1", imaging::kFilterMitchell},
    {"Cubic 2", imaging::kFilterCubic},
    {"Lanczos3", imaging::kFilterLanczos3},
    {"Sinc", imaging::kFilterSinc},
    {"Hermite", imaging::kFilterHermite},
    {"Hanning", imaging::kFilterHanning},
    {"Catrom", imaging::kFilterCatmullRom},
    {"Adaptive", kMagickAdaptive},
    {"Mitchell", kMagickMitchell},
};

int ResizeFilterCode(const char* name) {
  if (name)
    for (const FilterName& f : kResizeFilters)
      if (std::strcmp(f.name, name) == 0) return f.code;
  return imaging::kFilterLanczos3;
}

// An ImageMagick resize of the page block: constitute, resize, export; the
// wand is destroyed on every way out.
bool MagickResize(const uint8_t* page, uint8_t* out, int32_t nw, int32_t nh, int code) {
  if (IsMagickWandInstantiated() == MagickFalse) MagickWandGenesis();
  const std::unique_ptr<MagickWand, MagickWand* (*)(MagickWand*)> wand(NewMagickWand(), DestroyMagickWand);
  if (!wand) return false;
  if (MagickConstituteImage(wand.get(), size_t(PageWidth), size_t(PageHeight), "RGBA", CharPixel, page) !=
      MagickTrue)
    return false;
  const MagickBooleanType ok = code == kMagickAdaptive
                                   ? MagickAdaptiveResizeImage(wand.get(), size_t(nw), size_t(nh))
                                   : MagickResizeImage(wand.get(), size_t(nw), size_t(nh), MitchellFilter, 1.0);
  if (ok != MagickTrue) return false;
  // The export must cover exactly the block.
  if (MagickGetImageWidth(wand.get()) != size_t(nw) || MagickGetImageHeight(wand.get()) != size_t(nh)) return false;
  return MagickExportImagePixels(wand.get(), 0, 0, size_t(nw), size_t(nh), "RGBA", CharPixel, out) == MagickTrue;
}

// Canvas offsets of an anchor: the first letter places vertically (T, M,
// B), the second horizontally (L, C, R); the size difference is taken 0,
// one half (truncated) or whole times. Codes other than the nine place the
// picture as "TL".
void AnchorOffsets(const char* anchor, int32_t dw, int32_t dh, int32_t& h, int32_t& v) {
  h = v = 0;
  if (!anchor || std::strlen(anchor) != 2) return;
  static constexpr char kVertical[] = "TMB", kHorizontal[] = "LCR";
  const char* vertical = std::strchr(kVertical, anchor[0]);
  const char* horizontal = std::strchr(kHorizontal, anchor[1]);
  if (!vertical || !horizontal) return;
  const auto share = [](long index, int32_t d) { return index == 0 ? 0 : index == 1 ? d / 2 : d; };
  h = share(horizontal - kHorizontal, dw);
  v = share(vertical - kVertical, dh);
}

void QuarterTurn(int direction) {
  const int32_t w = PageWidth, h = PageHeight;
  RebuildLayers(
      h, w, h, w,
      [&](int32_t, const uint8_t* page, uint8_t* out) {
        return imaging::quick_rotate(page, w, h, w * 4, out, h * 4, direction, 4) != 0;
      },
      [&](const uint16_t* pixels, uint16_t* out) {
        // Eight bytes a pixel: the same turn on the 16-bit values, of which
        // the 8-bit cycle keeps the high bytes.
        if (!imaging::quick_rotate(reinterpret_cast<const uint8_t*>(pixels), w, h, w * 8,
                                   reinterpret_cast<uint8_t*>(out), h * 8, direction, 8))
          return false;
        KeepHighBytes(out, int64_t(w) * h * 4);
        return true;
      });
  TVN_InvalidateDirtyUndoCanvas();
}

// Flips in place: the slot keeps its buffer; lockAlpha is cleared for the
// load and restored after it.
void FlipLayers(bool horizontal) {
  if (PagePixels() <= 0) return;
  const int32_t w = PageWidth, h = PageHeight;
  ScopedBlock block(PagePixels() * 4);
  if (!block.p) return;
  for (int32_t n = 1; n <= std::min(TopLayerIndex, kLayerSlots - 1); ++n) {
    LayerRecord* L = LayerAt(n);
    if (!L) continue;
    TVN_GetRGBA32Layer(block.p, w * 4, n);
    const int ok = horizontal ? imaging::horizontal_flip(block.p, w, h, 4, w * 4)
                              : imaging::vertical_flip(block.p, w * 4, h);
    if (!ok) continue;
    const uint8_t lockAlpha = L->lockAlpha;
    L->lockAlpha = 0;
    TVN_LoadRGBA32Layer(block.p, w * 4, n, 0, 0, w, h, 0);
    L->lockAlpha = lockAlpha;
  }
}

}  // namespace
}  // namespace tvn

using namespace tvn;

extern "C" {

TVN_API void TVN_IPLResize(int32_t newWidth, int32_t newHeight, const char* filterName) {
  Guard("IPLResize", [&] {
    const int code = ResizeFilterCode(filterName);
    const int32_t w = PageWidth, h = PageHeight;
    // The engine's own filters resample a page-sized layer's high bytes
    // straight into the new layer; ImageMagick's, and layers of other
    // sizes, go through the page block.
    const LayerMove direct = [&](const uint16_t* pixels, uint16_t* out) {
      return imaging::resize_high_bytes(pixels, w, h, w * 8, out, newWidth, newHeight, newWidth * 8, 4, code, 0) !=
             0;
    };
    RebuildLayers(
        newWidth, newHeight, newWidth, newHeight,
        [&](int32_t, const uint8_t* page, uint8_t* out) {
          if (code < 0) return MagickResize(page, out, newWidth, newHeight, code);
          return imaging::resize(page, w, h, w * 4, out, newWidth, newHeight, newWidth * 4, 4, code, 0) != 0;
        },
        code < 0 ? LayerMove() : direct);
  });
}

TVN_API void TVN_IPLSeamCarvingRGBA(int32_t newWidth, int32_t newHeight, int32_t reserved) {
  Guard("IPLResize", [&] {
    const int32_t w = PageWidth, h = PageHeight;
    const uint16_t* mask = MaskEnabled ? MaskPlane : nullptr;
    // Carving changes the width only: the block keeps the page's height and
    // is loaded into a slot of newWidth x newHeight (rows beyond either end
    // are dropped or left as a new slot starts).
    RebuildLayers(newWidth, newHeight, newWidth, h, [&](int32_t, const uint8_t* page, uint8_t* out) {
      return imaging::seam_carve(page, w, h, 4, w * 4, mask, mask ? w : 0, out, newWidth * 4, newWidth - w, 1000,
                                 1) != 0;
    });
  });
}

TVN_API void TVN_IPLResizePage(int32_t newWidth, int32_t newHeight, const char* anchor, int32_t red,
                               int32_t green, int32_t blue) {
  Guard("IPLResizePage", [&] {
    // Sizes the rebuild refuses are refused before the anchor arithmetic,
    // which would overflow for them.
    if (!GeometrySizeValid(newWidth, newHeight)) return;
    const int32_t w = PageWidth, h = PageHeight;
    int32_t dx = 0, dy = 0;
    AnchorOffsets(anchor, newWidth - w, newHeight - h, dx, dy);
    const uint32_t background = uint32_t(red & 0xFF) | uint32_t(green & 0xFF) << 8 |
                                uint32_t(blue & 0xFF) << 16 | 0xFF000000u;
    RebuildLayers(newWidth, newHeight, newWidth, newHeight, [&](int32_t slot, const uint8_t* page, uint8_t* out) {
      const uint32_t fill = slot == 1 ? background : slot <= 253 ? 0u : 0xFFFFFFFFu;
      const int64_t count = int64_t(newWidth) * newHeight;
      uint32_t* px = reinterpret_cast<uint32_t*>(out);
      std::fill(px, px + count, fill);
      return imaging::overlay_image(out, newWidth, newHeight, 4, newWidth * 4, page, w, h, w * 4, dx, dy, 1.0,
                                    0) != 0;
    });
  });
}

TVN_API void TVN_IPLCrop(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  Guard("IPLCrop", [&] {
    // The rectangle is cut to the page first: only pixels that exist can be
    // kept. A rectangle with nothing on the page leaves the page alone.
    const imaging::Rect r{std::max(x0, 0), std::max(y0, 0), std::min(x1, PageWidth), std::min(y1, PageHeight)};
    if (r.left >= r.right || r.top >= r.bottom) return;
    const int32_t w = PageWidth, h = PageHeight, nw = r.right - r.left, nh = r.bottom - r.top;
    RebuildLayers(nw, nh, nw, nh, [&](int32_t, const uint8_t* page, uint8_t* out) {
      return imaging::crop_image(page, w, h, w * 4, out, nw * 4, r, 4) != 0;
    });
    TVN_InvalidateDirtyUndoCanvas();
  });
}

TVN_API void TVN_IPLRotateLeft(void) {
  Guard("IPLRotateLeft", [] { QuarterTurn(2); });
}

TVN_API void TVN_IPLRotateRight(void) {
  Guard("IPLRotateRight", [] { QuarterTurn(0); });
}

TVN_API void TVN_IPLFlipHorizontal(void) {
  Guard("IPLFlipHorizontal", [] {
    FlipLayers(true);
    TVN_InvalidateDirtyUndoCanvas();
  });
}

TVN_API void TVN_IPLFlipVertical(void) {
  Guard("IPLVlipVertical", [] {
    FlipLayers(false);
    TVN_InvalidateDirtyUndoCanvas();
  });
}

TVN_API void TVN_IPLPan(int32_t dx, int32_t dy, int32_t wrap, int32_t red, int32_t green, int32_t blue,
                        int32_t alpha, int32_t useMask) {
  Guard("IPLPan", [&] {
    if (!HoldsPage(SrcBuffer32, 4) || !HoldsPage(DstBuffer32, 4)) return;
    const int32_t w = PageWidth, h = PageHeight;
    uint8_t* src = SrcBuffer32.data;
    uint8_t* dst = DstBuffer32.data;
    if (wrap != 0) {
      const uint32_t fill = uint32_t(red) + uint32_t(green) * 256u + uint32_t(blue) * 65536u +
                            uint32_t(alpha) * 16777216u;
      imaging::clear_all_transforms();
      if (!imaging::add_offset_transform(w, h, double(dx), double(dy), wrap)) return;
      if (!imaging::transform_process(src, w, h, 4, w * 4, dst, w * 4, 0, fill, 0)) return;
    } else {
      std::memset(dst, 0, std::size_t(DstBuffer32.size));
      if (!imaging::overlay_image(dst, w, h, 4, w * 4, src, w, h, w * 4, dx, dy, 1.0, 0)) return;
    }
    if (useMask & 0xFF) TVN_AdjustRGBA32ByMaskAndTexture(dst, w, h);
    LayerRecord* layer = CurrentWithPixels();
    // The merge writes a whole page into the layer.
    if (!layer || layer->width != w || layer->height != h) return;
    MergeRGBA32ToLayer(dst, layer->pixels, 0, 0, 255, layer->lockAlpha);
  });
}

}  // extern "C"
