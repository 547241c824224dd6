// Allocators with undo give-back, and their fault-injection hooks.
#include "core/alloc.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <new>

#include "core/guard.h"
#include "core/state.h"
#include "undo/state.h"

namespace tvn {

namespace {
int g_skip = 0;
int g_fail = 0;
int g_throw = 0;
int g_attempts = 0;

void* RawAlloc(int64_t bytes) {
  ++g_attempts;
  if (g_throw > 0 && --g_throw == 0) throw std::bad_alloc();
  if (g_fail > 0) {
    if (g_skip > 0) {
      --g_skip;
    } else {
      --g_fail;
      return nullptr;
    }
  }
  if (bytes < 0 || uint64_t(bytes) > SIZE_MAX / 2) return nullptr;
  return std::malloc(bytes > 0 ? std::size_t(bytes) : 1);
}

// What the undo store still holds: entries with planes, and redoable ones.
// A give-back round that leaves this unchanged released nothing.
struct UndoHolding {
  int32_t entries, redo;
  bool operator==(const UndoHolding&) const = default;
};
UndoHolding Holding() { return {TVN_GetUndoCount(), RedoCount}; }

int32_t KiloBytes(int64_t bytes) { return int32_t(std::min<int64_t>(bytes >> 10, INT_MAX)); }

// The give-back loop shared by the allocators: try, and while the undo
// store can still release something, release and try again.
void* AllocWithGiveBack(int64_t bytes, int32_t kb, bool (*can_release)()) {
  for (;;) {
    if (void* p = RawAlloc(bytes)) return p;
    if (!can_release()) return nullptr;
    UndoHolding before = Holding();
    TVN_ReduceUndo(kb);
    if (Holding() == before) return nullptr;  // nothing more to give back
  }
}

bool CanUndoOrRedo() { return TVN_CanUndo() || RedoCount != 0; }
bool CanUndoOrRedoAsked() { return TVN_CanUndo() || TVN_CanRedo(); }
}  // namespace

uint8_t* x_NewCharUndoReduce(int64_t bytes) {
  try {
    if (bytes < 0) return nullptr;
    return static_cast<uint8_t*>(AllocWithGiveBack(bytes, KiloBytes(bytes), CanUndoOrRedo));
  } catch (...) {
    SetLastErrorExcpt("x_NewCharUndoReduce");
    return nullptr;
  }
}

uint16_t* x_NewShortUndoReduce(int64_t count) {
  try {
    if (count < 0 || count > INT64_MAX / 2) return nullptr;
    int64_t bytes = count * 2;
    return static_cast<uint16_t*>(AllocWithGiveBack(bytes, KiloBytes(bytes), CanUndoOrRedo));
  } catch (...) {
    SetLastErrorExcpt("x_NewShortUndoReduce");
    return nullptr;
  }
}

void FreeBlock(void* p) { std::free(p); }

namespace fault {
void FailAllocations(int skip, int count) {
  g_skip = skip;
  g_fail = count;
}
void ThrowInAllocator(int nth) { g_throw = nth; }
void ResetAllocations() {
  g_skip = g_fail = g_throw = 0;
  g_attempts = 0;
}
int AllocationAttempts() { return g_attempts; }
}  // namespace fault

}  // namespace tvn

using namespace tvn;

extern "C" {

TVN_API void* TVN_Alloc(int32_t bytes) {
  return Guard("Alloc", static_cast<void*>(nullptr), [&]() -> void* {
    if (bytes < 0) return nullptr;
    // The kilobyte request here is a signed division, rounding toward zero.
    return AllocWithGiveBack(bytes, bytes / 1024, CanUndoOrRedoAsked);
  });
}

TVN_API void TVN_Free(void* p) {
  Guard("Free", [&] { FreeBlock(p); });
}

TVN_API void TVN_Memcpy(void* dst, const void* src, int32_t bytes) {
  Guard("Memcpy", [&] {
    if (dst && src && bytes > 0) std::memcpy(dst, src, std::size_t(bytes));
  });
}

TVN_API void* BankAdrs(void* p) { return p; }

}  // extern "C"
