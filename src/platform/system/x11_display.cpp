// X connections owned by the engine and the error handling around them.
#include "platform/system/x11_display.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace tvn::sys::x11 {
namespace {

// Never destroyed: the clipboard thread closes its connection while the
// process exits, after other statics may be gone.
std::mutex& g_mutex = *new std::mutex;
std::vector<Display*>& g_ours = *new std::vector<Display*>;
std::vector<Display*>& g_broken = *new std::vector<Display*>;
XErrorHandler g_previous = nullptr;
bool g_installed = false;
thread_local int t_error = 0;

bool IsOurs(Display* d) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return std::find(g_ours.begin(), g_ours.end(), d) != g_ours.end();
}

int OnError(Display* d, XErrorEvent* e) {
  if (IsOurs(d)) {
    t_error = e->error_code ? e->error_code : 1;
    return 0;
  }
  return g_previous ? g_previous(d, e) : 0;
}

// Called instead of exit() when the server of one of our connections goes
// away: the connection is marked and every wait on it gives up.
void OnIoExit(Display* d, void*) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_broken.push_back(d);
}

}  // namespace

int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

Display* open_display() {
  static std::once_flag threads;
  std::call_once(threads, [] { XInitThreads(); });
  const char* name = XDisplayName(nullptr);
  if (!name || !*name) return nullptr;
  // A busy server's listening socket refuses connections for a moment
  // (EAGAIN) when its backlog is full; a few short retries get through.
  Display* d = nullptr;
  for (int attempt = 0; attempt < 10 && !d; ++attempt) {
    if (attempt) std::this_thread::sleep_for(std::chrono::milliseconds(10 * attempt));
    d = XOpenDisplay(nullptr);
    if (!d && errno != EAGAIN) break;
  }
  if (!d) return nullptr;
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_installed) {
    g_previous = XSetErrorHandler(OnError);
    g_installed = true;
  }
  g_ours.push_back(d);
  XSetIOErrorExitHandler(d, OnIoExit, nullptr);
  return d;
}

Display* engine_display() {
  static Display* d = nullptr;
  static std::string* name = new std::string;
  const char* now = XDisplayName(nullptr);
  const std::string current = now ? now : "";
  if (d && (display_broken(d) || *name != current)) {
    close_display(d);
    d = nullptr;
  }
  if (!d) {
    d = open_display();
    *name = current;
  }
  return d;
}

bool display_broken(Display* d) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return std::find(g_broken.begin(), g_broken.end(), d) != g_broken.end();
}

void close_display(Display* d) {
  if (!d) return;
  bool broken;
  {
    // Forgotten before it is closed: another thread may get the same
    // address for its new connection the moment this one is freed.
    std::lock_guard<std::mutex> lock(g_mutex);
    broken = std::find(g_broken.begin(), g_broken.end(), d) != g_broken.end();
    auto it = std::find(g_ours.begin(), g_ours.end(), d);
    if (it != g_ours.end()) g_ours.erase(it);
  }
  // A connection whose server is gone is left as it is (and stays listed as
  // broken, so its address is never reused): closing it would talk to the
  // dead socket again.
  if (!broken) XCloseDisplay(d);
}

int take_error() {
  const int e = t_error;
  t_error = 0;
  return e;
}

bool wait_readable(Display* d, int ms) {
  pollfd p{ConnectionNumber(d), POLLIN, 0};
  return poll(&p, 1, ms) > 0;
}

}  // namespace tvn::sys::x11
