#include "run/fork_gate.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace veilwright {

namespace {

// Writers first: a waiting fork keeps new shared passes out, so a busy
// worker cannot starve it. Every worker takes a shared pass around each file
// and forks are rare, so shared passes come and go on two atomic counters
// without a lock; the mutex is taken only while a fork waits or runs. A
// reader counts itself in and then looks for a fork, a fork counts itself in
// and then looks for readers (all sequentially consistent): at least one of
// the two sees the other.
struct Gate {
  std::atomic<int> readers{0};
  std::atomic<int> forks{0};  // waiting or running
  std::mutex m;
  std::condition_variable cv;
  bool forking = false;  // under m

  void enter_shared() {
    for (;;) {
      if (forks.load() == 0) {
        readers.fetch_add(1);
        if (forks.load() == 0) return;
        leave_shared();  // a fork came meanwhile: let it go first
      }
      std::unique_lock<std::mutex> lock(m);
      cv.wait(lock, [&] { return forks.load() == 0; });
    }
  }
  void leave_shared() {
    if (readers.fetch_sub(1) == 1 && forks.load() != 0) {
      // Under the mutex, so a fork between its test and its wait hears it.
      std::lock_guard<std::mutex> lock(m);
      cv.notify_all();
    }
  }
  void enter_exclusive() {
    std::unique_lock<std::mutex> lock(m);
    forks.fetch_add(1);
    cv.wait(lock, [&] { return !forking && readers.load() == 0; });
    forking = true;
  }
  void leave_exclusive() {
    std::lock_guard<std::mutex> lock(m);
    forking = false;
    forks.fetch_sub(1);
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
