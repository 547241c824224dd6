// Fade: shows the step before the one last undone by exchanging that entry's
// pixels with its layer, leaving the mask and the redo position alone. The
// host drives the fade itself; the update and end calls have nothing to do.
#include "core/guard.h"
#include "core/state.h"
#include "undo/state.h"

using namespace tvn;

extern "C" {

TVN_API int32_t TVN_StartFade(void) {
  return Guard("StartFade", 0, [&]() -> int32_t {
    if (RedoCount <= 0 || RedoCount >= UndoLevels || RedoCount >= kUndoEntries) return 0;
    UndoEntry& e = UndoStack[RedoCount];
    if (SelectEntryLayer(UndoLayerOf[RedoCount]) && e.pixels) ExchangeEntryPixels(e);
    return 1;
  });
}

TVN_API void TVN_UpdateFade(int32_t value) {
  Guard("UpdateFade", [&] { (void)value; });
}

TVN_API void TVN_EndFade(void) {
  Guard("EndFade", [&] {});
}

}  // extern "C"
