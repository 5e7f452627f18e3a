// Removal of the named temporaries that OutputFile writes when SIGINT, SIGTERM or SIGHUP ends the
// process, so that an interrupted run leaves no stray file beside its target. A signal handler may only do
// what is async-signal-safe, so the names wait in fixed slots of plain globals, one for each file being
// written at once (a batch writes several); the handler removes every armed name and dies of the signal.
#pragma once

#include <string>

namespace rsimage::detail {

// Guards `name` in the directory open as `directory` until disarm_cleanup(slot); returns the slot, or -1
// when every slot is taken (the file is then removed on failure, but not when a signal ends the process).
// The first call installs the handlers, for the signals whose action is still the default: one that the
// caller ignores (SIGHUP under nohup) or that the application handles itself is left as it is. Arm a
// name before the file gets it, so that no moment leaves a named file unguarded.
int arm_cleanup(int directory, const std::string& name);

// Frees `slot` (nothing for -1) and sets it to -1.
void disarm_cleanup(int& slot);

}  // namespace rsimage::detail
