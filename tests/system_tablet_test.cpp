// Tablet input through the scripted driver: pressure scaling, the ramp
// without packets, the packet readers and their neutral values.
#include <gtest/gtest.h>

#include "core/state.h"
#include "platform/system/tablet_driver.h"
#include "tolvane.h"

namespace {

class TabletTest : public ::testing::Test {
 protected:
  void TearDown() override {
    TVN_CloseTablet();
    TVN_UseScriptedTablet(0, 0);
    TVN_SetTabletDevice(nullptr);
    TVN_SetTabletOriginPoint(0, 0);
  }
  void Open(int32_t lo, int32_t hi) {
    TVN_UseScriptedTablet(lo, hi);
    ASSERT_EQ(TVN_InitTablet(nullptr), 1);
  }
};

TEST_F(TabletTest, PressureScalesByTheDeviceRange) {
  struct Case {
    int32_t max, raw, pressure, rawPressure;
  } cases[] = {
      {1024, 512, 50, 50}, {1024, 1024, 100, 100}, {1024, 0, 1, 0},  // 0 is held up to 1, not in the raw form
      {1023, 1023, 100, 100},                                         // single-precision scale
      {1024, 1, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.max * 10000 + c.raw);
    Open(0, c.max);
    ASSERT_EQ(TVN_FeedTabletPacket(0, 0, 0, c.raw), 1);
    ASSERT_EQ(TVN_ReadTabletPackets(), 1);
    EXPECT_EQ(TVN_ReadTabletPressure(0), c.pressure);
    EXPECT_EQ(TVN_ReadRawTabletPressure(0), c.rawPressure);
    TVN_CloseTablet();
  }
}

TEST_F(TabletTest, PastTheLastPacketThePressureRamps) {
  Open(0, 1024);
  TVN_ResetTabletPressure();
  const int32_t ramp[] = {10, 35, 60, 85, 100, 100};
  for (int32_t want : ramp) EXPECT_EQ(TVN_ReadTabletPressure(0), want);
  TVN_FeedTabletPacket(0x10, 30, 40, 256);
  ASSERT_EQ(TVN_ReadTabletPackets(), 1);
  EXPECT_EQ(TVN_ReadTabletPressure(0), 25);
  // Index 1 equals the count: the pressure ramps, the other readers give 0.
  EXPECT_EQ(TVN_ReadTabletPressure(1), 25);
  EXPECT_EQ(TVN_ReadTabletPressure(1), 50);
  EXPECT_EQ(TVN_ReadTabletX(1), 0);
  EXPECT_EQ(TVN_PacketStatus(1), 0);
  EXPECT_EQ(TVN_IsPacketInvert(1), 0);
}

TEST_F(TabletTest, ReadersGivePositionsLessTheOriginAndTheStatusBits) {
  Open(0, 100);
  TVN_FeedTabletPacket(0x10, 130, 240, 50);
  TVN_FeedTabletPacket(0x01, 5, 6, 0);
  TVN_SetTabletOriginPoint(100, 200);
  ASSERT_EQ(TVN_ReadTabletPackets(), 2);
  EXPECT_EQ(TVN_ReadTabletX(0), 30);
  EXPECT_EQ(TVN_ReadTabletY(0), 40);
  EXPECT_EQ(TVN_IsPacketInvert(0), 1);
  EXPECT_EQ(TVN_PacketStatus(0), 0x10);
  EXPECT_EQ(TVN_IsPacketInvert(1), 0);
  EXPECT_EQ(TVN_ReadTabletX(1), -95);
  // The next fetch starts over; the buffer keeps nothing unread.
  EXPECT_EQ(TVN_ReadTabletPackets(), 0);
  EXPECT_EQ(TVN_ReadTabletX(0), 0);
}

TEST_F(TabletTest, FetchesTakeAtMost256AndAFullQueueMarksTheLoss) {
  Open(0, 100);
  for (int i = 0; i < 1100; ++i) ASSERT_EQ(TVN_FeedTabletPacket(0, i, 0, 10), 1);
  ASSERT_EQ(TVN_ReadTabletPackets(), 256);
  // 1024 are kept: the oldest 76 went, and the first kept one says so.
  EXPECT_EQ(TVN_ReadTabletX(0), 76);
  EXPECT_EQ(TVN_PacketStatus(0), 0x02);
  EXPECT_EQ(TVN_PacketStatus(1), 0);
  EXPECT_EQ(TVN_ReadRawTabletPressure(255), 10);
  EXPECT_EQ(TVN_ReadRawTabletPressure(256), 0);
  EXPECT_EQ(TVN_ReadRawTabletPressure(-1), 0);
  TVN_ResetTabletPressure();  // drops up to 1000 queued packets
  EXPECT_EQ(TVN_ReadTabletPackets(), 0);
}

TEST_F(TabletTest, WithoutATabletEveryReaderIsNeutral) {
  TVN_SetTabletDevice("/nonexistent/event0");
  EXPECT_EQ(TVN_InitTablet(nullptr), 0);
  EXPECT_EQ(TVN_FeedTabletPacket(0, 1, 1, 1), 0);
  EXPECT_EQ(TVN_ReadTabletPackets(), 0);
  TVN_ResetTabletPressure();
  EXPECT_EQ(TVN_ReadTabletPressure(0), 10);  // the stored pressure, unchanged
  EXPECT_EQ(TVN_ReadTabletPressure(0), 10);
  EXPECT_EQ(TVN_ReadRawTabletPressure(0), 0);
  EXPECT_EQ(TVN_ReadTabletX(0), 0);
  EXPECT_EQ(TVN_PacketStatus(0), 0);
  TVN_SetTabletOrigin();
  // A scripted tablet without a pressure range does not open either.
  TVN_UseScriptedTablet(5, 5);
  EXPECT_EQ(TVN_InitTablet(nullptr), 0);
}

TEST_F(TabletTest, AnUnpluggedTabletFailsOnceItsPacketsAreRead) {
  Open(0, 100);
  TVN_FeedTabletPacket(0, 7, 8, 100);
  tvn::sys::fault::UnplugScriptedTablet();
  ASSERT_EQ(TVN_ReadTabletPackets(), 1);  // what came before still arrives
  tvn::LastErrorText[0] = 0;
  EXPECT_EQ(TVN_ReadTabletPackets(), 0);
  EXPECT_STREQ(TVN_GetLastError(), "ReadTabletPackets Excpt");
  EXPECT_EQ(TVN_ReadTabletX(0), 0);
  EXPECT_EQ(TVN_ReadRawTabletPressure(0), 0);
  EXPECT_EQ(TVN_ReadTabletPackets(), 0);  // closed now: no further error
}

TEST_F(TabletTest, ClosingDropsTheFetchedPackets) {
  Open(0, 100);
  TVN_FeedTabletPacket(0, 7, 8, 100);
  ASSERT_EQ(TVN_ReadTabletPackets(), 1);
  TVN_CloseTablet();
  EXPECT_EQ(TVN_ReadTabletX(0), 0);
  EXPECT_EQ(TVN_ReadRawTabletPressure(0), 0);
  EXPECT_EQ(TVN_FeedTabletPacket(0, 1, 1, 1), 0);
}

}  // namespace
