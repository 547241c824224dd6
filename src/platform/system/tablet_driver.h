// The tablet behind the engine's tablet calls: a driver that reports a
// pressure axis and hands out queued pen packets. Two drivers exist: Linux
// evdev pressure devices, read by a thread of their own, and a scripted
// tablet that a host or a test feeds with packets.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

namespace tvn::sys {

// The Wintab packet layout: four 32-bit fields in this order.
struct TabletPacket {
  int32_t status;
  int32_t x, y;       // screen pixels
  int32_t pressure;   // raw, in the device's pressure range
};
static_assert(sizeof(TabletPacket) == 16);

constexpr int32_t kTabletOutOfProximity = 0x01;  // the pen left the tablet
constexpr int32_t kTabletQueueOverflow = 0x02;   // packets were dropped before this one
constexpr int32_t kTabletInvert = 0x10;          // the eraser end is in use

// A bounded first-in first-out queue shared by a producer thread and the
// engine. When it is full the oldest packet goes and the next one kept
// carries the overflow bit.
class TabletQueue {
 public:
  static constexpr size_t kCapacity = 1024;
  bool push(const TabletPacket& p);  // false when closed
  int pop(TabletPacket* out, int max);
  void close();
  bool closed() const;
  bool drained() const;  // closed and empty

 private:
  mutable std::mutex m_;
  std::deque<TabletPacket> q_;
  bool overflow_ = false;
  bool closed_ = false;
};

class TabletDriver {
 public:
  virtual ~TabletDriver() = default;
  virtual int32_t pressure_min() const = 0;
  virtual int32_t pressure_max() const = 0;
  // Moves up to `max` queued packets, oldest first, into out; their number.
  virtual int fetch(TabletPacket* out, int max) = 0;
  // True once the device went away (unplugged) and nothing is left queued.
  virtual bool lost() const = 0;
};

// The evdev device at `path`, or (empty path) the first /dev/input/event*
// device that reports absolute X, Y and pressure. Null when there is none,
// it cannot be read or its pressure range is empty.
std::unique_ptr<TabletDriver> open_evdev_tablet(const std::string& path);

// A tablet with the given pressure range whose packets come from
// scripted_tablet_feed. Null when max <= min.
std::unique_ptr<TabletDriver> open_scripted_tablet(int32_t pressureMin, int32_t pressureMax);
// Queues a packet on the open scripted tablet; false when none is open.
bool scripted_tablet_feed(const TabletPacket& p);

namespace fault {
// Test hook: the open scripted tablet behaves as a device that was
// unplugged (what is queued can still be fetched).
void UnplugScriptedTablet();
}  // namespace fault

}  // namespace tvn::sys
