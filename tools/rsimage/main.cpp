// rsimage: image operations from the shell. Parses the command line, does the work, and turns every
// failure into one line on standard error: exit status 1 when the work failed, 2 when the command line
// was wrong.
#include <cstdlib>
#include <exception>
#include <new>
#include <variant>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "command_line.h"
#include "commands.h"
#include "failure.h"
#include "report.h"

namespace {

// glibc gives every thread that allocates its own heap (arena), and an image freed in one is kept there
// for that thread's next allocation: a batch's job threads, each decoding its own files, would together
// keep several images more than the batch works on, and pass its --max-memory. Two arenas let every job
// reuse what any other freed, at no cost measured in speed (the pixels are few large allocations). A
// MALLOC_ARENA_MAX that the user set is left as it is.
void share_freed_memory_between_threads() {
#ifdef __GLIBC__
  if (!std::getenv("MALLOC_ARENA_MAX")) mallopt(M_ARENA_MAX, 2);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  using namespace rsimage_tool;
  share_freed_memory_between_threads();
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
