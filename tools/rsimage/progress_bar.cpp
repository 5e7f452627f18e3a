// Implements ProgressBar and print_line() of progress_bar.h: the state of the one terminal (whether a bar is
// shown, its width, the SIGWINCH flag) and the pictures the bar takes as the terminal narrows.
#include "progress_bar.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>

namespace rsimage_tool {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kDelay = std::chrono::milliseconds(500);
constexpr auto kRedraw = std::chrono::milliseconds(100);
constexpr int kBarWidth = 30, kNarrowestBar = 10;
constexpr int kUnknownColumns = 80;  // a terminal that does not tell its size

// One terminal: the lock over everything printed on standard error, whether a bar is on it now and how
// wide it is.
std::mutex g_terminal;
bool g_bar_shown = false;
int g_columns = 0;  // 0: not asked yet

// Set by the handler of SIGWINCH, which may only touch a lock-free atomic; read by the drawing code,
// which asks the terminal for its new width and draws the bar afresh. Relaxed: the flag carries no data,
// the width comes from the terminal.
std::atomic<bool> g_resized{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler sets it");

extern "C" void note_resize(int) { g_resized.store(true, std::memory_order_relaxed); }

// A SIGWINCH that the caller handles or ignores itself is left to it.
void watch_resizes() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    struct sigaction current {};
    if (sigaction(SIGWINCH, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) return;
    struct sigaction action {};
    action.sa_handler = note_resize;
    action.sa_flags = SA_RESTART;  // reads and writes that it interrupts go on
    sigemptyset(&action.sa_mask);
    sigaction(SIGWINCH, &action, nullptr);
  });
}

int terminal_columns() {
  winsize size {};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return kUnknownColumns;
  return size.ws_col;
}

void erase_bar() {
  if (!g_bar_shown) return;
  std::fputs("\r\033[K", stderr);  // carriage return, erase to the end of the line
  g_bar_shown = false;
}

// "[#####.....]" of `width` marks, `done` of `total` filled.
std::string bar_of(int width, uint64_t done, uint64_t total) {
  const int filled = static_cast<int>(done * static_cast<uint64_t>(width) / total);
  std::string bar(1, '[');
  bar.append(static_cast<size_t>(filled), '#').append(static_cast<size_t>(width - filled), '.').push_back(']');
  return bar;
}

}  // namespace

bool ProgressBar::wanted(bool quiet) { return !quiet && isatty(STDERR_FILENO); }

ProgressBar::ProgressBar(std::string label, bool enabled)
    : label_(std::move(label)), enabled_(enabled), start_(Clock::now()) {
  if (enabled_) watch_resizes();
}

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

// The widest of these that leaves the last column free (a character there makes some terminals wrap):
// "rsimage: LABEL [###...] 42%", then without "rsimage: ", then the bar and the percentage alone, each
// with a bar of 10 to 30 marks, and last the percentage alone.
std::string ProgressBar::picture(int columns) const {
  const int room = columns - 1;
  char percent[8];
  std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(done_ * 100 / total_));
  const std::string parts[] = {"rsimage: " + label_ + " ", label_ + " ", ""};
  for (const std::string& before : parts) {
    const int width = std::min(kBarWidth, room - static_cast<int>(before.size()) - 3 - 4);  // "[", "] ", "100%"
    if (width >= kNarrowestBar) return std::string(before).append(bar_of(width, done_, total_)).append(" ").append(percent);
  }
  return room >= 4 ? percent : "";
}

void ProgressBar::draw() {
  const bool resized = g_resized.exchange(false, std::memory_order_relaxed);
  if (resized || g_columns == 0) g_columns = terminal_columns();
  const std::string picture = this->picture(g_columns);
  if (g_bar_shown && !resized && picture == drawn_) return;  // the same picture again
  drawn_ = picture;
  // Each picture replaces the whole line, since after a resize it may be shorter than the one before.
  std::fprintf(stderr, "\r%s\033[K", picture.c_str());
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
