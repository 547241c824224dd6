// The grid code's layer softening, done by ImageMagick at 16 bits a channel.
#include <wand/MagickWand.h>

#include "core/state.h"
#include "effects/layout_effects.h"

namespace tvn {

namespace {
bool g_refuseNext = false;
}

void fault::RefuseNextMagickImage() { g_refuseNext = true; }

void BlurLayerGaussian() {
  LayerRecord* L = CurrentWithPixels();
  // ImageMagick reads and writes a whole page of pixels through the layer.
  if (!L || PageWidth <= 0 || PageHeight <= 0 || L->width != PageWidth || L->height != PageHeight) return;
  if (IsMagickWandInstantiated() == MagickFalse) MagickWandGenesis();
  MagickWand* wand = NewMagickWand();
  if (!wand) return;
  const bool refused = g_refuseNext;
  g_refuseNext = false;
  if (!refused && MagickConstituteImage(wand, size_t(PageWidth), size_t(PageHeight), "RGBA", ShortPixel,
                                        L->pixels) == MagickTrue) {
    MagickGaussianBlurImage(wand, 5.0, 5.0);
    MagickExportImagePixels(wand, 0, 0, size_t(PageWidth), size_t(PageHeight), "RGBA", ShortPixel, L->pixels);
  }
  DestroyMagickWand(wand);
}

}  // namespace tvn
