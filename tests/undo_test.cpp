// The undo store: saving, undo and redo through the back buffer, the memory
// budget and its accounting, give-back, pause, fade; and the two platform
// pieces it stands on, the rectangle copy and the memory status.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fixture.h"
#include "platform/imaging/overlay.h"
#include "platform/system/memory_status.h"
#include "undo/state.h"

using namespace tvn;

namespace {

// A recognisable value for every channel of every pixel of a layer.
uint16_t Pattern(int seed, int x, int y, int c) { return uint16_t(seed * 5000 + (y * 64 + x) * 4 + c); }

std::vector<uint16_t> Copy(const uint16_t* p, int64_t n) { return std::vector<uint16_t>(p, p + n); }

}  // namespace

class UndoPage : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    Configure();
  }
  void TearDown() override {
    sys::fault::OverrideMemoryStatus(nullptr);
    TVN_SetUndoLevels(0);
    UndoAutoBudget = 0;
    UndoBudgetKB = 0;
    PageTest::TearDown();
  }
  // Ten levels and a budget that never gets in the way.
  void Configure(int levels = 10) {
    ASSERT_EQ(TVN_SetUndoLevels(levels), levels);
    TVN_SetUndoMB(1024);
  }
  void NewPage(int w, int h, int levels = 10) {
    CreatePage(w, h);
    Configure(levels);
  }
  // Creates a page-sized layer filled with Pattern(seed).
  void MakeLayer(int slot, int seed) {
    ASSERT_EQ(TVN_CreateLayer(slot, width_, height_), 1);
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x)
        for (int c = 0; c < 4; ++c) MutPx(slot, x, y)[c] = Pattern(seed, x, y, c);
  }
  // What the painter does: change the pixels of an inclusive rectangle and
  // mark it dirty.
  void Paint(int slot, IntRect r, uint16_t v) {
    for (int y = r.y0; y <= r.y1; ++y)
      for (int x = r.x0; x <= r.x1; ++x)
        for (int c = 0; c < 4; ++c) MutPx(slot, x, y)[c] = uint16_t(v + c);
    DirtyRect = r;
  }
  std::vector<uint16_t> LayerCopy(int slot) { return Copy(LayerTable[slot].pixels, PagePixels() * 4); }
  std::vector<uint16_t> BackCopy() { return Copy(BackBuffer.pixels, PagePixels() * 4); }
  std::vector<uint16_t> MaskCopy() { return Copy(MaskPlane, PagePixels()); }
  // Channel c of pixel (i, j) of an entry's packed block.
  static uint16_t Block(const UndoEntry& e, int i, int j, int c) {
    return e.pixels[(int64_t(j) * (e.x1 - e.x0 + 1) + i) * 4 + c];
  }
  static void ExpectRect(const UndoEntry& e, IntRect r) {
    EXPECT_EQ(e.x0, r.x0);
    EXPECT_EQ(e.y0, r.y0);
    EXPECT_EQ(e.x1, r.x1);
    EXPECT_EQ(e.y1, r.y1);
  }
};

// --- Levels and what a save records --------------------------------------

TEST_F(UndoPage, LevelsAreHeldTo0Through500) {
  struct Case {
    int32_t n, stored;
  } cases[] = {{600, 500}, {500, 500}, {10, 10}, {0, 0}, {-3, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(TVN_SetUndoLevels(c.n), c.stored) << c.n;
    EXPECT_EQ(UndoLevels, c.stored) << c.n;
  }
}

TEST_F(UndoPage, SetLevelsClearsTheStore) {
  MakeLayer(2, 1);
  TVN_SetLayer(2);
  TVN_SaveUndoBuffer(1, 1);
  TVN_Undo();
  ASSERT_EQ(TVN_GetUndoCount(), 1);
  EXPECT_EQ(TVN_SetUndoLevels(20), 20);
  EXPECT_EQ(TVN_GetUndoCount(), 0);
  EXPECT_EQ(RedoCount, 0);
}

TEST_F(UndoPage, SaveRecordsTheClampedDirtyRectOrTheWholePage) {
  const IntRect page = {0, 0, 15, 7};
  struct Case {
    const char* what;
    IntRect dirty, recorded;
  } cases[] = {
      {"empty", {15, 7, 0, 0}, page},
      {"one column", {3, 1, 3, 5}, page},
      {"one row", {1, 2, 9, 2}, page},
      {"inside", {2, 1, 5, 4}, {2, 1, 5, 4}},
      {"beyond every edge", {-3, -2, 40, 20}, page},
      {"over the far corner", {10, 5, 30, 30}, {10, 5, 15, 7}},
      {"a column after clamping", {15, 0, 22, 7}, page},
  };
  MakeLayer(2, 1);
  TVN_SetLayer(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DirtyRect = c.dirty;
    TVN_SaveUndoBuffer(1, 1);
    ExpectRect(UndoStack[0], c.recorded);
    EXPECT_EQ(UndoLayerOf[0], 2);
    EXPECT_EQ(UndoStack[0].maskEnabled, 1);
    // Saving leaves the dirty rectangle empty.
    EXPECT_EQ(DirtyRect.x0, 15);
    EXPECT_EQ(DirtyRect.y0, 7);
    EXPECT_EQ(DirtyRect.x1, 0);
    EXPECT_EQ(DirtyRect.y1, 0);
  }
}

TEST_F(UndoPage, InvalidateMarksTheWholePage) {
  TVN_InvalidateDirtyUndoCanvas();
  EXPECT_EQ(DirtyRect.x0, 0);
  EXPECT_EQ(DirtyRect.y0, 0);
  EXPECT_EQ(DirtyRect.x1, 15);
  EXPECT_EQ(DirtyRect.y1, 7);
}

TEST_F(UndoPage, NoLevelsStoresNothingButAdvancesTheBackBuffer) {
  Configure(0);
  MakeLayer(2, 1);
  TVN_SetLayer(2);
  Paint(2, {1, 1, 4, 3}, 7);
  TVN_SaveUndoBuffer(1, 1);
  EXPECT_EQ(TVN_GetUndoCount(), 0);
  EXPECT_EQ(TVN_CanUndo(), 0);
  EXPECT_EQ(BackCopy(), LayerCopy(2));
}

// --- Undo and redo -------------------------------------------------------

TEST_F(UndoPage, UndoAndRedoExchangeThroughTheBackBuffer) {
  MakeLayer(2, 1);
  TVN_SetLayer(2);
  ASSERT_EQ(BackCopy(), LayerCopy(2));
  const std::vector<uint16_t> before = LayerCopy(2);
  const IntRect r = {2, 1, 6, 4};
  Paint(2, r, 900);
  const std::vector<uint16_t> after = LayerCopy(2);
  TVN_SaveUndoBuffer(1, 0);

  const UndoEntry& e = UndoStack[0];
  ASSERT_NE(e.pixels, nullptr);
  EXPECT_EQ(e.mask, nullptr);
  ExpectRect(e, r);
  // The entry holds the before-image; the back buffer has caught up.
  EXPECT_EQ(Block(e, 0, 0, 0), Pattern(1, 2, 1, 0));
  EXPECT_EQ(Block(e, 4, 3, 3), Pattern(1, 6, 4, 3));
  EXPECT_EQ(BackCopy(), after);
  EXPECT_EQ(TVN_CanUndo(), 1);
  EXPECT_EQ(TVN_CanRedo(), 0);

  TVN_Undo();
  EXPECT_EQ(LayerCopy(2), before);
  EXPECT_EQ(BackCopy(), before);
  EXPECT_EQ(Block(e, 0, 0, 0), 900);  // now the after-image
  EXPECT_EQ(Block(e, 4, 3, 3), 903);
  EXPECT_EQ(TVN_GetRedoCount(), 1);
  EXPECT_EQ(TVN_CanRedo(), 1);
  EXPECT_EQ(TVN_CanUndo(), 0);
  EXPECT_EQ(TVN_GetUndoCount(), 1);  // an undone entry still counts

  TVN_Redo();
  EXPECT_EQ(LayerCopy(2), after);
  EXPECT_EQ(BackCopy(), after);
  EXPECT_EQ(Block(e, 0, 0, 0), Pattern(1, 2, 1, 0));
  EXPECT_EQ(Block(e, 4, 3, 3), Pattern(1, 6, 4, 3));
  EXPECT_EQ(TVN_GetRedoCount(), 0);
  TVN_Redo();  // nothing left to redo
  EXPECT_EQ(LayerCopy(2), after);
}

TEST_F(UndoPage, SeveralStepsBackAndForth) {
  MakeLayer(2, 1);
  TVN_SetLayer(2);
  std::vector<std::vector<uint16_t>> states = {LayerCopy(2)};
  const IntRect rects[] = {{0, 0, 5, 5}, {3, 2, 12, 7}, {8, 0, 15, 3}};
  for (int i = 0; i < 3; ++i) {
    Paint(2, rects[i], uint16_t(100 * (i + 1)));
    TVN_SaveUndoBuffer(1, 1);
    states.push_back(LayerCopy(2));
  }
  for (int i = 2; i >= 0; --i) {
    TVN_Undo();
    EXPECT_EQ(LayerCopy(2), states[i]) << i;
  }
  TVN_Undo();  // the oldest entry was already undone
  EXPECT_EQ(TVN_GetRedoCount(), 3);
  for (int i = 1; i <= 3; ++i) {
    TVN_Redo();
    EXPECT_EQ(LayerCopy(2), states[i]) << i;
  }
}

TEST_F(UndoPage, UndoMakesTheEntrysLayerCurrent) {
  MakeLayer(3, 3);
  MakeLayer(5, 5);
  TVN_SetLayer(3);
  const std::vector<uint16_t> three = LayerCopy(3);
  Paint(3, {1, 1, 9, 6}, 333);
  const std::vector<uint16_t> threePainted = LayerCopy(3);
  TVN_SaveUndoBuffer(1, 0);
  TVN_SetLayer(5);
  const std::vector<uint16_t> five = LayerCopy(5);

  TVN_Undo();
  EXPECT_EQ(CurrentLayerIndex, 3);
  EXPECT_EQ(CurrentLayer, &LayerTable[3]);
  EXPECT_EQ(LayerCopy(3), three);
  EXPECT_EQ(LayerCopy(5), five);
  EXPECT_EQ(BackCopy(), three);

  TVN_SetLayer(5);
  TVN_Redo();
  EXPECT_EQ(CurrentLayerIndex, 3);
  EXPECT_EQ(LayerCopy(3), threePainted);
  EXPECT_EQ(LayerCopy(5), five);
}

TEST_F(UndoPage, NewSaveAfterUndoDiscardsTheUndoneEntry) {
  MakeLayer(2, 1);
  TVN_SetLayer(2);
  Paint(2, {0, 0, 3, 3}, 10);
  TVN_SaveUndoBuffer(1, 0);
  Paint(2, {4, 4, 8, 7}, 20);
  TVN_SaveUndoBuffer(1, 0);
  uint16_t* older = UndoStack[1].pixels;
  TVN_Undo();
  ASSERT_EQ(TVN_CanRedo(), 1);
  ASSERT_EQ(TVN_GetUndoCount(), 2);

  Paint(2, {10, 0, 14, 6}, 30);
  TVN_SaveUndoBuffer(1, 0);
  EXPECT_EQ(TVN_CanRedo(), 0);
  EXPECT_EQ(TVN_GetRedoCount(), 0);
  EXPECT_EQ(TVN_GetUndoCount(), 2);  // 2 - the undone one + the new one
  EXPECT_EQ(UndoStack[1].pixels, older);
  ExpectRect(UndoStack[0], {10, 0, 14, 6});
  ExpectRect(UndoStack[1], {0, 0, 3, 3});
}

TEST_F(UndoPage, AnEntryWithoutPlanesCannotBeUndone) {
  MakeLayer(2, 1);
  TVN_SetLayer(2);
  TVN_SaveUndoBuffer(1, 0);
  Paint(2, {0, 0, 3, 3}, 10);
  TVN_SaveUndoBuffer(0, 0);  // records an entry with neither pixels nor mask
  EXPECT_EQ(UndoStack[0].pixels, nullptr);
  EXPECT_EQ(UndoStack[0].mask, nullptr);
  EXPECT_EQ(TVN_CanUndo(), 0);
  EXPECT_EQ(TVN_GetUndoCount(), 1);
  const std::vector<uint16_t> now = LayerCopy(2);
  TVN_Undo();
  EXPECT_EQ(TVN_GetRedoCount(), 0);
  EXPECT_EQ(LayerCopy(2), now);
}

TEST_F(UndoPage, MaskUndoAndRedo) {
  MakeLayer(2, 1);
  TVN_SetLayer(2);
  const std::vector<uint16_t> layer = LayerCopy(2);
  const std::vector<uint16_t> open = MaskCopy();
  for (int y = 2; y <= 5; ++y)
    for (int x = 3; x <= 9; ++x) MaskPlane[y * width_ + x] = uint16_t(x * 100 + y);
  const std::vector<uint16_t> shaped = MaskCopy();
  DirtyRect = {3, 2, 9, 5};
  TVN_SaveUndoBuffer(0, 1);
  const UndoEntry& e = UndoStack[0];
  EXPECT_EQ(e.pixels, nullptr);
  ASSERT_NE(e.mask, nullptr);
  EXPECT_EQ(e.mask[0], 0xFFFF);  // the before-image
  EXPECT_EQ(Copy(BackBuffer.mask, PagePixels()), shaped);

  TVN_Undo();
  EXPECT_EQ(MaskCopy(), open);
  EXPECT_EQ(e.mask[0], 3 * 100 + 2);
  EXPECT_EQ(e.mask[6 + 3 * 7], 9 * 100 + 5);
  EXPECT_EQ(LayerCopy(2), layer);
  TVN_Redo();
  EXPECT_EQ(MaskCopy(), shaped);
  EXPECT_EQ(e.mask[0], 0xFFFF);
}

TEST_F(UndoPage, PixelsAndMaskTogether) {
  MakeLayer(2, 1);
  TVN_SetLayer(2);
  const std::vector<uint16_t> layer = LayerCopy(2), mask = MaskCopy();
  Paint(2, {1, 1, 6, 6}, 500);
  for (int y = 1; y <= 6; ++y)
    for (int x = 1; x <= 6; ++x) MaskPlane[y * width_ + x] = 0x1234;
  TVN_SaveUndoBuffer(1, 1);
  TVN_Undo();
  EXPECT_EQ(LayerCopy(2), layer);
  EXPECT_EQ(MaskCopy(), mask);
}

// --- Sizes that differ from the page ---------------------------------------

TEST_F(UndoPage, UndoIntoALayerRecreatedSmallerStaysInside) {
  MakeLayer(2, 1);
  TVN_SetLayer(2);
  Paint(2, {2, 1, 12, 6}, 700);
  TVN_SaveUndoBuffer(1, 0);
  // The slot is rebuilt at 4 x 3 while the entry still covers (2,1)-(12,6).
  ASSERT_EQ(TVN_CreateLayer(2, 4, 3), 1);
  for (int i = 0; i < 4 * 3 * 4; ++i) LayerTable[2].pixels[i] = 1;
  TVN_Undo();
  // Only the part inside the layer, columns 2..3 of rows 1..2, is restored.
  EXPECT_EQ(Px(2, 2, 1)[0], Pattern(1, 2, 1, 0));
  EXPECT_EQ(Px(2, 3, 2)[3], Pattern(1, 3, 2, 3));
  EXPECT_EQ(Px(2, 1, 1)[0], 1);
  EXPECT_EQ(Px(2, 3, 0)[0], 1);
  TVN_Redo();
  EXPECT_EQ(Px(2, 2, 1)[0], 700);
  EXPECT_EQ(Px(2, 3, 2)[3], 703);
}

TEST_F(UndoPage, SmallLayerSnapshotCoversOnlyTheLayer) {
  ASSERT_EQ(TVN_CreateLayer(4, 5, 3), 1);
  for (int i = 0; i < 5 * 3 * 4; ++i) LayerTable[4].pixels[i] = uint16_t(i);
  std::memset(BackBuffer.pixels, 0xAB, std::size_t(PagePixels() * 8));
  TVN_SetLayer(4);
  EXPECT_EQ(BackBuffer.pixels[0], 0);
  EXPECT_EQ(BackBuffer.pixels[(2 * width_ + 4) * 4 + 3], 5 * 3 * 4 - 1);
  EXPECT_EQ(BackBuffer.pixels[5 * 4], 0xABAB);             // right of the layer
  EXPECT_EQ(BackBuffer.pixels[3 * width_ * 4], 0xABAB);    // below it
  // A save of the whole page on it advances only what the layer covers.
  TVN_InvalidateDirtyUndoCanvas();
  TVN_SaveUndoBuffer(1, 1);
  EXPECT_EQ(BackBuffer.pixels[5 * 4], 0xABAB);
  TVN_Undo();
  EXPECT_EQ(LayerTable[4].pixels[0], 0);
}

TEST_F(UndoPage, ResizedPageSnapshotsAnOldSizeLayerSafely) {
  MakeLayer(2, 1);
  TVN_SetLayer(2);
  TVN_NewSize(nullptr, 40, 30, 8, 0);
  ASSERT_EQ(PageWidth, 40);
  EXPECT_EQ(BackBuffer.pixels[(7 * 40 + 15) * 4 + 2], Pattern(1, 15, 7, 2));
  EXPECT_EQ(TVN_GetUndoCount(), 0);
}

TEST_F(UndoPage, EntryOfADeletedLayerLeavesTheCurrentLayerAlone) {
  MakeLayer(2, 2);
  MakeLayer(3, 3);
  TVN_SetLayer(3);
  Paint(3, {0, 0, 7, 7}, 50);
  for (int x = 0; x < 8; ++x) MaskPlane[x] = 7;
  TVN_SaveUndoBuffer(1, 1);
  TVN_DeleteLayer(3);
  TVN_SetLayer(2);
  const std::vector<uint16_t> two = LayerCopy(2);
  TVN_Undo();
  EXPECT_EQ(CurrentLayerIndex, 2);
  EXPECT_EQ(LayerCopy(2), two);
  EXPECT_EQ(MaskPlane[0], 0xFFFF);  // the mask still steps back
  EXPECT_EQ(TVN_GetRedoCount(), 1);
}

// --- Budget and accounting ---------------------------------------------------

TEST_F(UndoPage, UsedKilobytesStartWithTheBackBuffer) {
  NewPage(1024, 1024);
  EXPECT_EQ(UndoUsedKB, 10240);
  EXPECT_EQ(TVN_GetCurrentUndoMemory(), 10);
  TVN_ClearUndo();
  EXPECT_EQ(UndoUsedKB, 10240);
}

// A 512 x 512 page: the back buffer and every whole-page entry are 2560 KB
// each. An entry is kept while need + used stays below the budget.
TEST_F(UndoPage, FixedBudgetKeepsTheNewestEntriesThatFit) {
  struct Case {
    int32_t mb, kept;
  } cases[] = {
      {1, 1},   // smaller than one entry: only the newest
      {8, 2},   // 2560 + 5120 < 8192, 2560 + 7680 is not
      {10, 2},  // 2560 + 7680 = 10240 is not below 10240
      {11, 3},  // 2560 + 7680 < 11264
  };
  NewPage(512, 512);
  MakeLayer(2, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mb);
    TVN_ClearUndo();
    TVN_SetUndoMB(c.mb);
    TVN_SetLayer(2);
    for (int k = 1; k <= 6; ++k) {
      LayerTable[2].pixels[0] = uint16_t(k);  // the step's change
      TVN_SaveUndoBuffer(1, 1);
    }
    EXPECT_EQ(TVN_GetUndoCount(), c.kept);
    EXPECT_EQ(UndoUsedKB, 2560 * (1 + c.kept));
    for (int i = 0; i < c.kept; ++i) EXPECT_EQ(UndoStack[i].pixels[0], 5 - i) << i;  // newest first
  }
}

// 64 x 64 page (back buffer 40 KB) and a 10 x 23 rectangle: its pixels count
// 1840 / 1024 = 1 KB and its mask 460 / 1024 = 0 KB when saved or dropped,
// but 2300 / 1024 = 2 KB when ReduceUndo releases the entry.
TEST_F(UndoPage, KilobytesAreCountedPieceByPieceOrInOne) {
  NewPage(64, 64);
  MakeLayer(2, 1);
  TVN_SetLayer(2);
  const IntRect r = {0, 0, 9, 22};
  ASSERT_EQ(UndoUsedKB, 40);
  DirtyRect = r;
  TVN_SaveUndoBuffer(1, 1);
  EXPECT_EQ(UndoUsedKB, 41);
  DirtyRect = r;
  TVN_SaveUndoBuffer(1, 1);
  EXPECT_EQ(UndoUsedKB, 42);
  TVN_ReduceUndo(1);
  EXPECT_EQ(UndoUsedKB, 40);
  EXPECT_EQ(TVN_GetUndoCount(), 1);
  TVN_Undo();
  DirtyRect = r;
  TVN_SaveUndoBuffer(1, 1);  // drops the undone entry (-1), adds the new one (+1)
  EXPECT_EQ(UndoUsedKB, 40);
  EXPECT_EQ(TVN_GetUndoCount(), 1);
  UndoUsedKB = 1;
  TVN_ReduceUndo(100);
  EXPECT_EQ(UndoUsedKB, 0);  // never below 0
}

TEST_F(UndoPage, AutoBudgetFollowsTheMemoryStatus) {
  NewPage(64, 64);  // used 40 KB, pageKB 4
  struct Case {
    uint64_t phys, commit;
    int32_t budget;
  } cases[] = {
      // m = 51200 KB: trunc(51200 x 0.85 + 40) - 20 x 4
      {100ull << 20, 50ull << 20, 43480},
      {50ull << 20, 100ull << 20, 43480},
      // nothing free: 40 - 80 is below the floor 15 x 4
      {0, 0, 60},
  };
  for (const Case& c : cases) {
    const sys::MemoryStatus s = {c.phys, c.commit};
    sys::fault::OverrideMemoryStatus(&s);
    TVN_SetUndoMB(0);
    EXPECT_EQ(UndoAutoBudget, 1);
    EXPECT_EQ(UndoBudgetKB, c.budget);
    EXPECT_EQ(TVN_GetTotalUndoMemory(), c.budget / 1024);
  }
  // A fixed budget stops following.
  TVN_SetUndoMB(3);
  EXPECT_EQ(UndoAutoBudget, 0);
  const sys::MemoryStatus big = {1ull << 40, 1ull << 40};
  sys::fault::OverrideMemoryStatus(&big);
  EXPECT_EQ(TVN_GetTotalUndoMemory(), 3);
  EXPECT_EQ(UndoBudgetKB, 3072);
}

TEST_F(UndoPage, ReduceReleasesOldestPixelEntriesAndKeepsMaskOnlyOnes) {
  MakeLayer(2, 1);
  TVN_SetLayer(2);
  TVN_SaveUndoBuffer(1, 0);  // oldest
  TVN_SaveUndoBuffer(0, 1);  // mask only
  TVN_SaveUndoBuffer(1, 1);
  TVN_SaveUndoBuffer(1, 0);  // newest
  ASSERT_EQ(TVN_GetUndoCount(), 4);
  TVN_ReduceUndo(0);
  EXPECT_EQ(TVN_GetUndoCount(), 4);
  // Each 16 x 8 entry counts 1280 / 1024 = 1 KB here: 1 KB releases the oldest.
  TVN_ReduceUndo(1);
  EXPECT_EQ(TVN_GetUndoCount(), 3);
  EXPECT_EQ(UndoStack[3].pixels, nullptr);
  EXPECT_NE(UndoStack[2].mask, nullptr);
  TVN_ReduceUndo(1 << 30);
  EXPECT_EQ(TVN_GetUndoCount(), 1);
  EXPECT_NE(UndoStack[2].mask, nullptr);
  EXPECT_EQ(TVN_CanUndo(), 0);
}

TEST_F(UndoPage, ReduceDropsRedoEntriesFirst) {
  MakeLayer(2, 1);
  TVN_SetLayer(2);
  TVN_SaveUndoBuffer(1, 0);
  TVN_SaveUndoBuffer(1, 0);
  uint16_t* older = UndoStack[1].pixels;
  TVN_Undo();
  TVN_ReduceUndo(0);
  EXPECT_EQ(RedoCount, 0);
  EXPECT_EQ(TVN_GetUndoCount(), 1);
  EXPECT_EQ(UndoStack[0].pixels, older);  // moved to the front
  EXPECT_EQ(UndoStack[1].pixels, nullptr);
}

// Five levels, five entries; saving a sixth while allocation fails. Each
// failed attempt moves the walk one entry newer, freeing that entry too.
TEST_F(UndoPage, ShortMemoryDropsOldestEntriesOrTheWholeStep) {
  struct Case {
    int failures, kept;
  } cases[] = {
      {0, 5},    // the oldest makes room
      {1, 4},    // fails with the oldest freed, succeeds with the next one freed
      {3, 2},
      {4, 1},    // succeeds only at entry 0: the new step alone
      {5, 0},    // not even at entry 0: nothing recorded
      {1000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failures);
    Configure(5);
    MakeLayer(2, 1);
    TVN_SetLayer(2);
    for (int k = 0; k < 5; ++k) {
      LayerTable[2].pixels[0] = uint16_t(k);
      TVN_SaveUndoBuffer(1, 0);
    }
    uint16_t* newest = UndoStack[0].pixels;
    Paint(2, {0, 0, 15, 7}, 77);
    fault::ResetAllocations();
    fault::FailAllocations(0, c.failures);
    TVN_SaveUndoBuffer(1, 0);
    EXPECT_EQ(fault::AllocationAttempts(), std::min(c.failures + 1, 5));  // one per step of the walk
    fault::ResetAllocations();
    EXPECT_EQ(TVN_GetUndoCount(), c.kept);
    if (c.kept >= 1) {
      EXPECT_EQ(UndoStack[0].pixels[0], 4);  // the step's before-image
    }
    if (c.kept >= 2) {
      EXPECT_EQ(UndoStack[1].pixels, newest);
    }
    EXPECT_EQ(BackCopy(), LayerCopy(2));  // the back buffer advanced anyway
    EXPECT_EQ(UndoUsedKB, 1 + c.kept);
  }
}

// --- Pause, fade, failures -----------------------------------------------------

TEST_F(UndoPage, PausedStoreIgnoresSavesUndoAndSnapshots) {
  MakeLayer(2, 2);
  MakeLayer(3, 3);
  TVN_SetLayer(2);
  Paint(2, {0, 0, 4, 4}, 10);
  TVN_SaveUndoBuffer(1, 0);
  const std::vector<uint16_t> back = BackCopy();

  TVN_PauseUndo();
  Paint(2, {5, 0, 9, 4}, 20);
  TVN_SaveUndoBuffer(1, 1);
  EXPECT_EQ(TVN_GetUndoCount(), 1);
  EXPECT_EQ(DirtyRect.x0, 5);  // untouched
  TVN_SetLayer(3);
  EXPECT_EQ(CurrentLayerIndex, 3);
  EXPECT_EQ(BackCopy(), back);
  TVN_SaveUndoBackBuffer(3);
  EXPECT_EQ(BackCopy(), back);
  TVN_Undo();
  EXPECT_EQ(TVN_GetRedoCount(), 0);

  TVN_ResumeUndo();
  TVN_SaveUndoBackBuffer(3);
  EXPECT_EQ(BackCopy(), LayerCopy(3));
  TVN_PauseUndo();
  TVN_ClearUndo();
  EXPECT_EQ(UndoPaused, 0);
}

TEST_F(UndoPage, StartFadeShowsTheStepBeforeTheUndoneOne) {
  MakeLayer(2, 1);
  TVN_SetLayer(2);
  const IntRect r = {2, 2, 8, 6};
  const std::vector<uint16_t> a = LayerCopy(2);
  EXPECT_EQ(TVN_StartFade(), 0);  // nothing undone yet
  EXPECT_EQ(LayerCopy(2), a);
  Paint(2, r, 100);
  const std::vector<uint16_t> b = LayerCopy(2);
  for (int x = 0; x < 4; ++x) MaskPlane[x] = 9;
  TVN_SaveUndoBuffer(1, 1);
  Paint(2, r, 200);
  TVN_SaveUndoBuffer(1, 1);
  TVN_Undo();
  ASSERT_EQ(LayerCopy(2), b);
  const std::vector<uint16_t> mask = MaskCopy();

  EXPECT_EQ(TVN_StartFade(), 1);
  EXPECT_EQ(LayerCopy(2), a);
  EXPECT_EQ(MaskCopy(), mask);
  EXPECT_EQ(TVN_GetRedoCount(), 1);
  TVN_UpdateFade(50);
  TVN_EndFade();
  EXPECT_EQ(LayerCopy(2), a);

  // With every level undone there is no entry to fade to.
  Configure(1);
  TVN_SetLayer(2);
  TVN_SaveUndoBuffer(1, 0);
  TVN_Undo();
  ASSERT_EQ(RedoCount, 1);
  const std::vector<uint16_t> now = LayerCopy(2);
  EXPECT_EQ(TVN_StartFade(), 0);
  EXPECT_EQ(LayerCopy(2), now);
}

TEST_F(UndoPage, FailuresRecordTheirTextsAndLeaveTheStoreUsable) {
  MakeLayer(2, 1);
  TVN_SetLayer(2);
  struct Case {
    const char* text;
    void (*call)();
  } cases[] = {
      {"SaveUndoBuf Excpt", [] { TVN_SaveUndoBuffer(1, 1); }},
      {"ClearUndo Excpt", [] { TVN_ClearUndo(); }},
      {"Undo Excpt", [] { TVN_Undo(); }},
      {"ReduceUndo Excpt", [] { TVN_ReduceUndo(100); }},
  };
  for (const Case& c : cases) {
    TVN_SetLastError("");
    fault::ArmThrow(1);
    c.call();
    EXPECT_STREQ(TVN_GetLastError(), c.text);
  }
  // A failure inside the save: dropping the redo entries fails, the save goes on.
  TVN_SaveUndoBuffer(1, 0);
  TVN_Undo();
  TVN_SetLastError("");
  fault::ArmThrow(2);
  TVN_SaveUndoBuffer(1, 0);
  EXPECT_STREQ(TVN_GetLastError(), "RemoveAdandonedUndo Excpt");

  TVN_ClearUndo();
  const std::vector<uint16_t> before = LayerCopy(2);
  Paint(2, {1, 1, 5, 5}, 40);
  TVN_SaveUndoBuffer(1, 1);
  EXPECT_EQ(TVN_GetUndoCount(), 1);
  TVN_Undo();
  EXPECT_EQ(LayerCopy(2), before);
}

TEST_F(UndoPage, WithoutAPageEverythingIsHarmless) {
  TVN_DeleteImage();
  TVN_SaveUndoBuffer(1, 1);
  TVN_Undo();
  TVN_Redo();
  TVN_SaveUndoBackBuffer(-1);
  TVN_SaveUndoBackBuffer(272);
  TVN_ReduceUndo(-5);
  EXPECT_EQ(TVN_StartFade(), 0);
  EXPECT_EQ(TVN_CanUndo(), 0);
}

// --- Rectangle copy -------------------------------------------------------------

TEST(UndoRectCopy, OverlayClipsTheBlockToTheImage) {
  const uint8_t block[4] = {'1', '2', '3', '4'};  // 2 x 2, one byte a pixel
  struct Case {
    int x, y;
    const char* rows;  // the 4 x 3 image afterwards, '.' = untouched
  } cases[] = {
      {0, 0, "12..34......"},
      {-1, -1, "4..........."},
      {3, 2, "...........1"},
      {1, 1, ".....12..34."},
      {4, 0, "............"},
      {-2, 0, "............"},
  };
  for (const Case& c : cases) {
    uint8_t image[12];
    std::memset(image, '.', sizeof image);
    ASSERT_EQ(imaging::overlay_image(image, 4, 3, 1, 4, block, 2, 2, 2, c.x, c.y, 1.0, 0), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(image), 12), c.rows) << c.x << "," << c.y;
  }
}

TEST(UndoRectCopy, RowStridesAndWidePixels) {
  // 3 x 2 image of 8-byte pixels with 8 spare bytes a row; a 2 x 2 block at (1, 0).
  std::vector<uint16_t> image(2 * 16, 0xEEEE);
  const uint16_t block[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  ASSERT_EQ(imaging::overlay_image(reinterpret_cast<uint8_t*>(image.data()), 3, 2, 8, 32,
                                   reinterpret_cast<const uint8_t*>(block), 2, 2, 16, 1, 0, 1.0, 0),
            1);
  EXPECT_EQ(image[3], 0xEEEE);
  EXPECT_EQ(image[4], 1);
  EXPECT_EQ(image[11], 8);
  EXPECT_EQ(image[12], 0xEEEE);  // spare values of the row
  EXPECT_EQ(image[16 + 4], 9);
  EXPECT_EQ(image[16 + 11], 16);

  // And out again, with the rectangle hanging over the left edge.
  uint16_t out[16];
  std::fill(out, out + 16, uint16_t(0x5555));
  ASSERT_EQ(imaging::copy_rect_out(reinterpret_cast<const uint8_t*>(image.data()), 3, 2, 8, 32, 0, 1,
                                   reinterpret_cast<uint8_t*>(out), 2, 2, 16),
            1);
  EXPECT_EQ(out[0], 0xEEEE);  // pixel (0, 1)
  EXPECT_EQ(out[4], 9);       // pixel (1, 1)
  EXPECT_EQ(out[8], 0x5555);  // row 2 lies below the image
  ASSERT_EQ(imaging::copy_rect_out(reinterpret_cast<const uint8_t*>(image.data()), 3, 2, 8, 32, -1, 0,
                                   reinterpret_cast<uint8_t*>(out), 2, 2, 16),
            1);
  EXPECT_EQ(out[0], 0xEEEE);  // left of the image: unchanged from before
  EXPECT_EQ(out[4], 0xEEEE);  // pixel (0, 0)
}

TEST(UndoRectCopy, AlphaFlagDrawsTheBlockOver) {
  uint8_t image[12] = {0, 0, 255, 255, 10, 20, 30, 40, 10, 20, 30, 40};
  const uint8_t block[12] = {200, 100, 50, 128, 1, 2, 3, 0, 7, 8, 9, 255};
  ASSERT_EQ(imaging::overlay_image(image, 3, 1, 4, 12, block, 3, 1, 12, 0, 0, 1.0, 1), 1);
  // (200 x 128 + 0 x 127 + 127) / 255 = 100, (12800 + 127) / 255 = 50,
  // (6400 + 255 x 127 + 127) / 255 = 152, alpha 128 + (255 x 127 + 127) / 255 = 255.
  EXPECT_EQ(image[0], 100);
  EXPECT_EQ(image[1], 50);
  EXPECT_EQ(image[2], 152);
  EXPECT_EQ(image[3], 255);
  EXPECT_EQ(image[4], 10);  // alpha 0 leaves the pixel
  EXPECT_EQ(image[7], 40);
  EXPECT_EQ(image[8], 7);  // alpha 255 replaces it
  EXPECT_EQ(image[11], 255);
}

TEST(UndoRectCopy, HalfOpacityMixesChannels) {
  uint8_t image[2] = {100, 0};
  const uint8_t block[2] = {200, 255};
  ASSERT_EQ(imaging::overlay_image(image, 2, 1, 1, 2, block, 2, 1, 2, 0, 0, 0.5, 0), 1);
  // weight lround(127.5) = 128: (200 x 128 + 100 x 127 + 127) / 255 = 150
  EXPECT_EQ(image[0], 150);
  EXPECT_EQ(image[1], 128);  // (255 x 128 + 127) / 255
}

TEST(UndoRectCopy, BadArgumentsFail) {
  uint8_t image[16] = {};
  const uint8_t block[16] = {};
  EXPECT_EQ(imaging::overlay_image(nullptr, 2, 2, 4, 8, block, 2, 2, 8, 0, 0, 1.0, 0), 0);
  EXPECT_EQ(imaging::overlay_image(image, 2, 2, 4, 8, nullptr, 2, 2, 8, 0, 0, 1.0, 0), 0);
  EXPECT_EQ(imaging::overlay_image(image, 2, 2, 4, 7, block, 2, 2, 8, 0, 0, 1.0, 0), 0);
  EXPECT_EQ(imaging::overlay_image(image, 0, 2, 4, 8, block, 2, 2, 8, 0, 0, 1.0, 0), 0);
  EXPECT_EQ(imaging::overlay_image(image, 1, 2, 8, 8, block, 1, 2, 8, 0, 0, 1.0, 1), 0);  // alpha needs RGBA32
  EXPECT_EQ(imaging::overlay_image(image, 2, 2, 4, 8, block, 2, 2, 8, 0, 0, 1.0, 2), 0);
  EXPECT_EQ(imaging::copy_rect_out(image, 2, 2, 4, 8, 0, 0, nullptr, 2, 2, 8), 0);
  EXPECT_EQ(imaging::copy_rect_out(image, 2, 2, 4, 8, 0, 0, image, 2, 2, 4), 0);
}

TEST(UndoMemoryStatus, TheKernelAnswers) {
  sys::MemoryStatus s = {};
  ASSERT_TRUE(sys::query_memory_status(s));
  EXPECT_GT(s.availPhysBytes, 0u);
}
