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
// resident memory.
struct ProcessCost {
  double cpu_seconds = 0;
  long peak_kib = 0;
};
// run_process() that also gives the cost.
ProcessCost run_process_measured(const std::vector<std::string>& argv, const std::filesystem::path& log);

// True when `program` is found on PATH (or is a path to an executable file).
bool have_program(const std::string& program);

}  // namespace peers
