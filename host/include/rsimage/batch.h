// Application API: batches, one operation over many image files.
//
// Each input is written into one output folder under its own name (a.png -> soft/a.png), the files
// worked on side by side on job threads (a few at once, so that memory stays about that many times one
// file's), every output through OutputFile (rsimage/files/output_file.h), and each file's result kept
// on its own: one failed file fails alone. The rsimage tool's --output-dir batches are this; so are the
// Python module's.
//
// plan_batch() names every output and refuses, before any work, a batch that would lose data (two
// inputs writing one output, two outputs that are one file through links, an output that would replace
// an input); run_batch() then does the files, each through the caller's work function, which may share
// one rs::Context among them (a context serves launches from several threads at once).
// batch_images() is both for the common case: read each image with its metadata, apply an operation,
// write the result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rs/runtime.h"
#include "rsimage/error.h"
#include "rsimage/files/image_io.h"
#include "rsimage/image.h"

namespace rsimage {

struct BatchFile {
  std::string input;   // as the caller named it
  std::string output;  // the folder joined with the input's stem and the output's extension
};

// The list of inputs itself is wrong (a name that is a folder, two inputs that would write one output):
// the caller has to change the request, not a file.
class BatchRequestError : public Error {
 public:
  using Error::Error;
};

// Every input with the output it writes: folder / (the input's stem + extension(input)), in the inputs'
// order. `check` (when set) is called on each file as it is named, for the caller's own refusals.
// `also_read` names files the batch reads besides its inputs (a grade's cube): no output may replace
// them either. Throws BatchRequestError or rsimage::Error.
std::vector<BatchFile> plan_batch(const std::string& folder, const std::vector<std::string>& inputs,
                                  const std::function<std::string(const std::string& input)>& extension,
                                  const std::vector<std::string>& also_read = {},
                                  const std::function<void(const BatchFile&)>& check = {});

enum class BatchStatus { written, failed, not_started };

struct BatchResult {
  std::string input, output;
  BatchStatus status = BatchStatus::not_started;
  uint64_t output_bytes = 0;  // of a written file
  // Of a failed file: what went wrong, naming the file ("a.png: not an image of a known format"; a
  // message that names neither file gets the input's name in front).
  std::string error;
};

// The default number of files worked on at once: enough to keep the workers busy while others decode
// and compress (each of which runs on one thread), few enough that memory stays a small multiple of one
// file's.
inline constexpr size_t kDefaultBatchJobs = 4;

struct BatchOptions {
  size_t jobs = kDefaultBatchJobs;  // files at once, at least 1
  // The hooks run on the job threads, several at once: what they share, they guard.
  // Called on the file's job thread before it begins (files are asked for in order): it may wait until
  // the file may start (a memory budget) and returns what is held while the file is worked on, released
  // when it is done; it refuses the file by throwing, whose message becomes the file's error.
  std::function<std::shared_ptr<void>(size_t index, const BatchFile& file)> admit;
  // Called on the job thread once a file is done, written or failed. `slot` (0 to jobs - 1) is the job
  // thread's, as the work function got it.
  std::function<void(size_t index, size_t slot, const BatchResult& result)> done;
  // Called once if a job thread cannot start: the files begun are finished and no further one is begun.
  std::function<void(const std::string& message)> stopped;
};

struct BatchOutcome {
  std::vector<BatchResult> files;  // in the order of the plan
  std::optional<std::string> stopped;  // why the batch stopped early, when a job thread could not start
  size_t count(BatchStatus status) const;
  bool all_written() const { return !stopped && count(BatchStatus::written) == files.size(); }
};

// Does every file through work(file, slot), which writes the output and returns its size in bytes, or
// throws. The calling thread works too.
BatchOutcome run_batch(const std::vector<BatchFile>& files, const BatchOptions& options,
                       const std::function<uint64_t(const BatchFile& file, size_t slot)>& work);

// The common batch: each input read with its metadata (read_photo, `reading`), turned into its result by
// `operation` (on the shared context) and written with write_image (`writing`, the format from the
// output's extension unless it names one). An operation that changes the image's shape or meaning is
// the caller's to mind for the metadata (it can change photo.metadata).
BatchOutcome batch_images(rs::Context& context, const std::vector<BatchFile>& files,
                          const std::function<Image(rs::Context& context, Photo& photo)>& operation,
                          const ReadOptions& reading = {}, const WriteOptions& writing = {},
                          const BatchOptions& options = {});

}  // namespace rsimage
