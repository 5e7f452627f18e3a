// The layout of every --help text (and so of the manual page made from them): no line wider than 80
// columns, or COLUMNS when that is narrower (from 40 on; the manual page is made at 72, to fit its
// indentation). Option and command descriptions are wrapped into a column of their own, other text at
// word boundaries with its own indentation kept.
#pragma once

#include <cstddef>
#include <string>

namespace CLI {
class App;
}

namespace rsimage_tool {

constexpr size_t kHelpWidth = 80;

// The width that help is laid out to: kHelpWidth, or COLUMNS when that is from 40 to kHelpWidth.
size_t help_width();

// Installs the wrapping formatter on `app`; subcommands added afterwards inherit it.
void use_wrapping_help(CLI::App& app);

// `text` with every line wider than `width` broken at spaces; a continued line takes the indentation of
// the line it continues, plus `hanging` more.
std::string wrap_lines(const std::string& text, size_t width, size_t hanging = 0);

}  // namespace rsimage_tool
