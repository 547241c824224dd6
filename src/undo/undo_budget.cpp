// The undo store's memory budget: fixed by the host, or following what the
// system can still give.
#include <algorithm>
#include <climits>

#include "core/guard.h"
#include "core/state.h"
#include "platform/system/memory_status.h"
#include "undo/state.h"

namespace tvn {

void RecomputeUndoBudget() {
  if (!UndoAutoBudget) return;
  sys::MemoryStatus status{};
  uint64_t freeKB = 0;  // nothing known to be free: the budget's floor applies
  if (sys::query_memory_status(status)) freeKB = std::min(status.availPhysBytes, status.availCommitBytes) / 1024;
  // What undo already holds could be had again, so it counts as available.
  const double available = double(freeKB) * 0.85 + double(UndoUsedKB);
  const int64_t x = int64_t(std::min(available, double(INT64_MAX / 2)));
  const int64_t pageKB = PagePixels() / 1024;
  const int64_t budget = std::max(x - 20 * pageKB, 15 * pageKB);
  UndoBudgetKB = int32_t(std::clamp<int64_t>(budget, INT32_MIN, INT32_MAX));
}

}  // namespace tvn

using namespace tvn;

extern "C" {

TVN_API void TVN_SetUndoMB(int32_t megabytes) {
  Guard("SetUndoMB", [&] {
    if (megabytes != 0) {
      UndoBudgetKB = int32_t(std::clamp<int64_t>(int64_t(megabytes) * 1024, INT32_MIN, INT32_MAX));
      UndoAutoBudget = 0;
    } else {
      UndoAutoBudget = 1;
      RecomputeUndoBudget();
    }
  });
}

TVN_API int32_t TVN_GetTotalUndoMemory(void) {
  return Guard("GetTotalUndoMemory", 0, [&] {
    RecomputeUndoBudget();
    return UndoBudgetKB / 1024;
  });
}

TVN_API int32_t TVN_GetCurrentUndoMemory(void) {
  return Guard("GetCurrentUndoMemory", 0, [&] { return UndoUsedKB / 1024; });
}

}  // extern "C"
