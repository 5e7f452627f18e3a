// Implements help_format.h over the parser's own formatter: only the pieces that hold free text (option
// and command lines, descriptions, footers) are laid out again.
#include "help_format.h"

#include <CLI/CLI.hpp>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace rsimage_tool {
namespace {

constexpr size_t kNameColumn = 26;  // where option and command descriptions start

// The words of `text`, which holds no line break, in lines of at most `width` columns (a longer word
// gets a line of its own).
std::vector<std::string> fill(const std::string& text, size_t width) {
  std::vector<std::string> lines;
  std::istringstream words(text);
  std::string word, line;
  while (words >> word) {
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      lines.push_back(line);
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// "  NAME  description", the description wrapped in its column; a name too long for the column puts
// the description on the lines below it.
std::string name_and_description(const std::string& name, const std::string& description) {
  std::string out = "  " + name;
  const std::string indent(kNameColumn, ' ');
  bool first = out.size() + 2 <= kNameColumn;
  if (first) out.append(kNameColumn - out.size(), ' ');
  std::istringstream paragraphs(description);
  for (std::string paragraph; std::getline(paragraphs, paragraph);) {
    for (const std::string& line : fill(paragraph, help_width() - kNameColumn)) {
      if (!first) out += "\n" + indent;
      out += line;
      first = false;
    }
  }
  return out + "\n";
}

class WrappingFormatter : public CLI::Formatter {
 public:
  std::string make_option(const CLI::Option* option, bool is_positional) const override {
    return name_and_description(make_option_name(option, is_positional) + make_option_opts(option),
                                make_option_desc(option));
  }
  std::string make_subcommand(const CLI::App* sub) const override {
    return name_and_description(sub->get_display_name(true), sub->get_description());
  }
  std::string make_description(const CLI::App* app) const override {
    return wrap_lines(CLI::Formatter::make_description(app), help_width());
  }
  std::string make_usage(const CLI::App* app, std::string name) const override {
    return wrap_lines(CLI::Formatter::make_usage(app, std::move(name)), help_width(), 4);
  }
  std::string make_footer(const CLI::App* app) const override {
    return wrap_lines(CLI::Formatter::make_footer(app), help_width(), 2);
  }
};

}  // namespace

size_t help_width() {
  const char* columns = std::getenv("COLUMNS");
  if (!columns) return kHelpWidth;
  const long width = std::strtol(columns, nullptr, 10);
  return width >= 40 && width <= static_cast<long>(kHelpWidth) ? static_cast<size_t>(width) : kHelpWidth;
}

std::string wrap_lines(const std::string& text, size_t width, size_t hanging) {
  std::string out;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.size() <= width) {
      out += line + "\n";
      continue;
    }
    const size_t indent = line.find_first_not_of(' ');
    // Prose continues at its own margin; an indented line (an example, a list entry) hangs below itself.
    const size_t more = indent > 0 ? hanging : 0;
    const std::string first_indent(indent, ' '), next_indent(indent + more, ' ');
    const std::vector<std::string> filled = fill(line.substr(indent), width - indent - more);
    for (size_t i = 0; i < filled.size(); ++i) out += (i == 0 ? first_indent : next_indent) + filled[i] + "\n";
  }
  if (!text.empty() && text.back() != '\n' && !out.empty()) out.pop_back();
  return out;
}

void use_wrapping_help(CLI::App& app) { app.formatter(std::make_shared<WrappingFormatter>()); }

}  // namespace rsimage_tool
