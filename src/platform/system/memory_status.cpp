// Memory status from the kernel. Linux has no page file figure; what stands
// in for it is the commit headroom, CommitLimit - Committed_AS, the memory
// the kernel would still promise under strict accounting.
#include "platform/system/memory_status.h"

#include <sys/resource.h>
#include <sys/sysinfo.h>

#include <cstdio>
#include <cstring>

namespace tvn::sys {
namespace {

bool g_overridden = false;
MemoryStatus g_override = {};

// /proc/meminfo figures, in kilobytes; false when the file cannot be read or
// lacks the commit lines.
bool FromMeminfo(MemoryStatus& out, uint64_t* totalPhysBytes = nullptr, uint64_t* commitLimitBytes = nullptr) {
  std::FILE* f = std::fopen("/proc/meminfo", "r");
  if (!f) return false;
  unsigned long long memAvailable = 0, memFree = 0, buffers = 0, cached = 0, commitLimit = 0,
                     committed = 0, memTotal = 0;
  bool haveAvailable = false, haveLimit = false, haveCommitted = false, haveFree = false;
  char line[256];
  while (std::fgets(line, sizeof line, f)) {
    char key[64];
    unsigned long long kb = 0;
    if (std::sscanf(line, "%63[^:]: %llu", key, &kb) != 2) continue;
    if (!std::strcmp(key, "MemTotal")) {
      memTotal = kb;
    } else if (!std::strcmp(key, "MemAvailable")) {
      memAvailable = kb;
      haveAvailable = true;
    } else if (!std::strcmp(key, "MemFree")) {
      memFree = kb;
      haveFree = true;
    } else if (!std::strcmp(key, "Buffers")) {
      buffers = kb;
    } else if (!std::strcmp(key, "Cached")) {
      cached = kb;
    } else if (!std::strcmp(key, "CommitLimit")) {
      commitLimit = kb;
      haveLimit = true;
    } else if (!std::strcmp(key, "Committed_AS")) {
      committed = kb;
      haveCommitted = true;
    }
  }
  std::fclose(f);
  if (!haveLimit || !haveCommitted || !(haveAvailable || haveFree)) return false;
  // Kernels before 3.14 have no MemAvailable; free plus page cache is the
  // usual estimate there.
  const unsigned long long avail = haveAvailable ? memAvailable : memFree + buffers + cached;
  out.availPhysBytes = uint64_t(avail) * 1024;
  out.availCommitBytes = commitLimit > committed ? uint64_t(commitLimit - committed) * 1024 : 0;
  if (totalPhysBytes) *totalPhysBytes = uint64_t(memTotal) * 1024;
  if (commitLimitBytes) *commitLimitBytes = uint64_t(commitLimit) * 1024;
  return true;
}

// The address space the process may use: its RLIMIT_AS when one is set,
// else the 47-bit user space of x86-64 Linux; and its own size (VmSize).
void VirtualSpace(uint64_t& total, uint64_t& avail) {
  total = uint64_t(1) << 47;
  struct rlimit rl;
  if (getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < total) total = rl.rlim_cur;
  uint64_t used = 0;
  if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    unsigned long long kb = 0;
    while (std::fgets(line, sizeof line, f))
      if (std::sscanf(line, "VmSize: %llu", &kb) == 1) used = uint64_t(kb) * 1024;
    std::fclose(f);
  }
  avail = used < total ? total - used : 0;
}

bool FromSysinfo(MemoryStatus& out) {
  struct sysinfo si;
  if (sysinfo(&si) != 0) return false;
  const uint64_t unit = si.mem_unit ? si.mem_unit : 1;
  out.availPhysBytes = (uint64_t(si.freeram) + si.bufferram) * unit;
  out.availCommitBytes = (uint64_t(si.freeram) + si.freeswap) * unit;
  return true;
}

}  // namespace

bool query_memory_status(MemoryStatus& out) {
  if (g_overridden) {
    out = g_override;
    return true;
  }
  return FromMeminfo(out) || FromSysinfo(out);
}

bool query_memory_totals(MemoryTotals& out) {
  MemoryStatus s{};
  uint64_t totalPhys = 0, commitLimit = 0;
  if (FromMeminfo(s, &totalPhys, &commitLimit)) {
    out.totalPhys = totalPhys;
    out.totalCommit = commitLimit;
  } else {
    struct sysinfo si;
    if (sysinfo(&si) != 0) return false;
    const uint64_t unit = si.mem_unit ? si.mem_unit : 1;
    FromSysinfo(s);
    out.totalPhys = uint64_t(si.totalram) * unit;
    out.totalCommit = (uint64_t(si.totalram) + si.totalswap) * unit;
  }
  out.availPhys = s.availPhysBytes;
  out.availCommit = s.availCommitBytes;
  VirtualSpace(out.totalVirtual, out.availVirtual);
  return true;
}

namespace fault {
void OverrideMemoryStatus(const MemoryStatus* status) {
  g_overridden = status != nullptr;
  if (status) g_override = *status;
}
}  // namespace fault

}  // namespace tvn::sys
