// What every subject shares: the photo, the threads, the repetitions, the peers' tools and a scratch folder.
#pragma once

#include <filesystem>
#include <string>

#include "measure.h"
#include "rsimage/rsimage.h"

namespace peers {

struct Setup {
  rsimage::Image photo;         // the forest photo tiled 2 x 2: 5120 x 3200, opaque RGBA
  std::filesystem::path cube;   // a .cube file (the tool's warm grade)
  std::filesystem::path ffmpeg; // the ffmpeg program
  std::filesystem::path work;   // scratch files (raw frames, cube files)
  std::filesystem::path tool;   // the rsimage program, for the whole-process runs (empty: left out)
  unsigned cores = 1;           // all cores: threads of the all-core runs and images at once
  int repetitions = 7;
  int tool_repetitions = 3;     // of the whole-process runs, seconds each
  double megapixels() const { return static_cast<double>(photo.pixel_count()) / 1e6; }
};

// The corpus photo path-2560x1600.jpg repeated twice across and twice down.
rsimage::Image forest_photo(const std::filesystem::path& corpus);

// Times the contenders interleaved and records one figure each; their indexes in the report.
std::vector<size_t> measure(Report& report, const Setup& setup, const std::string& subject,
                            const std::vector<Contender>& contenders);

// Runs task(0) .. task(count - 1) on `count` threads of their own and waits for them.
void on_threads(unsigned count, const std::function<void(unsigned)>& task);

void bench_jpeg(const Setup& setup, Report& report);
void bench_blur(const Setup& setup, Report& report);
void bench_grade(const Setup& setup, Report& report);
void bench_smooth_grade(const Setup& setup, Report& report);
void bench_fade(const Setup& setup, Report& report);
void bench_small_images(const Setup& setup, Report& report);
void bench_tool_runs(const Setup& setup, Report& report);

}  // namespace peers
