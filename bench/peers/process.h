// Running a peer that comes as a program.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace peers {

// Runs the program argv[0] (looked up on PATH) with the arguments, standard input empty, standard output
// and error into `log`; returns when it has ended. Throws with the log's text when it fails.
void run_process(const std::vector<std::string>& argv, const std::filesystem::path& log);

}  // namespace peers
