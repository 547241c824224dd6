// Connections to the X server for the engine's own use (clipboard, screen
// capture, tablet origin, composition query). Each connection belongs to the
// thread that opened it. X errors on these connections are recorded instead
// of ending the process, and a lost server makes the connection unusable
// rather than calling exit(); errors on the host's own connections go to the
// handler that was installed before ours.
#pragma once
#include <X11/Xlib.h>

#include <cstdint>

namespace tvn::sys::x11 {

// A new connection to the default display, or null when there is none.
Display* open_display();
void close_display(Display* d);
// The engine's own connection for the host's thread (the calls the host
// makes): opened on first use and kept, so that every copy, paste and
// capture does not cost a connection; reopened when DISPLAY changes or the
// server was lost. Null without a display. Never close it.
Display* engine_display();
// True once the server of d was lost.
bool display_broken(Display* d);
// Error code of the last X error on this thread's connections since the last
// call, 0 when there was none (XSync first to see the errors of past requests).
int take_error();

// Waits for the next event for which pred(event) holds, discarding others,
// until the deadline (milliseconds of a monotonic clock, see now_ms).
template <class Pred>
bool wait_event(Display* d, XEvent* ev, int64_t deadlineMs, Pred pred);
int64_t now_ms();
// Waits for input on d's connection, at most `ms`; false on timeout.
bool wait_readable(Display* d, int ms);

template <class Pred>
bool wait_event(Display* d, XEvent* ev, int64_t deadlineMs, Pred pred) {
  for (;;) {
    if (display_broken(d)) return false;
    while (XPending(d)) {
      XNextEvent(d, ev);
      if (pred(*ev)) return true;
    }
    const int64_t left = deadlineMs - now_ms();
    if (left <= 0) return false;
    wait_readable(d, int(left < 50 ? left : 50));
  }
}

}  // namespace tvn::sys::x11
