// The fork gate: a child made with fork() from a run with several workers
// inherits every lock another worker held at that instant (the regular
// expression caches, OpenSSL's and ICU's internal locks, and under the
// address sanitizer even its allocator's), and would wait on one of them
// forever. The threads of a run hold a shared pass whenever they may take
// such a lock (processing a file, storing or delivering a result), and never
// while they wait for one another; a fork happens under the exclusive pass.
// A worker that forks gives up its own shared pass meanwhile. Threads outside
// the run (the window's) are not covered: glibc's allocator is safe across
// fork, the address sanitizer's is not.
//
// Passes nest per thread; any thread may use them.
#pragma once

namespace veilwright {

// Held by a worker for the processing of one file.
class SharedForkPass {
 public:
  SharedForkPass();
  ~SharedForkPass();
  SharedForkPass(const SharedForkPass&) = delete;
  SharedForkPass& operator=(const SharedForkPass&) = delete;
};

// Held around pipe creation, fork() and the parent's closing of the child's
// ends: no other worker holds a shared pass meanwhile, and no other fork
// inherits this one's pipe.
class ExclusiveForkPass {
 public:
  ExclusiveForkPass();
  ~ExclusiveForkPass();
  ExclusiveForkPass(const ExclusiveForkPass&) = delete;
  ExclusiveForkPass& operator=(const ExclusiveForkPass&) = delete;

 private:
  int released_shared_;  // this thread's shared passes, taken back afterwards
};

}  // namespace veilwright
