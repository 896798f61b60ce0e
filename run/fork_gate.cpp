#include "run/fork_gate.h"

#include <condition_variable>
#include <mutex>

namespace veilwright {

namespace {

// Writers first: a waiting fork keeps new shared passes out, so a busy
// worker cannot starve it.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  int readers = 0;
  int writers_waiting = 0;
  bool writing = false;

  void enter_shared() {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return !writing && writers_waiting == 0; });
    ++readers;
  }
  void leave_shared() {
    std::lock_guard<std::mutex> lock(m);
    if (--readers == 0) cv.notify_all();
  }
  void enter_exclusive() {
    std::unique_lock<std::mutex> lock(m);
    ++writers_waiting;
    cv.wait(lock, [&] { return !writing && readers == 0; });
    --writers_waiting;
    writing = true;
  }
  void leave_exclusive() {
    std::lock_guard<std::mutex> lock(m);
    writing = false;
    cv.notify_all();
  }
};

Gate& gate() {
  static Gate g;
  return g;
}

thread_local int shared_depth = 0;

}  // namespace

SharedForkPass::SharedForkPass() {
  if (shared_depth++ == 0) gate().enter_shared();
}

SharedForkPass::~SharedForkPass() {
  if (--shared_depth == 0) gate().leave_shared();
}

ExclusiveForkPass::ExclusiveForkPass() : released_shared_(shared_depth) {
  if (released_shared_ > 0) {
    shared_depth = 0;
    gate().leave_shared();
  }
  gate().enter_exclusive();
}

ExclusiveForkPass::~ExclusiveForkPass() {
  gate().leave_exclusive();
  if (released_shared_ > 0) {
    gate().enter_shared();
    shared_depth = released_shared_;
  }
}

}  // namespace veilwright
