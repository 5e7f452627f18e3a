/*
 * Times contenders in a rotating order and turns their medians into a Markdown report on standard
 * output. Seconds collected by interleave() are kept in a Report as figures, and ratio rows refer
 * to those figures by index. Nothing is divided until print() runs, so figures must be recorded
 * before the rows that name them, and print() comes last. Throughput rows and computed rows share
 * one convention: a negative goal means the row is for information and goes to the section without
 * targets.
 */
#include "measure.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace peers {

// The result is indexed by contender, not by running order. With three contenders the repetitions
// run 0 1 2, then 1 2 0, then 2 0 1, so over a multiple of three repetitions each contender takes
// each position equally often.
std::vector<std::vector<double>> interleave(const std::vector<Contender>& contenders, int repetitions,
                                            int warmups) {
  for (int i = 0; i < warmups; ++i)
    for (const Contender& contender : contenders) contender.run();
  std::vector<std::vector<double>> seconds(contenders.size());
  const size_t n = contenders.size();
  for (int rep = 0; rep < repetitions; ++rep)
    for (size_t k = 0; k < n; ++k) {
      const size_t which = (k + rep) % n;
      // A steady clock cannot jump when the system time is adjusted in the middle of a run.
      const auto start = std::chrono::steady_clock::now();
      contenders[which].run();
      seconds[which].push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
  return seconds;
}

// Takes a copy, so sorting leaves the caller's times in repetition order. An even count averages
// the middle two: 3, 1, 10, 2 sorts to 1, 2, 3, 10 and gives 2.5.
double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Figures are only appended, so a returned index stays valid, while a reference obtained from at()
// may dangle after the next call.
size_t Report::figure(Figure figure) {
  figures_.push_back(std::move(figure));
  return figures_.size() - 1;
}

// The indexes are not checked here; both must come from figure() on this same report.
void Report::target(std::string label, size_t ours, size_t peer, double goal) {
  targets_.push_back({std::move(label), ours, peer, goal});
}

void Report::host_over_raw(std::string label, size_t host, size_t raw) {
  host_raw_.push_back({std::move(label), host, raw, 0.85});
}

void Report::unmeasured(std::string label, double goal, std::string reason, bool at_most) {
  unmeasured_.push_back({std::move(label), std::move(reason), goal, at_most});
}

void Report::computed(std::string label, std::string ours, std::string peer, double ratio, double goal,
                      bool at_most) {
  computed_.push_back({std::move(label), std::move(ours), std::move(peer), ratio, goal, at_most});
}

namespace {

// Throughput is per megapixel, so runs of different size compare: four 16 MP images in 0.2 s make
// 320 MP/s, against one in 0.1 s at 160 MP/s, a ratio of 2.
double value_of(const std::vector<Figure>& figures, const Report::Ratio& ratio) {
  return figures[ratio.ours].throughput() / figures[ratio.peer].throughput();
}

// One table of ratios: those with a goal (with_goals) or those without.
void print_ratios(const std::vector<Figure>& figures, const std::vector<Report::Ratio>& ratios, bool with_goals,
                  const char* ours, const char* peer) {
  std::printf("| %s | %s | %s | ratio |%s\n|---|---|---|---|%s\n", with_goals ? "target" : "comparison", ours, peer,
              with_goals ? " goal | |" : "", with_goals ? "---|---|" : "");
  for (const auto& ratio : ratios) {
    if ((ratio.goal >= 0) != with_goals) continue;
    const double value = value_of(figures, ratio);
    std::printf("| %s | %.1f MP/s | %.1f MP/s | %.2f |", ratio.label.c_str(), figures[ratio.ours].throughput(),
                figures[ratio.peer].throughput(), value);
    // The verdict uses the unrounded ratio, so 0.849 against a goal of 0.85 prints as 0.85 and
    // still counts as missed.
    if (with_goals) std::printf(" >= %.2f | %s |", ratio.goal, value >= ratio.goal ? "met" : "**missed**");
    std::printf("\n");
  }
}

}  // namespace

void Report::print() const {
  // Unmeasured targets count as goals from the start and can never be met, so skipping one lowers
  // the score. Host-over-raw rows show a verdict of their own but are not in this tally.
  size_t met = 0, goals = unmeasured_.size();
  for (const Ratio& ratio : targets_)
    if (ratio.goal >= 0) {
      ++goals;
      met += value_of(figures_, ratio) >= ratio.goal;
    }
  for (const Computed& row : computed_)
    if (row.goal >= 0) {
      ++goals;
      met += row.met();
    }
  std::printf("## Targets: ours / peer (throughput: > 1 is ours faster; rows with <= : lower is better)\n\n%zu of %zu targets met.\n\n", met, goals);
  print_ratios(figures_, targets_, true, "ours", "peer");
  // These rows, and the computed ones after them, continue the table that print_ratios() opened,
  // so they need its six columns and no blank line in between.
  for (const Unmeasured& row : unmeasured_)
    std::printf("| %s | | | | %s %.2f | not measured: %s |\n", row.label.c_str(), row.at_most ? "<=" : ">=", row.goal,
                row.reason.c_str());
  const auto print_computed = [&](bool with_goals) {
    for (const Computed& row : computed_) {
      if ((row.goal >= 0) != with_goals) continue;
      std::printf("| %s | %s | %s | %.2f |", row.label.c_str(), row.ours.c_str(), row.peer.c_str(), row.ratio);
      if (with_goals)
        std::printf(" %s %.2f | %s |", row.at_most ? "<=" : ">=", row.goal, row.met() ? "met" : "**missed**");
      std::printf("\n");
    }
  };
  print_computed(true);
  std::printf("\n## Other ratios (no target)\n\n"
              "Rows marked \"raw launches\" set the library's own launches (no host API) against the peer: what\n"
              "the kernels alone reach.\n\n");
  print_ratios(figures_, targets_, false, "ours", "peer");
  print_computed(false);
  std::printf("\n## Host API / raw library launches (same work, same threads)\n\n");
  print_ratios(figures_, host_raw_, true, "host API", "raw launches");
  std::printf("\n## Raw figures\n\n"
              "Medians of the interleaved repetitions; min and max show the spread. MP/s: megapixels per\n"
              "second of wall-clock time (for several images at once, all of them together).\n\n"
              "| subject | contender | threads | MP per run | median ms | min ms | max ms | MP/s |\n"
              "|---|---|---|---|---|---|---|---|\n");
  for (const Figure& f : figures_) {
    // Dereferencing both iterators requires every figure to hold at least one time.
    const auto [lo, hi] = std::minmax_element(f.seconds.begin(), f.seconds.end());
    std::printf("| %s | %s | %u | %.1f | %.1f | %.1f | %.1f | %.1f |\n", f.subject.c_str(), f.name.c_str(),
                f.threads, f.megapixels, f.median_seconds() * 1e3, *lo * 1e3, *hi * 1e3, f.throughput());
  }
  if (!notes_.empty()) {
    std::printf("\n## Checks and notes\n\n");
    for (const std::string& text : notes_) std::printf("- %s\n", text.c_str());
  }
}

}  // namespace peers
