// The thread team behind ParallelFor: worker threads started when the thread
// count is set, each woken for a loop through a wake-up word of its own, a
// fixed slot per thread for the failure a block may throw, and a fixed table
// of what each loop costs, from which a loop's team is sized. Starting and
// running a loop allocates nothing.
#include "core/parallel.h"

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tvn::par {
namespace {

thread_local int t_index = 0;
thread_local int t_threads = 1;
thread_local bool t_inLoop = false;

inline void CpuRelax() {
#if defined(__x86_64__)
  _mm_pause();
#endif
}

int ProcessorsAvailable() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  const unsigned hc = std::thread::hardware_concurrency();
  return hc ? int(hc) : 1;
}

// How long a thread waits actively for its next block (or for the last
// block to end) before it sleeps: back-to-back loops such as a stroke's dabs
// then start without a system call, and an idle team costs nothing after
// this.
constexpr auto kSpin = std::chrono::microseconds(30);

// Sleeping and waking on a 32-bit word through the kernel's futex: no
// memory is taken, and a wake-up that comes before the sleep is never lost
// (the kernel sleeps only while the word still holds the value seen).
void FutexWait(const std::atomic<uint32_t>& word, uint32_t seen) {
  syscall(SYS_futex, reinterpret_cast<const uint32_t*>(&word), FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
}
void FutexWake(std::atomic<uint32_t>& word) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

using Clock = std::chrono::steady_clock;
int64_t Nanos(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(b - a).count();
}

// Waits until `word` no longer holds `seen`, spinning for a while first when
// `spin` holds. `sleeping` (when given) is raised while the thread sleeps in
// the kernel, so that a waker can skip the system call for a thread that is
// still spinning.
void AwaitChange(const std::atomic<uint32_t>& word, uint32_t seen, bool spin,
                 std::atomic<uint32_t>* sleeping = nullptr) {
  if (spin) {
    const auto until = std::chrono::steady_clock::now() + kSpin;
    do {
      for (int i = 0; i < 64; ++i) {
        if (word.load(std::memory_order_acquire) != seen) return;
        CpuRelax();
      }
    } while (std::chrono::steady_clock::now() < until);
  }
  if (!sleeping) {
    while (word.load(std::memory_order_acquire) == seen) FutexWait(word, seen);
    return;
  }
  // Raised before the last look at the word, and the waker raises the word
  // before it looks at the flag (both sequentially consistent): either the
  // waker sees the flag and wakes, or this thread sees the new word.
  sleeping->store(1, std::memory_order_seq_cst);
  while (word.load(std::memory_order_seq_cst) == seen) FutexWait(word, seen);
  sleeping->store(0, std::memory_order_relaxed);
}

// ---- how many threads a loop is worth ----------------------------------------------
//
// A loop split over b threads costs about serial / b plus the time the last
// thread needs to start and finish after the caller's own block: its lag.
// On a quiet machine the lag is a few microseconds (the workers are
// spinning or wake at once); on a machine whose processors are all busy a
// woken worker waits for the scheduler, often milliseconds, and a small loop
// spread over the team then runs far slower than on the calling thread
// alone. So the team keeps, per loop (each call site has its own block
// function), the time one index took on the calling thread, and a running
// lag; a loop gets only as many threads as its estimated serial time pays
// for, and runs on the calling thread when even two do not. The split
// itself stays the static one, so results do not depend on this choice.
//
// The lag is the machine's: how late woken workers start. A loop whose
// workers started in time but still finished well after the caller's own
// block (their pages were being faulted in, their memory was slower, the
// scheduler took their processor part-way) has been held up; that is
// recorded for the loop itself, so that one loop touching fresh memory does
// not keep every other loop of the engine off the team.
class LoopCosts {
 public:
  // Estimated serial time of `count` indices of fn in nanoseconds; -1 while
  // the loop has not been seen.
  int64_t Estimate(BlockFn fn, int64_t count) const {
    const Entry* e = Find(fn, false);
    if (!e) return -1;
    const int64_t ps = e->psPerIndex.load(std::memory_order_relaxed);
    return ps < 0 ? -1 : int64_t(double(ps) * double(count) / 1000.0);
  }
  // How long fn's last splits kept the caller waiting beyond its own block
  // (a running value); 0 for a loop not seen.
  int64_t Held(BlockFn fn) const {
    const Entry* e = Find(fn, false);
    return e ? e->heldNs.load(std::memory_order_relaxed) : 0;
  }
  // Records what a split of fn kept the caller waiting (0: nothing beyond
  // its share). Quick to rise, halving when a split goes well.
  void RecordHeld(BlockFn fn, int64_t ns) {
    Entry* e = Find(fn, true);
    if (!e) return;
    const int64_t old = e->heldNs.load(std::memory_order_relaxed);
    e->heldNs.store(ns > old ? ns : (old + ns) / 2, std::memory_order_relaxed);
  }
  // Records that `count` indices of fn took `ns` on one thread.
  void Record(BlockFn fn, int64_t count, int64_t ns) {
    Entry* e = Find(fn, true);
    if (!e || count <= 0) return;
    // Quick to fall, slow to rise: a run the scheduler interrupted takes
    // far longer than the work it did, and must not make the loop look
    // worth a team. One sample raises the estimate by at most an eighth:
    // on a busy machine a run of a dab interrupted for milliseconds would
    // otherwise make the next dabs look worth splitting, and each such
    // split waits for a worker the scheduler holds. Loops that really grow
    // (a larger brush) reach their cost within a few dozen runs, and run on
    // the calling thread meanwhile.
    const int64_t sample = int64_t(double(ns) * 1000.0 / double(count));
    const int64_t old = e->psPerIndex.load(std::memory_order_relaxed);
    const int64_t rise = std::min((sample - old) / 16, old / 8 + 1);
    e->psPerIndex.store(old < 0 || sample < old ? sample : old + rise, std::memory_order_relaxed);
  }

 private:
  struct Entry {
    std::atomic<std::uintptr_t> key{0};
    std::atomic<int64_t> psPerIndex{-1};
    std::atomic<int64_t> heldNs{0};
  };
  static constexpr std::size_t kEntries = 256;

  // Open addressing over a fixed table: no memory is ever taken. A full
  // table simply stops learning new loops (they keep the requested team).
  Entry* Find(BlockFn fn, bool insert) const {
    const std::uintptr_t key = reinterpret_cast<std::uintptr_t>(fn);
    std::size_t h = std::size_t((key >> 4) * 0x9E3779B97F4A7C15ull) % kEntries;
    for (std::size_t probe = 0; probe < kEntries; ++probe, h = (h + 1) % kEntries) {
      Entry& e = entries_[h];
      std::uintptr_t k = e.key.load(std::memory_order_acquire);
      if (k == key) return &e;
      if (k != 0) continue;
      if (!insert) return nullptr;
      if (e.key.compare_exchange_strong(k, key, std::memory_order_acq_rel) || k == key) return &e;
    }
    return nullptr;
  }
  mutable Entry entries_[kEntries];
};

LoopCosts g_costs;

// Above this running lag the machine counts as busy: waiting threads sleep
// at once instead of spinning for the processors the other work wants.
constexpr int64_t kBusyLagNs = 200'000;
// A busy team that has run every loop on the calling thread for this long
// tries a split again, to notice that the machine has become quiet.
constexpr int64_t kProbeNs = 250'000'000;

class Team {
 public:
  ~Team() { Stop(); }

  void Stop() {
    std::lock_guard<std::mutex> busy(busy_);
    StopWorkers();
  }

  int Size() const { return size_; }

  // Replaces the workers by n - 1 new ones. Any that cannot be started
  // leave a smaller team.
  void Resize(int n) {
    std::lock_guard<std::mutex> busy(busy_);
    StopWorkers();
    n = std::clamp(n, 1, MaxThreadCount());
    try {
      errors_.assign(std::size_t(n), nullptr);
      slots_.reset(new Slot[std::size_t(n)]);
      workers_.reserve(std::size_t(n - 1));
    } catch (...) {
      errors_.clear();
      slots_.reset();
      size_ = 1;
      return;
    }
    quit_.store(false);
    size_ = 1;
    // Spinning only pays while every thread has a processor of its own.
    spin_ = n <= ProcessorsAvailable();
    for (int k = 1; k < n; ++k) {
      try {
        workers_.emplace_back([this, k] { Work(k); });
      } catch (...) {
        break;
      }
      size_ = k + 1;
    }
  }

  // False when another thread's loop holds the team: the caller then runs
  // its loop alone.
  bool Run(int64_t begin, int64_t end, int blocks, BlockFn fn, void* ctx, Split split);

 private:
  // One wake-up word a worker: a loop wakes exactly the workers it needs.
  struct alignas(64) Slot {
    std::atomic<uint32_t> go{0};
    std::atomic<uint32_t> sleeping{0};
    std::atomic<int64_t> started{0};  // when the worker began its block (ns of Clock)
    // Raised for each loop the worker has a block in; whoever takes it back
    // first runs the block: the worker, or the caller once its own block is
    // done and the worker has not started yet.
    std::atomic<uint32_t> ticket{0};
    bool stolen = false;  // the caller ran this block (written by the caller only)
  };

  bool Spinning() const { return spin_ && lagNs_.load(std::memory_order_relaxed) < kBusyLagNs; }

  void Wake(int k) {
    Slot& slot = slots_[std::size_t(k)];
    slot.go.fetch_add(1, std::memory_order_seq_cst);
    if (slot.sleeping.load(std::memory_order_seq_cst)) FutexWake(slot.go);
  }

  // Blocks worth starting for a loop of `count` indices asking for `blocks`.
  int Affordable(BlockFn fn, int64_t count, int blocks, Clock::time_point now);

  void StopWorkers() {
    quit_.store(true, std::memory_order_release);
    for (int k = 1; k < int(workers_.size()) + 1; ++k) {
      slots_[std::size_t(k)].go.fetch_add(1, std::memory_order_seq_cst);
      FutexWake(slots_[std::size_t(k)].go);
    }
    for (auto& w : workers_)
      if (w.joinable()) w.join();
    workers_.clear();
    size_ = 1;
  }

  // Block k of the current loop, split as a static schedule splits it: the
  // first (count % blocks) blocks take one index more.
  void RunBlock(int k) {
    const int64_t count = end_ - begin_, q = count / blocks_, r = count % blocks_;
    const int64_t first = begin_ + q * k + std::min<int64_t>(k, r);
    const int64_t last = first + q + (k < r ? 1 : 0);
    const int savedIndex = t_index, savedThreads = t_threads;
    const bool savedIn = t_inLoop;
    t_index = k;
    t_threads = blocks_;
    t_inLoop = true;
    try {
      fn_(ctx_, first, last);
    } catch (...) {
      errors_[std::size_t(k)] = std::current_exception();
    }
    t_index = savedIndex;
    t_threads = savedThreads;
    t_inLoop = savedIn;
  }

  void Work(int k) {
    Slot& slot = slots_[std::size_t(k)];
    std::atomic<uint32_t>& go = slot.go;
    uint32_t seen = 0;  // a fresh slot; a wake-up before this thread runs still counts
    for (;;) {
      AwaitChange(go, seen, Spinning(), &slot.sleeping);
      seen = go.load(std::memory_order_acquire);
      if (quit_.load(std::memory_order_acquire)) return;
      if (slot.ticket.exchange(0, std::memory_order_acq_rel) == 0) continue;  // the caller ran it
      slot.started.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
      RunBlock(k);
      if (remaining_.fetch_sub(1, std::memory_order_acq_rel) == 1) FutexWake(remaining_);
    }
  }

  std::mutex busy_;  // one loop at a time
  std::atomic<bool> quit_{false};
  std::atomic<uint32_t> remaining_{0};
  bool spin_ = false;
  // Running lag of the split loops (ns), and when a loop was last split.
  std::atomic<int64_t> lagNs_{0};
  Clock::time_point lastSplit_{};
  int size_ = 1;
  std::unique_ptr<Slot[]> slots_;
  std::vector<std::thread> workers_;
  std::vector<std::exception_ptr> errors_;
  // The loop being run, written before the workers are woken.
  BlockFn fn_ = nullptr;
  void* ctx_ = nullptr;
  int64_t begin_ = 0, end_ = 0;
  int blocks_ = 1;
};

int Team::Affordable(BlockFn fn, int64_t count, int blocks, Clock::time_point now) {
  const int64_t lag = std::max(lagNs_.load(std::memory_order_relaxed), g_costs.Held(fn));
  const int64_t serial = g_costs.Estimate(fn, count);
  if (serial < 0 || lag <= 0) return blocks;
  // b threads pay while serial / b + lag stays well below serial: b up to
  // serial / (2 lag).
  const int64_t worth = serial / (2 * lag);
  if (worth >= blocks) return blocks;
  if (worth < 2 && Nanos(lastSplit_, now) > kProbeNs) return 2;  // look again now and then
  return int(worth);
}

bool Team::Run(int64_t begin, int64_t end, int blocks, BlockFn fn, void* ctx, Split split) {
  std::unique_lock<std::mutex> busy(busy_, std::try_to_lock);
  if (!busy.owns_lock()) return false;
  blocks = int(std::min<int64_t>({int64_t(blocks), int64_t(size_), end - begin}));
  if (blocks < 2) return false;
  const Clock::time_point t0 = Clock::now();
  if (split == Split::Adaptive) blocks = Affordable(fn, end - begin, blocks, t0);
  if (blocks < 2) {
    // Not worth a thread: run here, and learn what the loop costs.
    busy.unlock();
    {
      SerialScope serial;
      fn(ctx, begin, end);
    }
    g_costs.Record(fn, end - begin, Nanos(t0, Clock::now()));
    // A loop kept here for having been held up looks again after a few runs.
    g_costs.RecordHeld(fn, 0);
    return true;
  }
  lastSplit_ = t0;
  fn_ = fn;
  ctx_ = ctx;
  begin_ = begin;
  end_ = end;
  blocks_ = blocks;
  remaining_.store(uint32_t(blocks - 1), std::memory_order_relaxed);
  for (int k = 1; k < blocks; ++k) {
    slots_[std::size_t(k)].ticket.store(1, std::memory_order_release);
    Wake(k);
  }
  const Clock::time_point t1 = Clock::now();
  RunBlock(0);
  const Clock::time_point t2 = Clock::now();
  // Blocks whose worker has not started by now (on a busy machine it may
  // wait for the scheduler for milliseconds) are run here, each as the
  // thread index it belongs to, so a loop is never much slower than on the
  // calling thread alone. A fixed split keeps every block on its worker.
  bool stole = false;
  for (int k = 1; k < blocks; ++k) {
    Slot& slot = slots_[std::size_t(k)];
    slot.stolen = split == Split::Adaptive && slot.ticket.exchange(0, std::memory_order_acq_rel) != 0;
    if (!slot.stolen) continue;
    stole = true;
    RunBlock(k);
    remaining_.fetch_sub(1, std::memory_order_acq_rel);
  }
  // Every block must end before the caller's frame (which holds ctx) does.
  for (uint32_t left; (left = remaining_.load(std::memory_order_acquire)) != 0;)
    AwaitChange(remaining_, left, Spinning());
  // Block 0 holds count / blocks indices (one more for a remainder).
  const int64_t count = end - begin;
  g_costs.Record(fn, count / blocks + (count % blocks ? 1 : 0), Nanos(t1, t2));
  // The lag: how long after the loop began its last worker started. The
  // blocks' own running time (and any unevenness in it) grows with the loop
  // and says nothing about what starting threads costs.
  const int64_t begun = t0.time_since_epoch().count();
  int64_t lag = 0;
  for (int k = 1; k < blocks; ++k)
    if (!slots_[std::size_t(k)].stolen)
      lag = std::max(lag, slots_[std::size_t(k)].started.load(std::memory_order_relaxed) - begun);
  lag = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::duration(lag)).count();
  // A worker that had not started when the caller's own block ended was
  // later than that. When waiting for the workers' blocks took longer than
  // the caller's own block, they were held up by more than their share of
  // the work: this loop paid that wait for being split.
  if (stole) lag = std::max(lag, Nanos(t0, t2));
  const int64_t own = Nanos(t1, t2), wait = Nanos(t2, Clock::now());
  g_costs.RecordHeld(fn, wait > own ? wait : 0);
  // Quick to rise, slower to fall: a split that waits for the scheduler
  // costs milliseconds, one kept on the calling thread by mistake only until
  // the next splits show the machine quiet again.
  const int64_t old = lagNs_.load(std::memory_order_relaxed);
  lagNs_.store(lag > old ? lag : (old + lag) / 2, std::memory_order_relaxed);
  for (int k = 0; k < blocks; ++k)
    if (errors_[std::size_t(k)]) {
      std::exception_ptr e = errors_[std::size_t(k)];
      for (auto& slot : errors_) slot = nullptr;
      std::rethrow_exception(e);
    }
  return true;
}

std::mutex g_teamLock;  // guards creation and resizing
std::atomic<Team*> g_team{nullptr};
int g_requested = 0;  // 0: default

// The team, started at its default size on first use. Never fails: a team
// that could not be made is a team of one.
Team* GetTeam() {
  Team* t = g_team.load(std::memory_order_acquire);
  if (t) return t;
  std::lock_guard<std::mutex> l(g_teamLock);
  t = g_team.load(std::memory_order_relaxed);
  if (t) return t;
  t = new (std::nothrow) Team;
  if (!t) return nullptr;
  t->Resize(g_requested ? g_requested : DefaultThreadCount());
  g_team.store(t, std::memory_order_release);
  return t;
}

// Workers are joined when the library is unloaded or the process exits, so
// no thread runs engine code after it is gone.
struct TeamShutdown {
  ~TeamShutdown() {
    if (Team* t = g_team.exchange(nullptr)) {
      t->Stop();
      delete t;
    }
  }
} g_shutdown;

}  // namespace

int DefaultThreadCount() {
  static const int n = ProcessorsAvailable();
  return n;
}

int MaxThreadCount() { return std::max(1, 4 * DefaultThreadCount()); }

void SetThreadCount(int n) {
  n = n == 0 ? 0 : std::clamp(n, 1, MaxThreadCount());
  std::lock_guard<std::mutex> l(g_teamLock);
  g_requested = n;
  Team* t = g_team.load(std::memory_order_relaxed);
  const int want = n ? n : DefaultThreadCount();
  if (!t) {
    t = new (std::nothrow) Team;
    if (!t) return;
    t->Resize(want);
    g_team.store(t, std::memory_order_release);
  } else if (t->Size() != want) {
    t->Resize(want);
  }
}

int ThreadCount() {
  Team* t = GetTeam();
  return t ? t->Size() : 1;
}

int ThreadIndex() { return t_index; }
int LoopThreads() { return t_threads; }

SerialScope::SerialScope() : index(t_index), threads(t_threads) {
  t_index = 0;
  t_threads = 1;
}
SerialScope::~SerialScope() {
  t_index = index;
  t_threads = threads;
}

void RunBlocks(int64_t begin, int64_t end, int threads, BlockFn fn, void* ctx, Split split) {
  if (end <= begin) return;
  Team* t = (threads > 1 && !t_inLoop) ? GetTeam() : nullptr;
  if (t && t->Run(begin, end, threads, fn, ctx, split)) return;
  SerialScope serial;
  fn(ctx, begin, end);
}

}  // namespace tvn::par
