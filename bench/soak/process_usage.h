// What the process holds of the system, read from /proc/self: resident memory, its peak since the last
// reset, threads, open file descriptors and memory mappings, and what the C library's allocator reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace soak {

struct Usage {
  uint64_t resident_bytes = 0;  // /proc/self/statm, resident pages
  uint64_t peak_bytes = 0;      // VmHWM of /proc/self/status: the most resident since reset_peak()
  size_t threads = 0;           // Threads of /proc/self/status
  size_t descriptors = 0;       // entries of /proc/self/fd, without the one that lists them
  size_t mappings = 0;          // lines of /proc/self/maps
  size_t file_mappings = 0;     // of them, those of files (libraries, memory files), not anonymous memory
  uint64_t heap_in_use = 0;     // mallinfo2: bytes handed out by malloc (arenas and its own mappings)
  uint64_t heap_free = 0;       // mallinfo2: bytes malloc holds free in its arenas
};

Usage read_usage();

// Starts a new peak: VmHWM falls back to the memory resident now (writes "5" to /proc/self/clear_refs).
// False where the system does not allow it; the peak is then the process's whole peak.
bool reset_peak();

// Copies /proc/self/maps to `folder`/maps-N.txt and the C library allocator's state (malloc_info) to
// malloc-N.xml, N the operations done: what to compare when a sample shows growth.
void dump_state(const std::filesystem::path& folder, size_t operations);

}  // namespace soak
