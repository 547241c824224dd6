#include <gtest/gtest.h>
#include "core/state.h"
#include "tolvane.h"
TEST(Smoke, CreateImage) {
  TVN_CreateImage(nullptr, 64, 32, 16, 0);
  EXPECT_EQ(tvn::PageWidth, 64);
}
