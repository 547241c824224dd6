// Allocation with undo give-back: when memory runs out the allocators release
// the oldest undo entries and retry, so a large page trades history for
// working memory instead of failing.
#pragma once
#include <cstddef>
#include <cstdint>

namespace tvn {

// A block of `bytes` bytes, or null when even undo give-back cannot make room.
uint8_t* x_NewCharUndoReduce(int64_t bytes);
// A block of `count` 16-bit values (count * 2 bytes), or null.
uint16_t* x_NewShortUndoReduce(int64_t count);
// Releases a block from either allocator or TVN_Alloc; null is ignored.
void FreeBlock(void* p);

// A working block from x_NewCharUndoReduce freed when it goes out of scope;
// p is null when the allocation failed.
struct ScopedBlock {
  uint8_t* p = nullptr;
  explicit ScopedBlock(int64_t bytes) : p(x_NewCharUndoReduce(bytes)) {}
  ~ScopedBlock() { FreeBlock(p); }
  ScopedBlock(const ScopedBlock&) = delete;
  ScopedBlock& operator=(const ScopedBlock&) = delete;
};

namespace fault {
// Test hooks for the allocators. FailAllocations(skip, count): after `skip`
// successful raw allocations, the next `count` raw attempts fail (return
// null). ThrowInAllocator(n): the n-th raw attempt from now throws instead.
void FailAllocations(int skip, int count);
void ThrowInAllocator(int nth);
void ResetAllocations();
// Raw allocation attempts made since the last reset (retries included).
int AllocationAttempts();
}  // namespace fault

}  // namespace tvn
