// How much memory the system can still give: what the undo budget follows.
#pragma once
#include <cstdint>

namespace tvn::sys {

struct MemoryStatus {
  uint64_t availPhysBytes;    // physical memory available without swapping
  uint64_t availCommitBytes;  // memory that can still be committed
};

// Fills `out` from /proc/meminfo (MemAvailable; CommitLimit - Committed_AS,
// not below 0), or from sysinfo() where that file cannot be read. Returns
// false only when neither source answers.
bool query_memory_status(MemoryStatus& out);

// Every figure the host's memory queries report, in bytes.
struct MemoryTotals {
  uint64_t totalPhys, availPhys;      // MemTotal, MemAvailable
  uint64_t totalCommit, availCommit;  // CommitLimit, CommitLimit - Committed_AS
  uint64_t totalVirtual, availVirtual;  // the process's address space and what is unused of it
};
// Fills `out` from /proc/meminfo and /proc/self/status, or sysinfo() where
// those cannot be read; false only when no source answers.
bool query_memory_totals(MemoryTotals& out);

namespace fault {
// Test hook: while set, query_memory_status reports *status instead of the
// kernel's figures (the record is copied when set). Null restores the real
// query.
void OverrideMemoryStatus(const MemoryStatus* status);
}  // namespace fault

}  // namespace tvn::sys
