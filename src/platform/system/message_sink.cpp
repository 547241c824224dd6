// Message boxes and debugger output through the host's sink, or standard
// error when the host set none.
#include "platform/system/message_sink.h"

#include <atomic>
#include <cstdio>

#include "core/guard.h"
#include "tolvane.h"

namespace tvn::sys {
namespace {

TVN_MessageSink g_sink = nullptr;
void* g_sink_user = nullptr;

// A press may be reported from another thread (a signal handler or an input
// thread of the host) while a script polls for it.
std::atomic<int> g_escape_pressed{0};

const char* OrEmpty(const char* s) { return s ? s : ""; }

// The callers include functions that Lua calls, through whose C frames no
// exception may pass; a sink written in C++ that throws loses its message.
void CallSink(const char* caption, const char* text) noexcept {
  try {
    g_sink(caption, text, g_sink_user);
  } catch (...) {
  }
}

}  // namespace

void show_message(const char* caption, const char* text) {
  caption = OrEmpty(caption);
  text = OrEmpty(text);
  if (g_sink) {
    CallSink(caption, text);
    return;
  }
  std::fprintf(stderr, "[%s] %s\n", caption, text);
  std::fflush(stderr);
}

void debug_output(const char* text) {
  text = OrEmpty(text);
  if (g_sink) {
    CallSink(nullptr, text);
    return;
  }
  // The debugger receives the text as it is; callers add their own line ends.
  std::fputs(text, stderr);
  std::fflush(stderr);
}

int escape_pressed_since_last_query() { return g_escape_pressed.exchange(0) ? 1 : 0; }

}  // namespace tvn::sys

extern "C" {

TVN_API void TVN_SetMessageSink(TVN_MessageSink sink, void* user) {
  tvn::Guard("SetMessageSink", [&] {
    tvn::sys::g_sink = sink;
    tvn::sys::g_sink_user = sink ? user : nullptr;
  });
}

TVN_API void TVN_PostEscapeKey(void) {
  tvn::Guard("PostEscapeKey", [] { tvn::sys::g_escape_pressed.store(1); });
}

}  // extern "C"
