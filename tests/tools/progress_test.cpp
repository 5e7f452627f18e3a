// The progress bar as a terminal shows it: one bar over reading, computing and writing, moving on while
// the result is compressed, never going back, erased before every other line.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "cli_fixture.h"

namespace rsimage_cli_test {
namespace {

// The percentages the bar was drawn with, in order: each "] NN%" (one or more spaces, then digits).
// (Scanned by hand: std::regex, compiled with the sanitizers' flags, draws a wrong warning from GCC 12.)
std::vector<int> drawn_percentages(const std::string& terminal) {
  std::vector<int> values;
  for (size_t at = terminal.find(']'); at != std::string::npos; at = terminal.find(']', at + 1)) {
    const size_t digits = terminal.find_first_not_of(' ', at + 1);
    if (digits == at + 1 || digits == std::string::npos) continue;
    const size_t end = terminal.find_first_not_of("0123456789", digits);
    if (end == digits || end == std::string::npos || terminal[end] != '%') continue;
    values.push_back(std::stoi(terminal.substr(digits, end - digits)));
  }
  return values;
}

// Every message line starts at the left edge: at the start, after a line break, or right after the
// sequence that erases the bar; never after a bar drawn on the same line.
void expect_lines_start_clean(const std::string& terminal) {
  for (size_t at = terminal.find("rsimage: "); at != std::string::npos; at = terminal.find("rsimage: ", at + 1)) {
    if (terminal.compare(at, 9 + 8, "rsimage: blurring") == 0) continue;  // the bar itself
    const bool clean = at == 0 || terminal[at - 1] == '\n' || terminal.compare(at - 4, 4, "\r\033[K") == 0;
    EXPECT_TRUE(clean) << "a line begins in the middle of the bar: ..."
                       << terminal.substr(at >= 80 ? at - 80 : 0, std::min<size_t>(at, 80) + 40);
  }
}

class CliProgress : public CliTest {
 protected:
  // A PPM of noise, quick to read and blur but slow to compress as PNG on one thread (about a second;
  // the runs that need the bar ask for one), so that the bar, which waits half a second before it shows,
  // is drawn through the writing.
  void write_noise(const std::string& name, uint32_t side) const {
    std::ofstream file(at(name), std::ios::binary);
    file << "P6\n" << side << " " << side << "\n255\n";
    std::mt19937 random(side);
    std::string row(size_t{side} * 3, '\0');
    for (uint32_t y = 0; y < side; ++y) {
      for (char& byte : row) byte = static_cast<char>(random());
      file << row;
    }
  }
};

TEST_F(CliProgress, TheBarGoesOnThroughTheWritingToTheEnd) {
  write_noise("noise.ppm", 3000);
  const ToolRun run = run_tool_on_terminal({"blur", "--radius", "2", "--threads", "1", "noise.ppm", "noise.png"}, at(""));
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<int> values = drawn_percentages(run.err);
  ASSERT_FALSE(values.empty()) << "no bar drawn: " << run.err;
  EXPECT_TRUE(std::is_sorted(values.begin(), values.end())) << run.err;
  EXPECT_EQ(values.back(), 100) << run.err;
  // Reading a PPM and the blur are a few per cent of the work: a value well between the two ends is drawn
  // while the PNG is written, where a bar over the blur alone would stand at 100.
  EXPECT_TRUE(std::any_of(values.begin(), values.end(), [](int v) { return v >= 10 && v < 100; })) << run.err;
  // Erased, and then the summary line.
  EXPECT_NE(run.err.find("\r\033[Krsimage: wrote noise.png (3000 x 3000 PNG"), std::string::npos) << run.err;
  expect_lines_start_clean(run.err);
}

TEST_F(CliProgress, OneBarForABatchAndErrorLinesNeverInsideIt) {
  write_noise("noise.ppm", 3000);
  write_file("bad.png", read_file(kPhoto).substr(0, 3000));
  std::filesystem::create_directory(at("out"));
  // One file at a time, all written as PNG: the bad file fails while the bar is shown for the first.
  const ToolRun run = run_tool_on_terminal(
      {"blur", "--radius", "2", "--format", "png", "--jobs", "1", "--threads", "1", "-o", "out", "noise.ppm", "bad.png", kPhoto}, at(""));
  EXPECT_EQ(run.status, 1) << run.err;
  const std::vector<int> values = drawn_percentages(run.err);
  ASSERT_FALSE(values.empty()) << "no bar drawn: " << run.err;
  EXPECT_TRUE(std::is_sorted(values.begin(), values.end())) << run.err;
  EXPECT_NE(run.err.find("rsimage: blurring 3 files ["), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("rsimage: error: bad.png: truncated PNG"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("rsimage: 2 of 3 files written, 1 failed\r\n"), std::string::npos) << run.err;
  expect_lines_start_clean(run.err);
}

// What a terminal `columns` wide shows of `bytes`: characters at the cursor, one past the last column
// on the next line (as terminals wrap), "\r" back to the left edge, "\n" a line down and "\033[K" erasing
// to the end of the line. Returns the lines left on the screen.
class Screen {
 public:
  void show(std::string_view bytes, size_t columns) {
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (bytes.compare(i, 3, "\033[K") == 0) {
        lines_[row_].resize(std::min(lines_[row_].size(), column_));
        i += 2;
      } else if (bytes[i] == '\r') {
        column_ = 0;
      } else if (bytes[i] == '\n') {
        next_line();
      } else {
        if (column_ == columns) next_line();
        std::string& line = lines_[row_];
        if (line.size() <= column_) line.resize(column_ + 1, ' ');
        line[column_++] = bytes[i];
      }
    }
  }
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  void next_line() {
    if (++row_ == lines_.size()) lines_.emplace_back();
    column_ = 0;
  }
  std::vector<std::string> lines_{""};
  size_t row_ = 0, column_ = 0;
};

// The pictures of the bar, each as drawn from the left edge, with where it starts in `terminal`.
std::vector<std::pair<size_t, std::string>> bar_pictures(const std::string& terminal) {
  std::vector<std::pair<size_t, std::string>> pictures;
  for (size_t at = terminal.find('\r'); at != std::string::npos; at = terminal.find('\r', at + 1)) {
    std::string picture = terminal.substr(at + 1, terminal.find('\r', at + 1) - at - 1);
    if (picture.ends_with("\033[K")) picture.resize(picture.size() - 3);
    if (picture.find('%') != std::string::npos) pictures.emplace_back(at, picture);
  }
  return pictures;
}

// On a terminal of any width, and one resized while the bar is shown, the bar never takes more than the
// width less one column (a character in the last one makes some terminals wrap), so it never wraps onto a
// line it cannot erase; it uses the room a wider terminal gives; and when the run ends the screen holds
// the lines it printed and nothing of the bar.
TEST_F(CliProgress, TheBarFitsTheTerminalAndFollowsItsResizes) {
  write_noise("noise.ppm", 3000);
  for (const TerminalWidth width : {TerminalWidth{30}, TerminalWidth{6}, TerminalWidth{80, 30}, TerminalWidth{40, 120}}) {
    SCOPED_TRACE(std::to_string(width.columns) + " columns, then " + std::to_string(width.resize_to));
    const ToolRun run = run_tool_on_terminal({"blur", "--radius", "2", "--threads", "1", "noise.ppm", "noise.png"}, at(""), width);
    ASSERT_EQ(run.status, 0) << run.err;
    const auto pictures = bar_pictures(run.err);
    ASSERT_FALSE(pictures.empty()) << "no bar drawn: " << run.err;
    // A picture drawn for the old width may still arrive just after the resize, until the program has
    // seen it: the terminal takes the new width from the first picture that fits it.
    size_t switched = run.err.size();
    size_t columns = width.columns;
    std::string too_wide;
    for (const auto& [at, picture] : pictures) {
      if (width.resize_to && at >= run.resized_at && switched == run.err.size() && picture.size() < width.resize_to) {
        switched = at;
        columns = width.resize_to;
      }
      if (picture.size() >= columns && too_wide.empty()) too_wide = picture;
    }
    EXPECT_EQ(too_wide, "") << "a bar wider than the terminal less one column";
    if (width.resize_to) {
      ASSERT_NE(switched, run.err.size()) << "no bar fitting " << width.resize_to << " columns after the resize: " << run.err;
      if (width.resize_to > width.columns) {
        EXPECT_GE(pictures.back().second.size(), width.columns) << "the bar did not widen: " << run.err;
      }
    }
    Screen screen;
    screen.show(std::string_view(run.err).substr(0, switched), width.columns);
    screen.show(std::string_view(run.err).substr(switched), columns);
    std::string shown;
    for (const std::string& line : screen.lines()) shown += line;
    const std::string wrote = run.err.substr(run.err.rfind("rsimage: wrote "));
    EXPECT_EQ(shown, wrote.substr(0, wrote.size() - 2)) << "left on the screen:\n" << testing::PrintToString(screen.lines());
  }
}

TEST_F(CliProgress, QuietDrawsNoBar) {
  write_noise("noise.ppm", 2000);
  const ToolRun run = run_tool_on_terminal({"blur", "--radius", "2", "--quiet", "noise.ppm", "noise.png"}, at(""));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
}

}  // namespace
}  // namespace rsimage_cli_test
