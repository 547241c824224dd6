// The photo-pop chain and the two pixel routines it is made of.
#include "platform/imaging/photo_pop.h"
#include "platform/imaging/sharpen.h"
#include "platform/imaging/tone.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/parallel.h"
#include "core/state.h"
#include "effects/effect_context.h"
#include "imaging/state.h"
#include "platform/imaging/blur.h"
#include "tolvane.h"

namespace tvn::imaging {
namespace {
constexpr int64_t kParallelPixels = 1000;
}

// Both branches give 1 at 50, so the curve has no jump there, but it is steeper below: 0 gives -2,
// 25 gives -0.5, 75 gives 2 and 100 gives 3.
float photo_pop_saturation(double saturation) {
  const float s = float(saturation);
  return s > 50.0f ? (s - 50.0f) * 0.04f + 1.0f : s * 0.06f - 2.0f;
}

int32_t photo_pop(int32_t contrast, double saturation, bool extra) {
  const int32_t w = PageWidth, h = PageHeight;
  if (PagePixels() <= 0) return 0;
  // 1. Sharpen in 24 bits.
  TVN_IPLAllocSrcBuffer24();
  TVN_IPLAllocDstBuffer24();
  // A failed buffer check or sharpen only skips the load: the chain goes on with the unsharpened
  // layer, and the return value does not show it.
  if (HoldsPage(SrcBuffer24, 3) && HoldsPage(DstBuffer24, 3) &&
      sharpen_image(SrcBuffer24.data, w, h, 3, w * 3, DstBuffer24.data, w * 3, 5, 7))
    TVN_LoadRGB24(DstBuffer24.data, w * 3, 1);
  TVN_IPLFreeSrcBuffer24();
  TVN_IPLFreeDstBuffer24();
  // 2, 3. Hyper Contrast, once more first when asked.
  TVN_IPLUpdateSrcBuffer32();
  // Loading the result into the layer and then refreshing SrcBuffer32 is what makes passes add up;
  // without both, the next step would start from the pixels before this pass.
  const auto hyperContrast = [&](int32_t slider) {
    IPLRunEffect("Hyper Contrast", 0, slider, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    if (HoldsPage(DstBuffer32, 4)) TVN_LoadRGBA32(DstBuffer32.data, w * 4, 1);
    TVN_IPLUpdateSrcBuffer32();
  };
  if (extra) hyperContrast(1);
  hyperContrast(contrast);
  // 4. Saturation.
  TVN_IPLUpdateSrcBuffer32();
  // Returning 0 here undoes nothing: sharpening and contrast already loaded into the layer stay
  // there.
  if (!HoldsPage(SrcBuffer32, 4) ||
      !modify_saturation(SrcBuffer32.data, w, h, 4, w * 4, photo_pop_saturation(saturation)))
    return 0;
  TVN_LoadRGBA32(SrcBuffer32.data, w * 4, 1);
  return 1;
}

}  // namespace tvn::imaging
