// Pressure tablets through the kernel's evdev interface (libevdev). A reader
// thread turns each SYN_REPORT frame into one packet: position mapped onto
// the screen (as a Wintab system context maps the tablet), raw pressure, and
// the status bits for proximity and the eraser end.
#include <dirent.h>
#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/system/screen_capture.h"
#include "platform/system/tablet_driver.h"

namespace tvn::sys {
namespace {

constexpr int kPollMs = 50;  // how soon the reader notices it should stop

bool IsPressureDevice(libevdev* dev) {
  return libevdev_has_event_code(dev, EV_ABS, ABS_X) && libevdev_has_event_code(dev, EV_ABS, ABS_Y) &&
         libevdev_has_event_code(dev, EV_ABS, ABS_PRESSURE);
}

// Maps one axis of device units onto `screen` pixels; without a screen size
// the device's own units (from its minimum) are kept.
struct AxisMap {
  int32_t min = 0, span = 1, screen = 0;
  int32_t operator()(int32_t v) const {
    if (screen <= 0) return v - min;
    return int32_t(int64_t(v - min) * screen / span);
  }
};

class EvdevTablet final : public TabletDriver {
 public:
  EvdevTablet(int fd, libevdev* dev) : fd_(fd), dev_(dev) {
    const input_absinfo* p = libevdev_get_abs_info(dev, ABS_PRESSURE);
    pmin_ = p->minimum;
    pmax_ = p->maximum;
    int32_t sw = 0, sh = 0;
    const bool screen = screen_size(&sw, &sh);
    for (int axis = 0; axis < 2; ++axis) {
      const input_absinfo* a = libevdev_get_abs_info(dev, axis ? ABS_Y : ABS_X);
      AxisMap& m = axis ? ymap_ : xmap_;
      m.min = a->minimum;
      m.span = std::max(1, a->maximum - a->minimum);
      m.screen = screen ? (axis ? sh : sw) : 0;
    }
    cur_.x = xmap_(libevdev_get_event_value(dev, EV_ABS, ABS_X));
    cur_.y = ymap_(libevdev_get_event_value(dev, EV_ABS, ABS_Y));
    cur_.pressure = libevdev_get_event_value(dev, EV_ABS, ABS_PRESSURE);
    thread_ = std::thread([this] { Read(); });
  }
  ~EvdevTablet() override {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    libevdev_free(dev_);
    close(fd_);
  }
  int32_t pressure_min() const override { return pmin_; }
  int32_t pressure_max() const override { return pmax_; }
  int fetch(TabletPacket* out, int max) override { return queue_.pop(out, max); }
  bool lost() const override { return queue_.drained(); }

 private:
  void Apply(const input_event& e) {
    if (e.type == EV_ABS) {
      if (e.code == ABS_X) cur_.x = xmap_(e.value);
      if (e.code == ABS_Y) cur_.y = ymap_(e.value);
      if (e.code == ABS_PRESSURE) cur_.pressure = e.value;
    } else if (e.type == EV_KEY) {
      if (e.code == BTN_TOOL_RUBBER) rubber_ = e.value != 0;
      if (e.code >= BTN_TOOL_PEN && e.code <= BTN_TOOL_LENS) {
        // Devices that never report a tool (plain pressure pads) count as
        // always in proximity.
        sawTool_ = true;
        const uint32_t bit = 1u << (e.code - BTN_TOOL_PEN);
        tools_ = e.value ? (tools_ | bit) : (tools_ & ~bit);
      }
    } else if (e.type == EV_SYN && e.code == SYN_REPORT) {
      TabletPacket p = cur_;
      p.status = (!sawTool_ || tools_ ? 0 : kTabletOutOfProximity) | (rubber_ ? kTabletInvert : 0);
      queue_.push(p);
    }
  }

  // Runs until stopped or the device goes away (unplugged: the queue closes
  // and the tablet then reports no more packets).
  void Read() {
    while (!stop_) {
      pollfd pf{fd_, POLLIN, 0};
      const int r = poll(&pf, 1, kPollMs);
      if (r < 0 && errno != EINTR) break;
      if (r <= 0) continue;
      if (pf.revents & (POLLERR | POLLHUP | POLLNVAL)) break;
      input_event e;
      int rc = libevdev_next_event(dev_, LIBEVDEV_READ_FLAG_NORMAL, &e);
      while (rc == LIBEVDEV_READ_STATUS_SUCCESS || rc == LIBEVDEV_READ_STATUS_SYNC) {
        if (rc == LIBEVDEV_READ_STATUS_SYNC) {
          // Events were dropped by the kernel: catch up with the device state.
          while (rc == LIBEVDEV_READ_STATUS_SYNC) {
            Apply(e);
            rc = libevdev_next_event(dev_, LIBEVDEV_READ_FLAG_SYNC, &e);
          }
        } else {
          Apply(e);
        }
        rc = libevdev_next_event(dev_, LIBEVDEV_READ_FLAG_NORMAL, &e);
      }
      if (rc != -EAGAIN) break;
    }
    queue_.close();
  }

  int fd_;
  libevdev* dev_;
  int32_t pmin_ = 0, pmax_ = 0;
  AxisMap xmap_, ymap_;
  TabletPacket cur_{};
  bool rubber_ = false, sawTool_ = false;
  uint32_t tools_ = 0;
  std::atomic<bool> stop_{false};
  TabletQueue queue_;
  std::thread thread_;
};

std::unique_ptr<TabletDriver> OpenAt(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  libevdev* dev = nullptr;
  if (libevdev_new_from_fd(fd, &dev) < 0) {
    close(fd);
    return nullptr;
  }
  const input_absinfo* p = IsPressureDevice(dev) ? libevdev_get_abs_info(dev, ABS_PRESSURE) : nullptr;
  if (!p || p->maximum <= p->minimum) {
    libevdev_free(dev);
    close(fd);
    return nullptr;
  }
  try {
    return std::make_unique<EvdevTablet>(fd, dev);
  } catch (...) {  // no thread to be had
    libevdev_free(dev);
    close(fd);
    return nullptr;
  }
}

}  // namespace

std::unique_ptr<TabletDriver> open_evdev_tablet(const std::string& path) {
  if (!path.empty()) return OpenAt(path);
  DIR* dir = opendir("/dev/input");
  if (!dir) return nullptr;
  std::vector<std::string> names;
  while (dirent* e = readdir(dir))
    if (!std::strncmp(e->d_name, "event", 5)) names.push_back(e->d_name);
  closedir(dir);
  // event2 before event10.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  for (const std::string& n : names)
    if (auto t = OpenAt("/dev/input/" + n)) return t;
  return nullptr;
}

}  // namespace tvn::sys
