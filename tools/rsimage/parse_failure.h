// What rsimage says about a command line it refuses: one line, ending with where to read more ("see
// 'rsimage blur --help'"). The parser reports the first problem it meets, which is often not the mistake
// that was made; these messages name the mistake that explains the rest.
#pragma once

#include <string>

namespace CLI {
class App;
class ParseError;
}  // namespace CLI

namespace rsimage_tool {

// The one-line message for a command line that `app` refused with `error`; `argc` and `argv` are the
// arguments it was given.
std::string parse_failure(const CLI::App& app, const CLI::ParseError& error, int argc, char** argv);

// The command whose arguments were given: the deepest subcommand that was parsed.
const CLI::App* given_command(const CLI::App& app);

// "see 'rsimage COMMAND --help'" for the command given, to end a message about the command line with.
std::string help_hint(const CLI::App& app);

}  // namespace rsimage_tool
