// The tool as users run it: whole processes, from a file to a file, on the 16 MP photo written as PNG,
// JPEG and PPM, against peers that are programs too, each run interleaved with ours:
//   blur r=10        rsimage blur IN out.png --radius 10     vips gaussblur IN out.png 4.47 (the sigma whose
//                                                            kernel spans about the stack blur's 21 pixels)
//   grade            rsimage grade IN cube out.png            ffmpeg -vf lut3d=...:interp=trilinear out.png
//   fade alpha 128   rsimage fade IN MIRROR out.png           ffmpeg blend, all_mode=normal at 128/255
//   encode q80       rsimage encode IN out.jpg                cjpeg -quality 80 -sample 1x1 (PPM only; cjpeg
//                                                            reads no PNG or JPEG: those against vips jpegsave
//                                                            at Q 80 without subsampling)
//   encode --restart rsimage encode IN out.jpg --restart      cjpeg, as above
// and rsimage encode on all cores against --threads 1 (wall-clock and CPU time). Both sides of a grade
// read the same 64-level cube file, and every output is a PNG (the encodes a JPEG), whose sizes are set
// side by side. The tool's peak resident memory for blur, grade and fade (PNG in, PNG out), as
// /usr/bin/time measures it, is given per decoded image (width x height x 4 bytes). A peer that is not installed is left out with a line saying so.
#include <cstdio>
#include <filesystem>
#include <map>

#include "process.h"
#include "setup.h"

namespace peers {

namespace {

constexpr const char* kFormats[] = {"png", "jpg", "ppm"};

struct Run {
  std::string name;       // the contender's name in the raw figures
  std::vector<std::string> argv;
  std::filesystem::path output;
  unsigned threads;       // the threads it may use
  std::vector<ProcessCost> costs;  // one per repetition
};

rsimage::Image mirrored(const rsimage::Image& photo) {
  rsimage::Image image = rsimage::Image::uninitialised(photo.width, photo.height);
  for (uint32_t y = 0; y < photo.height; ++y) {
    const auto from = photo.row(y);
    std::reverse_copy(from.begin(), from.end(), image.row(y).begin());
  }
  return image;
}

std::string mib(double kib) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MiB", kib / 1024);
  return text;
}

std::string bytes_text(uintmax_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f MB", static_cast<double>(bytes) / 1e6);
  return text;
}

}  // namespace

void bench_tool_runs(const Setup& setup, Report& report) {
  if (setup.tool.empty() || !have_program(setup.tool.string())) {
    report.note("tool runs left out: no rsimage program given (--tool)");
    return;
  }
  const bool vips = have_program("vips"), cjpeg = have_program("cjpeg"), ffmpeg = have_program(setup.ffmpeg.string());
  const std::string tool = setup.tool.string(), ff = setup.ffmpeg.string();
  const std::filesystem::path work = setup.work / "tool";
  std::filesystem::create_directories(work);
  const std::filesystem::path log = work / "process.log";
  const double mp = setup.megapixels();

  // The inputs, written by the host library (the JPEG at its default quality 80).
  {
    rs::Context context(0);
    const rsimage::Image mirror = mirrored(setup.photo);
    for (const auto& [name, image] : {std::pair{"photo.", &setup.photo}, std::pair{"mirror.", &mirror}}) {
      rsimage::write_image(work / (std::string(name) + "png"), *image, rsimage::ImageFormat::png);
      rsimage::write_image(work / (std::string(name) + "ppm"), *image, rsimage::ImageFormat::ppm);
      rsimage::ImageRowSource rows(*image);
      rsimage::FileSink jpeg(work / (std::string(name) + "jpg"));
      rsimage::encode_jpeg(context, rows, jpeg, {});
      jpeg.finish();
    }
    rsimage::write_cube_file(work / "grade-64.cube", rsimage::flatten(context, rsimage::read_cube_file(setup.cube)));
  }
  const std::string cube = (work / "grade-64.cube").string();
  const std::vector<std::string> ffmpeg_start{ff, "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};

  std::vector<Run> runs;
  std::map<std::string, size_t> index;  // key -> runs
  const auto add = [&](const std::string& key, std::string name, std::vector<std::string> argv,
                       std::filesystem::path output, unsigned threads = 0) {
    index[key] = runs.size();
    runs.push_back({std::move(name), std::move(argv), std::move(output), threads ? threads : setup.cores, {}});
  };
  for (const char* format : kFormats) {
    const std::string f = format, in = (work / ("photo." + f)).string(), mirror = (work / ("mirror." + f)).string();
    const auto out = [&](const std::string& what) { return work / (what + "-" + f + ".png"); };
    add("blur " + f, "rsimage blur " + f + " -> png r=10", {tool, "blur", in, out("ours-blur"), "--radius", "10", "-q"},
        out("ours-blur"));
    if (vips)
      add("vips " + f, "vips gaussblur " + f + " -> png sigma 4.47", {"vips", "gaussblur", in, out("vips-blur"), "4.47"},
          out("vips-blur"));
    add("grade " + f, "rsimage grade " + f + " -> png", {tool, "grade", in, cube, out("ours-grade"), "-q"},
        out("ours-grade"));
    add("fade " + f, "rsimage fade " + f + " -> png alpha 128", {tool, "fade", in, mirror, out("ours-fade"), "-q"},
        out("ours-fade"));
    if (ffmpeg) {
      std::vector<std::string> lut = ffmpeg_start;
      for (const std::string& arg : {std::string("-i"), in, std::string("-vf"),
                                     "lut3d=file=" + cube + ":interp=trilinear", std::string("-frames:v"),
                                     std::string("1"), std::string("-update"), std::string("1"), out("ffmpeg-grade").string()})
        lut.push_back(arg);
      add("lut3d " + f, "ffmpeg lut3d trilinear " + f + " -> png", lut, out("ffmpeg-grade"));
      std::vector<std::string> blend = ffmpeg_start;
      for (const std::string& arg :
           {std::string("-i"), in, std::string("-i"), mirror, std::string("-filter_complex"),
            std::string("[0:v][1:v]blend=all_mode=normal:all_opacity=0.50196"), std::string("-frames:v"),
            std::string("1"), std::string("-update"), std::string("1"), out("ffmpeg-fade").string()})
        blend.push_back(arg);
      add("blend " + f, "ffmpeg blend " + f + " -> png", blend, out("ffmpeg-fade"));
    }
    const std::filesystem::path ours_jpeg = work / ("ours-encode-" + f + ".jpg");
    add("encode " + f, "rsimage encode " + f + " q80", {tool, "encode", in, ours_jpeg, "--quality", "80", "-q"},
        ours_jpeg);
    const std::filesystem::path peer_jpeg = work / ("peer-encode-" + f + ".jpg");
    if (f == "ppm" && cjpeg)
      add("jpeg peer " + f, "cjpeg -quality 80 -sample 1x1 " + f,
          {"cjpeg", "-quality", "80", "-sample", "1x1", "-outfile", peer_jpeg, in}, peer_jpeg, 1);
    else if (f != "ppm" && vips)
      add("jpeg peer " + f, "vips jpegsave " + f + " Q 80 4:4:4",
          {"vips", "jpegsave", in, peer_jpeg, "--Q", "80", "--subsample-mode", "off"}, peer_jpeg);
  }
  const std::string ppm = (work / "photo.ppm").string();
  add("restart ppm", "rsimage encode ppm q80 --restart", {tool, "encode", ppm, work / "ours-restart.jpg", "--quality",
      "80", "--restart", "-q"}, work / "ours-restart.jpg");
  add("one thread ppm", "rsimage encode ppm q80 --threads 1", {tool, "encode", ppm, work / "ours-one.jpg", "--quality",
      "80", "--threads", "1", "-q"}, work / "ours-one.jpg", 1);

  std::vector<Contender> contenders;
  for (Run& run : runs)  // MP per run: the image made (a fade reads two)
    contenders.push_back({run.name, run.threads, mp, [&run, &log] { run.costs.push_back(run_process_measured(run.argv, log)); }});
  // The inputs were just written and are in the page cache: no warm-up run.
  std::vector<std::vector<double>> seconds = interleave(contenders, setup.tool_repetitions, 0);
  std::vector<size_t> figure(runs.size());
  for (size_t i = 0; i < runs.size(); ++i)
    figure[i] = report.figure({"tool", runs[i].name, runs[i].threads, contenders[i].megapixels, std::move(seconds[i])});
  const auto has = [&](const std::string& key) { return index.count(key) > 0; };
  const auto at = [&](const std::string& key) { return index.at(key); };
  const auto size_of = [&](const std::string& key) { return std::filesystem::file_size(runs[at(key)].output); };

  // Speed and file size against the peer, for every input; the targets are PNG to PNG.
  struct Pair {
    const char* ours;
    const char* peer;
    const char* label;
    const char* missing;  // why there is no peer when it is not installed
    double goal;
  };
  const Pair pairs[] = {
      {"blur", "vips", "tool blur r=10 vs vips gaussblur 4.47", "vips is not installed (libvips-tools)", 1.5},
      {"grade", "lut3d", "tool grade vs ffmpeg lut3d trilinear", "ffmpeg is not installed", 1.5},
      {"fade", "blend", "tool fade vs ffmpeg blend", "ffmpeg is not installed", 1.5},
      {"encode", "jpeg peer", "tool encode q80 vs cjpeg (PPM) or vips jpegsave (PNG, JPEG)",
       "cjpeg (libjpeg-turbo-progs) or vips is not installed", -1},
  };
  for (const Pair& pair : pairs)
    for (const char* format : kFormats) {
      const std::string f = format, label = std::string(pair.label) + ", " + f + (pair.goal >= 0 ? " -> png" : "");
      const double goal = f == "png" ? pair.goal : -1;
      if (!has(std::string(pair.peer) + " " + f)) {
        if (goal >= 0) report.unmeasured(label, goal, pair.missing);
        else report.note(label + ": left out, " + pair.missing);
        continue;
      }
      const size_t ours = at(std::string(pair.ours) + " " + f), peer = at(std::string(pair.peer) + " " + f);
      report.target(label, figure[ours], figure[peer], goal);
      const uintmax_t ours_bytes = size_of(std::string(pair.ours) + " " + f),
                      peer_bytes = size_of(std::string(pair.peer) + " " + f);
      report.computed(label + ": output size", bytes_text(ours_bytes), bytes_text(peer_bytes),
                      static_cast<double>(ours_bytes) / static_cast<double>(peer_bytes), goal >= 0 ? 1.05 : -1, true);
    }

  if (has("jpeg peer ppm")) {
    report.target("tool encode --restart vs cjpeg, ppm", figure[at("restart ppm")], figure[at("jpeg peer ppm")], 4.0);
    report.computed("tool encode --restart vs cjpeg, ppm: output size", bytes_text(size_of("restart ppm")),
                    bytes_text(size_of("jpeg peer ppm")),
                    double(size_of("restart ppm")) / double(size_of("jpeg peer ppm")), -1, true);
  } else {
    report.unmeasured("tool encode --restart vs cjpeg, ppm", 4.0, "cjpeg is not installed (libjpeg-turbo-progs)");
  }
  report.target("tool encode on all cores vs --threads 1, ppm (wall-clock)", figure[at("encode ppm")],
                figure[at("one thread ppm")], 1.3);
  const auto median_cpu = [&](const std::string& key) {
    std::vector<double> cpu;
    for (const ProcessCost& cost : runs[at(key)].costs) cpu.push_back(cost.cpu_seconds);
    return median(cpu);
  };
  char text[64];
  const double all_cpu = median_cpu("encode ppm"), one_cpu = median_cpu("one thread ppm");
  std::snprintf(text, sizeof text, "%.0f ms", all_cpu * 1e3);
  const std::string all_text = text;
  std::snprintf(text, sizeof text, "%.0f ms", one_cpu * 1e3);
  report.computed("tool encode on all cores vs --threads 1, ppm: CPU time (all cores / one)", all_text, text,
                  all_cpu / one_cpu, -1, true);

  // Peak memory per decoded image: the lowest peak of the repetitions (the machine's other load adds
  // nothing to it, but a run's peak is its own).
  const double image_kib = static_cast<double>(setup.photo.pixel_count()) * 4 / 1024;
  for (const auto& [command, goal] : {std::pair{"blur", 1.25}, std::pair{"grade", 1.25}, std::pair{"fade", 2.25}}) {
    const std::string label = std::string("tool ") + command + " png -> png: peak memory / one decoded image";
    if (!can_measure_peak_memory()) {
      report.unmeasured(label, goal, "/usr/bin/time is not installed (time)", true);
      continue;
    }
    long peak = 0;
    for (const ProcessCost& cost : runs[at(std::string(command) + " png")].costs)
      peak = peak == 0 ? cost.peak_kib : std::min(peak, cost.peak_kib);
    report.computed(label, mib(double(peak)), mib(image_kib), double(peak) / image_kib, goal, true);
  }
  // Every run's CPU time and peak memory, for what the wall-clock figures do not show.
  for (const Run& run : runs) {
    std::vector<double> cpu;
    long peak = 0;
    for (const ProcessCost& cost : run.costs) {
      cpu.push_back(cost.cpu_seconds);
      peak = peak == 0 ? cost.peak_kib : std::min(peak, cost.peak_kib);
    }
    std::snprintf(text, sizeof text, ": CPU %.0f ms, peak ", median(cpu) * 1e3);
    report.note(run.name + text + (peak > 0 ? mib(double(peak)) : std::string("not measured")));
  }
  for (const Run& run : runs) std::filesystem::remove(run.output);
}

}  // namespace peers
