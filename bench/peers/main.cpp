// Every subject of the project against its peer, through the host API, on one thread and on all cores;
// prints a Markdown report of ratios and raw figures on standard output.
//
//   peers_bench --corpus DIR --cube FILE --work DIR [--ffmpeg PROGRAM] [--tool RSIMAGE] [--repetitions N]
//               [--tool-repetitions N] [--only SUBJECT]
#include <opencv2/core.hpp>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "setup.h"

namespace {

// The "Parallel framework" line of OpenCV's build information: how it runs its threads.
std::string parallel_framework() {
  const std::string info = cv::getBuildInformation();
  const size_t at = info.find("Parallel framework:");
  if (at == std::string::npos) return "an unnamed framework";
  const size_t begin = info.find_first_not_of(' ', at + 19);
  return info.substr(begin, info.find('\n', begin) - begin);
}

}  // namespace

int main(int argc, char** argv) {
  peers::Setup setup;
  std::filesystem::path corpus;
  std::string only;
  setup.ffmpeg = "ffmpeg";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i], value = argv[i + 1];
    if (option == "--corpus") corpus = value;
    else if (option == "--cube") setup.cube = value;
    else if (option == "--work") setup.work = value;
    else if (option == "--ffmpeg") setup.ffmpeg = value;
    else if (option == "--tool") setup.tool = value;
    else if (option == "--repetitions") setup.repetitions = std::stoi(value);
    else if (option == "--tool-repetitions") setup.tool_repetitions = std::stoi(value);
    else if (option == "--only") only = value;
    else {
      std::fprintf(stderr, "unknown option %s\n", option.c_str());
      return 2;
    }
  }
  if (corpus.empty() || setup.cube.empty() || setup.work.empty()) {
    std::fprintf(stderr, "usage: %s --corpus DIR --cube FILE --work DIR [--ffmpeg PROGRAM] [--repetitions N] "
                 "[--tool RSIMAGE] [--tool-repetitions N] [--only jpeg|blur|grade|smooth-grade|fade|small|tool]\n", argv[0]);
    return 2;
  }
  try {
    std::filesystem::create_directories(setup.work);
    setup.photo = peers::forest_photo(corpus);
    setup.cores = std::max(1u, std::thread::hardware_concurrency());
    std::printf("Image: the corpus photo path-2560x1600.jpg tiled 2 x 2, %u x %u RGBA (%.1f MP), opaque. "
                "%d interleaved repetitions after one warm-up run; all cores = %u threads. OpenCV %s "
                "threads through %s.\n\n",
                setup.photo.width, setup.photo.height, setup.megapixels(), setup.repetitions, setup.cores,
                CV_VERSION, parallel_framework().c_str());
    peers::Report report;
    const struct {
      const char* name;
      void (*run)(const peers::Setup&, peers::Report&);
    } subjects[] = {{"jpeg", peers::bench_jpeg}, {"blur", peers::bench_blur}, {"grade", peers::bench_grade},
                    {"smooth-grade", peers::bench_smooth_grade},
                    {"fade", peers::bench_fade}, {"small", peers::bench_small_images},
                    {"tool", peers::bench_tool_runs}};
    for (const auto& subject : subjects)
      if (only.empty() || only == subject.name) {
        std::fprintf(stderr, "measuring %s\n", subject.name);
        subject.run(setup, report);
      }
    report.print();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "peers_bench: %s\n", error.what());
    return 1;
  }
  return 0;
}
