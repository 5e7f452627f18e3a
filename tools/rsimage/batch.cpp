// Implements run_batch() of batch.h on the host's batches (rsimage/batch.h): the tool adds what is its
// own, the outputs' extensions and the JPEG options' check, the memory budget that admits each file, the
// progress bar, and the lines it prints.
#include "batch.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "failure.h"
#include "file_progress.h"
#include "input_format.h"
#include "memory_budget.h"
#include "memory_estimate.h"
#include "output_format.h"
#include "report.h"
#include "rsimage/batch.h"

namespace rsimage_tool {
namespace {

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

// Every input with the output it writes, checked against one another before any work; the JPEG options
// must fit every output.
std::vector<rsimage::BatchFile> plan(const Invocation& invocation) {
  const CommonOptions& common = invocation.common;
  std::vector<std::string> also_read;
  if (const auto* grade = std::get_if<GradeRequest>(&invocation.request)) also_read.push_back(grade->cube);
  const auto check_jpeg = [&](const rsimage::BatchFile& file) {
    if (std::holds_alternative<EncodeRequest>(invocation.request)) return;
    const OutputKind kind = output_kind(file.output, common.format, kPictures);
    if (const std::optional<MisplacedOption> misplaced = misplaced_option(kind, common))
      throw UsageError(std::string(misplaced->option) + " applies to " + misplaced->applies_to + " only, and " +
                       file.output + " would be written as " + kind_name(kind) + " (give --format)");
  };
  try {
    return rsimage::plan_batch(
        *common.output_dir, common.inputs, [&](const std::string& input) { return output_extension(invocation, input); },
        also_read, check_jpeg);
  } catch (const rsimage::BatchRequestError& error) {
    throw UsageError(error.what());
  }
}

// The request of one file: the batch's own with this input and output.
Request request_for(const Request& batch, const rsimage::BatchFile& file) {
  Request request = batch;
  std::visit(Dispatch{
                 [&](EncodeRequest& r) { r.input = file.input; r.output = file.output; },
                 [&](BlurRequest& r) { r.input = file.input; r.output = file.output; },
                 [&](GradeRequest& r) { r.input = file.input; r.output = file.output; },
                 [](auto&) { throw std::logic_error("rsimage: this command takes no batch"); },
             },
             request);
  return request;
}

// The refusal of a file whose estimate exceeds the whole budget.
std::string over_budget(const rsimage::BatchFile& file, const MemoryEstimate& need, const MemoryBudget& budget,
                        const CommonOptions& common) {
  return input_name(file.input) + ": needs about " + memory_text(need.bytes + kProgramBytes) + " of memory" +
         (need.size.empty() ? "" : " for " + need.size) + ", more than the batch may hold, " +
         memory_text(budget.total()) +
         (common.max_memory ? " (--max-memory)" : " (half of this machine's memory; --max-memory sets it)");
}

std::string files_text(size_t count) { return std::to_string(count) + (count == 1 ? " file" : " files"); }

}  // namespace

int run_batch(const Invocation& invocation) {
  const CommonOptions& common = invocation.common;
  const std::vector<rsimage::BatchFile> files = plan(invocation);

  rs::Context context(common.threads);
  // The cube is the same for every file: read once, and a bad one stops the batch before any work.
  std::optional<GradeCube> cube;
  if (const auto* grade = std::get_if<GradeRequest>(&invocation.request))
    cube = read_grade_cube(context, common, *grade);
  BatchProgress bar(std::string(progress_label(invocation.request)) + " " + files_text(files.size()), files.size(),
                    ProgressBar::wanted(common.quiet));
  MemoryBudget budget(common.max_memory.value_or(default_memory_budget()));

  rsimage::BatchOptions options;
  options.jobs = common.jobs ? size_t{common.jobs} : rsimage::kDefaultBatchJobs;
  // Each file starts when its memory fits beside the files in progress (or is refused if it never does).
  options.admit = [&](size_t index, const rsimage::BatchFile& file) -> std::shared_ptr<void> {
    const MemoryEstimate need = estimate_memory(invocation, file.input, file.output);
    std::optional<MemoryBudget::Lease> lease = budget.admit(index, need.bytes);
    if (!lease) throw Failure(over_budget(file, need, budget, common));
    return std::make_shared<MemoryBudget::Lease>(std::move(*lease));
  };
  options.done = [&](size_t, size_t slot, const rsimage::BatchResult& result) {
    if (result.status == rsimage::BatchStatus::failed) report_error(result.error);
    bar.file_done(slot);
  };
  options.stopped = [](const std::string& message) { report_error(message); };
  const rsimage::BatchOutcome outcome = rsimage::run_batch(files, options, [&](const rsimage::BatchFile& file, size_t slot) {
    FileProgress progress(&bar, slot);
    return run_one(context, common, request_for(invocation.request, file), progress, cube ? &*cube : nullptr);
  });

  const size_t written = outcome.count(rsimage::BatchStatus::written);
  const size_t failed = outcome.count(rsimage::BatchStatus::failed);
  const size_t undone = outcome.count(rsimage::BatchStatus::not_started);
  if (!common.quiet)
    print_line("rsimage: " + std::to_string(written) + " of " + files_text(files.size()) + " written" +
               (failed ? ", " + std::to_string(failed) + " failed" : "") +
               (undone ? ", " + std::to_string(undone) + " not started" : ""));
  return outcome.all_written() ? 0 : kExitFailure;
}

}  // namespace rsimage_tool
