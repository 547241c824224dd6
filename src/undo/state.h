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

// --- Used across the undo sources -------------------------------------------

// When UndoAutoBudget is set, UndoBudgetKB follows the free memory of the
// system; otherwise it is left alone.
void RecomputeUndoBudget();

// Makes the entry's layer current (through TVN_SetLayer) when it is not, and
// tells whether it is current now: false when the slot has been emptied since.
bool SelectEntryLayer(int32_t slot);

// The three-way exchange of undo and redo for one plane: the entry's block
// goes into the plane at its rectangle, the back buffer's copy of that
// rectangle into the block, and the plane's new contents into the back
// buffer. Every copy is clipped to the images it touches.
void ExchangeEntryPixels(UndoEntry& e);  // with the current layer
void ExchangeEntryMask(UndoEntry& e);    // with MaskPlane

}  // namespace tvn
