// Host services: the documented neutral window values, the window events
// the host reports, file renames on real files and the kernel's memory
// figures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "tolvane.h"

namespace {

// Checks the library's host functions by their return values: fixed window figures, posted window
// events, renames of real files and memory figures set against /proc/meminfo. Posted events are
// kept between calls, so the order of posts and reads within a test matters. The temporary names
// carry the process id, which keeps two runs at the same time apart.
std::string Temp(const char* name) { return ::testing::TempDir() + "/tvn_host_" + std::to_string(getpid()) + name; }

// The temporary stream closes at the end of the statement, so the text is in the file before the
// next call uses it.
void Write(const std::string& path, const char* text) { std::ofstream(path) << text; }
// A missing file reads as an empty string, so absence has to be tested with access() instead.
std::string Read(const std::string& path) {
  std::ifstream f(path);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

TEST(HostServicesTest, WindowMetricsAreTheDocumentedValues) {
  EXPECT_EQ(TVN_GetWindowBackgroundColor(), 0xF0F0F0);
  EXPECT_EQ(TVN_GetWindowTextColor(), 0);
  EXPECT_EQ(TVN_GetWindowCaptionSize(), 27);
  EXPECT_EQ(TVN_GetWindowSmallCaptionSize(), 21);
  EXPECT_EQ(TVN_GetWindowFixedFrameSize(), 7);
  EXPECT_EQ(TVN_GetWindowSizedFrameSize(), 8);
  EXPECT_EQ(TVN_SetWindowRedraw(nullptr, 1), 0);
  TVN_RedrawWindow(nullptr);
  TVN_SetGridSpacing(12);
  EXPECT_STREQ(TVN_GetDirInfo(), "/usr/share");
}

TEST(HostServicesTest, BasePositionKeepsTheInclusiveRectangle) {
  EXPECT_EQ(TVN_SetWindowBasePos(10, 20, 810, 620), 1);
  int32_t r[4] = {};
  TVN_GetWindowBasePos(r);
  EXPECT_EQ(r[0], 10);
  EXPECT_EQ(r[1], 20);
  // The right and bottom edges come back one less than they were set: 810 gives 809 and 620 gives
  // 619.
  EXPECT_EQ(r[2], 809);
  EXPECT_EQ(r[3], 619);
  TVN_GetWindowBasePos(nullptr);
}

TEST(HostServicesTest, DisplayChangeIsReportedOnce) {
  EXPECT_EQ(TVN_IsDisplayChanged(), 0);
  TVN_PostDisplayChange();
  EXPECT_EQ(TVN_IsDisplayChanged(), 1);
  // The read before this one cleared the mark, so one post gives a single 1.
  EXPECT_EQ(TVN_IsDisplayChanged(), 0);
}

TEST(HostServicesTest, OnlyLeftAndRightPressesMoveTheMouseDownPoint) {
  EXPECT_EQ(TVN_RegisterMouseHook(nullptr), nullptr);
  TVN_PostMouseDown(1, 5, 6);
  EXPECT_EQ(TVN_GetMouseDownX(), 5);
  EXPECT_EQ(TVN_GetMouseDownY(), 6);
  TVN_PostMouseDown(2, 50, 60);  // middle
  // Still 5 from button 1; the press of button 2 at 50, 60 left the point alone.
  EXPECT_EQ(TVN_GetMouseDownX(), 5);
  TVN_PostMouseDown(3, 7, 8);
  EXPECT_EQ(TVN_GetMouseDownY(), 8);
  TVN_DeregisterMouseHook();
}

TEST(HostServicesTest, RenameMovesRealFilesAndNeverReplacesOne) {
  const std::string a = Temp("a"), b = Temp("b"), c = Temp("c");
  Write(a, "first");
  Write(c, "kept");
  EXPECT_EQ(TVN_RenameFile(a.c_str(), b.c_str()), 1);
  EXPECT_EQ(Read(b), "first");
  EXPECT_NE(access(a.c_str(), F_OK), 0);
  EXPECT_EQ(TVN_RenameFile(b.c_str(), c.c_str()), 0);  // c exists
  EXPECT_EQ(Read(b), "first");
  EXPECT_EQ(Read(c), "kept");
  EXPECT_EQ(TVN_RenameFile(a.c_str(), b.c_str()), 0);  // a is gone
  EXPECT_EQ(TVN_RenameFile(nullptr, b.c_str()), 0);
  EXPECT_EQ(TVN_RenameFile(b.c_str(), ""), 0);
  std::remove(b.c_str());
  std::remove(c.c_str());
}

TEST(HostServicesTest, MemoryFiguresComeFromTheKernel) {
  unsigned long long totalKb = 0;
  {
    std::ifstream f("/proc/meminfo");
    // The loop stops just behind "MemTotal:", so the next number read is that line's value in kB.
    std::string key;
    while (f >> key && key != "MemTotal:") f.ignore(1 << 10, '\n');
    f >> totalKb;
  }
  ASSERT_GT(totalKb, 0u);
  // Shifting by 10 turns kB into whole MB and drops the remainder: 2047 kB gives 1.
  EXPECT_EQ(TVN_GetTotalPhyMemory(), int32_t(totalKb >> 10));
  EXPECT_GT(TVN_GetAvailPhyMemory(), 0);
  EXPECT_LE(TVN_GetAvailPhyMemory(), TVN_GetTotalPhyMemory());
  EXPECT_GT(TVN_GetTotalPgMemory(), 0);
  EXPECT_LE(TVN_GetAvailPgMemory(), TVN_GetTotalPgMemory());
  // The address space is counted in megabytes, below the 47-bit limit.
  EXPECT_GT(TVN_GetTotalVirMemory(), 0);
  // 47 address bits less the 20 bits of a megabyte leave 27.
  EXPECT_LE(uint32_t(TVN_GetTotalVirMemory()), 1u << 27);
  EXPECT_LT(TVN_GetAvailVirMemory(), TVN_GetTotalVirMemory());
}

}  // namespace
