// Implements argument_order.h.
#include "argument_order.h"

#include <CLI/CLI.hpp>

#include <cstddef>
#include <string>
#include <vector>

namespace rsimage_tool {
namespace {

// How many words at `at` are one option that every command takes: 2 for "--threads N", 1 for
// "--threads=N", "-q" or "--quiet", 0 for anything else.
size_t common_option_words(const std::vector<std::string>& words, size_t at) {
  const std::string& word = words[at];
  if (word == "-q" || word == "--quiet" || word.starts_with("--threads=")) return 1;
  if (word == "--threads") return at + 1 < words.size() ? 2 : 1;
  return 0;
}

// The number of words from `at` on that name a command and its subcommands ("cube identity": 2).
size_t command_words(const CLI::App& app, const std::vector<std::string>& words, size_t at) {
  const CLI::App* command = &app;
  size_t count = 0;
  while (at + count < words.size()) {
    const CLI::App* sub = nullptr;
    for (const CLI::App* candidate : command->get_subcommands({}))
      if (candidate->check_name(words[at + count])) sub = candidate;
    if (!sub) break;
    command = sub;
    ++count;
  }
  return count;
}

}  // namespace

std::vector<std::string> reorder_arguments(const CLI::App& app, std::vector<std::string> words) {
  if (!words.empty() && words.front() == "help") {
    words.erase(words.begin());
    const size_t named = command_words(app, words, 0);
    words.insert(words.begin() + static_cast<std::ptrdiff_t>(named), "--help");
    return words;
  }
  std::vector<std::string> leading;
  size_t at = 0;
  while (at < words.size()) {
    const size_t taken = common_option_words(words, at);
    if (taken == 0) break;
    leading.insert(leading.end(), words.begin() + static_cast<std::ptrdiff_t>(at),
                   words.begin() + static_cast<std::ptrdiff_t>(at + taken));
    at += taken;
  }
  const size_t named = command_words(app, words, at);
  if (leading.empty() || named == 0) return words;
  std::vector<std::string> reordered(words.begin() + static_cast<std::ptrdiff_t>(at),
                                     words.begin() + static_cast<std::ptrdiff_t>(at + named));
  reordered.insert(reordered.end(), leading.begin(), leading.end());
  reordered.insert(reordered.end(), words.begin() + static_cast<std::ptrdiff_t>(at + named), words.end());
  return reordered;
}

}  // namespace rsimage_tool
