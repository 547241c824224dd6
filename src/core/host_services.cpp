// Host services: the few window-system and memory queries a Windows host
// made through the engine. On Linux the window metrics are fixed, documented
// values (the engine draws no frames of its own), the window calls are
// accepted without touching any window, and the figures that the kernel
// knows (memory, files) are real.
#include <X11/Xlib.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/guard.h"
#include "core/state.h"
#include "platform/system/memory_status.h"
#include "platform/system/x11_display.h"
#include "tolvane.h"

namespace tvn {
namespace {

// Colours as 0x00BBGGRR.
constexpr int32_t kButtonFaceColour = 0x00F0F0F0;
constexpr int32_t kButtonTextColour = 0x00000000;
// Frame metrics of a current desktop at 96 dots per inch, the padded border
// (4) included as on systems of major version 6 and later.
constexpr int32_t kPaddedBorder = 4;
constexpr int32_t kCaption = 23 + kPaddedBorder;
constexpr int32_t kSmallCaption = 17 + kPaddedBorder;
constexpr int32_t kFixedFrame = 3 + kPaddedBorder;
constexpr int32_t kSizedFrame = 4 + kPaddedBorder;

char WindowsDirText[260] = "";
int32_t WindowBaseRect[4] = {0, 0, 0, 0};
int32_t MouseDownPoint[2] = {0, 0};
void* MouseHookCanvas = nullptr;
void* MouseHookWindow = nullptr;

uint32_t Megabytes(uint64_t bytes) { return uint32_t(bytes >> 20); }

template <class Pick>
int32_t MemoryFigure(const char* name, Pick pick) {
  return Guard(name, 0, [&]() -> int32_t {
    sys::MemoryTotals t{};
    if (!sys::query_memory_totals(t)) return 0;
    return int32_t(Megabytes(pick(t)));
  });
}

// A compositing manager holds the _NET_WM_CM_S<screen> selection.
bool CompositorRunning() {
  Display* d = sys::x11::engine_display();
  if (!d) return false;
  char name[32];
  std::snprintf(name, sizeof name, "_NET_WM_CM_S%d", DefaultScreen(d));
  return XGetSelectionOwner(d, XInternAtom(d, name, False)) != None;
}

}  // namespace
}  // namespace tvn

using namespace tvn;

extern "C" {

TVN_API int32_t TVN_GetWindowBackgroundColor(void) { return kButtonFaceColour; }
TVN_API int32_t TVN_GetWindowTextColor(void) { return kButtonTextColour; }
TVN_API int32_t TVN_GetWindowCaptionSize(void) { return kCaption; }
TVN_API int32_t TVN_GetWindowSmallCaptionSize(void) { return kSmallCaption; }
TVN_API int32_t TVN_GetWindowFixedFrameSize(void) { return kFixedFrame; }
TVN_API int32_t TVN_GetWindowSizedFrameSize(void) { return kSizedFrame; }

TVN_API int32_t TVN_SetWindowBasePos(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  return Guard("SetWindowBasePos", 0, [&]() -> int32_t {
    WindowBaseRect[0] = left;
    WindowBaseRect[1] = top;
    WindowBaseRect[2] = int32_t(int64_t(right) - 1);
    WindowBaseRect[3] = int32_t(int64_t(bottom) - 1);
    return 1;
  });
}

TVN_API void TVN_GetWindowBasePos(int32_t* rect) {
  Guard("GetWindowBasePos", [&] {
    if (rect) std::memcpy(rect, WindowBaseRect, sizeof WindowBaseRect);
  });
}

TVN_API int32_t TVN_SetWindowRedraw(void* window, int32_t flag) { return 0; }
TVN_API void TVN_RedrawWindow(void* window) {}

TVN_API int32_t TVN_IsCompositionEnabled(void) {
  return Guard("IsCompositionEnabled", 0, [] { return int32_t(CompositorRunning()); });
}

TVN_API int32_t TVN_IsDisplayChanged(void) {
  return Guard("IsDisplayChanged", 0, []() -> int32_t {
    if (!DisplayChanged) return 0;
    DisplayChanged = 0;
    return 1;
  });
}

TVN_API void TVN_PostDisplayChange(void) {
  Guard("PostDisplayChange", [] { DisplayChanged = 1; });
}

TVN_API const char* TVN_GetDirInfo(void) {
  return Guard("GetDirInfo", static_cast<const char*>(nullptr), []() -> const char* {
    std::snprintf(WindowsDirText, sizeof WindowsDirText, "%s", "/usr/share");
    return WindowsDirText;
  });
}

TVN_API int32_t TVN_RenameFile(const char* oldPath, const char* newPath) {
  return Guard("RenameFile", 0, [&]() -> int32_t {
    if (!oldPath || !newPath || !*oldPath || !*newPath) return 0;
    // As on Windows, an existing file at the new path is not replaced.
    if (renameat2(AT_FDCWD, oldPath, AT_FDCWD, newPath, RENAME_NOREPLACE) == 0) return 1;
    if (errno != EINVAL && errno != ENOSYS) return 0;
    // File systems without the no-replace flag: a hard link refuses an
    // existing name just as well, then the old name goes.
    if (link(oldPath, newPath) != 0) return 0;
    if (unlink(oldPath) != 0) {
      unlink(newPath);
      return 0;
    }
    return 1;
  });
}

TVN_API void TVN_SetGridSpacing(int32_t value) {}

TVN_API int32_t TVN_GetTotalPhyMemory(void) {
  return MemoryFigure("GetTotalPhyMemory", [](const sys::MemoryTotals& t) { return t.totalPhys; });
}
TVN_API int32_t TVN_GetAvailPhyMemory(void) {
  return MemoryFigure("GetAvailPhyMemory", [](const sys::MemoryTotals& t) { return t.availPhys; });
}
TVN_API int32_t TVN_GetTotalPgMemory(void) {
  return MemoryFigure("GetTotalPgMemory", [](const sys::MemoryTotals& t) { return t.totalCommit; });
}
TVN_API int32_t TVN_GetAvailPgMemory(void) {
  return MemoryFigure("GetAvailPgMemory", [](const sys::MemoryTotals& t) { return t.availCommit; });
}
TVN_API int32_t TVN_GetTotalVirMemory(void) {
  return MemoryFigure("GetTotalVirMemory", [](const sys::MemoryTotals& t) { return t.totalVirtual; });
}
TVN_API int32_t TVN_GetAvailVirMemory(void) {
  return MemoryFigure("GetAvailVirMemory", [](const sys::MemoryTotals& t) { return t.availVirtual; });
}

TVN_API void TVN_SetMouseHookCanvas(void* window) {
  Guard("SetMouseHookCanvas", [&] { MouseHookCanvas = window; });
}

// A Linux library cannot hook the host's event loop; the hook is recorded
// and presses arrive through TVN_PostMouseDown.
TVN_API void* TVN_RegisterMouseHook(void* window) {
  return Guard("RegisterMouseHook", static_cast<void*>(nullptr), [&]() -> void* {
    MouseHookWindow = window;
    return nullptr;
  });
}

TVN_API void TVN_DeregisterMouseHook(void) {
  Guard("DeregisterMouseHook", [] { MouseHookWindow = nullptr; });
}

TVN_API int32_t TVN_GetMouseDownX(void) { return MouseDownPoint[0]; }
TVN_API int32_t TVN_GetMouseDownY(void) { return MouseDownPoint[1]; }

TVN_API void TVN_PostMouseDown(int32_t button, int32_t x, int32_t y) {
  Guard("PostMouseDown", [&] {
    if (button != 1 && button != 3) return;  // left and right presses only
    MouseDownPoint[0] = x;
    MouseDownPoint[1] = y;
  });
}

}  // extern "C"
