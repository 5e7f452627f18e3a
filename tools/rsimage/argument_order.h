// The forms of a command line that other tools accept and the parser does not: `rsimage help CMD` for
// `rsimage CMD --help`, and the options every command takes (--threads, -q) written before the command.
// They are rewritten into the one form the parser knows before it reads them.
#pragma once

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace rsimage_tool {

// The words after the program's name, rewritten: `help WORDS...` becomes `WORDS... --help`, and
// --threads N (or --threads=N), -q and --quiet before the command move to just after the command's words
// (`cube identity` is two). Anything else stays where it is, so the parser reports it as it would.
std::vector<std::string> reorder_arguments(const CLI::App& app, std::vector<std::string> words);

}  // namespace rsimage_tool
