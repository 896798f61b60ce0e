// The fork gate: a child made with fork() from a run with several workers
// inherits every lock another worker held at that instant (the regular
// expression caches, OpenSSL's and ICU's internal locks), and would wait on
// one of them forever. Workers hold a shared pass while they process a file;
// a fork happens under the exclusive pass, when no other worker is inside a
// library call. A worker that forks gives up its own shared pass meanwhile.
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
