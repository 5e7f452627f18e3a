// Interleaved timing of contenders and the report that turns the medians into ratios.
//
// On a shared machine the load drifts over seconds, so contenders that are compared are never timed in
// blocks of their own: every repetition runs each of them once, in an order that rotates from one
// repetition to the next, and a contender's figure is the median of its repetitions.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace peers {

struct Contender {
  std::string name;
  unsigned threads;           // threads it runs on
  double megapixels;          // pixels of one run, in millions
  std::function<void()> run;  // one run: an image, a batch of images at once, a process
};

// Runs every contender `warmups` times untimed, then `repetitions` times interleaved; the wall-clock
// seconds of each run, per contender in the order given.
std::vector<std::vector<double>> interleave(const std::vector<Contender>& contenders, int repetitions,
                                            int warmups = 1);

double median(std::vector<double> values);

// One measured figure: what ran, on how many threads, the megapixels of one run and its times.
struct Figure {
  std::string subject, name;
  unsigned threads = 0;
  double megapixels = 0;
  std::vector<double> seconds;  // per repetition (per frame for a process run several frames)
  double median_seconds() const { return median(seconds); }
  double throughput() const { return megapixels / median_seconds(); }  // megapixels per second
};

class Report {
 public:
  // Records a figure and returns its index for targets and ratios.
  size_t figure(Figure figure);
  const Figure& at(size_t index) const { return figures_[index]; }

  // ours / peer throughput against a goal ("met" at or above it); without a goal, for information.
  void target(std::string label, size_t ours, size_t peer, double goal);
  void ratio(std::string label, size_t ours, size_t peer) { target(std::move(label), ours, peer, -1); }
  // A target this run could not measure, and why.
  void unmeasured(std::string label, double goal, std::string reason, bool at_most = false);
  // Throughput of the host API call over that of the raw library launches doing the same work.
  void host_over_raw(std::string label, size_t host, size_t raw);
  void note(std::string text) { notes_.push_back(std::move(text)); }
  // A ratio that is not one of throughputs (file sizes, peak memory, CPU time), worked out by the caller
  // with the texts of its two sides; met at or below the goal when `at_most`, else at or above it; without
  // a goal (negative), for information.
  void computed(std::string label, std::string ours, std::string peer, double ratio, double goal, bool at_most);

  // Markdown: the targets, the other ratios, host over raw, the figures, the notes.
  void print() const;


  struct Ratio {
    std::string label;
    size_t ours, peer;
    double goal;
  };
 private:
  std::vector<Figure> figures_;
  std::vector<Ratio> targets_, host_raw_;
  struct Unmeasured {
    std::string label, reason;
    double goal;
    bool at_most;
  };
  std::vector<Unmeasured> unmeasured_;
  std::vector<std::string> notes_;
  struct Computed {
    std::string label, ours, peer;
    double ratio, goal;
    bool at_most;
    bool met() const { return at_most ? ratio <= goal : ratio >= goal; }
  };
  std::vector<Computed> computed_;
};

}  // namespace peers
