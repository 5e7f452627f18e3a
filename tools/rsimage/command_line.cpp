// Implements parse_command_line() of command_line.h: parses with the commands of command_declarations.cpp,
// reports a refused line through parse_failure.cpp, and completes what parsing alone cannot settle: the
// words of a batch, --max-memory in bytes, and the pixel limit from the option, the variable or the default.
#include "command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "argument_order.h"
#include "batch_positionals.h"
#include "command_declarations.h"
#include "failure.h"
#include "help_format.h"
#include "parse_failure.h"
#include "report.h"
#include "rsimage/files/image_io.h"
#include "rsimage/operations/blur.h"

namespace rsimage_tool {

ParseOutcome parse_command_line(int argc, char** argv) {
  DeclaredCommands c;
  CLI::App app("Fast, exact image operations: JPEG encoding, stack blur, colour cubes, cross-fades.", "rsimage");
  use_wrapping_help(app);
  // An option given twice takes its last value, as in other tools (a script's default, then the user's).
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  declare_commands(app, c);

  try {
    // The parser takes the words last first.
    std::vector<std::string> words = reorder_arguments(app, std::vector<std::string>(argv + 1, argv + argc));
    std::reverse(words.begin(), words.end());
    app.parse(words);
  } catch (const CLI::Success& e) {  // --help or --version
    return app.exit(e, std::cout, std::cerr);
  } catch (const CLI::ParseError& e) {
    report_error(parse_failure(app, e, argc, argv));
    return kExitUsage;
  }

  if (!c.chosen) throw std::logic_error("rsimage: the command line chose no command");
  if (const std::optional<std::string> problem = settle_batch(*c.chosen, c.more, c.common)) {
    report_error(*problem + "; " + help_hint(app));
    return kExitUsage;
  }
  if (BlurRequest* blur = std::get_if<BlurRequest>(&*c.chosen)) {
    if (c.sigma) {
      blur->radius = static_cast<int>(rsimage::blur_radius_for_sigma(*c.sigma));
    } else if (given_command(app)->get_option("--radius")->count() == 0) {
      report_error("--radius (or --sigma) is required; " + help_hint(app));
      return kExitUsage;
    }
  }
  if (c.max_memory) c.common.max_memory = memory_size(*c.max_memory);
  if (given_command(app)->get_option_no_throw("--max-pixels")) {
    const char* variable = std::getenv(kMaxPixelsVariable);
    if (c.max_pixels) {
      c.common.max_pixels = *c.max_pixels;
      c.common.max_pixels_from = "--max-pixels";
    } else if (variable && *variable) {
      if (const std::string problem = pixel_limit_problem(variable); !problem.empty()) {
        report_error(std::string(kMaxPixelsVariable) + ": " + problem + "; " + help_hint(app));
        return kExitUsage;
      }
      c.common.max_pixels = std::strtoull(variable, nullptr, 10);
      c.common.max_pixels_from = kMaxPixelsVariable;
    } else {
      c.common.max_pixels = rsimage::kDefaultMaxPixels;
      c.common.max_pixels_from = "--max-pixels";
    }
  }
  return Invocation{c.common, *c.chosen};
}

}  // namespace rsimage_tool
