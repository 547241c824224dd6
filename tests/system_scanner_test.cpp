// Scanner acquisition through SANE's test backend, configured in a private
// SANE_CONFIG_DIR so that no real device is asked. Skipped where the test
// backend is not installed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "core/new_rgba.h"
#include "tolvane.h"

namespace {

bool TestBackendInstalled() {
  for (const char* dir : {"/usr/lib/x86_64-linux-gnu/sane", "/usr/lib/sane", "/usr/local/lib/sane"})
    if (access((std::string(dir) + "/libsane-test.so.1").c_str(), R_OK) == 0) return true;
  return false;
}

class ScannerTest : public ::testing::Test {
 protected:
  std::string dir_;
  std::string previous_;
  bool hadPrevious_ = false;

  void SetUp() override {
    if (!TestBackendInstalled()) GTEST_SKIP() << "SANE test backend not installed";
    if (const char* p = std::getenv("SANE_CONFIG_DIR")) previous_ = p, hadPrevious_ = true;
    dir_ = ::testing::TempDir() + "/tvn_sane_" + std::to_string(getpid());
    mkdir(dir_.c_str(), 0700);
    std::ofstream(dir_ + "/dll.conf") << "test\n";
    Configure("");
    setenv("SANE_CONFIG_DIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    tvn::ReleaseNewRGBA();
    TVN_SetMessageSink(nullptr, nullptr);
    if (dir_.empty()) return;
    if (hadPrevious_)
      setenv("SANE_CONFIG_DIR", previous_.c_str(), 1);
    else
      unsetenv("SANE_CONFIG_DIR");
    std::remove((dir_ + "/dll.conf").c_str());
    std::remove((dir_ + "/test.conf").c_str());
    rmdir(dir_.c_str());
  }
  // Two colour devices scanning 80 x 100 mm at 10 dpi: 31 x 39 pixels.
  void Configure(const char* extra) {
    std::ofstream(dir_ + "/test.conf") << "number_of_devices 2\nmode Color\ndepth 8\nresolution 10\n"
                                       << "test-picture \"Color pattern\"\n" << extra;
  }
};

TEST_F(ScannerTest, AcquiresFromTheFirstDeviceWithItsSize) {
  EXPECT_EQ(TVN_IsTwain(), 1);
  EXPECT_EQ(TVN_SelectScanner(nullptr), 1);
  EXPECT_STREQ(TVN_GetScannerName(), "test:0");
  EXPECT_EQ(TVN_TwainSelectSource(), 1);
  ASSERT_EQ(TVN_TwainAcquire(), 1);
  EXPECT_EQ(TVN_GetNewRGBAWidth(), 31);
  EXPECT_EQ(TVN_GetNewRGBAHeight(), 39);
  bool varied = false;
  for (int i = 0; i < 31 * 39; ++i) {
    EXPECT_EQ(tvn::NewRGBA[i * 4 + 3], 255);
    varied |= tvn::NewRGBA[i * 4] != tvn::NewRGBA[0] || tvn::NewRGBA[i * 4 + 1] != tvn::NewRGBA[1];
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_TRUE(varied);  // the colour pattern, not a blank page
}

TEST_F(ScannerTest, NamedDevicesAreChosenAndUnknownOnesRefused) {
  EXPECT_EQ(TVN_SelectScanner("test:1"), 1);
  EXPECT_STREQ(TVN_GetScannerName(), "test:1");
  EXPECT_EQ(TVN_SelectScanner("nosuch:0"), 0);
  EXPECT_STREQ(TVN_GetScannerName(), "test:1");
  EXPECT_EQ(TVN_TwainAcquire(), 1);
  EXPECT_EQ(TVN_SelectScanner(""), 1);
  EXPECT_STREQ(TVN_GetScannerName(), "test:0");
}

struct ProgressLog {
  int messages = 0;
  bool escapeOnFirst = false;
  std::string last;
};
void OnMessage(const char* caption, const char* text, void* user) {
  auto* log = static_cast<ProgressLog*>(user);
  ++log->messages;
  log->last = text;
  if (log->escapeOnFirst && log->messages == 1) TVN_PostEscapeKey();
}

TEST_F(ScannerTest, ProgressReachesTheSinkAndEscapeCancels) {
  ProgressLog log;
  TVN_SetMessageSink(OnMessage, &log);
  ASSERT_EQ(TVN_TwainAcquire(), 1);
  EXPECT_GT(log.messages, 1);
  EXPECT_EQ(log.last, "Scanning 100%\n");

  // (Escape during a frame is not driven here: SANE's test backend cancels
  // its reader thread asynchronously then, which can leave the heap's lock
  // held and the cancel waiting for ever; see the test below.)
  // A press before the scan does not cancel the next one.
  TVN_SetMessageSink(nullptr, nullptr);
  TVN_PostEscapeKey();
  TVN_SetMessageSink(OnMessage, &log);
  EXPECT_EQ(TVN_TwainAcquire(), 1);
}

TEST_F(ScannerTest, ADeviceFailingMidScanLeavesTheImportImage) {
  // SANE's test backend reads on a thread of its own and cancels that
  // thread asynchronously when a scan is cancelled mid-frame; cancelled
  // inside malloc it leaves the heap's lock held, and the cancel then waits
  // for ever (seen about once in twenty runs on a loaded machine). The
  // engine's side (a read error ends the scan and leaves the import image)
  // cannot be exercised safely against that backend.
  GTEST_SKIP() << "the SANE test backend can deadlock when a scan is cancelled mid-frame";
  Configure("enable-test-options true\nread-status-code \"SANE_STATUS_IO_ERROR\"\n");
  tvn::CreateNewRGBA(3, 1);
  EXPECT_EQ(TVN_TwainAcquire(), 0);
  EXPECT_EQ(TVN_GetNewRGBAWidth(), 3);
}

TEST_F(ScannerTest, WithoutDevicesNothingIsAvailable) {
  std::ofstream(dir_ + "/dll.conf") << "";
  EXPECT_EQ(TVN_IsTwain(), 0);
  EXPECT_EQ(TVN_TwainSelectSource(), 0);
  EXPECT_EQ(TVN_SelectScanner("test:0"), 0);
  EXPECT_EQ(TVN_TwainAcquire(), 0);
}

}  // namespace
