// rsimage: image operations from the shell. Parses the command line, does the work, and turns every
// failure into one line on standard error: exit status 1 when the work failed, 2 when the command line
// was wrong.
#include <exception>
#include <new>
#include <variant>

#include "command_line.h"
#include "commands.h"
#include "failure.h"
#include "report.h"

int main(int argc, char** argv) {
  using namespace rsimage_tool;
  const ParseOutcome outcome = parse_command_line(argc, argv);
  if (const int* status = std::get_if<int>(&outcome)) return *status;
  try {
    return run(std::get<Invocation>(outcome));
  } catch (const UsageError& e) {
    report_error(e.what());
    return kExitUsage;
  } catch (const std::bad_alloc&) {
    report_error("out of memory");
    return kExitFailure;
  } catch (const std::exception& e) {
    report_error(e.what());
    return kExitFailure;
  }
}
