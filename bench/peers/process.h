// Running a peer that comes as a program.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace peers {

// Runs the program argv[0] (looked up on PATH) with the arguments, standard input empty, standard output
// and error into `log`; returns when it has ended. Throws with the log's text when it fails.
void run_process(const std::vector<std::string>& argv, const std::filesystem::path& log);

// What a finished process cost: its CPU time (user and system, its threads together) and its peak
// resident memory (0 when it could not be measured).
struct ProcessCost {
  double cpu_seconds = 0;
  long peak_kib = 0;
};
// run_process() that also gives the cost. The peak memory is measured by /usr/bin/time (Debian: time),
// which starts the program from its own small process: a program started straight from this one would
// count this process's memory too (exec keeps the high-water mark of the memory it replaces).
ProcessCost run_process_measured(const std::vector<std::string>& argv, const std::filesystem::path& log);

// The program that measures peak memory, /usr/bin/time, is there.
bool can_measure_peak_memory();

// True when `program` is found on PATH (or is a path to an executable file).
bool have_program(const std::string& program);

}  // namespace peers
