// Progress over a whole run: each file's work is a plan of steps (reading it, the operation, writing the
// result), weighted by what each costs, and the bar shows the files done plus the part done of those in
// flight, each file counting alike. So the bar moves on through reading and writing too, instead of
// sitting still while a PNG is decoded or compressed.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "progress_bar.h"
#include "rsimage/files/image_io.h"
#include "rsimage/progress.h"

namespace rsimage_tool {

// Relative costs of the steps, in milliseconds per megapixel as measured on a 4-megapixel photo
// (2560 x 1600) with one worker per core of a 15-core machine. The compression of a PNG dominates
// whatever the operation: a blur, grade or fade takes a few per cent of its time.
namespace step_cost {
inline constexpr double kReadPng = 40, kReadJpeg = 15, kReadNetpbm = 5;
inline constexpr double kWritePng = 260, kWriteJpeg = 10, kWriteNetpbm = 5;
// WebP (lossy at quality 80, and lossless), TIFF (deflate) and HEIF, timed beside PNG on the same photo
// and scaled to its figures.
inline constexpr double kReadWebp = 20, kReadTiff = 5, kReadHeif = 40;
inline constexpr double kWriteWebp = 40, kWriteWebpLossless = 720, kWriteTiff = 100;
inline constexpr double kOptimize = 20, kProgressive = 30;  // the lossless rewrite on top of kWriteJpeg
inline constexpr double kBlur = 8, kGrade = 8, kFade = 4;
// Reading an image whose format is not known yet: a PNG, the slowest to decode.
double read(std::optional<rsimage::ImageFormat> format);
}  // namespace step_cost

class BatchProgress {
 public:
  // `files` is how many files the run works on; `enabled` false shows nothing.
  BatchProgress(std::string label, size_t files, bool enabled);

  // How far file number `slot` (one per file in flight) is, from 0 to 1, and that it is finished.
  void set(size_t slot, double fraction);
  void file_done(size_t slot);

 private:
  void show();  // with the lock held

  ProgressBar bar_;
  std::mutex lock_;
  size_t files_;
  size_t done_ = 0;
  std::vector<double> in_flight_;  // by slot
};

// One file's steps in order. plan() names their weights; each step() gives the callback of the next step,
// the earlier ones then counting as done. A step beyond the plan reports nothing.
class FileProgress {
 public:
  FileProgress(BatchProgress* batch, size_t slot) : batch_(batch), slot_(slot) {}

  void plan(std::initializer_list<double> weights);
  rsimage::Progress step();

 private:
  void report(size_t step, double fraction);

  BatchProgress* batch_;  // null: nothing is shown
  size_t slot_;
  std::vector<double> weights_;
  size_t next_ = 0;      // the step that step() hands out next
  double reported_ = 0;  // the largest fraction reported, so that the file never goes back
};

}  // namespace rsimage_tool
