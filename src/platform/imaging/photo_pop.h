// The photo-pop chain: sharpen, Hyper Contrast and saturation, run on the
// current layer through the processing buffers. One routine serves the
// stand-alone tool and the "Photo Pop" effect.
#pragma once
#include <cstdint>

namespace tvn::imaging {

// 1. sharpens the layer (24-bit pass, strength 5, colour channels), loaded
//    through mask and texture only when the sharpen succeeds;
// 2. refreshes SrcBuffer32; when `extra` holds, runs "Hyper Contrast" with
//    slider 1 and loads DstBuffer32, refreshing SrcBuffer32 after;
// 3. runs "Hyper Contrast" with `contrast`, loads DstBuffer32, refreshes;
// 4. refreshes SrcBuffer32 again and scales its saturation by
//    (saturation - 50) x 0.04 + 1 above 50, else saturation x 0.06 - 2 (single
//    precision; 50 leaves it as it is), loading SrcBuffer32 when that works.
// Returns 1 when the last load ran, else 0. DstBuffer32 keeps the last
// Hyper Contrast result.
int32_t photo_pop(int32_t contrast, double saturation, bool extra);

// The saturation factor of step 4.
float photo_pop_saturation(double saturation);


}  // namespace tvn::imaging
