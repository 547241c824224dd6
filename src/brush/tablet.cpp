// The polled tablet view: one open tablet context, packets fetched on
// request, pressure on a 1..100 scale, and a soft pressure ramp for mouse
// strokes when no packet is there.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "core/guard.h"
#include "platform/system/tablet_driver.h"
#include "platform/system/x11_display.h"
#include "tolvane.h"

namespace tvn {
namespace {

constexpr int32_t kPacketBufferSize = 256;

std::unique_ptr<sys::TabletDriver> TabletContext;
void* TabletWindow = nullptr;
struct Point {
  int32_t x, y;
};
Point TabletOrigin = {0, 0};
int32_t PressureMin = 0, PressureMax = 0, PressureRange = 0;
float PressureScale = 0.0f;
int32_t LastPressure = 100;
sys::TabletPacket PacketBuffer[kPacketBufferSize];
int32_t PacketCount = 0;

// Which driver InitTablet opens: an evdev device (by path, or the first
// pressure device), or the scripted tablet with its pressure range.
std::string TabletDevicePath;
bool UseScripted = false;
int32_t ScriptedMin = 0, ScriptedMax = 0;

const sys::TabletPacket* PacketAt(uint32_t i) {
  return (TabletContext && i < uint32_t(PacketCount)) ? &PacketBuffer[i] : nullptr;
}

// trunc(raw x scale), held to the int32 range.
int32_t Scaled(uint32_t raw) {
  const double p = std::trunc(double(float(raw) * PressureScale));
  if (!(p < 2147483647.0)) return INT32_MAX;
  return int32_t(p);
}

// The host window's client origin on the screen: on an X display the
// window handle is taken as the X window id; anything else leaves (0, 0).
Point ClientOrigin(void* window) {
  Point o = {0, 0};
  if (!window) return o;
  Display* d = sys::x11::engine_display();
  if (!d) return o;
  sys::x11::take_error();
  int x = 0, y = 0;
  Window child = 0;
  const Bool ok =
      XTranslateCoordinates(d, Window(reinterpret_cast<uintptr_t>(window)), DefaultRootWindow(d), 0, 0, &x, &y,
                            &child);
  XSync(d, False);
  if (ok && !sys::x11::take_error()) o = {x, y};
  return o;
}

}  // namespace
}  // namespace tvn

using namespace tvn;

extern "C" {

TVN_API int32_t TVN_InitTablet(void* window) {
  return Guard("InitTablet", 0, [&]() -> int32_t {
    TabletWindow = window;
    TabletContext.reset();
    PacketCount = 0;
    std::unique_ptr<sys::TabletDriver> driver =
        UseScripted ? sys::open_scripted_tablet(ScriptedMin, ScriptedMax) : sys::open_evdev_tablet(TabletDevicePath);
    if (!driver) return 0;
    PressureMax = driver->pressure_max();
    PressureMin = driver->pressure_min();
    PressureRange = PressureMax - PressureMin;
    PressureScale = 100.0f / float(PressureRange);
    TabletContext = std::move(driver);
    return 1;
  });
}

TVN_API void TVN_SetTabletOrigin(void) {
  Guard("SetTabletOrigin", [] {
    if (TabletContext) TabletOrigin = ClientOrigin(TabletWindow);
  });
}

TVN_API void TVN_CloseTablet(void) {
  Guard("CloseTablet", [] {
    TabletContext.reset();
    PacketCount = 0;
  });
}

TVN_API void TVN_ResetTabletPressure(void) {
  Guard("ResetTabletPressure", [] {
    LastPressure = 10;
    if (!TabletContext) return;
    sys::TabletPacket discard[kPacketBufferSize];
    for (int left = 1000; left > 0;) {
      const int n = TabletContext->fetch(discard, std::min(left, kPacketBufferSize));
      if (n <= 0) break;
      left -= n;
    }
  });
}

TVN_API int32_t TVN_ReadTabletPackets(void) {
  return Guard("ReadTabletPackets", 0, []() -> int32_t {
    PacketCount = 0;
    if (!TabletContext) return 0;
    PacketCount = TabletContext->fetch(PacketBuffer, kPacketBufferSize);
    if (PacketCount == 0 && TabletContext->lost()) {
      // Unplugged: the context closes (every reader neutral from now on) and
      // the call fails with its error text, so the host can tell.
      TabletContext.reset();
      RequireSuccess(0);
    }
    return PacketCount;
  });
}

TVN_API int32_t TVN_ReadTabletPressure(uint32_t index) {
  return Guard("ReadTabletPressure", 0, [&]() -> int32_t {
    if (!TabletContext) return LastPressure;
    if (const sys::TabletPacket* p = PacketAt(index)) {
      int32_t v = Scaled(uint32_t(p->pressure));
      if (v == 0) v = 1;
      LastPressure = v;
      return v;
    }
    const int32_t v = LastPressure;
    LastPressure = std::min(LastPressure + 25, 100);
    return v;
  });
}

TVN_API int32_t TVN_ReadRawTabletPressure(int32_t index) {
  return Guard("ReadRawTabletPressure", 0, [&]() -> int32_t {
    if (!TabletContext || index < 0 || index >= kPacketBufferSize) return 0;
    return Scaled(uint32_t(PacketBuffer[index].pressure));
  });
}

TVN_API int32_t TVN_IsPacketInvert(uint32_t index) {
  return Guard("IsPacketInvert", 0, [&]() -> int32_t {
    const sys::TabletPacket* p = PacketAt(index);
    return p && (p->status & sys::kTabletInvert) ? 1 : 0;
  });
}

TVN_API int32_t TVN_PacketStatus(uint32_t index) {
  return Guard("PacketStatus", 0, [&]() -> int32_t {
    const sys::TabletPacket* p = PacketAt(index);
    return p ? p->status : 0;
  });
}

TVN_API int32_t TVN_ReadTabletX(uint32_t index) {
  return Guard("ReadTabletX", 0, [&]() -> int32_t {
    const sys::TabletPacket* p = PacketAt(index);
    return p ? int32_t(int64_t(p->x) - TabletOrigin.x) : 0;
  });
}

TVN_API int32_t TVN_ReadTabletY(uint32_t index) {
  return Guard("ReadTabletY", 0, [&]() -> int32_t {
    const sys::TabletPacket* p = PacketAt(index);
    return p ? int32_t(int64_t(p->y) - TabletOrigin.y) : 0;
  });
}

// ---- Linux additions --------------------------------------------------------

TVN_API void TVN_SetTabletDevice(const char* path) {
  Guard("SetTabletDevice", [&] {
    TabletDevicePath = path ? path : "";
    UseScripted = false;
  });
}

TVN_API void TVN_UseScriptedTablet(int32_t pressureMin, int32_t pressureMax) {
  Guard("UseScriptedTablet", [&] {
    UseScripted = pressureMax > pressureMin;
    ScriptedMin = pressureMin;
    ScriptedMax = pressureMax;
  });
}

TVN_API int32_t TVN_FeedTabletPacket(int32_t status, int32_t x, int32_t y, int32_t pressure) {
  return Guard("FeedTabletPacket", 0,
               [&] { return int32_t(sys::scripted_tablet_feed(sys::TabletPacket{status, x, y, pressure})); });
}

TVN_API void TVN_SetTabletOriginPoint(int32_t x, int32_t y) {
  Guard("SetTabletOriginPoint", [&] { TabletOrigin = {x, y}; });
}

}  // extern "C"
