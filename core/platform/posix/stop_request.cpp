#include "core/platform/stop_request.h"

#include <signal.h>

namespace veilwright::platform {

namespace {

// A lock-free atomic store is safe in a signal handler.
std::atomic<bool>* g_flag = nullptr;
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void request_stop(int) {
  if (g_flag) g_flag->store(true);
}

}  // namespace

void stop_on_interrupt(std::atomic<bool>* flag) {
  g_flag = flag;
  struct sigaction sa {};
  sa.sa_handler = request_stop;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

}  // namespace veilwright::platform
