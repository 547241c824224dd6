// The allocators' undo give-back: failed allocations trade the oldest undo
// entries for memory and retry, and stop once nothing more can be released.
#include <climits>
#include <cstring>

#include "fixture.h"
#include "undo/state.h"

using namespace tvn;

namespace {

// The three allocators behind one signature. TVN_Alloc blocks are freed the
// same way as the others.
void* CharAlloc(int64_t n) { return x_NewCharUndoReduce(n); }
void* ShortAlloc(int64_t n) { return x_NewShortUndoReduce(n); }
void* HostAlloc(int64_t n) { return TVN_Alloc(int32_t(n)); }

}  // namespace

// Five whole-page entries on the 16 x 8 page. ReduceUndo counts each as
// 16 x 8 x 10 / 1024 = 1 KB, so a request of k KB gives back k entries a round.
class AllocGiveBack : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    ASSERT_EQ(TVN_SetUndoLevels(10), 10);
    TVN_SetUndoMB(1024);
    ASSERT_EQ(TVN_CreateLayer(2, width_, height_), 1);
    TVN_SetLayer(2);
    for (int k = 0; k < 5; ++k) {
      LayerTable[2].pixels[0] = uint16_t(k);
      TVN_SaveUndoBuffer(1, 0);
    }
    ASSERT_EQ(TVN_GetUndoCount(), 5);
    for (int i = 0; i < 5; ++i) entries_[i] = UndoStack[i].pixels;
    fault::ResetAllocations();
  }
  void TearDown() override {
    fault::ResetAllocations();
    TVN_SetUndoLevels(0);
    UndoBudgetKB = 0;
    PageTest::TearDown();
  }
  uint16_t* entries_[5] = {};
};

TEST_F(AllocGiveBack, FailuresReleaseOldestEntriesUntilTheRetrySucceeds) {
  struct Case {
    const char* what;
    void* (*alloc)(int64_t);
    int64_t size;
    int failures;
    bool succeeds;
    int remaining, attempts;
  } cases[] = {
      // 1 KB a round: one entry per failure.
      {"char 1024", CharAlloc, 1024, 3, true, 2, 4},
      {"short 512", ShortAlloc, 512, 3, true, 2, 4},
      {"host 1024", HostAlloc, 1024, 3, true, 2, 4},
      // 3 KB a round: three entries at once.
      {"char 3072", CharAlloc, 3072, 1, true, 2, 2},
      {"short 1536", ShortAlloc, 1536, 1, true, 2, 2},
      {"host 4095", HostAlloc, 4095, 1, true, 2, 2},  // 4095 / 1024 = 3
      // Below 1 KB nothing is released and the retry ends.
      {"char 1023", CharAlloc, 1023, 1, false, 5, 1},
      {"short 1023", ShortAlloc, 1023, 1, true, 4, 2},  // 2046 bytes >> 10 = 1
      // Failures that never stop: everything goes, then null.
      {"char forever", CharAlloc, 1024, INT_MAX, false, 0, 6},
      {"short forever", ShortAlloc, 512, INT_MAX, false, 0, 6},
      {"host forever", HostAlloc, 1024, INT_MAX, false, 0, 6},
      {"host forever, large", HostAlloc, 1 << 20, INT_MAX, false, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();  // a fresh store of five entries per case
    fault::FailAllocations(0, c.failures);
    void* p = c.alloc(c.size);
    EXPECT_EQ(p != nullptr, c.succeeds);
    EXPECT_EQ(fault::AllocationAttempts(), c.attempts);
    EXPECT_EQ(TVN_GetUndoCount(), c.remaining);
    // Oldest first: the survivors are the newest entries, in place.
    for (int i = 0; i < c.remaining; ++i) EXPECT_EQ(UndoStack[i].pixels, entries_[i]) << i;
    FreeBlock(p);
    TearDown();
  }
}

TEST_F(AllocGiveBack, WithNothingToUndoThereIsNoRetry) {
  TVN_ClearUndo();
  fault::FailAllocations(0, 1);
  EXPECT_EQ(x_NewCharUndoReduce(1024), nullptr);
  EXPECT_EQ(fault::AllocationAttempts(), 1);
}

TEST_F(AllocGiveBack, MaskOnlyEntriesCannotBeGivenBack) {
  TVN_ClearUndo();
  for (int k = 0; k < 3; ++k) TVN_SaveUndoBuffer(0, 1);
  ASSERT_EQ(TVN_CanUndo(), 1);
  fault::ResetAllocations();
  fault::FailAllocations(0, INT_MAX);
  EXPECT_EQ(x_NewShortUndoReduce(4096), nullptr);
  EXPECT_EQ(fault::AllocationAttempts(), 1);
  EXPECT_EQ(TVN_GetUndoCount(), 3);
}

TEST_F(AllocGiveBack, RedoEntriesGoFirstEvenForSmallRequests) {
  // 100 bytes ask for 0 KB: the round drops the redo entries and nothing
  // else, the next round releases nothing and the retry ends.
  struct Case {
    int undos, remaining;
  } cases[] = {
      {2, 3},
      {5, 0},  // nothing left to undo, only to redo: give-back still runs
  };
  for (const Case& c : cases) {
    for (auto alloc : {CharAlloc, ShortAlloc, HostAlloc}) {
      SCOPED_TRACE(c.undos);
      SetUp();
      for (int i = 0; i < c.undos; ++i) TVN_Undo();
      ASSERT_EQ(RedoCount, c.undos);
      fault::FailAllocations(0, INT_MAX);
      EXPECT_EQ(alloc(100), nullptr);
      EXPECT_EQ(fault::AllocationAttempts(), 2);
      EXPECT_EQ(RedoCount, 0);
      EXPECT_EQ(TVN_GetUndoCount(), c.remaining);
      if (c.remaining > 0) {
        EXPECT_EQ(UndoStack[0].pixels, entries_[c.undos]);
      }
      TearDown();
    }
  }
}

TEST_F(AllocGiveBack, AThrowInsideTheAllocatorIsReportedAsNull) {
  struct Case {
    void* (*alloc)(int64_t);
    int64_t oneKB;  // the request that asks for 1 KB
    const char* text;
  } cases[] = {
      {CharAlloc, 1024, "x_NewCharUndoReduce Excpt"},
      {ShortAlloc, 512, "x_NewShortUndoReduce Excpt"},
      {HostAlloc, 1024, "Alloc Excpt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // First attempt fails, one entry is given back, the retry throws.
    TVN_SetLastError("");
    fault::ResetAllocations();
    fault::FailAllocations(0, 1);
    fault::ThrowInAllocator(2);
    const int before = TVN_GetUndoCount();
    EXPECT_EQ(c.alloc(c.oneKB), nullptr);
    EXPECT_STREQ(TVN_GetLastError(), c.text);
    EXPECT_EQ(TVN_GetUndoCount(), before - 1);
    // And the allocator works again afterwards.
    fault::ResetAllocations();
    void* p = c.alloc(64);
    EXPECT_NE(p, nullptr);
    FreeBlock(p);
  }
  fault::ResetAllocations();
  fault::ThrowInAllocator(1);
  EXPECT_EQ(x_NewCharUndoReduce(16), nullptr);
  EXPECT_STREQ(TVN_GetLastError(), "x_NewCharUndoReduce Excpt");
  EXPECT_EQ(TVN_GetUndoCount(), 2);  // a throw at once gives nothing back
}

TEST(AllocBadSizes, NegativeAndOversizedRequestsGiveNull) {
  EXPECT_EQ(x_NewCharUndoReduce(-1), nullptr);
  EXPECT_EQ(x_NewShortUndoReduce(-1), nullptr);
  EXPECT_EQ(x_NewShortUndoReduce(INT64_MAX), nullptr);
  EXPECT_EQ(TVN_Alloc(-1), nullptr);
}
