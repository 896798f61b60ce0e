/*
 * A deque guarded by a mutex. take_all swaps the whole contents out under the lock, so the window
 * takes its batch in one short lock.
 */
#include "ui/run_queue.h"

namespace veilwright {

void RunQueue::put(RunMessage message) {
  std::lock_guard<std::mutex> lock(mu_);
  items_.push_back(std::move(message));
}

std::deque<RunMessage> RunQueue::take_all() {
  std::deque<RunMessage> out;
  std::lock_guard<std::mutex> lock(mu_);
  out.swap(items_);
  return out;
}

bool RunQueue::empty() const {
  std::lock_guard<std::mutex> lock(mu_);
  return items_.empty();
}

}  // namespace veilwright
