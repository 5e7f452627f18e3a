// A progress bar on standard error for work that takes a while. It appears only when standard error is
// a terminal, --quiet is not given and the work has already run for half a second, so that short runs
// and redirected output stay clean; it redraws at most ten times a second and erases itself when done.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "rsimage/progress.h"

namespace rsimage_tool {

class Progress {
 public:
  // `enabled` false makes every call do nothing.
  Progress(std::string label, bool enabled);
  ~Progress();  // erases the bar
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // `done` units of `total` (rows, for instance) are finished.
  void update(uint64_t done, uint64_t total);

  // update() as the host operations call it back.
  rsimage::Progress callback() {
    return [this](uint64_t done, uint64_t total) { update(done, total); };
  }

  // Whether a bar may be shown at all on this standard error.
  static bool wanted(bool quiet);

 private:
  void draw();

  std::string label_;
  uint64_t total_ = 0;
  uint64_t done_ = 0;
  bool enabled_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_draw_;
};

}  // namespace rsimage_tool
