// The progress bar on standard error, one for the whole run (a batch of files too). It appears only when
// standard error is a terminal, --quiet is not given and the work has already run for half a second, so
// that short runs and redirected output stay clean; it redraws at most ten times a second, never moves
// backwards, and erases itself when done. Every other line rsimage prints goes through print_line(),
// which holds the same lock and erases the bar first, so that a message never lands in the middle of it.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace rsimage_tool {

class ProgressBar {
 public:
  // `enabled` false makes every call do nothing.
  ProgressBar(std::string label, bool enabled);
  ~ProgressBar();  // erases the bar
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // `done` units of `total` are finished; may be called from any thread.
  void update(uint64_t done, uint64_t total);

  // Whether a bar may be shown at all on this standard error.
  static bool wanted(bool quiet);

 private:
  void draw();  // with the lock held

  std::string label_;
  bool enabled_;
  uint64_t total_ = 0;
  uint64_t done_ = 0;
  int percent_ = -1, filled_ = -1;  // as last drawn
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_draw_;
};

// Prints `line` and a line break on standard error in one piece, erasing a bar that is shown (it is drawn
// again by its next update).
void print_line(std::string_view line);

}  // namespace rsimage_tool
