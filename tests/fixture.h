// A small page for tests: created before each test, deleted after, with the
// fault hooks reset so one test's injected failures never leak into the next.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/alloc.h"
#include "core/guard.h"
#include "core/state.h"
#include "tolvane.h"

class PageTest : public ::testing::Test {
 protected:
  int32_t width_ = 16;
  int32_t height_ = 8;
  int32_t brush_ = 8;

  // Every test starts without an error text left by an earlier one.
  void SetUp() override {
    TVN_SetLastError("");
    CreatePage(width_, height_, brush_);
  }
  void TearDown() override {
    tvn::fault::ResetAllocations();
    tvn::fault::ArmThrow(0);
    TVN_DeleteImage();
    TVN_SetThreadCount(0);
  }
  void CreatePage(int32_t w, int32_t h, int32_t brush = 8) {
    TVN_DeleteImage();
    TVN_CreateImage(nullptr, w, h, brush, 0);
    width_ = tvn::PageWidth;
    height_ = tvn::PageHeight;
  }
  // A w x h page for the effect rows: one visible Normal layer in `slot`,
  // selected, and both 32-bit processing buffers (any old ones released).
  void EffectPage(int32_t w, int32_t h, int32_t slot) {
    TVN_IPLFreeSrcBuffer32();
    TVN_IPLFreeDstBuffer32();
    CreatePage(w, h);
    ASSERT_EQ(TVN_CreateLayer(slot, width_, height_), 1);
    TVN_SetLayerOptions(slot, 1, 0, 100.0f, "Normal");
    TVN_SetLayer(slot);
    TVN_IPLAllocSrcBuffer32();
    TVN_IPLAllocDstBuffer32();
  }
  // Pixel (x, y) of a slot as four 16-bit values.
  static const uint16_t* Px(int32_t slot, int32_t x, int32_t y) {
    const LayerRecord& L = tvn::LayerTable[slot];
    return L.pixels + (int64_t(y) * L.stride + int64_t(x) * 4);
  }
  static uint16_t* MutPx(int32_t slot, int32_t x, int32_t y) {
    LayerRecord& L = tvn::LayerTable[slot];
    return L.pixels + (int64_t(y) * L.stride + int64_t(x) * 4);
  }
};
