// A one-line progress bar on a terminal; log lines are printed above it.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace veilwright {

class ProgressBar {
 public:
  // With `enabled` false only log lines are printed.
  ProgressBar(std::ostream& out, bool enabled) : out_(out), enabled_(enabled) {}
  void update(std::int64_t done, std::int64_t total);
  void print_line(const std::string& line);
  void finish();

 private:
  void clear();
  void draw();
  std::ostream& out_;
  bool enabled_;
  bool drawn_ = false;
  std::int64_t done_ = 0, total_ = 0;
};

}  // namespace veilwright
