// The engine's own thread team. Every parallel loop of the engine runs here.
//
// Why not OpenMP: its runtime allocates when a region starts (team records,
// work shares) and, when that allocation fails, prints "Out of memory" and
// exits the process; no guard can catch an exit. This team takes all its
// memory when the thread count is set (threads, their stacks, one slot per
// thread for a failure) and nothing while a loop is started or run, so
// exhausted memory inside a loop can only surface as an exception on the
// calling thread, where the entry point's guard turns it into its error text.
//
// Loops split their range into one contiguous block per thread, as a static
// schedule does; each index is computed exactly as it would be serially, so
// results never depend on the thread count. Block k always counts as thread
// k (ThreadIndex), whichever OS thread runs it: a loop takes only as many
// threads as its measured cost pays for, and the calling thread runs the
// blocks of workers that have not started by the time its own block is
// done. A loop whose blocks use OS-thread-local state (the random
// generator) asks for Split::Fixed: worker k then always runs block k on
// the same OS thread, and the generator follows it from one loop to the
// next.
#pragma once
#include <cstdint>
#include <type_traits>
#include <utility>

namespace tvn::par {

// Thread count bounds: TVN_SetThreadCount clamps to 1..MaxThreadCount().
int MaxThreadCount();       // four times the processors available, at least 1
int DefaultThreadCount();   // the processors available to the process
// Sets the team size (clamped); 0 restores the default. Threads that cannot
// be started leave a smaller team, never a failure.
void SetThreadCount(int n);
// Threads a loop may use (the team size, >= 1).
int ThreadCount();
// Index of the calling thread inside the loop it is running (0 outside any
// loop, and for the thread that started the loop).
int ThreadIndex();
// Threads taking part in the loop being run (1 outside any loop).
int LoopThreads();

// While alive, the calling thread counts as thread 0 of a one-thread loop,
// as code inside a loop that runs serially expects.
struct SerialScope {
  int index, threads;
  SerialScope();
  ~SerialScope();
  SerialScope(const SerialScope&) = delete;
  SerialScope& operator=(const SerialScope&) = delete;
};

// How a loop's team is chosen. Adaptive: at most the threads asked for,
// fewer (down to the calling thread alone) when the loop's measured cost
// does not pay for starting them, as on a machine whose processors are all
// busy; results never depend on it. Fixed: exactly the threads asked for
// (as far as the team has them), for loops whose result depends on which
// thread runs which block (blocks that draw from the thread's generator).
enum class Split : uint8_t { Adaptive, Fixed };

using BlockFn = void (*)(void* ctx, int64_t first, int64_t last);
// Runs fn over [begin, end) in `threads` contiguous blocks (fewer when the
// team is smaller or busy, one when called from inside a loop). The first
// exception any block throws is rethrown here once every block has ended.
void RunBlocks(int64_t begin, int64_t end, int threads, BlockFn fn, void* ctx, Split split = Split::Adaptive);

}  // namespace tvn::par

namespace tvn {

// for (i = begin; i < end; ++i) body(i), on the team when `parallel` holds.
// `threads` = 0 uses the whole team.
template <class F>
void ParallelFor(int64_t begin, int64_t end, bool parallel, F&& body, int threads = 0,
                 par::Split split = par::Split::Adaptive) {
  if (end <= begin) return;
  if (!parallel || end - begin < 2) {
    par::SerialScope serial;
    for (int64_t i = begin; i < end; ++i) body(i);
    return;
  }
  auto run = [](void* ctx, int64_t first, int64_t last) {
    F& f = *static_cast<std::remove_reference_t<F>*>(ctx);
    for (int64_t i = first; i < last; ++i) f(i);
  };
  par::RunBlocks(begin, end, threads > 0 ? threads : par::ThreadCount(), run,
                 const_cast<void*>(static_cast<const void*>(&body)), split);
}

// body(first, last) once per block of [begin, end): for loops that set up
// something per block (a row buffer, a running sum).
template <class F>
void ParallelForBlocks(int64_t begin, int64_t end, bool parallel, F&& body, int threads = 0) {
  if (end <= begin) return;
  if (!parallel || end - begin < 2) {
    par::SerialScope serial;
    body(begin, end);
    return;
  }
  auto run = [](void* ctx, int64_t first, int64_t last) {
    (*static_cast<std::remove_reference_t<F>*>(ctx))(first, last);
  };
  par::RunBlocks(begin, end, threads > 0 ? threads : par::ThreadCount(), run,
                 const_cast<void*>(static_cast<const void*>(&body)));
}

// body(t, n) for t = 0..n-1 with n = threads: the range split into n parts
// by the caller's own arithmetic. Parts run concurrently as far as the team
// allows (a smaller team runs several parts on one thread, in order).
template <class F>
void ParallelTeam(int threads, F&& body, par::Split split = par::Split::Adaptive) {
  if (threads <= 1) {
    par::SerialScope serial;
    body(0, 1);
    return;
  }
  struct Ctx {
    std::remove_reference_t<F>* f;
    int n;
  } ctx{&body, threads};
  auto run = [](void* c, int64_t first, int64_t last) {
    Ctx& x = *static_cast<Ctx*>(c);
    for (int64_t t = first; t < last; ++t) (*x.f)(int(t), x.n);
  };
  par::RunBlocks(0, threads, threads, run, &ctx, split);
}

}  // namespace tvn
