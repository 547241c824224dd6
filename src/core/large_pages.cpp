#include "core/large_pages.h"

#include <sys/mman.h>

namespace tvn {

void PreferLargePages(void* p, int64_t bytes) {
#if defined(MADV_HUGEPAGE)
  constexpr uintptr_t kUnit = uintptr_t(2) << 20;
  if (!p || bytes < int64_t(4 * kUnit)) return;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + kUnit - 1) & ~(kUnit - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + uintptr_t(bytes)) & ~(kUnit - 1);
  // Advice only: a kernel without transparent large pages refuses it and
  // the block keeps small pages.
  if (end > begin) (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)p, (void)bytes;
#endif
}

}  // namespace tvn
