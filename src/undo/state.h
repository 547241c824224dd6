// Undo store: before-images of rectangles of the current layer and the mask,
// kept under a memory budget, with the back buffer as the last save point.
#pragma once
#include <cstdint>

namespace tvn {

constexpr int kUndoEntries = 500;

struct UndoEntry {
  uint16_t* pixels;  // packed RGBA64 rectangle, w * 4 values a row
  uint16_t* mask;    // packed mask rectangle, w values a row
  uint8_t maskEnabled;
  int32_t x0, y0, x1, y1;  // inclusive
};

struct IntRect {
  int32_t x0, y0, x1, y1;
};

extern UndoEntry BackBuffer;  // page-sized copies of the current layer and the mask
extern UndoEntry UndoStack[kUndoEntries];  // entry 0 is the newest
extern int32_t UndoLayerOf[kUndoEntries];
extern int32_t RedoCount;
extern int32_t UndoLevels;
extern int32_t UndoBudgetKB;
extern uint8_t UndoAutoBudget;
extern int32_t UndoUsedKB;
extern uint8_t UndoPaused;
extern IntRect DirtyRect;  // inclusive; empty is (PageWidth-1, PageHeight-1, 0, 0)

// Frees every undo entry's planes and resets it (flag = MaskEnabled).
void ReleaseAllUndoEntries();
// Drops the entries that could be redone.
void RemoveAdandonedUndo();
// Sets DirtyRect to the empty rectangle of the current page.
void ResetDirtyRect();

}  // namespace tvn
