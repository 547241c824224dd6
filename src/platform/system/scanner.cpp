// SANE in place of the TWAIN wrapper: sane_init, the device list, open,
// start, read, cancel. SANE is started and stopped around every call, so no
// device stays open between them and the list is always current.
#include "platform/system/scanner.h"

#include <poll.h>
#include <unistd.h>
#include <sane/sane.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/system/message_sink.h"

namespace tvn::sys {
namespace {

constexpr int32_t kMaxSide = 10000;
constexpr int kReadTimeoutMs = 60000;  // a device that stops sending data

std::string g_selected;

// sane_init / sane_exit around one call.
struct SaneSession {
  bool ok;
  SaneSession() {
    SANE_Int version = 0;
    ok = sane_init(&version, nullptr) == SANE_STATUS_GOOD;
  }
  ~SaneSession() {
    if (ok) sane_exit();
  }
  SaneSession(const SaneSession&) = delete;
  SaneSession& operator=(const SaneSession&) = delete;
};

// Local devices only: asking the network backends could wait on hosts that
// never answer.
const SANE_Device** Devices() {
  const SANE_Device** list = nullptr;
  if (sane_get_devices(&list, SANE_TRUE) != SANE_STATUS_GOOD) return nullptr;
  return list;
}

std::string PickDevice(const std::string& wanted) {
  const SANE_Device** list = Devices();
  if (!list || !list[0]) return {};
  if (wanted.empty()) return list[0]->name;
  for (int i = 0; list[i]; ++i)
    if (wanted == list[i]->name) return wanted;
  return {};
}

struct Device {
  SANE_Handle h = nullptr;
  explicit Device(const std::string& name) {
    if (sane_open(name.c_str(), &h) != SANE_STATUS_GOOD) h = nullptr;
  }
  ~Device() {
    if (h) sane_close(h);
  }
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;
};

// Reads the whole frame into `data`; false on a device error, a timeout or
// Escape (after cancelling the scan).
bool ReadFrame(SANE_Handle h, const SANE_Parameters& p, std::vector<uint8_t>& data) {
  const bool knownLines = p.lines > 0;
  const size_t expected = knownLines ? size_t(p.bytes_per_line) * size_t(p.lines) : 0;
  const size_t limit = size_t(p.bytes_per_line) * size_t(kMaxSide);
  data.reserve(expected);
  SANE_Int fd = -1;
  const bool polling = sane_set_io_mode(h, SANE_TRUE) == SANE_STATUS_GOOD &&
                       sane_get_select_fd(h, &fd) == SANE_STATUS_GOOD && fd >= 0;
  if (!polling) sane_set_io_mode(h, SANE_FALSE);
  // Sixteen lines a read (at most 64 KB, at least one line): often enough
  // for progress and Escape to be seen during the scan.
  const size_t line = size_t(std::max(1, p.bytes_per_line));
  std::vector<uint8_t> chunk(std::max(line, std::min<size_t>(64 * 1024, line * 16)));
  int lastStep = -1;
  int idleMs = 0;
  for (;;) {
    if (escape_pressed_since_last_query()) {
      sane_cancel(h);
      return false;
    }
    SANE_Int n = 0;
    const SANE_Status s = sane_read(h, chunk.data(), SANE_Int(chunk.size()), &n);
    if (s == SANE_STATUS_EOF) break;
    if (s != SANE_STATUS_GOOD) {
      sane_cancel(h);
      return false;
    }
    if (n == 0) {
      // Nothing yet: wait for the device, at most the read timeout in all.
      pollfd pf{fd, POLLIN, 0};
      const int waited = polling ? (poll(&pf, 1, kReadTimeoutMs) > 0 ? 0 : kReadTimeoutMs) : (usleep(10000), 10);
      idleMs += waited;
      if (idleMs >= kReadTimeoutMs) {
        sane_cancel(h);
        return false;
      }
      continue;
    }
    idleMs = 0;
    data.insert(data.end(), chunk.data(), chunk.data() + n);
    if (data.size() > (knownLines ? expected : limit)) {  // more than the device announced
      sane_cancel(h);
      return false;
    }
    if (knownLines) {
      const int step = int(data.size() * 10 / expected);
      if (step != lastStep) {
        lastStep = step;
        char text[48];
        std::snprintf(text, sizeof text, "Scanning %d%%\n", step * 10);
        debug_output(text);
      }
    }
  }
  return !knownLines || data.size() == expected;
}

// One frame to RGBA32: grey or RGB, 1, 8 or 16 bits a sample.
uint8_t* ToRGBA(const SANE_Parameters& p, const std::vector<uint8_t>& data, int32_t lines) {
  const int32_t w = p.pixels_per_line;
  uint8_t* out = static_cast<uint8_t*>(std::malloc(size_t(w) * size_t(lines) * 4));
  if (!out) return nullptr;
  const bool rgb = p.format == SANE_FRAME_RGB;
  for (int32_t y = 0; y < lines; ++y) {
    const uint8_t* row = data.data() + size_t(y) * size_t(p.bytes_per_line);
    uint8_t* o = out + size_t(y) * size_t(w) * 4;
    for (int32_t x = 0; x < w; ++x, o += 4) {
      uint8_t c[3];
      for (int k = 0; k < (rgb ? 3 : 1); ++k) {
        const size_t sample = size_t(x) * (rgb ? 3 : 1) + size_t(k);
        if (p.depth == 1) {  // one bit a sample, 1 = black
          c[k] = (row[sample / 8] >> (7 - sample % 8)) & 1 ? 0 : 255;
        } else if (p.depth == 16) {  // host byte order: the high byte of the native value
          uint16_t v;
          std::memcpy(&v, row + sample * 2, 2);
          c[k] = uint8_t(v >> 8);
        } else {
          c[k] = row[sample];
        }
      }
      if (!rgb) c[1] = c[2] = c[0];
      o[0] = c[0], o[1] = c[1], o[2] = c[2], o[3] = 255;
    }
  }
  return out;
}

}  // namespace

bool scanner_available() {
  SaneSession sane;
  if (!sane.ok) return false;
  const SANE_Device** list = Devices();
  return list && list[0];
}

bool scanner_select(const std::string& name) {
  SaneSession sane;
  if (!sane.ok) return false;
  const std::string found = PickDevice(name);
  if (found.empty()) return false;
  g_selected = found;
  return true;
}

const std::string& scanner_selected() { return g_selected; }

uint8_t* scanner_acquire(int32_t* width, int32_t* height) {
  SaneSession sane;
  if (!sane.ok) return nullptr;
  const std::string name = PickDevice(g_selected);
  if (name.empty()) return nullptr;
  Device dev(name);
  if (!dev.h) return nullptr;
  escape_pressed_since_last_query();  // a press from before the scan does not cancel it
  if (sane_start(dev.h) != SANE_STATUS_GOOD) {
    sane_cancel(dev.h);
    return nullptr;
  }
  SANE_Parameters p{};
  const bool readable = sane_get_parameters(dev.h, &p) == SANE_STATUS_GOOD && p.last_frame &&
                        (p.format == SANE_FRAME_GRAY || p.format == SANE_FRAME_RGB) &&
                        (p.depth == 1 || p.depth == 8 || p.depth == 16) && p.pixels_per_line > 0 &&
                        p.pixels_per_line <= kMaxSide && p.lines <= kMaxSide && p.lines != 0 &&
                        int64_t(p.bytes_per_line) * 8 >=
                            int64_t(p.pixels_per_line) * p.depth * (p.format == SANE_FRAME_RGB ? 3 : 1);
  if (!readable) {
    sane_cancel(dev.h);
    return nullptr;
  }
  std::vector<uint8_t> data;
  if (!ReadFrame(dev.h, p, data)) return nullptr;
  sane_cancel(dev.h);  // ends the scan; the device is ready for the next one
  const int64_t lines = p.lines > 0 ? p.lines : int64_t(data.size() / size_t(p.bytes_per_line));
  if (lines <= 0 || lines > kMaxSide) return nullptr;
  uint8_t* out = ToRGBA(p, data, int32_t(lines));
  if (!out) return nullptr;
  *width = p.pixels_per_line;
  *height = int32_t(lines);
  return out;
}

}  // namespace tvn::sys
