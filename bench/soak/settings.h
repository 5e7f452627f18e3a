// The soak's command line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "operations.h"

namespace soak {

struct Settings {
  size_t operations = 100000;
  size_t interval = 10000;   // operations between two samples
  unsigned threads = 8;      // host threads, all on one rs::Context
  uint64_t max_pixels = 4000000;
  size_t files = 32;         // input files written at the start
  uint64_t seed = 1;
  std::filesystem::path cube;  // the warm cube; the source tree's tools/data/warm.cube by default
  // The limits, against the first sample after the start (see soak.cpp). Absent: not checked.
  std::optional<double> rss_ratio = 1.25;
  size_t fd_slack = 0;
  std::optional<size_t> mapping_slack = 64;
  OperationSet kinds = OperationSet().set();
  std::filesystem::path dump;  // when set: the mappings and malloc_info at every sample go there
};

// Exits with status 2 and the usage on standard error for a bad command line.
Settings parse_settings(int argc, char** argv);

}  // namespace soak
