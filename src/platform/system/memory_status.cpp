// Memory status from the kernel. Linux has no page file figure; what stands
// in for it is the commit headroom, CommitLimit - Committed_AS, the memory
// the kernel would still promise under strict accounting.
#include "platform/system/memory_status.h"

#include <sys/sysinfo.h>

#include <cstdio>
#include <cstring>

namespace tvn::sys {
namespace {

bool g_overridden = false;
MemoryStatus g_override = {};

// /proc/meminfo figures, in kilobytes; false when the file cannot be read or
// lacks the commit lines.
bool FromMeminfo(MemoryStatus& out) {
  std::FILE* f = std::fopen("/proc/meminfo", "r");
  if (!f) return false;
  unsigned long long memAvailable = 0, memFree = 0, buffers = 0, cached = 0, commitLimit = 0,
                     committed = 0;
  bool haveAvailable = false, haveLimit = false, haveCommitted = false, haveFree = false;
  char line[256];
  while (std::fgets(line, sizeof line, f)) {
    char key[64];
    unsigned long long kb = 0;
    if (std::sscanf(line, "%63[^:]: %llu", key, &kb) != 2) continue;
    if (!std::strcmp(key, "MemAvailable")) {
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
  return true;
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

namespace fault {
void OverrideMemoryStatus(const MemoryStatus* status) {
  g_overridden = status != nullptr;
  if (status) g_override = *status;
}
}  // namespace fault

}  // namespace tvn::sys
