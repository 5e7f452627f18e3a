// Smooth grade: rsimage::smooth_grade with tetrahedral and trilinear interpolation from the tool's warm
// .cube at its own size, against ffmpeg's lut3d with the same interpolation on the same file. ffmpeg runs
// as a process over raw RGBA frames of the photo, one frame looped in its input, with one filter thread
// or one per core; its time per frame is that of a run through lut3d less that of a run through the
// pass-through filter null over the same frames, divided by the frames. Every run is interleaved with ours.
#include <cstdio>
#include <fstream>

#include "process.h"
#include "setup.h"

namespace peers {

namespace {

struct SmoothFiles {
  std::filesystem::path frame, log;
};

std::vector<std::string> lut3d_args(const Setup& setup, const SmoothFiles& files, unsigned threads, int frames,
                                    const std::string& filter) {
  const std::string size = std::to_string(setup.photo.width) + "x" + std::to_string(setup.photo.height);
  return {setup.ffmpeg.string(), "-nostdin", "-hide_banner", "-loglevel", "error",
          "-filter_threads", std::to_string(threads), "-threads", "1",
          "-f", "rawvideo", "-pix_fmt", "rgba", "-video_size", size, "-framerate", "25",
          "-stream_loop", std::to_string(frames - 1), "-i", files.frame.string(),
          "-vf", filter, "-threads", "1", "-f", "null", "-"};
}

std::string lut3d_filter(const Setup& setup, const char* interp) {
  return "lut3d=file=" + setup.cube.string() + ":interp=" + interp;
}

// The largest difference of one colour component between ours and one frame graded by ffmpeg.
int worst_difference_to_ffmpeg(const Setup& setup, const SmoothFiles& files, const rsimage::Image& ours,
                               const char* interp) {
  const std::filesystem::path out = setup.work / "ffmpeg-smooth.rgba";
  std::vector<std::string> args = lut3d_args(setup, files, setup.cores, 1, lut3d_filter(setup, interp));
  args.resize(args.size() - 5);  // keep the input and the filter; write one raw frame instead of nothing
  for (const char* arg : {"-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgba", "-y"}) args.push_back(arg);
  args.push_back(out.string());
  run_process(args, files.log);
  std::vector<uint8_t> theirs(ours.pixel_count() * 4);
  std::ifstream(out, std::ios::binary).read(reinterpret_cast<char*>(theirs.data()),
                                            static_cast<std::streamsize>(theirs.size()));
  std::filesystem::remove(out);
  int worst = 0;
  for (size_t i = 0; i < ours.pixel_count(); ++i)
    for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int((&ours.pixels[i].r)[c]) - int(theirs[i * 4 + c])));
  return worst;
}

void smooth_grade_on(const Setup& setup, Report& report, const SmoothFiles& files, const rsimage::ColourTable& table,
                     unsigned threads) {
  rs::Context context(threads);
  const double mp = setup.megapixels();
  const int frames = threads == 1 ? 4 : 16;
  const auto ours = [&](rsimage::Interpolation interpolation) {
    return [&, interpolation] { rsimage::smooth_grade(context, setup.photo, table, {.interpolation = interpolation}); };
  };
  const auto ffmpeg = [&](std::string filter) {
    return [&, args = lut3d_args(setup, files, threads, frames, filter)] { run_process(args, files.log); };
  };
  const std::string runs = " (" + std::to_string(frames) + " frames, one process)";
  const auto figures =
      measure(report, setup, "smooth grade",
              {{"smooth grade tetrahedral", threads, mp, ours(rsimage::Interpolation::tetrahedral)},
               {"smooth grade trilinear", threads, mp, ours(rsimage::Interpolation::trilinear)},
               {"ffmpeg lut3d tetrahedral" + runs, threads, mp * frames, ffmpeg(lut3d_filter(setup, "tetrahedral"))},
               {"ffmpeg lut3d trilinear" + runs, threads, mp * frames, ffmpeg(lut3d_filter(setup, "trilinear"))},
               {"ffmpeg null" + runs, threads, mp * frames, ffmpeg("null")}});
  const auto per_frame = [&](size_t run, const char* name) {
    Figure figure{"smooth grade", std::string("ffmpeg lut3d ") + name + " per frame, less pass-through", threads, mp, {}};
    const std::vector<double>& with = report.at(figures[run]).seconds;
    const std::vector<double>& without = report.at(figures[4]).seconds;
    for (size_t i = 0; i < with.size(); ++i) figure.seconds.push_back((with[i] - without[i]) / frames);
    return report.figure(std::move(figure));
  };
  const size_t tetrahedral = per_frame(2, "tetrahedral"), trilinear = per_frame(3, "trilinear");
  const std::string on = threads == 1 ? ", 1 thread" : ", all cores";
  if (threads == 1) {
    report.ratio("smooth grade tetrahedral vs lut3d tetrahedral" + on, figures[0], tetrahedral);
    char text[160];
    std::snprintf(text, sizeof text, "smooth grade tetrahedral on 1 thread: %.0f MP/s (goal: 350 MP/s per core).",
                  report.at(figures[0]).throughput());
    report.note(text);
  } else {
    report.target("smooth grade tetrahedral vs lut3d tetrahedral" + on, figures[0], tetrahedral, 3.0);
  }
  report.ratio("smooth grade trilinear vs lut3d trilinear" + on, figures[1], trilinear);
}

}  // namespace

void bench_smooth_grade(const Setup& setup, Report& report) {
  rs::Context context(0);
  const rsimage::ColourTable table = rsimage::read_colour_table(setup.cube);
  const SmoothFiles files{setup.work / "forest-smooth.rgba", setup.work / "ffmpeg-smooth.log"};
  std::ofstream frame(files.frame, std::ios::binary);
  frame.write(reinterpret_cast<const char*>(setup.photo.pixels.data()),
              static_cast<std::streamsize>(setup.photo.pixel_count() * 4));
  if (!frame.flush()) throw std::runtime_error("cannot write " + files.frame.string());
  for (const auto& [interpolation, interp] : {std::pair{rsimage::Interpolation::tetrahedral, "tetrahedral"},
                                              std::pair{rsimage::Interpolation::trilinear, "trilinear"}}) {
    const rsimage::Image ours = rsimage::smooth_grade(context, setup.photo, table, {.interpolation = interpolation});
    char text[200];
    std::snprintf(text, sizeof text, "smooth grade %s against ffmpeg lut3d %s (%u-point table): at most %d apart "
                  "per component.", interp, interp, table.size, worst_difference_to_ffmpeg(setup, files, ours, interp));
    report.note(text);
  }
  smooth_grade_on(setup, report, files, table, 1);
  smooth_grade_on(setup, report, files, table, setup.cores);
  std::filesystem::remove(files.frame);
}

}  // namespace peers
