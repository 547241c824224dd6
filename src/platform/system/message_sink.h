// Where the engine's few words to the user go. The Windows engine showed
// modal message boxes and wrote to the debugger; a Linux library has neither,
// so both go to a sink the host can set (TVN_SetMessageSink). Without one
// they are written to standard error.
//
// The same place holds the one piece of keyboard state the engine asks the
// window system for: whether Escape was pressed since the last question. On
// Linux the host reports presses (TVN_PostEscapeKey).
#pragma once

namespace tvn::sys {

// A modal message box with one OK button: caption and text as given (null
// reads as empty). Returns when the host's sink returns.
void show_message(const char* caption, const char* text);
// Text for the debugger: reaches the sink with a null caption.
void debug_output(const char* text);
// 1 when Escape was pressed since the previous call, else 0; each press is
// reported once.
int escape_pressed_since_last_query();

}  // namespace tvn::sys
