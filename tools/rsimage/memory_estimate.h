// How much memory one file of a batch takes at its peak, judged before the file is started from its
// header's size (input_shape.h), the command and the JPEG options. The figures come from peak resident
// memory measured with /usr/bin/time -v on 16-megapixel images 1024, 4096 and 16384 pixels wide and on
// 16384 x 16384 ones, on all cores, and each is set a little above what was measured.
#pragma once

#include <cstdint>
#include <string>

#include "command_line.h"

namespace rsimage_tool {

// What the program itself holds however many files are in flight: its libraries, the context and its
// threads (measured: 6 MiB).
inline constexpr uint64_t kProgramBytes = uint64_t{16} << 20;

struct MemoryEstimate {
  uint64_t bytes = 0;
  std::string size;  // "4096 x 4096 pixels", or empty when the header told no size
};

// The estimate for the file `input` of a batch of `invocation`'s request, written to `output`. It never
// throws: a file whose header cannot be read gets the estimate of a small one, and its reader refuses it
// before it holds more.
MemoryEstimate estimate_memory(const Invocation& invocation, const std::string& input, const std::string& output);

// "1.6 GiB", "384 MiB", "900 KiB", "12 bytes".
std::string memory_text(uint64_t bytes);

}  // namespace rsimage_tool
