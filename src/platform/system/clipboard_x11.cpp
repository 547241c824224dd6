// The X11 CLIPBOARD selection. While the engine owns it, a thread with its
// own connection answers other programs' requests (TARGETS, TIMESTAMP and
// image/png, large pictures in INCR chunks); reading asks the owner for
// image/png, image/bmp or image/jpeg and decodes what arrives. Every wait is
// bounded, so a program that stops answering costs a timeout, never a hang.
#include <X11/Xatom.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/imaging/codecs.h"
#include "platform/system/clipboard.h"
#include "platform/system/x11_display.h"

namespace tvn::sys::x11 {
namespace {

constexpr int64_t kReplyTimeoutMs = 3000;     // one answer from another program
constexpr int64_t kTransferStallMs = 5000;    // an INCR transfer without progress
constexpr int64_t kHandOffTimeoutMs = 3000;   // the clipboard manager's copy
constexpr size_t kMaxIncomingBytes = size_t(1) << 30;

struct Atoms {
  Atom clipboard, targets, timestamp, png, bmp, xbmp, msbmp, jpeg, incr, manager, saveTargets, property, atom;
  explicit Atoms(Display* d)
      : clipboard(XInternAtom(d, "CLIPBOARD", False)),
        targets(XInternAtom(d, "TARGETS", False)),
        timestamp(XInternAtom(d, "TIMESTAMP", False)),
        png(XInternAtom(d, "image/png", False)),
        bmp(XInternAtom(d, "image/bmp", False)),
        xbmp(XInternAtom(d, "image/x-bmp", False)),
        msbmp(XInternAtom(d, "image/x-MS-bmp", False)),
        jpeg(XInternAtom(d, "image/jpeg", False)),
        incr(XInternAtom(d, "INCR", False)),
        manager(XInternAtom(d, "CLIPBOARD_MANAGER", False)),
        saveTargets(XInternAtom(d, "SAVE_TARGETS", False)),
        property(XInternAtom(d, "TVN_SELECTION", False)),
        atom(XA_ATOM) {}
};

// A hidden 1 x 1 window that receives the selection traffic.
Window MakeWindow(Display* d) {
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(d, w, PropertyChangeMask);
  return w;
}

// A server timestamp: the time of a property change on our own window.
Time ServerTime(Display* d, Window w, Atom prop) {
  unsigned char none = 0;
  XChangeProperty(d, w, prop, XA_STRING, 8, PropModeAppend, &none, 0);
  XEvent ev;
  if (wait_event(d, &ev, now_ms() + kReplyTimeoutMs,
                 [&](const XEvent& e) { return e.type == PropertyNotify && e.xproperty.window == w; }))
    return ev.xproperty.time;
  return CurrentTime;
}

// ---- serving ----------------------------------------------------------------

struct Transfer {  // one INCR transfer in progress
  Window requestor;
  Atom property;
  size_t offset;
  int64_t lastMs;
};

struct Owner {
  std::mutex m;
  std::condition_variable cv;
  std::thread thread;
  std::atomic<bool> stop{false};
  std::atomic<bool> handOff{false};
  bool started = false;  // the thread has decided: owned or failed
  bool owned = false;    // it holds the selection
  bool finished = false;
  std::vector<uint8_t> png;
  // The picture as given, so that the engine's own paste needs no round
  // trip through PNG.
  std::vector<uint8_t> rgba;
  int32_t w = 0, h = 0;
  Window window = None;  // the serving window, once it owns the selection
};
Owner g_owner;

void Finish(bool owned) {
  std::lock_guard<std::mutex> lock(g_owner.m);
  if (!g_owner.started) g_owner.started = true;
  g_owner.owned = owned;
  if (!owned) g_owner.finished = true;
  g_owner.cv.notify_all();
}

void Answer(Display* d, const Atoms& a, const XSelectionRequestEvent& r, Time owned, size_t chunk,
            std::vector<Transfer>& transfers) {
  XSelectionEvent ev{};
  ev.type = SelectionNotify;
  ev.display = d;
  ev.requestor = r.requestor;
  ev.selection = r.selection;
  ev.target = r.target;
  ev.time = r.time;
  // Clients older than ICCCM 2 leave the property out: the target names it.
  ev.property = r.property == None ? r.target : r.property;
  const std::vector<uint8_t>& png = g_owner.png;
  if (r.selection != a.clipboard) {
    ev.property = None;
  } else if (r.target == a.targets) {
    const Atom list[] = {a.targets, a.timestamp, a.png, a.saveTargets};
    XChangeProperty(d, r.requestor, ev.property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(list), 4);
  } else if (r.target == a.timestamp) {
    const long t = long(owned);
    XChangeProperty(d, r.requestor, ev.property, XA_INTEGER, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&t), 1);
  } else if (r.target == a.saveTargets) {
    // Asked by a clipboard manager of itself: nothing to convert.
    XChangeProperty(d, r.requestor, ev.property, a.atom, 32, PropModeReplace, nullptr, 0);
  } else if (r.target == a.png && png.size() <= chunk) {
    XChangeProperty(d, r.requestor, ev.property, a.png, 8, PropModeReplace, png.data(), int(png.size()));
  } else if (r.target == a.png) {
    XSelectInput(d, r.requestor, PropertyChangeMask);
    const long size = long(png.size());
    XChangeProperty(d, r.requestor, ev.property, a.incr, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&size), 1);
    transfers.push_back({r.requestor, ev.property, 0, now_ms()});
  } else {
    ev.property = None;
  }
  XSendEvent(d, r.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&ev));
  XFlush(d);
}

// The requestor deleted the last chunk: the next one (an empty one ends it).
void Continue(Display* d, const Atoms& a, const XPropertyEvent& p, size_t chunk, std::vector<Transfer>& transfers) {
  for (size_t i = 0; i < transfers.size(); ++i) {
    Transfer& t = transfers[i];
    if (t.requestor != p.window || t.property != p.atom) continue;
    const std::vector<uint8_t>& png = g_owner.png;
    const size_t n = std::min(chunk, png.size() - t.offset);
    XChangeProperty(d, t.requestor, t.property, a.png, 8, PropModeReplace, png.data() + t.offset, int(n));
    XFlush(d);
    t.offset += n;
    t.lastMs = now_ms();
    if (n == 0) {
      XSelectInput(d, t.requestor, NoEventMask);
      transfers.erase(transfers.begin() + long(i));
    }
    return;
  }
}

void Serve() {
  Display* d = open_display();
  if (!d) return Finish(false);
  const Atoms a(d);
  const Window w = MakeWindow(d);
  const Time t = ServerTime(d, w, a.property);
  XSetSelectionOwner(d, a.clipboard, w, t);
  const bool owned = XGetSelectionOwner(d, a.clipboard) == w;
  if (owned) {
    std::lock_guard<std::mutex> lock(g_owner.m);
    g_owner.window = w;
  }
  Finish(owned);
  if (owned) {
    long maxRequest = XExtendedMaxRequestSize(d);
    if (!maxRequest) maxRequest = XMaxRequestSize(d);
    const size_t chunk = std::min<size_t>(size_t(256) * 1024, size_t(maxRequest) * 4 - 1024);
    std::vector<Transfer> transfers;
    bool handingOff = false;
    int64_t handOffDeadline = 0;
    for (;;) {
      if (display_broken(d)) break;
      bool lost = false, handedOver = false;
      while (XPending(d)) {
        XEvent ev;
        XNextEvent(d, &ev);
        if (ev.type == SelectionRequest) {
          Answer(d, a, ev.xselectionrequest, t, chunk, transfers);
        } else if (ev.type == SelectionClear && ev.xselectionclear.selection == a.clipboard) {
          lost = true;
        } else if (ev.type == PropertyNotify && ev.xproperty.state == PropertyDelete) {
          Continue(d, a, ev.xproperty, chunk, transfers);
        } else if (ev.type == SelectionNotify && ev.xselection.selection == a.manager) {
          handedOver = true;
        }
      }
      if (lost || handedOver) break;
      const int64_t now = now_ms();
      for (size_t i = 0; i < transfers.size();) {
        if (now - transfers[i].lastMs > kTransferStallMs)
          transfers.erase(transfers.begin() + long(i));
        else
          ++i;
      }
      if (g_owner.stop.load()) {
        if (!g_owner.handOff.load() || XGetSelectionOwner(d, a.manager) == None) break;
        if (!handingOff) {
          // The manager asks for our targets while we keep serving, then
          // answers us; after that it owns the clipboard.
          XConvertSelection(d, a.manager, a.saveTargets, a.property, w, t);
          XFlush(d);
          handingOff = true;
          handOffDeadline = now + kHandOffTimeoutMs;
        } else if (now > handOffDeadline) {
          break;
        }
      }
      wait_readable(d, 50);
    }
  }
  XDestroyWindow(d, w);
  close_display(d);
  std::lock_guard<std::mutex> lock(g_owner.m);
  g_owner.owned = false;
  g_owner.finished = true;
  g_owner.cv.notify_all();
}

void StopThread(bool handOff) {
  if (!g_owner.thread.joinable()) return;
  g_owner.handOff = handOff;
  g_owner.stop = true;
  g_owner.thread.join();
  std::lock_guard<std::mutex> lock(g_owner.m);
  g_owner.owned = false;
  g_owner.png.clear();
  g_owner.rgba.clear();
}

// Hands the picture to a clipboard manager when the process ends.
struct StopAtExit {
  ~StopAtExit() { StopThread(true); }
} g_stopAtExit;

// ---- reading ----------------------------------------------------------------

// Reads (and deletes) the property the owner wrote; follows INCR transfers.
bool ReadProperty(Display* d, Window w, const Atoms& a, std::vector<uint8_t>& out) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, a.property, 0, long(kMaxIncomingBytes / 4), True, AnyPropertyType, &type, &format,
                         &count, &after, &data) != Success)
    return false;
  if (type != a.incr) {
    if (data && format == 8) out.assign(data, data + count);
    if (data) XFree(data);
    return format == 8 && after == 0;
  }
  if (data) XFree(data);
  for (;;) {
    XEvent ev;
    if (!wait_event(d, &ev, now_ms() + kReplyTimeoutMs, [&](const XEvent& e) {
          return e.type == PropertyNotify && e.xproperty.window == w && e.xproperty.atom == a.property &&
                 e.xproperty.state == PropertyNewValue;
        }))
      return false;
    if (XGetWindowProperty(d, w, a.property, 0, long(kMaxIncomingBytes / 4), True, AnyPropertyType, &type,
                           &format, &count, &after, &data) != Success)
      return false;
    const size_t n = format == 8 ? count : 0;
    if (data && n) out.insert(out.end(), data, data + n);
    if (data) XFree(data);
    if (n == 0) return true;
    if (out.size() > kMaxIncomingBytes) return false;
  }
}

// Asks the owner to convert the selection to `target` into our property;
// true when it did (within the reply timeout).
bool Request(Display* d, Window w, const Atoms& a, Atom target) {
  XConvertSelection(d, a.clipboard, target, a.property, w, CurrentTime);
  XFlush(d);
  XEvent ev;
  if (!wait_event(d, &ev, now_ms() + kReplyTimeoutMs, [&](const XEvent& e) {
        return e.type == SelectionNotify && e.xselection.requestor == w && e.xselection.selection == a.clipboard;
      }))
    return false;
  return ev.xselection.property != None;
}

bool Convert(Display* d, Window w, const Atoms& a, Atom target, std::vector<uint8_t>& out) {
  return Request(d, w, a, target) && ReadProperty(d, w, a, out);
}

// The picture type to ask for among the owner's targets: PNG first.
Atom ChooseTarget(Display* d, Window w, const Atoms& a) {
  if (!Request(d, w, a, a.targets)) return None;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, a.property, 0, 4096, True, AnyPropertyType, &type, &format, &count, &after, &data) !=
          Success ||
      !data)
    return None;
  std::vector<Atom> offered;
  if (format == 32) {
    const Atom* list = reinterpret_cast<const Atom*>(data);
    offered.assign(list, list + count);
  }
  XFree(data);
  for (Atom want : {a.png, a.bmp, a.xbmp, a.msbmp, a.jpeg})
    for (Atom have : offered)
      if (have == want) return want;
  return None;
}

uint8_t* Decode(const std::vector<uint8_t>& bytes, int32_t* width, int32_t* height) {
  int64_t pw = 0, ph = 0;
  if (!probe_picture_size(bytes.data(), bytes.size(), &pw, &ph)) return nullptr;
  if (pw <= 0 || ph <= 0 || pw > kClipboardMaxSide || ph > kClipboardMaxSide) return nullptr;
  int w = 0, h = 0;
  uint8_t* px = imaging::read_image_rgba_mem(bytes.data(), bytes.size(), &w, &h);
  if (!px) return nullptr;
  if (w != pw || h != ph) {  // the header lied about the picture
    std::free(px);
    return nullptr;
  }
  *width = w;
  *height = h;
  return px;
}

bool OthersSeeOwner(Window window) {
  Display* d = engine_display();
  if (!d) return false;
  const Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
  bool seen = false;
  for (int i = 0; i < 50 && !seen && !display_broken(d); ++i) {
    if (i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    seen = XGetSelectionOwner(d, clipboard) == window;
  }
  return seen;
}

}  // namespace

bool display_available() { return engine_display() != nullptr; }

bool serving() {
  std::lock_guard<std::mutex> lock(g_owner.m);
  return g_owner.owned && !g_owner.finished;
}

bool put_png(const uint8_t* rgba, int32_t width, int32_t height) {
  uint8_t* png = nullptr;
  size_t size = 0;
  if (!encode_png_rgba(rgba, width, height, &png, &size)) return false;
  StopThread(false);
  {
    std::lock_guard<std::mutex> lock(g_owner.m);
    g_owner.png.assign(png, png + size);
    g_owner.rgba.assign(rgba, rgba + size_t(width) * size_t(height) * 4);
    g_owner.w = width;
    g_owner.h = height;
    g_owner.started = g_owner.owned = g_owner.finished = false;
    g_owner.window = None;
    g_owner.stop = false;
    g_owner.handOff = false;
  }
  std::free(png);
  try {
    g_owner.thread = std::thread(Serve);
  } catch (...) {
    return false;
  }
  std::unique_lock<std::mutex> lock(g_owner.m);
  g_owner.cv.wait_for(lock, std::chrono::milliseconds(kReplyTimeoutMs * 2), [] { return g_owner.started; });
  bool owned = g_owner.owned;
  const Window window = g_owner.window;
  lock.unlock();
  // Other programs reach the selection through the server's view of it,
  // which a fresh connection sees: only when that names our window is the
  // copy done.
  owned = owned && OthersSeeOwner(window);
  if (!owned) StopThread(false);
  return owned;
}

uint8_t* get(int32_t* width, int32_t* height) {
  {
    std::lock_guard<std::mutex> lock(g_owner.m);
    if (g_owner.owned && !g_owner.finished && !g_owner.rgba.empty()) {
      uint8_t* p = static_cast<uint8_t*>(std::malloc(g_owner.rgba.size()));
      if (!p) return nullptr;
      std::memcpy(p, g_owner.rgba.data(), g_owner.rgba.size());
      *width = g_owner.w;
      *height = g_owner.h;
      return p;
    }
  }
  Display* d = engine_display();
  if (!d) return nullptr;
  uint8_t* result = nullptr;
  {
    const Atoms a(d);
    const Window w = MakeWindow(d);
    const Atom target = ChooseTarget(d, w, a);
    std::vector<uint8_t> bytes;
    if (target != None && Convert(d, w, a, target, bytes)) result = Decode(bytes, width, height);
    if (!display_broken(d)) XDestroyWindow(d, w);
  }
  return result;
}

bool serve_for(int32_t milliseconds) {
  std::unique_lock<std::mutex> lock(g_owner.m);
  // Nothing to wait for when the engine does not own the selection.
  if (milliseconds > 0)
    g_owner.cv.wait_for(lock, std::chrono::milliseconds(milliseconds),
                        [] { return !g_owner.owned || g_owner.finished; });
  return g_owner.owned && !g_owner.finished;
}

void stop(bool handOff) { StopThread(handOff); }

}  // namespace tvn::sys::x11
