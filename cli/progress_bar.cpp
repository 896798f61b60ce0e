/*
 * Draws a 30-column bar on one terminal line and erases it before each redraw or log line, so log
 * lines scroll above the bar.
 */
#include "cli/progress_bar.h"

namespace veilwright {

void ProgressBar::clear() {
  if (drawn_) out_ << "\r\033[K";
  drawn_ = false;
}

void ProgressBar::draw() {
  if (!enabled_) return;
  constexpr int width = 30;
  // A total of 0 or less shows a full bar; done 5 of total 10 gives 5*30/10 = 15 '#' and 15 '-'.
  int filled = total_ > 0 ? static_cast<int>(done_ * width / total_) : width;
  out_ << "\r[" << std::string(static_cast<std::size_t>(filled), '#')
       << std::string(static_cast<std::size_t>(width - filled), '-') << "] " << done_ << "/"
       << total_ << std::flush;
  drawn_ = true;
}

void ProgressBar::update(std::int64_t done, std::int64_t total) {
  done_ = done;
  total_ = total;
  clear();
  draw();
}

void ProgressBar::print_line(const std::string& line) {
  clear();
  out_ << line << "\n";
  draw();
}

void ProgressBar::finish() {
  if (drawn_) out_ << "\n" << std::flush;
  drawn_ = false;
}

}  // namespace veilwright
