// Working blocks of page size are touched in full right after they are
// allocated; with 4 KiB pages the first touch of a 48 MB block costs some
// twelve thousand page faults, more than the pass that fills it. Asking the
// kernel for 2 MiB pages over such a block cuts that to a few dozen. The
// block stays an ordinary allocation: it is released by FreeBlock as
// before, and what it holds does not change.
#pragma once
#include <cstdint>

namespace tvn {

// Advises large pages over the whole 2 MiB units inside [p, p + bytes);
// blocks under a few MiB, and null, are left alone. Call before the block
// is first written.
void PreferLargePages(void* p, int64_t bytes);

}  // namespace tvn
