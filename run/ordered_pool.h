// run_ordered: items worked on by several threads and handed on in their own
// order, so that whoever consumes the results cannot tell how many threads
// there were. The run driver uses it for the files of a run.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "run/fork_gate.h"

namespace veilwright {

// Calls work(i, w) for i = 0, 1, ... count-1 on `threads` threads, w being
// the number of the thread (0 to threads-1, for state a thread keeps from one
// item to the next), and deliver(i, result) on the calling thread in the
// order of i. At most
// `threads` items are started and not yet delivered at any time, which
// bounds the memory of the results held back for their turn. `stop`, when
// given, is asked before each item starts: once it says true, no further
// item starts and the started ones are still delivered. With one thread
// (or none) everything runs on the calling thread: work(i, 0), then deliver(i).
//
// Returns the number of items delivered. An exception from work(i) or
// deliver(i) stops the starting of items and is rethrown here, after the
// threads have ended, in its item's turn.
template <class R>
std::size_t run_ordered(std::size_t count, std::size_t threads,
                        const std::function<R(std::size_t, std::size_t)>& work,
                        const std::function<void(std::size_t, R&&)>& deliver,
                        const std::function<bool()>& stop = nullptr) {
  if (threads <= 1) {
    std::size_t i = 0;
    for (; i < count; ++i) {
      if (stop && stop()) break;
      deliver(i, work(i, 0));
    }
    return i;
  }

  struct Slot {
    std::optional<R> value;
    std::exception_ptr error;
  };
  std::mutex m;
  std::condition_variable cv;
  std::size_t next_start = 0, next_deliver = 0;
  bool halt = false;
  std::map<std::size_t, Slot> ready;

  auto worker = [&](std::size_t w) {
    for (;;) {
      std::size_t i;
      {
        std::unique_lock<std::mutex> lk(m);
        cv.wait(lk,
                [&] { return halt || next_start >= count || next_start < next_deliver + threads; });
        if (halt || next_start >= count) return;
        if (stop && stop()) {
          halt = true;
          cv.notify_all();
          return;
        }
        i = next_start++;
      }
      {
        // A pass while this thread may allocate or take library locks, and
        // never while it waits (a fork waits for every pass to be given back).
        SharedForkPass pass;
        Slot s;
        try {
          s.value.emplace(work(i, w));
        } catch (...) {
          s.error = std::current_exception();
        }
        std::lock_guard<std::mutex> lk(m);
        ready.emplace(i, std::move(s));
      }
      cv.notify_all();
    }
  };

  std::vector<std::thread> pool;
  {
    SharedForkPass pass;
    pool.reserve(threads);
    for (std::size_t t = 0; t < threads; ++t) pool.emplace_back(worker, t);
  }

  std::size_t delivered = 0;
  std::exception_ptr failure;
  for (;;) {
    {
      std::unique_lock<std::mutex> lk(m);
      // Done when every started item is delivered and no more will start.
      cv.wait(lk, [&] {
        return ready.count(next_deliver) > 0 ||
               ((halt || next_start >= count) && next_deliver == next_start);
      });
    }
    {
      // Delivering allocates: under a pass, taken before the mutex.
      SharedForkPass pass;
      Slot s;
      std::size_t i;
      {
        std::lock_guard<std::mutex> lk(m);
        auto it = ready.find(next_deliver);
        if (it == ready.end()) break;
        s = std::move(it->second);
        ready.erase(it);
        i = next_deliver;
      }
      try {
        if (s.error) std::rethrow_exception(s.error);
        deliver(i, std::move(*s.value));
        ++delivered;
      } catch (...) {
        failure = std::current_exception();
        break;
      }
      // Only now is the item out of flight: the next one may start.
      std::lock_guard<std::mutex> lk(m);
      ++next_deliver;
    }
    cv.notify_all();
  }
  if (failure) {
    std::lock_guard<std::mutex> lk(m);
    halt = true;
  }
  cv.notify_all();
  for (auto& t : pool) t.join();
  if (failure) std::rethrow_exception(failure);
  return delivered;
}

// As above, for work that keeps nothing from one item to the next.
template <class R>
std::size_t run_ordered(std::size_t count, std::size_t threads,
                        const std::function<R(std::size_t)>& work,
                        const std::function<void(std::size_t, R&&)>& deliver,
                        const std::function<bool()>& stop = nullptr) {
  const std::function<R(std::size_t, std::size_t)> on_any = [&work](std::size_t i, std::size_t) {
    return work(i);
  };
  return run_ordered<R>(count, threads, on_any, deliver, stop);
}

}  // namespace veilwright
