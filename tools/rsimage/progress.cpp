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

// One terminal: the lock over everything printed on standard error, and whether a bar is on it now.
std::mutex g_terminal;
bool g_bar_shown = false;

void erase_bar() {
  if (!g_bar_shown) return;
  std::fputs("\r\033[K", stderr);  // carriage return, erase to the end of the line
  g_bar_shown = false;
}

}  // namespace

bool ProgressBar::wanted(bool quiet) { return !quiet && isatty(STDERR_FILENO); }

ProgressBar::ProgressBar(std::string label, bool enabled)
    : label_(std::move(label)), enabled_(enabled), start_(Clock::now()) {}

ProgressBar::~ProgressBar() {
  if (!enabled_) return;
  const std::lock_guard lock(g_terminal);
  erase_bar();
  std::fflush(stderr);
}

void ProgressBar::update(uint64_t done, uint64_t total) {
  if (!enabled_ || total == 0) return;
  const std::lock_guard lock(g_terminal);
  // Parts of the work report in their own units: the bar follows the fraction and never goes back.
  if (total_ == 0 || std::min(done, total) * total_ >= done_ * total) {
    total_ = total;
    done_ = std::min(done, total);
  }
  if (!g_bar_shown && done_ == total_) return;  // all done after a line erased it: nothing more to show
  const Clock::time_point now = Clock::now();
  if (now - start_ < kDelay || (g_bar_shown && now - last_draw_ < kRedraw && done_ < total_)) return;
  last_draw_ = now;
  draw();
}

void ProgressBar::draw() {
  const int filled = static_cast<int>(done_ * kBarWidth / total_);
  const int percent = static_cast<int>(done_ * 100 / total_);
  if (g_bar_shown && percent == percent_ && filled == filled_) return;  // the same picture again
  percent_ = percent;
  filled_ = filled;
  char bar[kBarWidth + 1];
  for (int i = 0; i < kBarWidth; ++i) bar[i] = i < filled ? '#' : '.';
  bar[kBarWidth] = '\0';
  std::fprintf(stderr, "\rrsimage: %s [%s] %3d%%", label_.c_str(), bar, percent);
  std::fflush(stderr);
  g_bar_shown = true;
}

void print_line(std::string_view line) {
  const std::lock_guard lock(g_terminal);
  erase_bar();
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
  std::fflush(stderr);
}

}  // namespace rsimage_tool
