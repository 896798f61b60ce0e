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
  bool halt = false;        // no further item starts
  bool delivering = false;  // a thread is handing items on
  std::exception_ptr failure;
  Ready ready;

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
        typename Ready::node_type node = std::move(taken);  // freed outside the lock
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

  auto worker = [&](std::size_t w) {
    std::unique_lock<std::mutex> lk(m);
    for (;;) {
      cv.wait(lk,
              [&] { return halt || next_start >= count || next_start < next_deliver + window; });
      if (halt || next_start >= count) return;
      if (stop && stop()) {
        halt = true;
        cv.notify_all();
        return;
      }
      const std::size_t i = next_start++;
      lk.unlock();
      // The node is made outside the lock and only linked in under it.
      Ready done;
      Slot s;
      try {
        s.value.emplace(work(i, w));
      } catch (...) {
        s.error = std::current_exception();
      }
      done.emplace(i, std::move(s));
      lk.lock();
      ready.insert(done.extract(done.begin()));
      cv.notify_all();
      deliver_ready(lk);
    }
  };

  std::vector<std::thread> pool;
  pool.reserve(threads);
  for (std::size_t t = 0; t < threads; ++t) pool.emplace_back(worker, t);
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
