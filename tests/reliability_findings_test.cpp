// Faults the fuzzers and sweeps found, each kept as a case that shows it.
#include <gtest/gtest.h>
#include <malloc.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "fixture.h"
#include "imaging/state.h"
#include "platform/imaging/codecs.h"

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

namespace {

// The compressed layer calls gave up silently when their working buffer
// could not be had: the load did nothing and the host could not tell it
// from a load done (found by the allocation-failure sweep).
TEST_F(ReliabilityFindings, CompressedLayerCallsReportAFailedBuffer) {
  TVN_CreateLayer(1, width_, height_);
  TVN_ClearLayer(1, 10, 20, 30, 255);
  std::vector<uint8_t> block(size_t(width_) * height_ * 8);
  const int32_t n = TVN_GetRGBA32LayerCompressed(block.data(), 0, int32_t(block.size()), 1, 6);
  ASSERT_GT(n, 0);
  TVN_CreateLayer(2, width_, height_);

  TVN_SetLastError("");
  tvn::fault::FailAllocations(0, 1000);
  TVN_LoadRGBA32LayerCompressed(block.data(), 0, n, 2);
  tvn::fault::ResetAllocations();
  EXPECT_STREQ(TVN_GetLastError(), "LoadRGBA32LayerCompressed Excpt");
  EXPECT_EQ(TVN_GetRGBAAtLayer(0, 0, 2), 0u) << "nothing was loaded";

  TVN_SetLastError("");
  tvn::fault::FailAllocations(0, 1000);
  EXPECT_EQ(TVN_GetRGBA32LayerCompressed(block.data(), 0, int32_t(block.size()), 1, 6), 0);
  tvn::fault::ResetAllocations();
  EXPECT_STREQ(TVN_GetLastError(), "GetRGBA32Layer Excpt");

  // With memory the same calls work.
  TVN_LoadRGBA32LayerCompressed(block.data(), 0, n, 2);
  TVN_SetLayer(2);
  EXPECT_EQ(TVN_GetRGBAAtLayer(0, 0, 2), 0x0A141EFFu);
}

}  // namespace

namespace {

// A shape blur far outside 0..100 overflowed the slider it becomes
// ((100 - blur) * 10 in 32 bits; UndefinedBehaviorSanitizer under the
// entry-point fuzzer).
TEST_F(ReliabilityFindings, ExtremeShapeBlurDoesNotOverflow) {
  const std::string path = ::testing::TempDir() + "tvn_findings_shape.png";
  std::vector<uint8_t> px(16 * 16 * 4);
  for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 7);
  ASSERT_EQ(tvn::imaging::write_png(path.c_str(), px.data(), 16, 16, 16 * 4, 6, 0, 0), 1);
  TVN_SetSize(8);
  for (int32_t blur : {INT32_MIN, -1000000000, 1000000000, INT32_MAX}) {
    TVN_SetShapeBlur(blur);
    TVN_SetBrushShape(path.c_str(), 0);
  }
  TVN_SetShapeBlur(0);
  SUCCEED();
}

}  // namespace
