// The undo store: saving before-images of the dirty rectangle, undo and redo
// by exchange through the back buffer, and giving memory back.
//
// Entry rectangles are in page coordinates, but a layer may be smaller than
// the page (or have been recreated at another size since the entry was
// saved), so every copy between a block, a layer, the mask and the back
// buffer is clipped to each image it touches.
#include <algorithm>
#include <climits>
#include <cstring>

#include "core/alloc.h"
#include "core/guard.h"
#include "core/state.h"
#include "platform/imaging/overlay.h"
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

namespace {

// Set while a save walks the stack to make room. Its allocations fail rather
// than call back into TVN_ReduceUndo: the walk itself frees the oldest
// entries in turn, with its own accounting.
bool g_savingWalk = false;
struct SavingWalk {
  SavingWalk() { g_savingWalk = true; }
  ~SavingWalk() { g_savingWalk = false; }
};

bool Holds(const UndoEntry& e) { return e.pixels || e.mask; }

int32_t Levels() { return std::clamp(UndoLevels, 0, kUndoEntries); }

int64_t RectWidth(const UndoEntry& e) { return int64_t(e.x1) - e.x0 + 1; }
int64_t RectHeight(const UndoEntry& e) { return int64_t(e.y1) - e.y0 + 1; }
int64_t RectPixels(const UndoEntry& e) {
  const int64_t w = RectWidth(e), h = RectHeight(e);
  return (w > 0 && h > 0) ? w * h : 0;
}

void ChangeUsedKB(int64_t delta) {
  UndoUsedKB = int32_t(std::clamp<int64_t>(int64_t(UndoUsedKB) + delta, 0, INT32_MAX));
}

void ResetEntry(UndoEntry& e, uint8_t flag) { e = {nullptr, nullptr, flag, 0, 0, 0, 0}; }

// Frees an entry's blocks, taking its pixels' and its mask's kilobytes off
// the count each on its own, and resets it.
void ReleaseEntry(UndoEntry& e, uint8_t flag) {
  const int64_t pixels = RectPixels(e);
  if (e.pixels) {
    FreeBlock(e.pixels);
    ChangeUsedKB(-(pixels * 8 / 1024));
  }
  if (e.mask) {
    FreeBlock(e.mask);
    ChangeUsedKB(-(pixels * 2 / 1024));
  }
  ResetEntry(e, flag);
}

// An image the exchanges read or write: null pixels when it cannot be used.
struct Plane {
  uint8_t* p;
  int w, h, bpp, row;
};

Plane MakePlane(void* p, int64_t w, int64_t h, int bpp, int64_t row) {
  if (!p || w <= 0 || h <= 0 || row < w * bpp || row > INT_MAX || w > INT_MAX || h > INT_MAX)
    return {nullptr, 0, 0, bpp, 0};
  return {static_cast<uint8_t*>(p), int(w), int(h), bpp, int(row)};
}
Plane BackPixels() { return MakePlane(BackBuffer.pixels, PageWidth, PageHeight, 8, int64_t(PageWidth) * 8); }
Plane BackMask() { return MakePlane(BackBuffer.mask, PageWidth, PageHeight, 2, int64_t(PageWidth) * 2); }
Plane MaskPlaneOf() { return MakePlane(MaskPlane, PageWidth, PageHeight, 2, MaskStride); }
Plane LayerPlane(const LayerRecord* L) {
  if (!L) return {nullptr, 0, 0, 8, 0};
  return MakePlane(L->pixels, L->width, L->height, 8, int64_t(L->stride) * 2);
}

// Copies the w x h rectangle at (x, y) of src to the same place in dst,
// clipped to both images.
void CopySameRect(const Plane& dst, const Plane& src, int64_t x, int64_t y, int64_t w, int64_t h) {
  if (!dst.p || !src.p) return;
  const int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
  const int64_t x1 = std::min<int64_t>(x + w, src.w), y1 = std::min<int64_t>(y + h, src.h);
  if (x0 >= x1 || y0 >= y1) return;
  imaging::overlay_image(dst.p, dst.w, dst.h, dst.bpp, dst.row, src.p + y0 * src.row + x0 * src.bpp,
                         int(x1 - x0), int(y1 - y0), src.row, int(x0), int(y0), 1.0, 0);
}

// The block of an entry as an image of its own.
Plane BlockOf(void* block, const UndoEntry& e, int bpp) {
  return MakePlane(block, RectWidth(e), RectHeight(e), bpp, RectWidth(e) * bpp);
}

void Exchange(const Plane& plane, const Plane& back, const Plane& block, const UndoEntry& e) {
  if (!plane.p || !back.p || !block.p) return;
  imaging::overlay_image(plane.p, plane.w, plane.h, plane.bpp, plane.row, block.p, block.w, block.h,
                         block.row, e.x0, e.y0, 1.0, 0);
  imaging::copy_rect_out(back.p, back.w, back.h, back.bpp, back.row, e.x0, e.y0, block.p, block.w,
                         block.h, block.row);
  CopySameRect(back, plane, e.x0, e.y0, block.w, block.h);
}

// Undo or redo of entry `n` once its place in the stack is settled.
void StepEntry(int32_t n) {
  UndoEntry& e = UndoStack[n];
  // An entry whose layer has been deleted since keeps its pixels: writing
  // them into whichever layer is current would damage that one.
  if (SelectEntryLayer(UndoLayerOf[n]) && e.pixels) ExchangeEntryPixels(e);
  if (e.mask) ExchangeEntryMask(e);
}

}  // namespace

void ResetDirtyRect() { DirtyRect = {PageWidth - 1, PageHeight - 1, 0, 0}; }

void ReleaseAllUndoEntries() {
  for (UndoEntry& e : UndoStack) {
    FreeBlock(e.pixels);
    FreeBlock(e.mask);
    ResetEntry(e, MaskEnabled);
  }
}

void RemoveAdandonedUndo() {
  Guard("RemoveAdandonedUndo", [&] {
    const int32_t levels = Levels();
    const int32_t redo = std::clamp(RedoCount, 0, levels);
    if (redo > 0) {
      for (int32_t i = 0; i < redo; ++i) ReleaseEntry(UndoStack[i], MaskEnabled);
      for (int32_t i = redo; i < levels; ++i) {
        UndoStack[i - redo] = UndoStack[i];
        UndoLayerOf[i - redo] = UndoLayerOf[i];
      }
      // The tail's blocks now belong to the entries they moved to.
      for (int32_t i = levels - redo; i < levels; ++i) ResetEntry(UndoStack[i], MaskEnabled);
    }
    RedoCount = 0;
  });
}

bool SelectEntryLayer(int32_t slot) {
  if (!SlotInRange(slot)) return false;
  LayerRecord* want = &LayerTable[slot];
  if (CurrentLayer != want || CurrentLayerIndex != slot) TVN_SetLayer(slot);
  return CurrentLayer == want && CurrentLayerIndex == slot && want->pixels;
}

void ExchangeEntryPixels(UndoEntry& e) {
  Exchange(LayerPlane(CurrentWithPixels()), BackPixels(), BlockOf(e.pixels, e, 8), e);
}

void ExchangeEntryMask(UndoEntry& e) { Exchange(MaskPlaneOf(), BackMask(), BlockOf(e.mask, e, 2), e); }

}  // namespace tvn

using namespace tvn;

extern "C" {

TVN_API int32_t TVN_SetUndoLevels(int32_t n) {
  return Guard("SetUndoLevels", 0, [&] {
    TVN_ClearUndo();
    UndoLevels = std::clamp(n, 0, kUndoEntries);
    return UndoLevels;
  });
}

TVN_API void TVN_ClearUndo(void) {
  Guard("ClearUndo", [&] {
    ResetDirtyRect();
    UndoPaused = 0;
    RedoCount = 0;
    ReleaseAllUndoEntries();
    // The back buffer's 10 bytes a pixel always count.
    UndoUsedKB = int32_t(std::min<int64_t>(PagePixels() * 10 / 1024, INT32_MAX));
    TVN_SaveUndoBackBuffer(CurrentLayerIndex);
    RecomputeUndoBudget();
  });
}

TVN_API void TVN_SaveUndoBackBuffer(int32_t slot) {
  Guard("SaveUndoBackBuffer", [&] {
    if (UndoPaused) return;
    // A layer of another size than the page gives what it covers.
    if (LayerRecord* L = LayerAt(slot)) CopySameRect(BackPixels(), LayerPlane(L), 0, 0, PageWidth, PageHeight);
    CopySameRect(BackMask(), MaskPlaneOf(), 0, 0, PageWidth, PageHeight);
  });
}

TVN_API void TVN_SaveUndoBuffer(int32_t saveImage, int32_t saveMask) {
  Guard("SaveUndoBuf", [&] {
    if (UndoPaused) return;
    DirtyRect.x0 = std::max(DirtyRect.x0, 0);
    DirtyRect.y0 = std::max(DirtyRect.y0, 0);
    DirtyRect.x1 = std::min(DirtyRect.x1, PageWidth - 1);
    DirtyRect.y1 = std::min(DirtyRect.y1, PageHeight - 1);
    RemoveAdandonedUndo();

    IntRect r = DirtyRect;
    // Empty, one column or one row: the whole page is recorded.
    if (r.x0 >= r.x1 || r.y0 >= r.y1) r = {0, 0, PageWidth - 1, PageHeight - 1};
    const int64_t w = int64_t(r.x1) - r.x0 + 1, h = int64_t(r.y1) - r.y0 + 1;
    if (w <= 0 || h <= 0) {  // a page without pixels has nothing to record
      ResetDirtyRect();
      return;
    }
    const int64_t pixels = w * h;
    // Without the back buffer's plane there is no before-image to keep.
    const bool image = saveImage && BackBuffer.pixels;
    const bool mask = saveMask && BackBuffer.mask;

    RecomputeUndoBudget();

    const int32_t levels = Levels();
    uint16_t* pixelBlock = nullptr;
    uint16_t* maskBlock = nullptr;
    bool ready = false;
    {
      SavingWalk walk;
      const int64_t need = pixels * 10 / 1024;
      for (int32_t n = levels - 1; n >= 0 && !ready; --n) {
        if (Holds(UndoStack[n])) ReleaseEntry(UndoStack[n], 0);
        if (need + UndoUsedKB >= UndoBudgetKB && n > 0) continue;
        if (image && !pixelBlock) {
          pixelBlock = x_NewShortUndoReduce(pixels * 4);
          if (pixelBlock) ChangeUsedKB(pixels * 8 / 1024);
        }
        if (mask && !maskBlock) {
          maskBlock = x_NewShortUndoReduce(pixels);
          if (maskBlock) ChangeUsedKB(pixels * 2 / 1024);
        }
        ready = (!image || pixelBlock) && (!mask || maskBlock);
      }
    }

    if (ready) {
      UndoEntry& last = UndoStack[levels - 1];
      if (Holds(last)) ReleaseEntry(last, 0);
      for (int32_t i = levels - 1; i >= 1; --i) {
        UndoStack[i] = UndoStack[i - 1];
        UndoLayerOf[i] = UndoLayerOf[i - 1];
      }
      UndoStack[0] = {pixelBlock, maskBlock, MaskEnabled, r.x0, r.y0, r.x1, r.y1};
      UndoLayerOf[0] = CurrentLayerIndex;
      const UndoEntry& e = UndoStack[0];
      // The entry keeps the before-image: the back buffer still holds it.
      if (image) {
        const Plane back = BackPixels(), block = BlockOf(pixelBlock, e, 8);
        imaging::copy_rect_out(back.p, back.w, back.h, 8, back.row, r.x0, r.y0, block.p, block.w, block.h,
                               block.row);
      }
      if (mask) {
        const Plane back = BackMask(), block = BlockOf(maskBlock, e, 2);
        imaging::copy_rect_out(back.p, back.w, back.h, 2, back.row, r.x0, r.y0, block.p, block.w, block.h,
                               block.row);
      }
    } else {
      // Not recorded; a block that was had is given back with its kilobytes.
      if (pixelBlock) {
        FreeBlock(pixelBlock);
        ChangeUsedKB(-(pixels * 8 / 1024));
      }
      if (maskBlock) {
        FreeBlock(maskBlock);
        ChangeUsedKB(-(pixels * 2 / 1024));
      }
    }

    // The back buffer advances whether or not the step was recorded.
    if (image) CopySameRect(BackPixels(), LayerPlane(CurrentWithPixels()), r.x0, r.y0, w, h);
    if (mask) CopySameRect(BackMask(), MaskPlaneOf(), r.x0, r.y0, w, h);
    ResetDirtyRect();
  });
}

TVN_API void TVN_InvalidateDirtyUndoCanvas(void) {
  Guard("InvalidateDirtyUndoCanvas", [&] { DirtyRect = {0, 0, PageWidth - 1, PageHeight - 1}; });
}

TVN_API void TVN_Undo(void) {
  Guard("Undo", [&] {
    if (UndoPaused || RedoCount < 0 || RedoCount >= Levels()) return;
    if (!Holds(UndoStack[RedoCount])) return;
    StepEntry(RedoCount);
    ++RedoCount;
  });
}

TVN_API void TVN_Redo(void) {
  Guard("Redo", [&] {
    if (UndoPaused || RedoCount <= 0) return;
    RedoCount = std::min(RedoCount, Levels()) - 1;
    if (RedoCount < 0) {
      RedoCount = 0;
      return;
    }
    StepEntry(RedoCount);
  });
}

TVN_API int32_t TVN_CanUndo(void) {
  return Guard("CanUndo", 0, [&]() -> int32_t {
    return RedoCount >= 0 && RedoCount < Levels() && Holds(UndoStack[RedoCount]);
  });
}

TVN_API int32_t TVN_CanRedo(void) {
  return Guard("CanRedo", 0, [&]() -> int32_t { return RedoCount != 0; });
}

TVN_API int32_t TVN_GetUndoCount(void) {
  return Guard("GetUndoCount", 0, [&] {
    int32_t count = 0;
    for (const UndoEntry& e : UndoStack) count += Holds(e);
    return count;
  });
}

TVN_API int32_t TVN_GetRedoCount(void) {
  return Guard("GetRedoCount", 0, [&] { return RedoCount; });
}

TVN_API void TVN_ReduceUndo(int32_t kilobytes) {
  Guard("ReduceUndo", [&] {
    if (g_savingWalk) return;
    RemoveAdandonedUndo();
    int64_t freed = 0;
    // Oldest first; entries that hold only a mask rectangle are kept.
    for (int32_t n = Levels() - 1; n >= 0; --n) {
      UndoEntry& e = UndoStack[n];
      if (!e.pixels) continue;
      if (freed >= kilobytes) break;
      const int64_t kb = RectPixels(e) * 10 / 1024;
      FreeBlock(e.pixels);
      FreeBlock(e.mask);
      ChangeUsedKB(-kb);
      freed += kb;
      ResetEntry(e, 0);
    }
  });
}

TVN_API void TVN_PauseUndo(void) {
  Guard("PauseUndo", [&] { UndoPaused = 1; });
}

TVN_API void TVN_ResumeUndo(void) {
  Guard("ResumeUndo", [&] { UndoPaused = 0; });
}

}  // extern "C"
