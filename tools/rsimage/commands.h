// The work of each rsimage command: read the inputs, call the host operation, write the output safely.
#pragma once

#include "command_line.h"

namespace rsimage_tool {

// Does what the invocation asks. Throws Failure, UsageError, rsimage::Error or rs::Error when it cannot;
// the output file is then left as it was.
void run(const Invocation& invocation);

}  // namespace rsimage_tool
