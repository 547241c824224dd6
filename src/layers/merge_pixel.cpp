// The blend rule on one pixel for the host (and for showing the stroke in
// progress): destination channels are 16-bit values held in uint32_t.
#include <cstdint>

#include "core/guard.h"
#include "layers/blend_rule.h"
#include "tolvane.h"

using namespace tvn;

extern "C" {

TVN_API void TVN_MergePixel(uint32_t* r, uint32_t* g, uint32_t* b, uint32_t* a, uint32_t sr, uint32_t sg,
                            uint32_t sb, uint32_t sa, int32_t mode, int32_t opacity, int32_t lockAlpha) {
  Guard("TVN_MergePixel", [&] {
    if (!r || !g || !b || !a) return;
    uint32_t d[4] = {*r, *g, *b, *a};
    const bool lock = (lockAlpha & 0xFF) != 0;
    if (!blend::MergePixelGeneric(d, sr, sg, sb, sa, mode, opacity, lock)) return;
    *r = d[0];
    *g = d[1];
    *b = d[2];
    if (!lock) *a = d[3];
  });
}

}  // extern "C"
