// The queue through which the run's worker thread talks to the window.
//
// First in, first out, unbounded, safe between threads: the worker posts,
// the window thread takes without ever waiting.
#pragma once

#include <deque>
#include <mutex>
#include <string>

#include "core/json.h"

namespace veilwright {

// kind: "progress_init" (payload n), "progress" ([i, total, current]),
// "log" (text), "done" (the run's return record) or "error" (text); and
// "open_ended" ([path, failure]) when an opener started by the window ended.
struct RunMessage {
  std::string kind;
  Json payload;
};

class RunQueue {
 public:
  void put(RunMessage message);
  // Every message present now, oldest first; the queue is left empty.
  std::deque<RunMessage> take_all();
  bool empty() const;

 private:
  mutable std::mutex mu_;
  std::deque<RunMessage> items_;
};

}  // namespace veilwright
