// Start and stop of the imaging libraries the effects call. Our own imaging
// code needs no start; MagickWand does.
//
// MagickWand 6 keeps no count: a second MagickWandGenesis does nothing and
// the first MagickWandTerminus stops it whatever the number of starts. The
// flag below makes the pair balanced from the engine's side, so a repeated
// TVN_IPLInit or a TVN_IPLExit without a start is harmless, and a start after
// a stop brings the library up again.
#include <wand/MagickWand.h>

#include "core/guard.h"
#include "imaging/state.h"
#include "tolvane.h"

namespace tvn {
bool ImagingLibrariesStarted = false;
}  // namespace tvn

using namespace tvn;

extern "C" {

TVN_API void TVN_IPLInit(int32_t reserved) {
  Guard("IPLInit", [&] {
    if (ImagingLibrariesStarted) return;
    MagickWandGenesis();
    ImagingLibrariesStarted = true;
  });
}

// No guard: nothing here can throw, and a shut-down has no error text.
TVN_API void TVN_IPLExit(void) {
  if (!ImagingLibrariesStarted) return;
  MagickWandTerminus();
  ImagingLibrariesStarted = false;
}

}  // extern "C"
