// A tablet whose packets the host or a test supplies: the same path through
// the engine as a real device, without one.
#include <mutex>

#include "platform/system/tablet_driver.h"

namespace tvn::sys {
namespace {

class ScriptedTablet;
std::mutex g_mutex;
ScriptedTablet* g_open = nullptr;

class ScriptedTablet final : public TabletDriver {
 public:
  ScriptedTablet(int32_t lo, int32_t hi) : lo_(lo), hi_(hi) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_open = this;
  }
  ~ScriptedTablet() override {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_open == this) g_open = nullptr;
  }
  int32_t pressure_min() const override { return lo_; }
  int32_t pressure_max() const override { return hi_; }
  int fetch(TabletPacket* out, int max) override { return queue.pop(out, max); }
  bool lost() const override { return queue.drained(); }
  TabletQueue queue;

 private:
  int32_t lo_, hi_;
};

}  // namespace

std::unique_ptr<TabletDriver> open_scripted_tablet(int32_t pressureMin, int32_t pressureMax) {
  if (pressureMax <= pressureMin) return nullptr;
  return std::make_unique<ScriptedTablet>(pressureMin, pressureMax);
}

bool scripted_tablet_feed(const TabletPacket& p) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_open && g_open->queue.push(p);
}

namespace fault {
void UnplugScriptedTablet() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_open) g_open->queue.close();
}
}  // namespace fault

}  // namespace tvn::sys
