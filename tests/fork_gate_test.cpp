// The fork gate: a fork never runs while a worker holds its pass, a worker
// that forks gives its own pass up meanwhile, and nobody waits forever.
#include "run/fork_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace veilwright {
namespace {

TEST(ForkGate, AForkNeverOverlapsAWorkersPassAndNobodyWaitsForever) {
  std::atomic<int> inside{0};  // workers within a shared pass, counted by hand
  std::atomic<bool> overlap{false}, done{false};
  std::atomic<long> rounds{0}, nested_forks{0};
  auto fork_now = [&] {
    ExclusiveForkPass exclusive;
    if (inside.load() != 0) overlap = true;
  };
  std::vector<std::thread> workers;
  for (int t = 0; t < 3; ++t)
    workers.emplace_back([&, t] {
      while (!done) {
        SharedForkPass pass;
        SharedForkPass nested;  // passes nest on one thread
        ++inside;
        std::this_thread::yield();
        --inside;
        // One worker forks from within its own pass now and then.
        if (t == 0 && ++rounds % 64 == 0) {
          fork_now();
          ++nested_forks;
        }
      }
    });
  const auto start = std::chrono::steady_clock::now();
  for (int k = 0; k < 2000; ++k) fork_now();
  while (nested_forks < 20 && std::chrono::steady_clock::now() - start < std::chrono::seconds(60))
    std::this_thread::yield();
  done = true;
  for (auto& w : workers) w.join();
  EXPECT_FALSE(overlap);
  EXPECT_GE(nested_forks.load(), 20);
}

}  // namespace
}  // namespace veilwright
