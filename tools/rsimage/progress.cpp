#include "progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace rsimage_tool {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kDelay = std::chrono::milliseconds(500);
constexpr auto kRedraw = std::chrono::milliseconds(100);
constexpr int kBarWidth = 30;

}  // namespace

bool Progress::wanted(bool quiet) { return !quiet && isatty(STDERR_FILENO); }

Progress::Progress(std::string label, bool enabled)
    : label_(std::move(label)), enabled_(enabled), start_(Clock::now()) {}

Progress::~Progress() {
  if (shown_) std::fputs("\r\033[K", stderr);  // carriage return, erase to the end of the line
}

void Progress::update(uint64_t done, uint64_t total) {
  if (!enabled_ || total == 0) return;
  total_ = total;
  done_ = std::min(done, total);
  const Clock::time_point now = Clock::now();
  if (now - start_ < kDelay || (shown_ && now - last_draw_ < kRedraw && done_ < total_)) return;
  last_draw_ = now;
  draw();
}

void Progress::draw() {
  const int filled = static_cast<int>(done_ * kBarWidth / total_);
  char bar[kBarWidth + 1];
  for (int i = 0; i < kBarWidth; ++i) bar[i] = i < filled ? '#' : '.';
  bar[kBarWidth] = '\0';
  std::fprintf(stderr, "\rrsimage: %s [%s] %3d%%", label_.c_str(), bar, static_cast<int>(done_ * 100 / total_));
  std::fflush(stderr);
  shown_ = true;
}

}  // namespace rsimage_tool
