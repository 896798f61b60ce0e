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
// item to the next), and deliver(i, result) in the order of i, one call at a
// time. At most `threads` items are worked on at once, and at most
// 2 * `threads` are started and not yet delivered at any time, which bounds
// the memory of the results held back for their turn; the slack lets a
// thread go on while an earlier item, slower or paused, still holds its turn.
// `stop`, when given, is asked before each item starts: once it says true, no
// further item starts and the started ones are still delivered. With one
// thread (or none) everything runs on the calling thread: work(i, 0), then
// deliver(i). With more, deliver runs on the worker that finds the next item
// in turn ready (its own or one another finished meanwhile), so no thread
// wakes another just to hand a result on.
//
// Returns the number of items delivered. An exception from work(i) or
// deliver(i) stops the starting of items and is rethrown here, after the
// threads have ended, in its item's turn; nothing after it is delivered.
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
  using Ready = std::map<std::size_t, Slot>;
  const std::size_t window = 2 * threads;
  std::mutex m;
  std::condition_variable cv;
  std::size_t next_start = 0, next_deliver = 0;
  std::size_t working = 0;  // threads inside work()
  std::size_t running = 0;  // threads that reached worker()
  bool halt = false;        // no further item starts
  bool delivering = false;  // a thread is handing items on
  std::exception_ptr failure;
  Ready ready;

  // Every allocation and release of a thread of the pool happens under a
  // shared fork pass, and no pass is ever taken while `m` is held: taking a
  // pass may wait for a fork, the fork waits for every pass to be given back,
  // and a thread holding one may be waiting for `m`. So the map's nodes are
  // made and freed under a pass and only linked in and out under `m`.

  // Hands on the items that are next in turn, while no other thread does;
  // an item that becomes ready meanwhile is taken by the thread already
  // delivering, which looks again before it stops. Called with `lk` held.
  auto deliver_ready = [&](std::unique_lock<std::mutex>& lk) {
    if (delivering) return;
    delivering = true;
    while (!failure && !ready.empty() && ready.begin()->first == next_deliver) {
      typename Ready::node_type taken = ready.extract(ready.begin());
      lk.unlock();
      std::exception_ptr failed;
      {
        // Delivering allocates: under a pass, never held while waiting.
        SharedForkPass pass;
        typename Ready::node_type node = std::move(taken);  // freed within the pass
        Slot& s = node.mapped();
        try {
          if (s.error) std::rethrow_exception(s.error);
          deliver(next_deliver, std::move(*s.value));
        } catch (...) {
          failed = std::current_exception();
        }
      }
      lk.lock();
      if (failed) {
        failure = failed;
        halt = true;
      } else {
        ++next_deliver;  // only now is the item out of flight
      }
      cv.notify_all();
    }
    delivering = false;
  };

  // A thread that starts no further item waits until no thread is inside
  // work() before it ends: forks happen only there, and the end of a thread
  // frees its thread-local state and allocator caches outside any pass.
  auto finish = [&](std::unique_lock<std::mutex>& lk) {
    cv.wait(lk, [&] { return working == 0; });
  };
  auto worker = [&](std::size_t w) {
    std::unique_lock<std::mutex> lk(m);
    ++running;
    cv.notify_all();
    for (;;) {
      cv.wait(lk,
              [&] { return halt || next_start >= count || next_start < next_deliver + window; });
      if (halt || next_start >= count) return finish(lk);
      if (stop && stop()) {
        halt = true;
        cv.notify_all();
        return finish(lk);
      }
      const std::size_t i = next_start++;
      ++working;
      lk.unlock();
      Ready done;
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
        done.emplace(i, std::move(s));
      }
      lk.lock();
      --working;
      ready.insert(done.extract(done.begin()));
      cv.notify_all();
      deliver_ready(lk);
    }
  };

  std::vector<std::thread> pool;
  {
    // A new thread sets itself up (its allocator caches, under the address
    // sanitizer its shadow stack) before it calls worker(): this pass keeps
    // forks out until every thread has got that far.
    SharedForkPass pass;
    pool.reserve(threads);
    for (std::size_t t = 0; t < threads; ++t) pool.emplace_back(worker, t);
    std::unique_lock<std::mutex> lk(m);
    cv.wait(lk, [&] { return running == threads; });
  }
  for (auto& t : pool) t.join();
  if (failure) std::rethrow_exception(failure);
  return next_deliver;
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
