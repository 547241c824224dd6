// The thread team behind ParallelFor: worker threads started when the thread
// count is set, woken for each loop through one generation counter, and a
// fixed slot per thread for the failure a block may throw. Starting and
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

// Waits until `word` no longer holds `seen`, spinning for a while first when
// `spin` holds.
void AwaitChange(const std::atomic<uint32_t>& word, uint32_t seen, bool spin) {
  if (spin) {
    const auto until = std::chrono::steady_clock::now() + kSpin;
    do {
      for (int i = 0; i < 64; ++i) {
        if (word.load(std::memory_order_acquire) != seen) return;
        CpuRelax();
      }
    } while (std::chrono::steady_clock::now() < until);
  }
  while (word.load(std::memory_order_acquire) == seen) FutexWait(word, seen);
}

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
  bool Run(int64_t begin, int64_t end, int blocks, BlockFn fn, void* ctx);

 private:
  // One wake-up word a worker: a loop wakes exactly the workers it needs.
  struct alignas(64) Slot {
    std::atomic<uint32_t> go{0};
  };

  void StopWorkers() {
    quit_.store(true, std::memory_order_release);
    for (int k = 1; k < int(workers_.size()) + 1; ++k) {
      slots_[std::size_t(k)].go.fetch_add(1, std::memory_order_release);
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
    std::atomic<uint32_t>& go = slots_[std::size_t(k)].go;
    uint32_t seen = 0;  // a fresh slot; a wake-up before this thread runs still counts
    for (;;) {
      AwaitChange(go, seen, spin_);
      seen = go.load(std::memory_order_acquire);
      if (quit_.load(std::memory_order_acquire)) return;
      RunBlock(k);
      if (remaining_.fetch_sub(1, std::memory_order_acq_rel) == 1) FutexWake(remaining_);
    }
  }

  std::mutex busy_;  // one loop at a time
  std::atomic<bool> quit_{false};
  std::atomic<uint32_t> remaining_{0};
  bool spin_ = false;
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

bool Team::Run(int64_t begin, int64_t end, int blocks, BlockFn fn, void* ctx) {
  std::unique_lock<std::mutex> busy(busy_, std::try_to_lock);
  if (!busy.owns_lock()) return false;
  blocks = int(std::min<int64_t>({int64_t(blocks), int64_t(size_), end - begin}));
  if (blocks < 2) return false;
  fn_ = fn;
  ctx_ = ctx;
  begin_ = begin;
  end_ = end;
  blocks_ = blocks;
  remaining_.store(uint32_t(blocks - 1), std::memory_order_relaxed);
  for (int k = 1; k < blocks; ++k) {
    slots_[std::size_t(k)].go.fetch_add(1, std::memory_order_release);
    FutexWake(slots_[std::size_t(k)].go);
  }
  RunBlock(0);
  // Every block must end before the caller's frame (which holds ctx) does.
  for (uint32_t left; (left = remaining_.load(std::memory_order_acquire)) != 0;)
    AwaitChange(remaining_, left, spin_);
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

void RunBlocks(int64_t begin, int64_t end, int threads, BlockFn fn, void* ctx) {
  if (end <= begin) return;
  Team* t = (threads > 1 && !t_inLoop) ? GetTeam() : nullptr;
  if (t && t->Run(begin, end, threads, fn, ctx)) return;
  SerialScope serial;
  fn(ctx, begin, end);
}

}  // namespace tvn::par
