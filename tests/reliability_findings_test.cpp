// Faults the fuzzers and sweeps found, each kept as a case that shows it.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <vector>

#include "fixture.h"
#include "imaging/state.h"

namespace {

using ReliabilityFindings = PageTest;

// A page created over a live one released the layers and planes but only
// forgot the four processing buffers, so every such call lost their blocks
// (found by the entry-point fuzzer under LeakSanitizer).
TEST_F(ReliabilityFindings, PageCreatedOverALiveOneReleasesTheProcessingBuffers) {
  auto liveBytes = [] { return int64_t(mallinfo2().uordblks); };
  CreatePage(256, 256);
  TVN_CreateLayer(1, 256, 256);
  TVN_SetLayer(1);
  const int64_t before = liveBytes();
  for (int i = 0; i < 40; ++i) {
    TVN_IPLAllocSrcBuffer32();
    TVN_IPLAllocDstBuffer32();
    TVN_IPLAllocSrcBuffer24();
    TVN_IPLAllocDstBuffer24();
    TVN_CreateImage(nullptr, 256, 256, 8, 0);
    EXPECT_EQ(tvn::SrcBuffer32.data, nullptr);
    TVN_CreateLayer(1, 256, 256);
    TVN_SetLayer(1);
  }
  // 40 lost sets would be 40 x 14 x 64 KB; what stays is one page's worth.
  EXPECT_LT(liveBytes() - before, int64_t(4) << 20);
}

}  // namespace
