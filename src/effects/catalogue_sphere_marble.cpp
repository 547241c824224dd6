// Catalogue rows: the first distortions, each one transform of the
// transform engine (sphere, lens, marble), and the displacement of the layer
// by the scratch layer's relief.
#include <algorithm>
#include <cstdint>

#include "core/alloc.h"
#include "core/guard.h"
#include "core/state.h"
#include "effects/catalogue.h"
#include "platform/imaging/tone.h"
#include "platform/imaging/transform_engine.h"
#include "tolvane.h"

namespace tvn::effects {

namespace {

constexpr int32_t kScratchLayer = 255;

void Elliptical(EffectCall& call) {
  TransformPass(
      [](const EffectCall& c) {
        return imaging::add_elliptical_transform(c.W, c.H, double(Trunc32(double(c.f1) * 0.01 * c.W)),
                                                 double(Trunc32(double(c.f2) * 0.01 * c.H)), 0, 0, c.p7) != 0;
      },
      call);
}

void Lens(EffectCall& call) {
  TransformPass(
      [](const EffectCall& c) {
        return imaging::add_lens_transform(c.W, c.H, double(Trunc32(double(c.f1) * 0.01 * std::max(c.W, c.H))), 0,
                                           0) != 0;
      },
      call);
}

void MarbleOld(EffectCall& call) {
  TransformPass(
      [](const EffectCall& c) {
        return imaging::add_marble_transform(c.W, c.H, double(c.f1) * 0.05 + 0.5, double(c.f2) * 0.8 + 3.0,
                                             double(c.f3) * 0.8 + 3.0) != 0;
      },
      call);
}

void Marble(EffectCall& call) {
  TransformPass(
      [](const EffectCall& c) {
        return imaging::add_perlin_displacement_transform(c.W, c.H, double(c.f1) * 5.0 + 10.0, double(c.f2) + 1.0,
                                                          double(c.f3) + 1.0) != 0;
      },
      call);
}

// SrcBuffer32 (refreshed and premultiplied by the caller) displaced along
// the slopes of a page-sized RGBA32 height image, by amount x 5 pixels per
// full slope; uncovered areas take `fill`. Each step runs only when the one
// before it succeeded.
void DisplaceByHeightImage(const uint8_t* heightImage, double amount, uint32_t fill) {
  const int32_t W = PageWidth, H = PageHeight;
  uint8_t* src = Src32();
  uint8_t* dst = Dst32();
  if (!heightImage || !src || !dst) return;
  ScopedBlock plane(int64_t(W) * H);
  if (!plane.p || !imaging::image_to_grayscale_8bit(heightImage, W, H, 4, W * 4, plane.p, W, 0)) return;
  imaging::clear_all_transforms();
  if (!imaging::add_bump_map_displacement_transform(W, H, double(float(amount * 5.0)), plane.p, W, H)) return;
  if (!imaging::transform_process(src, W, H, 4, W * 4, dst, W * 4, 2, fill, 0)) return;
  Unpremultiply(dst);
  LoadRGBA(dst);
}

// Only a scratch layer with pixels displaces anything. Its own failures are
// reported under the layer copy's name, and the dispatcher carries on.
void DistortByScratchLayer(EffectCall& call) {
  if (!LayerAt(kScratchLayer)) return;
  try {
    ScopedBlock block(PagePixels() * 4);
    if (!block.p) return;
    TVN_GetRGBA32Layer(block.p, call.W * 4, kScratchLayer);
    RefreshSrc();
    Premultiply(Src32());
    DisplaceByHeightImage(block.p, call.f1, call.rgb);
  } catch (...) {
    SetLastErrorExcpt("GetRGBA32Layer");
  }
}

constexpr CatalogueRow kRows[] = {
    {"Elliptical", Elliptical},
    {"Lens", Lens},
    {"Marble OLD", MarbleOld},
    {"Marble", Marble},
    {"Distort by Scratch Layer", DistortByScratchLayer},
};

}  // namespace

const CatalogueFamily kSphereAndMarbleRows{kRows, sizeof(kRows) / sizeof(kRows[0])};

}  // namespace tvn::effects
