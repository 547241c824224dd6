// The benchmark program's main: Google Benchmark's run, then the goals table.
#include "goals.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace bench {
namespace {

// Benchmarks hand their timings to Goal, which keeps one Line per goal text in a list shared by
// the whole process. main prints that list as a table only after the benchmark run has ended, so
// rows appear in the order in which their goals were first recorded. Check bypasses all this: a
// failed check exits the process before the table is reached.
struct Line {
  std::string goal, workload, peer;
  double ours, theirs, limit;
};

std::mutex g_lock;
std::vector<Line>& Lines() {
  static std::vector<Line> lines;
  return lines;
}

std::string Time(double s) {
  char b[32];
  if (s >= 1.0)
    std::snprintf(b, sizeof b, "%.2f s", s);
  else if (s >= 1e-3)
    std::snprintf(b, sizeof b, "%.2f ms", s * 1e3);
  else
    std::snprintf(b, sizeof b, "%.2f us", s * 1e6);
  return b;
}

void PrintTable() {
  const std::vector<Line>& lines = Lines();
  if (lines.empty()) return;
  std::printf("\nGoals (ratio = engine time / peer time in this run; met when ratio <= goal)\n");
  std::printf("%-56s %-46s %11s %-22s %11s %8s %7s %s\n", "goal", "workload", "engine", "peer", "peer time",
              "ratio", "goal", "met");
  int met = 0, goals = 0;
  for (const Line& l : lines) {
    // With no peer time the ratio shows as 0.000, which would pass any goal, so the verdict below
    // tests theirs again and gives NO. Example: 3 s against 4 s is 0.750, which meets a limit of
    // 1.00.
    const double ratio = l.theirs > 0 ? l.ours / l.theirs : 0.0;
    char limit[16] = "-";
    const char* verdict = "report";
    if (l.limit > 0) {
      std::snprintf(limit, sizeof limit, "%.2f", l.limit);
      const bool ok = l.theirs > 0 && ratio <= l.limit;
      verdict = ok ? "yes" : "NO";
      ++goals;
      met += ok;
    }
    std::printf("%-56s %-46s %11s %-22s %11s %8.3f %7s %s\n", l.goal.c_str(), l.workload.c_str(),
                Time(l.ours).c_str(), l.peer.c_str(), Time(l.theirs).c_str(), ratio, limit, verdict);
  }
  std::printf("%d of %d goals met\n", met, goals);
  std::fflush(stdout);
}

}  // namespace

void Goal(const std::string& goal, const std::string& workload, const std::string& peerName, double ours,
          double peer, double limit) {
  std::lock_guard<std::mutex> l(g_lock);
  // Assigning in place keeps the row's position in the table. The lock covers search and append
  // together, so two threads cannot both add the same goal.
  for (Line& line : Lines())
    if (line.goal == goal) {
      line = Line{goal, workload, peerName, ours, peer, limit};
      return;
    }
  Lines().push_back(Line{goal, workload, peerName, ours, peer, limit});
}

std::string ThreadsLabel(int n) {
  if (n <= 0) return "all threads";
  return n == 1 ? "1 thread" : std::to_string(n) + " threads";
}

void Check(bool ok, const std::string& what) {
  if (ok) return;
  std::fprintf(stderr, "benchmark output check failed: %s\n", what.c_str());
  std::exit(1);
}

namespace {
const void* g_pageOwner = nullptr;
}
void OwnPage(const void* tag) { g_pageOwner = tag; }
// A null tag owns nothing, even after OwnPage(nullptr) has made the stored tag null too.
bool OwnsPage(const void* tag) { return tag && g_pageOwner == tag; }

}  // namespace bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize has removed the flags it knows from argv, so anything left here is a mistyped or
  // unsupported argument.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  bench::PrintTable();
  return 0;
}
