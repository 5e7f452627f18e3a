// The soak's samples, the table that shows them and the check of the limits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "operations.h"
#include "process_usage.h"
#include "settings.h"

namespace soak {

struct Sample {
  size_t operations = 0;  // done when it was taken
  double seconds = 0;     // since the program started
  Usage usage;
};

struct RunFacts {
  unsigned context_threads = 0;
  double setup_seconds = 0, total_seconds = 0;
  std::array<uint64_t, kOperations> counts{};
  uint64_t pixels = 0;
  bool peak_resets = true;  // whether the peak column is per interval
};

// Markdown on standard output: what ran, how many of each kind, then a row per sample.
void print_report(const Settings& settings, const RunFacts& facts, const std::vector<Sample>& samples);

// Every sample after samples[1] (the first after the start) against it and the limits of `settings`: one
// line per quantity over its limit, nothing when all are within.
std::vector<std::string> breaches(const Settings& settings, const std::vector<Sample>& samples);

// The limits as a sentence, for the end of the report.
std::string limits_text(const Settings& settings, size_t first_operations);

}  // namespace soak
