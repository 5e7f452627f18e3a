// The work of each rsimage command: read the inputs, call the host operation, write the output safely.
#pragma once

#include <cstdint>

#include "command_line.h"
#include "file_progress.h"
#include "rs/runtime.h"
#include "rsimage/image.h"
#include "rsimage/operations/colour_table.h"

namespace rsimage_tool {

// Does what the invocation asks: one file, or with --output-dir a batch (batch.h), and returns the exit
// status. Throws Failure, UsageError, rsimage::Error or rs::Error when it cannot; the output file is then
// left as it was.
int run(const Invocation& invocation);

// Does one request on `context`, reporting its steps to `progress`, and returns the bytes written; a grade
// takes `cube` when given (read by read_grade_cube) instead of reading its own. Safe to call from several threads at once on one
// context, each with requests of their own files.
struct GradeCube;
uint64_t run_one(rs::Context& context, const CommonOptions& common, const Request& request, FileProgress& progress,
                 const GradeCube* cube = nullptr);

// What a grade reads from CUBE: the tiled cube for the libraries' grade, or the table at its own size
// for --interpolation.
struct GradeCube {
  rsimage::Image cube;
  rsimage::ColourTable table;
};

// The cube of a grade request, read and checked as grade does, so that a batch reads it once for all.
GradeCube read_grade_cube(rs::Context& context, const CommonOptions& common, const GradeRequest& request);

// "blurring", "grading", ... for the progress bar.
const char* progress_label(const Request& request);

// Overloads of lambdas, for std::visit.
template <typename... Handlers>
struct Dispatch : Handlers... {
  using Handlers::operator()...;
};

}  // namespace rsimage_tool
