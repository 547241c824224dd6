// The engine's thread team: the thread-count bounds a host gets, loops that
// visit every index once whatever the team, failures thrown inside a loop
// surfacing on the calling thread, and loops started from inside a loop.
#include <algorithm>
#include <atomic>
#include <climits>
#include <numeric>
#include <stdexcept>
#include <vector>

#include "core/parallel.h"
#include "fixture.h"

namespace {

class ThreadTeamTest : public ::testing::Test {
 protected:
  void TearDown() override { TVN_SetThreadCount(0); }
};

TEST_F(ThreadTeamTest, ThreadCountHeldToDocumentedRange) {
  TVN_SetThreadCount(0);
  const int32_t cores = TVN_GetThreadCount();
  ASSERT_GE(cores, 1);
  const struct {
    int32_t asked, expected;
  } table[] = {{1, 1}, {3, 3}, {-5, 1}, {INT32_MIN, 1}, {100000, 4 * cores}, {INT32_MAX, 4 * cores}, {0, cores}};
  for (const auto& row : table) {
    TVN_SetThreadCount(row.asked);
    EXPECT_EQ(TVN_GetThreadCount(), row.expected) << "asked " << row.asked;
    // A loop at that count still covers its range.
    std::vector<int> hits(5000, 0);
    tvn::ParallelFor(0, 5000, true, [&](int64_t i) { ++hits[size_t(i)]; });
    EXPECT_EQ(std::count(hits.begin(), hits.end(), 1), 5000) << "asked " << row.asked;
  }
}

TEST_F(ThreadTeamTest, EveryIndexOnceInContiguousBlocks) {
  for (int threads : {1, 2, 3, 7}) {
    TVN_SetThreadCount(threads);
    for (int64_t n : {0, 1, 2, 5, 6, 97, 1000}) {
      std::vector<int> hits(size_t(n), 0);
      std::vector<int> owner(size_t(n), -1);
      tvn::ParallelFor(10, 10 + n, true, [&](int64_t i) {
        ++hits[size_t(i - 10)];
        owner[size_t(i - 10)] = tvn::par::ThreadIndex();
      });
      EXPECT_EQ(std::count(hits.begin(), hits.end(), 1), n) << threads << " threads, " << n;
      // Thread indices never go down along the range: one block a thread.
      EXPECT_TRUE(std::is_sorted(owner.begin(), owner.end())) << threads << " threads, " << n;
      if (n > 0) {
        EXPECT_LT(owner.back(), threads);
      }
    }
  }
}

// A cheap loop run many times is soon judged not worth the team (on a busy
// machine, or wherever its cost is below what waking threads takes): every
// run still visits each index once, in contiguous blocks, and gives the
// one-thread result. A fixed split always runs block k as thread k.
TEST_F(ThreadTeamTest, AdaptiveSplitsKeepTheResultAndFixedSplitsTheirTeam) {
  TVN_SetThreadCount(4);
  std::vector<int64_t> serial(64);
  for (int64_t i = 0; i < 64; ++i) serial[size_t(i)] = i * i + 3;
  for (int run = 0; run < 200; ++run) {
    std::vector<int64_t> out(64, -1);
    std::vector<int> owner(64, -1);
    tvn::ParallelFor(0, 64, true, [&](int64_t i) {
      out[size_t(i)] = i * i + 3;
      owner[size_t(i)] = tvn::par::ThreadIndex();
      EXPECT_LT(tvn::par::ThreadIndex(), tvn::par::LoopThreads());
    });
    ASSERT_EQ(out, serial) << "run " << run;
    ASSERT_TRUE(std::is_sorted(owner.begin(), owner.end())) << "run " << run;
  }
  for (int run = 0; run < 50; ++run) {
    std::vector<int> owner(64, -1);
    tvn::ParallelFor(0, 64, true, [&](int64_t i) { owner[size_t(i)] = tvn::par::ThreadIndex(); }, 4,
                     tvn::par::Split::Fixed);
    for (int64_t i = 0; i < 64; ++i) ASSERT_EQ(owner[size_t(i)], int(i / 16)) << "run " << run << " index " << i;
  }
}

TEST_F(ThreadTeamTest, FailureInsideLoopReachesCaller) {
  TVN_SetThreadCount(4);
  std::atomic<int> ran{0};
  EXPECT_THROW(tvn::ParallelFor(0, 400, true,
                                [&](int64_t i) {
                                  ++ran;
                                  if (i == 399) throw std::bad_alloc();
                                }),
               std::bad_alloc);
  // Every block ended before the throw reached here, and the team works on.
  EXPECT_EQ(ran.load(), 400);
  int64_t sum = 0;
  std::vector<int64_t> part(400);
  tvn::ParallelFor(0, 400, true, [&](int64_t i) { part[size_t(i)] = i; });
  sum = std::accumulate(part.begin(), part.end(), int64_t(0));
  EXPECT_EQ(sum, 399 * 400 / 2);
}

TEST_F(ThreadTeamTest, NestedLoopRunsOnItsThread) {
  TVN_SetThreadCount(3);
  std::vector<int> inner(300, 0);
  tvn::ParallelFor(0, 3, true, [&](int64_t outer) {
    const int me = tvn::par::ThreadIndex();
    tvn::ParallelFor(outer * 100, outer * 100 + 100, true, [&](int64_t i) {
      // A loop inside a loop runs serially and counts as thread 0 of one.
      EXPECT_EQ(tvn::par::ThreadIndex(), 0);
      EXPECT_EQ(tvn::par::LoopThreads(), 1);
      ++inner[size_t(i)];
    });
    EXPECT_EQ(tvn::par::ThreadIndex(), me);
  });
  EXPECT_EQ(std::count(inner.begin(), inner.end(), 1), 300);
}

TEST_F(ThreadTeamTest, TeamPartsEachRunOnce) {
  for (int threads : {1, 2, 5}) {
    TVN_SetThreadCount(threads);
    for (int parts : {1, 2, 3, 8}) {
      std::vector<std::atomic<int>> seen(static_cast<size_t>(parts));
      tvn::ParallelTeam(parts, [&](int t, int n) {
        EXPECT_EQ(n, parts);
        ++seen[size_t(t)];
      });
      for (int t = 0; t < parts; ++t) EXPECT_EQ(seen[size_t(t)].load(), 1) << threads << "/" << parts;
    }
  }
}

}  // namespace
