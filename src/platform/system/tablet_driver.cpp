// The packet queue both tablet drivers fill.
#include "platform/system/tablet_driver.h"

namespace tvn::sys {

bool TabletQueue::push(const TabletPacket& p) {
  std::lock_guard<std::mutex> lock(m_);
  if (closed_) return false;
  if (q_.size() >= kCapacity) {
    q_.pop_front();
    overflow_ = true;
  }
  q_.push_back(p);
  return true;
}

int TabletQueue::pop(TabletPacket* out, int max) {
  std::lock_guard<std::mutex> lock(m_);
  int n = 0;
  while (n < max && !q_.empty()) {
    out[n] = q_.front();
    q_.pop_front();
    if (overflow_) {
      out[n].status |= kTabletQueueOverflow;
      overflow_ = false;
    }
    ++n;
  }
  return n;
}

void TabletQueue::close() {
  std::lock_guard<std::mutex> lock(m_);
  closed_ = true;
}

bool TabletQueue::drained() const {
  std::lock_guard<std::mutex> lock(m_);
  return closed_ && q_.empty();
}

bool TabletQueue::closed() const {
  std::lock_guard<std::mutex> lock(m_);
  return closed_;
}

}  // namespace tvn::sys
