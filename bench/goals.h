// The goals table printed at the end of a benchmark run: one line per goal
// of the benchmarks in this folder, with the engine's time, the peer's time
// measured in the same run, their ratio, the goal and whether it is met.
#pragma once
#include <string>

namespace bench {

// Records a goal's line. `ours` and `peer` are times in seconds of the same
// work (or any pair in like units where smaller is better); the goal is met
// when ours / peer <= limit. limit <= 0 records a ratio that is reported
// without a goal. A later call for the same goal replaces its line, so the
// last measurement of a repeated benchmark is the one shown.
void Goal(const std::string& goal, const std::string& workload, const std::string& peerName, double ours,
          double peer, double limit);

// "1 thread", "N threads", or "all threads" for n <= 0: how goal names say
// the thread count.
std::string ThreadsLabel(int n);

// The engine holds one page for the whole run, and benchmarks of different
// files build different pages in it. Whoever builds or deletes the page
// says so with OwnPage (its own tag, or null); a benchmark that keeps its
// page from case to case asks OwnsPage first and builds it again when
// another benchmark has been there since.
void OwnPage(const void* tag);
bool OwnsPage(const void* tag);

// Stops the run with a message when a benchmark's output is not what a
// plain computation gives: a shortcut or stale data never reports a time.
void Check(bool ok, const std::string& what);

}  // namespace bench
