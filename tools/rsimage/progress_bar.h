// The progress bar on standard error, one for the whole run (a batch of files too). It appears only when
// standard error is a terminal, --quiet is not given and the work has already run for half a second, so
// that short runs and redirected output stay clean; it redraws at most ten times a second, never moves
// backwards, and erases itself when done. It fits the terminal's width, asked again when the terminal
// reports a new size (SIGWINCH): on a narrow one it drops its "rsimage: " and its label and shortens its
// bar, so that it never wraps onto a second line, which erasing it would leave behind. Every other line
// rsimage prints goes through print_line(), which holds the same lock and erases the bar first, so that a
// message never lands in the middle of it.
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
  std::string picture(int columns) const;  // the bar as drawn on a terminal that wide

  std::string label_;
  bool enabled_;
  uint64_t total_ = 0;
  uint64_t done_ = 0;
  std::string drawn_;  // the picture last drawn
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_draw_;
};

// Prints `line` and a line break on standard error in one piece, erasing a bar that is shown (it is drawn
// again by its next update).
void print_line(std::string_view line);

}  // namespace rsimage_tool
