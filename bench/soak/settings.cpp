/*
 * Builds the run's settings from the command line: arguments are taken as pairs of name and value,
 * each overwriting a default, and the combination is checked once all are read. A problem found on
 * the way goes to usage(), which ends the process, so the parsing code has no error results to
 * pass back.
 */
#include "settings.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#ifndef RSIMAGE_SOAK_CUBE
// Used when the build defines no path: a relative name, looked up from the working directory.
#define RSIMAGE_SOAK_CUBE "warm.cube"
#endif

namespace soak {

namespace {

[[noreturn]] void usage(const std::string& problem) {
  std::fprintf(stderr,
               "soak_bench: %s\n"
               "usage: soak_bench [--operations N] [--interval N] [--threads N] [--max-pixels N] [--files N]\n"
               "                  [--seed N] [--cube FILE] [--only KIND,...] [--rss-ratio R|off] [--fd-slack N]\n"
               "                  [--mapping-slack N|off] [--dump FOLDER]\n"
               "kinds: read, transcode, blur, grade, fade, encode, write-png, refused\n",
               problem.c_str());
  std::exit(2);
}

// "blur,encode": the kinds named as operation_name() names them, in any letter case, "-" for a space.
OperationSet parse_kinds(const std::string& list) {
  OperationSet kinds;
  // "blur,encode" takes "blur" at 0, then "encode" at 5, whose missing comma counts as the end,
  // 11; from becomes 12 and the loop stops. With <=, an empty list or a trailing comma still
  // yields an empty name to look up.
  for (size_t from = 0; from <= list.size();) {
    const size_t comma = std::min(list.find(',', from), list.size());
    std::string name = list.substr(from, comma - from);
    std::replace(name.begin(), name.end(), '-', ' ');
    size_t k = 0;
    while (k < kOperations && strcasecmp(name.c_str(), operation_name(static_cast<Operation>(k))) != 0) ++k;
    // k reaches kOperations only when no name matched.
    if (k == kOperations) usage("no operation called " + name);
    kinds.set(k);
    from = comma + 1;
  }
  return kinds;
}

uint64_t whole_number(const std::string& name, const char* value) {
  char* end = nullptr;
  const unsigned long long number = std::strtoull(value, &end, 10);
  // strtoull would accept "-1" and wrap it to a huge number, hence the test for the sign; *end
  // catches trailing text as in "10k", and *value an empty argument.
  if (!*value || *value == '-' || *end) usage("not a whole number: " + name + " " + value);
  return number;
}

}  // namespace

Settings parse_settings(int argc, char** argv) {
  Settings s;
  s.cube = RSIMAGE_SOAK_CUBE;
  for (int i = 1; i < argc; i += 2) {
    const std::string name = argv[i];
    if (i + 1 >= argc) usage("no value for " + name);
    const char* value = argv[i + 1];
    // Only the two optional limits heed this; "--dump off" names a folder called off.
    const bool off = std::string(value) == "off";
    if (name == "--cube") s.cube = value;
    else if (name == "--dump") s.dump = value;
    else if (name == "--only") s.kinds = parse_kinds(value);
    else if (name == "--rss-ratio") {
      char* end = nullptr;
      s.rss_ratio = off ? std::nullopt : std::optional(std::strtod(value, &end));
      // An empty value parses as 0 and so fails the lower bound.
      if (!off && (*end || *s.rss_ratio < 1)) usage("--rss-ratio takes a ratio of 1 or more, or off");
    } else if (name == "--mapping-slack") s.mapping_slack = off ? std::nullopt : std::optional(whole_number(name, value));
    else if (name == "--operations") s.operations = whole_number(name, value);
    else if (name == "--interval") s.interval = whole_number(name, value);
    else if (name == "--threads") s.threads = static_cast<unsigned>(whole_number(name, value));
    else if (name == "--max-pixels") s.max_pixels = whole_number(name, value);
    else if (name == "--files") s.files = whole_number(name, value);
    else if (name == "--seed") s.seed = whole_number(name, value);
    else if (name == "--fd-slack") s.fd_slack = whole_number(name, value);
    else usage("unknown option " + name);
  }
  // Checked after the loop because options come in any order. The zero test on interval must
  // precede the remainder, which would otherwise divide by zero. Two intervals give breaches() a
  // baseline and a later sample to compare.
  if (s.threads == 0 || s.interval == 0 || s.operations < 2 * s.interval || s.operations % s.interval != 0)
    usage("--operations must be a multiple of --interval, at least two of them, and --threads at least 1");
  if (s.max_pixels == 0 || s.files < 2) usage("--max-pixels must be at least 1, --files at least 2");
  return s;
}

}  // namespace soak
