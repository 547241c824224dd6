// PLACEHOLDER: replaced by the undo subsystem implementation.
#include <cstring>
#include "core/alloc.h"
#include "core/guard.h"
#include "core/state.h"
#include "undo/state.h"

namespace tvn {
UndoEntry BackBuffer = {};
UndoEntry UndoStack[kUndoEntries] = {};
int32_t UndoLayerOf[kUndoEntries] = {};
int32_t RedoCount = 0;
int32_t UndoLevels = 0;
int32_t UndoBudgetKB = 0;
uint8_t UndoAutoBudget = 0;
int32_t UndoUsedKB = 0;
uint8_t UndoPaused = 0;
IntRect DirtyRect = {};
void ReleaseAllUndoEntries() {}
void RemoveAdandonedUndo() {}
void ResetDirtyRect() { DirtyRect = {PageWidth - 1, PageHeight - 1, 0, 0}; }
}  // namespace tvn
using namespace tvn;
extern "C" {
TVN_API void TVN_ClearUndo(void) {}
TVN_API int32_t TVN_CanUndo(void) { return 0; }
TVN_API int32_t TVN_CanRedo(void) { return RedoCount != 0; }
TVN_API int32_t TVN_GetUndoCount(void) { return 0; }
TVN_API void TVN_ReduceUndo(int32_t) {}
TVN_API void TVN_SaveUndoBackBuffer(int32_t) {}
}
