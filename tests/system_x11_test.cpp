// The X11 CLIPBOARD and screen capture against a real X server: pictures
// exchanged with a second program (xclip) in both directions, foreign
// formats, broken and lying data, and the serving thread's lifetime. These
// run only when TVN_TEST_DISPLAY names a display set up for them (the CI
// starts an Xvfb), so a developer's own clipboard is never touched.
#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/new_rgba.h"
#include "fixture.h"
#include "platform/imaging/codecs.h"
#include "platform/system/clipboard.h"
#include "platform/system/screen_capture.h"
#include "platform/system/x11_display.h"

// Exercises the clipboard, the screen capture and the tablet origin against a live X server, with
// xclip or a small in-process clipboard manager as the other side. The fixture points DISPLAY at
// the test server before anything connects, and child processes inherit it through the
// environment. Tests put a generated picture on the clipboard and read it back through the other
// side, or offer a file from there and paste it into tvn::NewRGBA. Selection ownership moves
// between processes asynchronously, so the helpers wait with time limits before a result is
// checked.
extern char** environ;

namespace {

using Picture = std::vector<uint8_t>;

// Fills w x h RGBA pixels from a linear congruential generator whose unsigned arithmetic wraps, so
// a seed gives the same bytes on each run. Each byte is bits 16 to 23 of the state: seed 1 becomes
// 2745024, and the first byte is 41. Such noise hardly compresses, which keeps a PNG of it about
// as large as the raw pixels. Alpha is random too, unless the test overwrites it.
Picture Pattern(int w, int h, uint32_t seed) {
  Picture p(size_t(w) * h * 4);
  for (size_t i = 0; i < p.size(); ++i) {
    seed = seed * 214013u + 2531011u;
    p[i] = uint8_t(seed >> 16);
  }
  return p;
}

// Counts the entries of /proc/self/task, one per live thread including the caller, and passes over
// "." and "..". Gives 0 if the directory cannot be opened.
int ThreadCount() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// Keeps at most one xclip child at a time and ends it in TearDown, so a test that stops early at
// an ASSERT leaves no process behind.
class X11ClipboardTest : public PageTest {
 protected:
  // Values of 0 or below mean that no child is running.
  pid_t xclip_ = -1;
  std::string dir_;

  void SetUp() override {
    const char* display = std::getenv("TVN_TEST_DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "TVN_TEST_DISPLAY not set (no test display)";
    // Has to come before the check below and before any xclip starts, since both find the server
    // through this variable.
    setenv("DISPLAY", display, 1);
    if (!tvn::sys::x11::display_available()) GTEST_SKIP() << "cannot open " << display;
    PageTest::SetUp();
    dir_ = ::testing::TempDir() + "/tvn_x11_" + std::to_string(getpid()) + "_";
  }
  void TearDown() override {
    StopXclip();
    tvn::sys::clipboard_stop(false);
    tvn::ReleaseNewRGBA();
    PageTest::TearDown();
  }
  bool HaveXclip() { return access("/usr/bin/xclip", X_OK) == 0; }

  // Runs xclip in the foreground with the arguments; its pid is kept so the
  // test can end it.
  void StartXclip(std::vector<std::string> args) {
    // The pointers refer to the strings in args, which is taken by value and so outlives the spawn
    // call. The list must end with a null pointer.
    std::vector<char*> argv;
    static char name[] = "xclip";
    argv.push_back(name);
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ASSERT_EQ(posix_spawn(&xclip_, "/usr/bin/xclip", nullptr, nullptr, argv.data(), environ), 0);
  }
  void StopXclip() {
    // The guard matters: kill() with -1 would signal every process the user may signal, and with 0
    // the test's own process group.
    if (xclip_ <= 0) return;
    kill(xclip_, SIGTERM);
    // Reaps the child so that it does not stay as a zombie, and makes sure it has gone before the
    // next step.
    waitpid(xclip_, nullptr, 0);
    xclip_ = -1;
  }
  // Offers the file's bytes as `type` through xclip and waits (bounded)
  // until xclip owns the clipboard.
  void Offer(const std::string& path, const char* type) {
    StartXclip({"-quiet", "-selection", "clipboard", "-t", type, "-i", path});
    // Waits up to 100 x 20 ms, or 2 seconds, for the engine to lose the selection. If the engine
    // was serving nothing the loop ends at once, and only the fixed pause below covers xclip's
    // start.
    for (int i = 0; i < 100 && tvn::sys::clipboard_serving(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // xclip needs a moment to take the selection.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  // What xclip reads from the clipboard as `type`, written to a file.
  std::string Fetch(const char* type) {
    const std::string out = dir_ + "fetched";
    // The time limit turns a stalled transfer into a non-zero exit status, which the check below
    // reports, instead of a hanging test. The caller removes the file.
    const std::string cmd = "timeout 10 xclip -selection clipboard -o -t " + std::string(type) + " > " + out;
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return out;
  }
};

TEST_F(X11ClipboardTest, EnginePictureReachesAnotherProgramAsPng) {
  if (!HaveXclip()) GTEST_SKIP() << "xclip not installed";
  Picture pic = Pattern(7, 5, 1);
  // Bytes 3 and 7 are the alpha of the first two pixels, so the picture surely holds both a fully
  // transparent and a fully opaque one.
  pic[3] = 0;  // mixed alpha: no marking, the bytes leave as they are
  pic[7] = 255;
  TVN_RGBA32ToClipboardRect(pic.data(), 0, 0, 7, 5, 0);
  EXPECT_TRUE(tvn::sys::clipboard_serving());
  const std::string file = Fetch("image/png");
  int w = 0, h = 0;
  uint8_t* px = tvn::imaging::read_image_rgba(file.c_str(), &w, &h);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(w, 7);
  EXPECT_EQ(h, 5);
  EXPECT_EQ(0, std::memcmp(px, pic.data(), pic.size()));
  std::free(px);
  std::remove(file.c_str());
  // The engine still owns the clipboard and pastes its own picture.
  ASSERT_EQ(TVN_FromClipboard(), 1);
  EXPECT_EQ(0, std::memcmp(tvn::NewRGBA, pic.data(), pic.size()));
}

TEST_F(X11ClipboardTest, LargePicturesTravelInIncrementalChunks) {
  if (!HaveXclip()) GTEST_SKIP() << "xclip not installed";
  // The raw size is 400 x 300 x 4 = 480000 bytes, and the noise keeps the PNG near that.
  const Picture pic = Pattern(400, 300, 7);  // about 480 KB of PNG: above one chunk
  ASSERT_TRUE(tvn::sys::clipboard_put(pic.data(), 400, 300));
  const std::string file = Fetch("image/png");
  int w = 0, h = 0;
  uint8_t* px = tvn::imaging::read_image_rgba(file.c_str(), &w, &h);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(w, 400);
  EXPECT_EQ(0, std::memcmp(px, pic.data(), pic.size()));
  std::free(px);
  std::remove(file.c_str());
}

TEST_F(X11ClipboardTest, PicturesOfOtherProgramsArePastedInEachFormat) {
  if (!HaveXclip()) GTEST_SKIP() << "xclip not installed";
  Picture pic = Pattern(9, 4, 3);
  // Makes every pixel opaque, so that the exact comparison does not depend on a format carrying
  // alpha.
  for (size_t i = 3; i < pic.size(); i += 4) pic[i] = 255;
  struct Case {
    const char* type;
    bool exact;
  } cases[] = {{"image/png", true}, {"image/bmp", true}, {"image/jpeg", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const std::string file = dir_ + "offer";
    if (!std::strcmp(c.type, "image/png"))
      ASSERT_EQ(tvn::imaging::write_png(file.c_str(), pic.data(), 9, 4, 36, 6, 0, 0), 1);
    else if (!std::strcmp(c.type, "image/bmp"))
      ASSERT_EQ(tvn::imaging::write_bmp(file.c_str(), pic.data(), 9, 4, 36, 32, 2835), 1);
    else
      ASSERT_EQ(tvn::imaging::write_jpeg(file.c_str(), Picture(9 * 4 * 3, 128).data(), 9, 4, 27, 95, 0), 1);
    Offer(file, c.type);
    ASSERT_EQ(TVN_FromClipboard(), 1);
    EXPECT_EQ(TVN_GetNewRGBAWidth(), 9);
    EXPECT_EQ(TVN_GetNewRGBAHeight(), 4);
    if (c.exact)
      EXPECT_EQ(0, std::memcmp(tvn::NewRGBA, pic.data(), pic.size()));
    else
      EXPECT_NEAR(tvn::NewRGBA[0], 128, 3);
    // Must come before the next round, because StartXclip overwrites the stored pid and the old
    // child could then no longer be ended.
    StopXclip();
    std::remove(file.c_str());
  }
}

TEST_F(X11ClipboardTest, BrokenOrLyingPicturesAreRefused) {
  if (!HaveXclip()) GTEST_SKIP() << "xclip not installed";
  const Picture pic = Pattern(50, 50, 5);
  const std::string good = dir_ + "good.png";
  ASSERT_EQ(tvn::imaging::write_png(good.c_str(), pic.data(), 50, 50, 200, 6, 0, 0), 1);
  std::string bytes = ReadAll(good);
  struct Case {
    const char* name;
    std::string data;
  } cases[] = {
      {"truncated", bytes.substr(0, bytes.size() / 2)},
      {"lying", bytes},
      {"not a picture", "hello, clipboard"},
  };
  // The lying one claims 20000 x 20000 pixels in its header.
  cases[1].data[16] = 0, cases[1].data[17] = 0, cases[1].data[18] = 0x4E, cases[1].data[19] = 0x20;
  // A PNG header holds the width in bytes 16 to 19 and the height in bytes 20 to 23, high byte
  // first; 0x4E20 is 20000.
  cases[1].data[20] = 0, cases[1].data[21] = 0, cases[1].data[22] = 0x4E, cases[1].data[23] = 0x20;
  tvn::CreateNewRGBA(2, 2);
  // Keeps the address, not the pixels: a refused paste must leave the very same import buffer in
  // place.
  const uint8_t* before = tvn::NewRGBA;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir_ + "bad";
    std::ofstream(file, std::ios::binary) << c.data;
    Offer(file, "image/png");
    EXPECT_EQ(TVN_FromClipboard(), 0);
    EXPECT_EQ(tvn::NewRGBA, before);
    StopXclip();
    std::remove(file.c_str());
  }
  std::remove(good.c_str());
}

TEST_F(X11ClipboardTest, StoppingLeavesNoThreadBehind) {
  // Taken before the first put, so that the serving thread shows up as exactly one more.
  const int before = ThreadCount();
  const Picture pic = Pattern(3, 3, 2);
  ASSERT_TRUE(tvn::sys::clipboard_put(pic.data(), 3, 3));
  ASSERT_TRUE(tvn::sys::clipboard_put(pic.data(), 3, 3));  // the second replaces the first thread
  EXPECT_EQ(ThreadCount(), before + 1);
  TVN_ClipboardRelease();  // no clipboard manager on the test server: stops at once
  EXPECT_FALSE(tvn::sys::clipboard_serving());
  EXPECT_EQ(ThreadCount(), before);
}

TEST_F(X11ClipboardTest, ServingEndsWhenAnotherProgramTakesTheClipboard) {
  if (!HaveXclip()) GTEST_SKIP() << "xclip not installed";
  const Picture pic = Pattern(3, 3, 9);
  ASSERT_TRUE(tvn::sys::clipboard_put(pic.data(), 3, 3));
  // Nobody has taken the selection yet, so the call returns 1 with the engine still the owner.
  EXPECT_EQ(TVN_ClipboardServe(10), 1);
  const std::string file = dir_ + "text";
  std::ofstream(file) << "text";
  // Started directly and not through Offer, whose waiting would use up the moment of loss that the
  // next call has to notice.
  StartXclip({"-quiet", "-selection", "clipboard", "-i", file});
  EXPECT_EQ(TVN_ClipboardServe(5000), 0);  // returns as soon as the selection is lost
  EXPECT_FALSE(tvn::sys::clipboard_serving());
  EXPECT_EQ(TVN_FromClipboard(), 0);  // text only: no picture
  std::remove(file.c_str());
  TVN_ClipboardRelease();  // nothing to hand over; returns at once
}

TEST_F(X11ClipboardTest, ScreenCaptureTakesTheWholeRootWindow) {
  int32_t sw = 0, sh = 0;
  ASSERT_TRUE(tvn::sys::screen_size(&sw, &sh));
  ASSERT_EQ(TVN_ScreenCapture(), 1);
  EXPECT_EQ(TVN_GetNewRGBAWidth(), sw);
  EXPECT_EQ(TVN_GetNewRGBAHeight(), sh);
  // Samples every 97th pixel to keep a large screen quick; the product is formed in 64 bits.
  for (int64_t i = 0; i < int64_t(sw) * sh; i += 97) ASSERT_EQ(tvn::NewRGBA[i * 4 + 3], 255);
  ASSERT_EQ(TVN_CreateLayer(2, width_, height_), 1);
  TVN_SetLayer(2);
  TVN_Clear(1, 2, 3, 0);
  EXPECT_EQ(TVN_ScreenCaptureInto(), 1);
  // The layer holds 16 bits per channel, and an alpha of 255 arrives as 255 x 256 = 0xFF00.
  EXPECT_EQ(Px(2, 0, 0)[3], 0xFF00);
  // Capturing into the layer leaves no import image behind.
  EXPECT_EQ(tvn::NewRGBA, nullptr);
  EXPECT_EQ(TVN_IsCompositionEnabled(), 0);  // no compositing manager on the test server
}

}  // namespace

namespace {

TEST_F(X11ClipboardTest, TabletOriginIsTheWindowsClientOriginOnTheScreen) {
  Display* d = tvn::sys::x11::open_display();
  ASSERT_NE(d, nullptr);
  const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 30, 40, 50, 50, 0, 0, 0);
  // Waits until the server has created the window, so its id is valid for requests made over
  // another connection.
  XSync(d, False);
  TVN_UseScriptedTablet(0, 100);
  ASSERT_EQ(TVN_InitTablet(reinterpret_cast<void*>(uintptr_t(w))), 1);
  TVN_SetTabletOrigin();
  TVN_FeedTabletPacket(0, 100, 100, 50);
  ASSERT_EQ(TVN_ReadTabletPackets(), 1);
  // The window sits at 30, 40 directly under the root with no border, so the packet at 100, 100
  // reads as 100 - 30 = 70 and 100 - 40 = 60.
  EXPECT_EQ(TVN_ReadTabletX(0), 70);
  EXPECT_EQ(TVN_ReadTabletY(0), 60);
  TVN_CloseTablet();
  // Put back by hand, since this fixture's TearDown has no tablet steps of its own.
  TVN_UseScriptedTablet(0, 0);
  TVN_SetTabletOriginPoint(0, 0);
  XDestroyWindow(d, w);
  tvn::sys::x11::close_display(d);
}

}  // namespace

namespace {

// A minimal clipboard manager: owns CLIPBOARD_MANAGER and, asked to
// SAVE_TARGETS, fetches image/png from the clipboard owner before saying it
// is done.
struct FakeManager {
  // Written by the manager's thread without the lock, like asked, so the test may read both only
  // after joining that thread.
  std::vector<uint8_t> saved;
  bool ready = false, asked = false;
  std::mutex m;
  std::condition_variable cv;
  void Run() {
    Display* d = XOpenDisplay(nullptr);
    // Reports ready even without a display, so the test does not sit out its wait.
    if (!d) return Ready();
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    const Atom manager = XInternAtom(d, "CLIPBOARD_MANAGER", False);
    const Atom save = XInternAtom(d, "SAVE_TARGETS", False), clip = XInternAtom(d, "CLIPBOARD", False);
    const Atom png = XInternAtom(d, "image/png", False), prop = XInternAtom(d, "KEPT", False);
    XSetSelectionOwner(d, manager, w, CurrentTime);
    XSync(d, False);
    // Signalled only after the sync, when the server already knows the owner; a release that came
    // earlier would find no manager.
    Ready();
    // Bounds the loop, so that the join in the test returns even if no request arrives.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    XSelectionRequestEvent request{};
    while (std::chrono::steady_clock::now() < deadline) {
      // XPending does not wait for events, whereas XNextEvent on an empty queue would block and
      // the deadline would go unchecked.
      while (XPending(d)) {
        XEvent ev;
        XNextEvent(d, &ev);
        if (ev.type == SelectionRequest && ev.xselectionrequest.target == save) {
          // Kept because the answer is sent later, once the picture has arrived, and must repeat
          // these fields.
          request = ev.xselectionrequest;
          asked = true;
          XConvertSelection(d, clip, png, prop, w, CurrentTime);
          XFlush(d);
        } else if (ev.type == SelectionNotify && asked && ev.xselection.property == prop) {
          Atom type;
          int format;
          unsigned long n, after;
          unsigned char* data = nullptr;
          // The length counts 32-bit units, so up to 4 MB are read in one go, ample for a 6 x 4
          // picture. True deletes the property once it is fully read.
          XGetWindowProperty(d, w, prop, 0, 1 << 20, True, AnyPropertyType, &type, &format, &n, &after, &data);
          if (data) saved.assign(data, data + n), XFree(data);
          XSelectionEvent done{};
          done.type = SelectionNotify;
          done.requestor = request.requestor;
          done.selection = request.selection;
          done.target = request.target;
          // Naming the requested property signals success; None would mean that the request was
          // refused.
          done.property = request.property;
          done.time = request.time;
          XSendEvent(d, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&done));
          // Pushes the answer out to the server before the connection closes.
          XSync(d, False);
          XCloseDisplay(d);
          return;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    XCloseDisplay(d);
  }
  void Ready() {
    std::lock_guard<std::mutex> lock(m);
    ready = true;
    cv.notify_all();
  }
};

TEST_F(X11ClipboardTest, ReleasingHandsThePictureToAClipboardManager) {
  const Picture pic = Pattern(6, 4, 11);
  ASSERT_TRUE(tvn::sys::clipboard_put(pic.data(), 6, 4));
  FakeManager fake;
  std::thread manager([&] { fake.Run(); });
  {
    std::unique_lock<std::mutex> lock(fake.m);
    // The predicate also covers a manager that became ready before the wait began, when its
    // notification would otherwise be missed.
    fake.cv.wait_for(lock, std::chrono::seconds(5), [&] { return fake.ready; });
  }
  // The engine must still serve image/png during this call, because the manager fetches the
  // picture before it answers.
  TVN_ClipboardRelease();
  // Joining makes the thread's writes to asked and saved visible here, and fake must not be
  // destroyed before it.
  manager.join();
  EXPECT_TRUE(fake.asked);
  EXPECT_FALSE(tvn::sys::clipboard_serving());
  int w = 0, h = 0;
  uint8_t* px = tvn::imaging::read_image_rgba_mem(fake.saved.data(), fake.saved.size(), &w, &h);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(w, 6);
  EXPECT_EQ(0, std::memcmp(px, pic.data(), pic.size()));
  std::free(px);
}

}  // namespace
