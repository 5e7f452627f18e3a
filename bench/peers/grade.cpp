// Grade: rsimage::grade at full intensity, approximated (the nearest entry) and root (the blend along
// blue), against ffmpeg's lut3d filter with interp=nearest and interp=trilinear on the same 64-level cube
// written out as a .cube file. ffmpeg runs as a process over one raw RGBA frame of the photo, read once
// and repeated inside the filter graph by the loop filter, with one filter thread or one per core; its
// time per frame is that of a run through lut3d less that of a run through the pass-through filter null
// over the same frames (process start-up, reading the frame once), divided by the frames. Every run is
// interleaved with ours.
#include <cmath>
#include <cstring>
#include <fstream>

#include "process.h"
#include "setup.h"

namespace peers {

namespace {

struct Files {
  std::filesystem::path frame, cube, log;
};

// One raw frame of the photo and the grade's cube as a 64-level .cube file.
Files write_files(const Setup& setup, rs::Context& context, const rsimage::Image& tiled_cube) {
  Files files{setup.work / "forest.rgba", setup.work / "grade-64.cube", setup.work / "ffmpeg.log"};
  std::ofstream frame(files.frame, std::ios::binary);
  frame.write(reinterpret_cast<const char*>(setup.photo.pixels.data()),
              static_cast<std::streamsize>(setup.photo.pixel_count() * 4));
  if (!frame.flush()) throw std::runtime_error("cannot write " + files.frame.string());
  rsimage::write_cube_file(files.cube, rsimage::flatten(context, tiled_cube));
  return files;
}

std::vector<std::string> ffmpeg_args(const Setup& setup, const Files& files, unsigned threads, int frames,
                                     const std::string& filter) {
  const std::string size = std::to_string(setup.photo.width) + "x" + std::to_string(setup.photo.height);
  return {setup.ffmpeg.string(), "-nostdin", "-hide_banner", "-loglevel", "error",
          "-filter_threads", std::to_string(threads), "-threads", "1",
          "-f", "rawvideo", "-pix_fmt", "rgba", "-video_size", size, "-framerate", "25", "-i", files.frame.string(),
          "-vf", "loop=loop=" + std::to_string(frames - 1) + ":size=1:start=0," + filter, "-threads", "1",
          "-f", "null", "-"};
}

std::string lut3d(const Files& files, const char* interp) {
  return "lut3d=file=" + files.cube.string() + ":interp=" + interp;
}

// The mean absolute difference per component between our grade and one frame graded by ffmpeg: both
// apply one cube, so the figures differ only by rounding and by how each picks or blends entries.
double difference_to_ffmpeg(const Setup& setup, const Files& files, const rsimage::Image& ours, const char* interp) {
  const std::filesystem::path out = setup.work / "ffmpeg-graded.rgba";
  std::vector<std::string> args = ffmpeg_args(setup, files, setup.cores, 1, lut3d(files, interp));
  args.resize(args.size() - 5);  // keep the input and the filter; write one raw frame instead of nothing
  for (const char* arg : {"-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgba", "-y"}) args.push_back(arg);
  args.push_back(out.string());
  run_process(args, files.log);
  std::vector<uint8_t> theirs(ours.pixel_count() * 4);
  std::ifstream(out, std::ios::binary).read(reinterpret_cast<char*>(theirs.data()),
                                            static_cast<std::streamsize>(theirs.size()));
  std::filesystem::remove(out);
  double sum = 0;
  for (size_t i = 0; i < ours.pixel_count(); ++i)
    for (int c = 0; c < 3; ++c) sum += std::abs(int((&ours.pixels[i].r)[c]) - int(theirs[i * 4 + c]));
  return sum / (3.0 * ours.pixel_count());
}

// The library driven directly on prepared allocations, into an output of its own.
struct RawGrade {
  rs::Allocation in, lut, out;
  rsimage::CubeGrade grader;

  RawGrade(rs::Context& context, const rsimage::Image& photo, const rsimage::Image& cube)
      : in(rs::Allocation::create_2d(4, photo.width, photo.height)),
        lut(rs::Allocation::create_2d(4, cube.width, cube.height)),
        out(rs::Allocation::create_2d(4, photo.width, photo.height)), grader(context) {
    std::memcpy(in.data(), photo.pixels.data(), photo.pixel_count() * 4);
    std::memcpy(lut.data(), cube.pixels.data(), cube.pixel_count() * 4);
    grader.bind_rsAllocationIn(in);
    grader.bind_rsAllocationLut(lut);
    grader.set_alpha(255);
  }
};

void grade_on(const Setup& setup, Report& report, const Files& files, const rsimage::Image& cube, unsigned threads) {
  rs::Context context(threads);
  const rsimage::Image& photo = setup.photo;
  const double mp = setup.megapixels();
  const int frames = threads == 1 ? 8 : 32;
  RawGrade raw(context, photo, cube);
  const auto grade = [&](rsimage::GradeKernel kernel) {
    rsimage::grade(context, photo, cube, rsimage::GradeOptions{.intensity = 255, .kernel = kernel});
  };
  const auto ffmpeg = [&](std::string filter) {
    return [&, args = ffmpeg_args(setup, files, threads, frames, filter)] { run_process(args, files.log); };
  };
  const std::string runs = " (" + std::to_string(frames) + " frames of one picture, one process)";
  const auto figures = measure(
      report, setup, "grade",
      {{"grade approximated", threads, mp, [&] { grade(rsimage::GradeKernel::nearest); }},
       {"grade root", threads, mp, [&] { grade(rsimage::GradeKernel::blend); }},
       {"raw approximated", threads, mp, [&] { raw.grader.forEach_approximated(raw.out); }},
       {"raw root", threads, mp, [&] { raw.grader.forEach_root(raw.out); }},
       {"ffmpeg lut3d nearest" + runs, threads, mp * frames, ffmpeg(lut3d(files, "nearest"))},
       {"ffmpeg lut3d trilinear" + runs, threads, mp * frames, ffmpeg(lut3d(files, "trilinear"))},
       {"ffmpeg null" + runs, threads, mp * frames, ffmpeg("null")}});

  // Per frame: each repetition's filter run less the same repetition's pass-through run.
  const auto per_frame = [&](size_t run, const char* name) {
    Figure figure{"grade", std::string("ffmpeg lut3d ") + name + " per frame, less pass-through", threads, mp, {}};
    const std::vector<double>& with = report.at(figures[run]).seconds;
    const std::vector<double>& without = report.at(figures[6]).seconds;
    for (size_t i = 0; i < with.size(); ++i) figure.seconds.push_back((with[i] - without[i]) / frames);
    return report.figure(std::move(figure));
  };
  const size_t nearest = per_frame(4, "nearest"), trilinear = per_frame(5, "trilinear");
  const std::string on = threads == 1 ? ", 1 thread" : ", all cores";
  report.target("grade approximated vs lut3d nearest" + on, figures[0], nearest, 1.5);
  report.target("grade root vs lut3d trilinear" + on, figures[1], trilinear, 1.5);
  report.ratio("raw launches: grade approximated vs lut3d nearest" + on, figures[2], nearest);
  report.ratio("raw launches: grade root vs lut3d trilinear" + on, figures[3], trilinear);
  report.host_over_raw("grade approximated" + on, figures[0], figures[2]);
  report.host_over_raw("grade root" + on, figures[1], figures[3]);
}

}  // namespace

void bench_grade(const Setup& setup, Report& report) {
  if (!have_program(setup.ffmpeg.string())) {
    for (const char* on : {", 1 thread", ", all cores"})
      for (const char* what : {"grade approximated vs lut3d nearest", "grade root vs lut3d trilinear"})
        report.unmeasured(std::string(what) + on, 1.5, setup.ffmpeg.string() + " is not installed (ffmpeg)");
    return;
  }
  rs::Context context(0);
  const rsimage::Image cube = rsimage::read_cube_file(setup.cube);
  const Files files = write_files(setup, context, cube);
  for (const auto& [kernel, interp] : {std::pair{rsimage::GradeKernel::nearest, "nearest"},
                                       std::pair{rsimage::GradeKernel::blend, "trilinear"}}) {
    const rsimage::Image ours = rsimage::grade(context, setup.photo, cube, {.intensity = 255, .kernel = kernel});
    char text[200];
    std::snprintf(text, sizeof text, "grade %s against ffmpeg lut3d %s: mean |difference| %.2f per component.",
                  kernel == rsimage::GradeKernel::nearest ? "approximated" : "root", interp,
                  difference_to_ffmpeg(setup, files, ours, interp));
    report.note(text);
  }
  grade_on(setup, report, files, cube, 1);
  grade_on(setup, report, files, cube, setup.cores);
  std::filesystem::remove(files.frame);
}

}  // namespace peers
