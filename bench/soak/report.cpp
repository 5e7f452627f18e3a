/*
 * Turns a finished run's samples into the Markdown report and the list of limits passed. The table
 * and the check both measure against samples[1], the first sample after work began; samples[0],
 * taken before any operation, gets a row but is not checked. The table and the messages share the
 * same number formatting, and limits_text() words the limits that breaches() applies.
 */
#include "report.h"

#include <cstdio>

namespace soak {

namespace {

std::string fixed(double value, int decimals) {
  // snprintf stores at most 31 characters and the terminator, so a longer number would be cut
  // rather than run past the array.
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// One decimal place: 1572864 bytes give "1.5".
std::string mib(uint64_t bytes) { return fixed(static_cast<double>(bytes) / (1024.0 * 1024.0), 1); }

}  // namespace

void print_report(const Settings& settings, const RunFacts& facts, const std::vector<Sample>& samples) {
  std::printf("%zu operations from %u threads on one rs::Context of %u threads; images of 1 to %llu pixels; "
              "seed %llu.\n",
              settings.operations, settings.threads, facts.context_threads,
              static_cast<unsigned long long>(settings.max_pixels), static_cast<unsigned long long>(settings.seed));
  // Both times count from the same start, so their difference is the operations alone: 2.5 s of
  // set-up in a total of 62.5 s leaves 60.0 s.
  std::printf("Set-up (%zu input files) %.1f s; the operations %.1f s; %.0f megapixels made or read.\n\n",
              settings.files, facts.setup_seconds, facts.total_seconds - facts.setup_seconds,
              static_cast<double>(facts.pixels) / 1e6);
  std::printf("| operation | count |\n|---|---|\n");
  for (size_t k = 0; k < kOperations; ++k)
    std::printf("| %s | %llu |\n", operation_name(static_cast<Operation>(k)),
                static_cast<unsigned long long>(facts.counts[k]));

  std::printf("\n| operations | seconds | resident MiB | / first | peak MiB%s | heap in use MiB | heap free MiB | "
              "threads | descriptors | mappings | of files |\n|---|---|---|---|---|---|---|---|---|---|---|\n",
              facts.peak_resets ? " in the interval" : " (whole run)");
  // at() throws when there are fewer than two samples; parse_settings() insists on two intervals,
  // so a completed run has at least three.
  const Usage& first = samples.at(1).usage;
  for (const Sample& s : samples) {
    // The row at 0 operations leaves ratio and peak blank; the row after it is the baseline itself
    // and shows 1.00.
    const bool start = s.operations == 0;
    const std::string ratio =
        start ? "" : fixed(static_cast<double>(s.usage.resident_bytes) / static_cast<double>(first.resident_bytes), 2);
    // The strings mib() returns live until the printf call ends, which keeps their c_str()
    // pointers valid.
    std::printf("| %zu | %.1f | %s | %s | %s | %s | %s | %zu | %zu | %zu | %zu |\n", s.operations, s.seconds,
                mib(s.usage.resident_bytes).c_str(), ratio.c_str(), start ? "" : mib(s.usage.peak_bytes).c_str(),
                mib(s.usage.heap_in_use).c_str(), mib(s.usage.heap_free).c_str(), s.usage.threads,
                s.usage.descriptors, s.usage.mappings, s.usage.file_mappings);
  }
}

std::vector<std::string> breaches(const Settings& settings, const std::vector<Sample>& samples) {
  std::vector<std::string> found;
  const Usage& first = samples.at(1).usage;
  // The comparisons are strict, so a value exactly at its limit passes: with a ratio of 1.25 and
  // 100 MiB at first, 125 MiB is still within. A quantity that stays high is listed again for each
  // later sample.
  for (size_t i = 2; i < samples.size(); ++i) {
    const Usage& u = samples[i].usage;
    const std::string at = " at " + std::to_string(samples[i].operations) + " operations";
    if (settings.rss_ratio &&
        static_cast<double>(u.resident_bytes) > *settings.rss_ratio * static_cast<double>(first.resident_bytes))
      found.push_back("resident memory " + mib(u.resident_bytes) + " MiB, " + mib(first.resident_bytes) +
                      " MiB at first" + at);
    if (u.threads > first.threads)
      found.push_back(std::to_string(u.threads) + " threads, " + std::to_string(first.threads) + " at first" + at);
    if (u.descriptors > first.descriptors + settings.fd_slack)
      found.push_back(std::to_string(u.descriptors) + " descriptors, " + std::to_string(first.descriptors) +
                      " at first" + at);
    // Without a slack the check is skipped; with 64 and 300 mappings at first, 364 pass and 365
    // are reported.
    if (settings.mapping_slack && u.mappings > first.mappings + *settings.mapping_slack)
      found.push_back(std::to_string(u.mappings) + " mappings, " + std::to_string(first.mappings) + " at first" + at);
    if (u.file_mappings > first.file_mappings)
      found.push_back(std::to_string(u.file_mappings) + " mappings of files, " + std::to_string(first.file_mappings) +
                      " at first" + at);
  }
  return found;
}

std::string limits_text(const Settings& settings, size_t first_operations) {
  return "Limits against the sample at " + std::to_string(first_operations) + " operations: resident memory " +
         (settings.rss_ratio ? "at most " + fixed(*settings.rss_ratio, 2) + " times" : std::string("not checked")) +
         ", descriptors at most " + std::to_string(settings.fd_slack) + " more, mappings " +
         (settings.mapping_slack ? "at most " + std::to_string(*settings.mapping_slack) + " more"
                                 : std::string("not checked")) +
         ", threads and mappings of files none more.";
}

}  // namespace soak
