// Implements rsimage/batch.h: the plan that names every output and refuses clashes before any work, and
// the job threads that take the files in order, each admitted by the caller's hook.
#include "rsimage/batch.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <filesystem>
#include <map>
#include <new>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>

#include "files/output_target.h"
#include "rs/thread_start.h"
#include "rsimage/printable.h"

namespace rsimage {
namespace {

// Two outputs of different names that are one file through symbolic links (out/a.png and out/b.png
// leading to one file) would each replace the other's result. An output is known by the directory entry
// that writing it replaces or creates, its folder's device and inode and its name (so that another path
// to the folder is caught too), and an existing file that has no other hard link also by its own device
// and inode (so that a file system that ignores case is caught where the file exists). A device such as
// /dev/null takes any number of writers.
void refuse_outputs_of_one_file(const std::vector<BatchFile>& files) {
  std::map<std::tuple<dev_t, ino_t, std::string>, const BatchFile*> entries;
  std::map<std::pair<dev_t, ino_t>, const BatchFile*> inodes;
  for (const BatchFile& file : files) {
    struct stat existing {};
    const bool exists = stat(file.output.c_str(), &existing) == 0;
    if (exists && S_ISCHR(existing.st_mode)) continue;
    std::filesystem::path target;
    try {
      target = detail::output_target(file.output);
    } catch (const Error&) {
      continue;  // links that loop: this file fails on its own line when it is written
    }
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    const BatchFile* other = nullptr;
    struct stat place {};
    if (stat(folder.c_str(), &place) == 0) {
      const auto [at, fresh] = entries.emplace(std::tuple{place.st_dev, place.st_ino, target.filename().string()}, &file);
      if (!fresh) other = at->second;
    }
    if (!other && exists && existing.st_nlink == 1) {
      const auto [at, fresh] = inodes.emplace(std::pair{existing.st_dev, existing.st_ino}, &file);
      if (!fresh) other = at->second;
    }
    if (other)
      throw Error(other->output + " and " + file.output + " are one file, so the results of " + other->input + " and " +
                  file.input + " would replace each other; remove the link or run them as two batches");
  }
}

// A failure's message as its own line names the file: the host's and the tool's messages mostly start
// with the file they are about, as it is or already escaped (printable); one that names neither file gets
// the input's name in front.
std::string about(const BatchFile& file, const std::string& message) {
  for (const std::string& name : {file.input, file.output, printable(file.input), printable(file.output)})
    if (message.find(name) != std::string::npos) return message;
  return file.input + ": " + message;
}

}  // namespace

std::vector<BatchFile> plan_batch(const std::string& folder, const std::vector<std::string>& inputs,
                                  const std::function<std::string(const std::string& input)>& extension,
                                  const std::vector<std::string>& also_read,
                                  const std::function<void(const BatchFile&)>& check) {
  struct stat place {};
  if (stat(folder.c_str(), &place) != 0) throw Error(folder + ": the output folder does not exist");
  if (!S_ISDIR(place.st_mode)) throw Error(folder + ": the output folder is not a folder");

  std::vector<BatchFile> files;
  std::map<std::string, std::string> writer;  // output name -> the input that writes it
  for (const std::string& input : inputs) {
    const std::filesystem::path name = std::filesystem::path(input).filename();
    if (name.empty() || name == "." || name == "..") throw BatchRequestError(input + ": names a folder, not an image");
    const std::string output = (std::filesystem::path(folder) / name.stem()).string() + extension(input);
    const auto [at, fresh] = writer.emplace(output, input);
    if (!fresh)
      throw BatchRequestError(at->second + " and " + input + " would both be written to " + output +
                              "; give them different names or run them as two batches");
    files.push_back({input, output});
    if (check) check(files.back());
  }

  refuse_outputs_of_one_file(files);

  // An output that would replace an input of the batch (or another file it reads), found by device and
  // inode so that another path to the same file or a hard link is caught too.
  std::map<std::pair<dev_t, ino_t>, std::string> read;
  std::vector<std::string> all = inputs;
  all.insert(all.end(), also_read.begin(), also_read.end());
  for (const std::string& input : all) {
    struct stat file {};
    if (stat(input.c_str(), &file) == 0) read.emplace(std::pair{file.st_dev, file.st_ino}, input);
  }
  for (const BatchFile& file : files) {
    struct stat existing {};
    if (stat(file.output.c_str(), &existing) != 0) continue;
    if (const auto found = read.find({existing.st_dev, existing.st_ino}); found != read.end())
      throw Error(file.output + ": output is the same file as the input " + found->second +
                  "; refusing to overwrite it");
  }
  return files;
}

size_t BatchOutcome::count(BatchStatus status) const {
  return static_cast<size_t>(
      std::count_if(files.begin(), files.end(), [&](const BatchResult& file) { return file.status == status; }));
}

BatchOutcome run_batch(const std::vector<BatchFile>& files, const BatchOptions& options,
                       const std::function<uint64_t(const BatchFile& file, size_t slot)>& work) {
  BatchOutcome outcome;
  outcome.files.reserve(files.size());
  for (const BatchFile& file : files) outcome.files.push_back({file.input, file.output});
  const size_t workers = std::min(files.size(), std::max<size_t>(options.jobs, 1));

  // `next` hands out the files' numbers once each (relaxed: the files reach the job threads with their
  // start); each result is written by the one thread that took its file and read only once the threads
  // are joined; `stopping` carries nothing to its readers, who only begin no further file.
  std::atomic<size_t> next{0};
  std::atomic<bool> stopping{false};
  const auto run = [&](size_t slot) {
    for (size_t i; !stopping.load(std::memory_order_relaxed) &&
                   (i = next.fetch_add(1, std::memory_order_relaxed)) < files.size();) {
      const BatchFile& file = files[i];
      BatchResult& result = outcome.files[i];
      try {
        const std::shared_ptr<void> held = options.admit ? options.admit(i, file) : nullptr;
        result.output_bytes = work(file, slot);
        result.status = BatchStatus::written;
      } catch (const std::bad_alloc&) {
        result.status = BatchStatus::failed;
        result.error = file.input + ": out of memory";
      } catch (const std::exception& e) {
        result.status = BatchStatus::failed;
        result.error = about(file, e.what());
      }
      if (options.done) options.done(i, slot, result);
    }
  };
  // Joined however this block is left. A job thread that cannot start stops the batch: the files in
  // flight are finished and kept, no further file is begun, and the batch has failed, even when the
  // threads already started have written every file by then.
  std::vector<std::jthread> threads;
  threads.reserve(workers);
  for (size_t slot = 1; slot < workers && !outcome.stopped; ++slot) {
    try {
      threads.emplace_back(run, slot);
    } catch (const std::system_error& error) {
      stopping.store(true, std::memory_order_relaxed);
      outcome.stopped = rs::thread_start_error(error).what();
    }
  }
  if (outcome.stopped) {
    if (options.stopped) options.stopped(*outcome.stopped);
  } else {
    run(0);
  }
  threads.clear();  // joins them
  return outcome;
}

BatchOutcome batch_images(rs::Context& context, const std::vector<BatchFile>& files,
                          const std::function<Image(rs::Context& context, Photo& photo)>& operation,
                          const ReadOptions& reading, const WriteOptions& writing, const BatchOptions& options) {
  WriteOptions written = writing;
  written.context = &context;
  return run_batch(files, options, [&](const BatchFile& file, size_t) -> uint64_t {
    Photo photo = read_photo(file.input, reading);
    Photo result{operation(context, photo), std::move(photo.metadata)};
    photo.image = Image();  // the source's memory, before the result is encoded
    return write_image(file.output, result, written);
  });
}

}  // namespace rsimage
