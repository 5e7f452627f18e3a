// Implements parse_failure.h. A one-dash long option is looked for among the raw arguments, since the
// parser has already split it into short options by the time it fails.
#include "parse_failure.h"

#include "missing_word.h"

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

namespace rsimage_tool {

const CLI::App* given_command(const CLI::App& app) {
  const CLI::App* at = &app;
  for (;;) {
    const std::vector<const CLI::App*> parsed = at->get_subcommands([](const CLI::App* sub) { return sub->parsed(); });
    if (parsed.empty()) return at;
    at = parsed.front();
  }
}

std::string help_hint(const CLI::App& app) {
  std::string words;
  for (const CLI::App* at = given_command(app); at != nullptr; at = at->get_parent())
    words = at->get_name() + (words.empty() ? "" : " ") + words;
  return "see '" + words + " --help'";
}

namespace {

// A long option written with one dash ("-quality 90") reads to the parser as -q and a stray "-uality":
// find such a word among the arguments and name the option it was meant to be, from the command given or
// else any command. Nothing when no argument looks like one.
std::optional<std::string> single_dash_option(const CLI::App& app, int argc, char** argv) {
  const auto has_long_name = [](const CLI::App& command, const std::string& name) {
    for (const CLI::Option* option : command.get_options())
      for (const std::string& known : option->get_lnames())
        if (known == name) return true;
    return false;
  };
  const auto any_command_has = [&](const auto& self, const CLI::App& command, const std::string& name) -> bool {
    if (has_long_name(command, name)) return true;
    for (const CLI::App* sub : command.get_subcommands({}))
      if (self(self, *sub, name)) return true;
    return false;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word.size() < 3 || word[0] != '-' || word[1] == '-') continue;
    const std::string name = word.substr(1, word.find('=') - 1);
    if (any_command_has(any_command_has, app, name))
      return "unknown option '-" + name + "'; did you mean --" + name + "? (long options take two dashes); " +
             help_hint(app);
  }
  return std::nullopt;
}

}  // namespace

std::string parse_failure(const CLI::App& app, const CLI::ParseError& error, int argc, char** argv) {
  // Whatever the parser made of a one-dash long option, that option is the mistake to report.
  if (const std::optional<std::string> message = single_dash_option(app, argc, argv)) return *message;
  // An option the command does not know is the first mistake, though the parser may notice something
  // else first ("blur -r 3 IN OUT" would say that --radius is required).
  for (const CLI::App* at = given_command(app); at != nullptr; at = at->get_parent())
    for (const std::string& word : at->remaining())
      if (word.size() > 1 && word[0] == '-') return "unknown option '" + word + "'; " + help_hint(app);
  if (dynamic_cast<const CLI::RequiredError*>(&error)) {
    const CLI::App& at = *given_command(app);
    // A word where a command belongs reads better as an unknown command than as a missing one.
    if (at.get_subcommands({}).size() > 0 && !at.remaining().empty())
      return "unknown command '" + at.remaining().front() + "'; " + help_hint(app);
    // A command's words left out: name the one the user most likely forgot.
    std::vector<std::string> names, given;
    for (const CLI::Option* word : at.get_options([](const CLI::Option* o) { return o->get_positional(); })) {
      if (!word->get_required()) continue;
      names.push_back(word->get_name());
      for (const std::string& value : word->results()) given.push_back(value);
    }
    if (given.size() < names.size()) {
      std::string command;
      for (const CLI::App* on = &at; on->get_parent() != nullptr; on = on->get_parent())
        command = on->get_name() + (command.empty() ? "" : " ") + command;
      return missing_word(command, names, given) + "; " + help_hint(app);
    }
  } else if (dynamic_cast<const CLI::ArgumentMismatch*>(&error)) {
    // Every option here takes one value, so a mismatch is a value left out ("--radius" at the end).
    const std::string what = error.what();
    return what.substr(0, what.find(':')) + " needs a value; " + help_hint(app);
  }
  return std::string(error.what()) + "; " + help_hint(app);
}

}  // namespace rsimage_tool
