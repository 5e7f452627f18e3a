// Implements the progress plans of file_progress.h: a file's steps are turned into its fraction done,
// and the files in flight into the one bar's units.
#include "file_progress.h"

#include <algorithm>
#include <numeric>

namespace rsimage_tool {
namespace {

// The bar's units per file: fine enough for any terminal width.
constexpr uint64_t kUnitsPerFile = 10000;

}  // namespace

double step_cost::read(std::optional<rsimage::ImageFormat> format) {
  if (!format) return kReadPng;
  switch (*format) {
    case rsimage::ImageFormat::png: return kReadPng;
    case rsimage::ImageFormat::jpeg: return kReadJpeg;
    case rsimage::ImageFormat::webp: return kReadWebp;
    case rsimage::ImageFormat::tiff: return kReadTiff;
    case rsimage::ImageFormat::heif: return kReadHeif;
    // These two leave the switch for the Netpbm cost below, as would any format not listed here.
    case rsimage::ImageFormat::ppm:
    case rsimage::ImageFormat::pam: break;
  }
  return kReadNetpbm;
}

BatchProgress::BatchProgress(std::string label, size_t files, bool enabled)
    : bar_(std::move(label), enabled && files > 0), files_(files) {}

void BatchProgress::set(size_t slot, double fraction) {
  const std::lock_guard lock(lock_);
  // Slots appear on first use; those added on the way start at 0 and so add nothing to the sum.
  if (in_flight_.size() <= slot) in_flight_.resize(slot + 1, 0.0);
  in_flight_[slot] = std::clamp(fraction, 0.0, 1.0);
  show();
}

// Clearing the slot and raising done_ under one lock keeps a finished file from counting twice,
// and leaves the slot free for another file.
void BatchProgress::file_done(size_t slot) {
  const std::lock_guard lock(lock_);
  if (slot < in_flight_.size()) in_flight_[slot] = 0.0;
  done_ = std::min(done_ + 1, files_);
  show();
}

void BatchProgress::show() {
  // With 4 files, 1 done and two in flight at 0.5 and 0.25, the bar gets 17500 of 40000 units.
  const double flying = std::accumulate(in_flight_.begin(), in_flight_.end(), 0.0);
  const double done = std::min(static_cast<double>(done_) + flying, static_cast<double>(files_));
  bar_.update(static_cast<uint64_t>(done * kUnitsPerFile), files_ * kUnitsPerFile);
}

// Restarts the step numbers but keeps reported_, so a new plan shows nothing until it passes the
// fraction already reached.
void FileProgress::plan(std::initializer_list<double> weights) {
  weights_.assign(weights.begin(), weights.end());
  next_ = 0;
}

rsimage::Progress FileProgress::step() {
  if (!batch_ || next_ >= weights_.size()) return {};
  const size_t step = next_++;
  report(step, 0.0);
  // The callback holds `this`, so this object must outlive it and stay in place.
  return [this, step](uint64_t done, uint64_t total) {
    if (total > 0) report(step, static_cast<double>(std::min(done, total)) / static_cast<double>(total));
  };
}

void FileProgress::report(size_t step, double fraction) {
  const double whole = std::accumulate(weights_.begin(), weights_.end(), 0.0);
  if (whole <= 0) return;
  // With weights 40, 8 and 260, half of step 1 gives (40 + 4) / 308, about 0.14.
  const double before = std::accumulate(weights_.begin(), weights_.begin() + static_cast<ptrdiff_t>(step), 0.0);
  const double at = (before + weights_[step] * fraction) / whole;
  if (at <= reported_) return;
  reported_ = at;
  batch_->set(slot_, at);
}

}  // namespace rsimage_tool
