// Core type of the host API, shared by every layer (the application API and the library classes).
//
// Progress reports of the longer operations: called on the calling thread with the work done so far and
// the whole work, in units the operation chooses (rows, lines), done rising to total. Reading
// (ReadOptions::progress), writing (write_image), encoding and the JPEG rewrite (EncodeOptions,
// TranscodeOptions) all report, so that a caller can show one bar over a whole job.
#pragma once

#include <cstdint>
#include <functional>

namespace rsimage {

using Progress = std::function<void(uint64_t done, uint64_t total)>;

}  // namespace rsimage
