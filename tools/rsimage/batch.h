// A batch: one command over many input images, each written into one output folder under its own name
// (rsimage blur --radius 5 -o soft/ a.png b.jpg). The files are worked on side by side on one context,
// at most --jobs of them open at once, so that memory stays about that many times one file's.
#pragma once

#include "command_line.h"

namespace rsimage_tool {

// Checks the whole batch before any work: the folder exists, no two inputs would write one name, no two
// outputs are one file through symbolic links, no output would replace an input, the JPEG options fit
// every output (throws Failure or UsageError). Then does every file, reporting each failure on its own
// line, and ends with a summary line unless --quiet. A job thread that cannot start stops the batch once
// the files begun are done, with one line that says so. Returns the exit status: 0 when every file was
// written, kExitFailure when any failed or was not begun.
int run_batch(const Invocation& invocation);

}  // namespace rsimage_tool
