// Implements run_batch() of batch.h: the plan that names every output and refuses clashes before any
// work, and the job threads that take the files in order, each admitted by the memory budget.
#include "batch.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <filesystem>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "commands.h"
#include "failure.h"
#include "file_progress.h"
#include "input_format.h"
#include "memory_budget.h"
#include "memory_estimate.h"
#include "output_format.h"
#include "output_target.h"
#include "report.h"
#include "rs/thread_start.h"
#include "rsimage/printable.h"

namespace rsimage_tool {
namespace {

// Files open at once without --jobs: enough to keep the workers busy while others decode and compress
// (which each run on one thread), few enough that memory stays a small multiple of one file's.
constexpr size_t kDefaultJobs = 4;


const char* extension_of(rsimage::ImageFormat format) {
  switch (format) {
    case rsimage::ImageFormat::png: return ".png";
    case rsimage::ImageFormat::jpeg: return ".jpg";
    case rsimage::ImageFormat::ppm: return ".ppm";
    case rsimage::ImageFormat::pam: return ".pam";
    case rsimage::ImageFormat::webp: return ".webp";
    case rsimage::ImageFormat::tiff: return ".tif";
    case rsimage::ImageFormat::heif: return ".jpg";  // read only: a photo stays a lossy photo
  }
  return ".png";
}

// The extension of the output made from `input`: JPEG for encode, else the format --format names, else
// the input's own (by its contents), spelled as the input spells it when its name says that format.
std::string output_extension(const Invocation& invocation, const std::string& input) {
  if (std::holds_alternative<EncodeRequest>(invocation.request)) return ".jpg";
  const std::optional<std::string>& format = invocation.common.format;
  if (format) return extension_of(image_format(output_kind("." + *format, format, kPictures)));
  const std::optional<rsimage::ImageFormat> named = rsimage::format_from_extension(input);
  const std::optional<rsimage::ImageFormat> held = sniff_format(input);
  if (held == rsimage::ImageFormat::heif) return extension_of(*held);
  if (held) return named == held ? std::filesystem::path(input).extension().string() : extension_of(*held);
  // Unreadable or of no known format: the file fails when it is read, before anything is written.
  return named && named != rsimage::ImageFormat::heif ? std::filesystem::path(input).extension().string() : ".png";
}

struct FileJob {
  std::string input, output;
};

// Two outputs of different names that are one file through symbolic links (out/a.png and out/b.png
// leading to one file) would each replace the other's result. An output is known by the directory entry
// that writing it replaces or creates, its folder's device and inode and its name (so that another path
// to the folder is caught too), and an existing file that has no other hard link also by its own device
// and inode (so that a file system that ignores case is caught where the file exists). A device such as
// /dev/null takes any number of writers.
void refuse_outputs_of_one_file(const std::vector<FileJob>& jobs) {
  std::map<std::tuple<dev_t, ino_t, std::string>, const FileJob*> entries;
  std::map<std::pair<dev_t, ino_t>, const FileJob*> files;
  for (const FileJob& job : jobs) {
    struct stat file {};
    const bool exists = stat(job.output.c_str(), &file) == 0;
    if (exists && S_ISCHR(file.st_mode)) continue;
    std::filesystem::path target;
    try {
      target = output_target(job.output);
    } catch (const Failure&) {
      continue;  // links that loop: this file fails on its own line when it is written
    }
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    const FileJob* other = nullptr;
    struct stat place {};
    if (stat(folder.c_str(), &place) == 0) {
      const auto [at, fresh] = entries.emplace(std::tuple{place.st_dev, place.st_ino, target.filename().string()}, &job);
      if (!fresh) other = at->second;
    }
    if (!other && exists && file.st_nlink == 1) {
      const auto [at, fresh] = files.emplace(std::pair{file.st_dev, file.st_ino}, &job);
      if (!fresh) other = at->second;
    }
    if (other)
      throw Failure(other->output + " and " + job.output + " are one file, so the results of " + other->input + " and " +
                    job.input + " would replace each other; remove the link or run them as two batches");
  }
}

// Every input with the output it writes, checked against one another before any work.
std::vector<FileJob> plan_batch(const Invocation& invocation) {
  const CommonOptions& common = invocation.common;
  const std::string& directory = *common.output_dir;
  struct stat folder {};
  if (stat(directory.c_str(), &folder) != 0) throw Failure(directory + ": the output folder does not exist");
  if (!S_ISDIR(folder.st_mode)) throw Failure(directory + ": the output folder is not a folder");

  std::vector<FileJob> jobs;
  std::map<std::string, std::string> writer;  // output name -> the input that writes it
  for (const std::string& input : common.inputs) {
    const std::filesystem::path name = std::filesystem::path(input).filename();
    if (name.empty() || name == "." || name == "..") throw UsageError(input + ": names a folder, not an image");
    const std::string output =
        (std::filesystem::path(directory) / name.stem()).string() + output_extension(invocation, input);
    const auto [at, fresh] = writer.emplace(output, input);
    if (!fresh)
      throw UsageError(at->second + " and " + input + " would both be written to " + output +
                       "; give them different names or run them as two batches");
    if (!std::holds_alternative<EncodeRequest>(invocation.request)) {
      const OutputKind kind = output_kind(output, common.format, kPictures);
      if (const std::optional<MisplacedOption> misplaced = misplaced_option(kind, common))
        throw UsageError(std::string(misplaced->option) + " applies to " + misplaced->applies_to + " only, and " +
                         output + " would be written as " + kind_name(kind) + " (give --format)");
    }
    jobs.push_back({input, output});
  }

  refuse_outputs_of_one_file(jobs);

  // An output that would replace an input of the batch (or the cube), found by device and inode so that
  // another path to the same file or a hard link is caught too.
  std::map<std::pair<dev_t, ino_t>, std::string> inputs;
  std::vector<std::string> read = common.inputs;
  if (const auto* grade = std::get_if<GradeRequest>(&invocation.request)) read.push_back(grade->cube);
  for (const std::string& input : read) {
    struct stat file {};
    if (stat(input.c_str(), &file) == 0) inputs.emplace(std::pair{file.st_dev, file.st_ino}, input);
  }
  for (const FileJob& job : jobs) {
    struct stat file {};
    if (stat(job.output.c_str(), &file) != 0) continue;
    if (const auto found = inputs.find({file.st_dev, file.st_ino}); found != inputs.end())
      throw Failure(job.output + ": output is the same file as the input " + found->second +
                    "; refusing to overwrite it");
  }
  return jobs;
}

// The request of one file: the batch's own with this input and output.
Request request_for(const Request& batch, const FileJob& job) {
  Request request = batch;
  std::visit(Dispatch{
                 [&](EncodeRequest& r) { r.input = job.input; r.output = job.output; },
                 [&](BlurRequest& r) { r.input = job.input; r.output = job.output; },
                 [&](GradeRequest& r) { r.input = job.input; r.output = job.output; },
                 [](auto&) { throw std::logic_error("rsimage: this command takes no batch"); },
             },
             request);
  return request;
}

// A failure's message as its own line names the file: the host's and the tool's messages mostly start
// with the file they are about, as it is or, from the host, already escaped (rsimage::printable); one
// that names neither file gets the input's name in front.
std::string about(const FileJob& job, const std::string& message) {
  for (const std::string& name : {job.input, job.output, rsimage::printable(job.input), rsimage::printable(job.output)})
    if (message.find(name) != std::string::npos) return message;
  return job.input + ": " + message;
}

// The refusal of a file whose estimate exceeds the whole budget.
std::string over_budget(const FileJob& job, const MemoryEstimate& need, const MemoryBudget& budget,
                        const CommonOptions& common) {
  return input_name(job.input) + ": needs about " + memory_text(need.bytes + kProgramBytes) + " of memory" +
         (need.size.empty() ? "" : " for " + need.size) + ", more than the batch may hold, " +
         memory_text(budget.total()) +
         (common.max_memory ? " (--max-memory)" : " (half of this machine's memory; --max-memory sets it)");
}

std::string files_text(size_t count) { return std::to_string(count) + (count == 1 ? " file" : " files"); }

}  // namespace

int run_batch(const Invocation& invocation) {
  const CommonOptions& common = invocation.common;
  const std::vector<FileJob> files = plan_batch(invocation);
  const size_t workers = std::min(files.size(), common.jobs ? size_t{common.jobs} : kDefaultJobs);

  rs::Context context(common.threads);
  // The cube is the same for every file: read once, and a bad one stops the batch before any work.
  std::optional<GradeCube> cube;
  if (const auto* grade = std::get_if<GradeRequest>(&invocation.request))
    cube = read_grade_cube(context, common, *grade);
  BatchProgress bar(std::string(progress_label(invocation.request)) + " " + files_text(files.size()), files.size(),
                    ProgressBar::wanted(common.quiet));
  MemoryBudget budget(common.max_memory.value_or(default_memory_budget()));
  // All relaxed. `next` hands out the files' numbers once each, and the files reach the job threads with
  // their start; `written` and `failed` are read only once the threads are joined; `stopping` carries
  // nothing to its readers, who only begin no further file.
  std::atomic<size_t> next{0}, written{0}, failed{0};
  std::atomic<bool> stopping{false};
  const auto work = [&](size_t slot) {
    for (size_t i; !stopping.load(std::memory_order_relaxed) &&
                   (i = next.fetch_add(1, std::memory_order_relaxed)) < files.size();) {
      const FileJob& job = files[i];
      // Each file starts when its memory fits beside the files in progress (or is refused if it never does).
      const MemoryEstimate need = estimate_memory(invocation, job.input, job.output);
      const std::optional<MemoryBudget::Lease> lease = budget.admit(i, need.bytes);
      if (!lease) {
        report_error(over_budget(job, need, budget, common));
        failed.fetch_add(1, std::memory_order_relaxed);
        bar.file_done(slot);
        continue;
      }
      try {
        FileProgress progress(&bar, slot);
        run_one(context, common, request_for(invocation.request, job), progress, cube ? &*cube : nullptr);
        written.fetch_add(1, std::memory_order_relaxed);
      } catch (const std::bad_alloc&) {
        report_error(job.input + ": out of memory");
        failed.fetch_add(1, std::memory_order_relaxed);
      } catch (const std::exception& e) {
        report_error(about(job, e.what()));
        failed.fetch_add(1, std::memory_order_relaxed);
      }
      bar.file_done(slot);
    }
  };
  bool start_failed = false;
  {
    // Joined however this block is left. A job thread that cannot start stops the batch: the files in
    // flight are finished and kept, no further file is begun, and the run fails, even when the threads
    // already started have written every file by then.
    std::vector<std::jthread> threads;
    threads.reserve(workers);
    std::optional<std::string> start_failure;
    for (size_t slot = 1; slot < workers && !start_failure; ++slot) {
      try {
        threads.emplace_back(work, slot);
      } catch (const std::system_error& error) {
        stopping.store(true, std::memory_order_relaxed);
        start_failure = rs::thread_start_error(error).what();
      }
    }
    if (start_failure) report_error(*start_failure);
    else work(0);
    start_failed = start_failure.has_value();
  }

  const size_t written_files = written.load(std::memory_order_relaxed);
  const size_t failed_files = failed.load(std::memory_order_relaxed);
  const size_t undone = files.size() - written_files - failed_files;
  if (!common.quiet)
    print_line("rsimage: " + std::to_string(written_files) + " of " + files_text(files.size()) + " written" +
               (failed_files ? ", " + std::to_string(failed_files) + " failed" : "") +
               (undone ? ", " + std::to_string(undone) + " not started" : ""));
  return failed_files || undone || start_failed ? kExitFailure : 0;
}

}  // namespace rsimage_tool
