// The thread team behind ParallelFor: worker threads started when the thread
// count is set, woken for each loop through one generation counter, and a
// fixed slot per thread for the failure a block may throw. Starting and
// running a loop allocates nothing.
#include "core/parallel.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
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

// How long a thread waits actively for the next loop (or for the last block)
// before it sleeps: back-to-back loops such as a stroke's dabs then start
// without a system call, and an idle team costs nothing after this.
constexpr auto kSpin = std::chrono::microseconds(30);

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
      workers_.reserve(std::size_t(n - 1));
    } catch (...) {
      errors_.clear();
      size_ = 1;
      return;
    }
    quit_ = false;
    size_ = 1;
    // New workers wait for the loop after the current generation.
    const uint64_t start = generation_.load(std::memory_order_acquire);
    for (int k = 1; k < n; ++k) {
      try {
        workers_.emplace_back([this, k, start] { Work(k, start); });
      } catch (...) {
        break;
      }
      size_ = k + 1;
    }
    // Spinning only pays while every thread has a processor of its own.
    spin_ = size_ <= ProcessorsAvailable();
  }

  // False when another thread's loop holds the team: the caller then runs
  // its loop alone.
  bool Run(int64_t begin, int64_t end, int blocks, BlockFn fn, void* ctx);

 private:
  void StopWorkers() {
    {
      std::lock_guard<std::mutex> l(m_);
      quit_ = true;
      generation_.fetch_add(1, std::memory_order_release);
    }
    wake_.notify_all();
    for (auto& w : workers_)
      if (w.joinable()) w.join();
    workers_.clear();
    size_ = 1;
  }

  template <class Pred>
  void WaitUntil(Pred ready, std::condition_variable& cv) {
    if (spin_) {
      const auto until = std::chrono::steady_clock::now() + kSpin;
      do {
        for (int i = 0; i < 64; ++i) {
          if (ready()) return;
          CpuRelax();
        }
      } while (std::chrono::steady_clock::now() < until);
    }
    std::unique_lock<std::mutex> l(m_);
    cv.wait(l, ready);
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

  void Work(int k, uint64_t seen) {
    for (;;) {
      WaitUntil([&] { return generation_.load(std::memory_order_acquire) != seen; }, wake_);
      bool quit;
      int blocks;
      {
        std::lock_guard<std::mutex> l(m_);
        seen = generation_.load(std::memory_order_acquire);
        quit = quit_;
        blocks = blocks_;
      }
      if (quit) return;
      if (k >= blocks) continue;
      RunBlock(k);
      if (remaining_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        std::lock_guard<std::mutex> l(m_);
        done_.notify_one();
      }
    }
  }

  std::mutex busy_;  // one loop at a time
  std::mutex m_;
  std::condition_variable wake_, done_;
  std::atomic<uint64_t> generation_{0};
  std::atomic<int> remaining_{0};
  bool quit_ = false;
  bool spin_ = false;
  int size_ = 1;
  std::vector<std::thread> workers_;
  std::vector<std::exception_ptr> errors_;
  // The loop being run.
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
  {
    std::lock_guard<std::mutex> l(m_);
    fn_ = fn;
    ctx_ = ctx;
    begin_ = begin;
    end_ = end;
    blocks_ = blocks;
    remaining_.store(blocks - 1, std::memory_order_relaxed);
    generation_.fetch_add(1, std::memory_order_release);
  }
  wake_.notify_all();
  RunBlock(0);
  // Every block must end before the caller's frame (which holds ctx) does.
  WaitUntil([this] { return remaining_.load(std::memory_order_acquire) == 0; }, done_);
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
