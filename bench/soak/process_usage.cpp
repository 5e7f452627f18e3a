#include "process_usage.h"

#include <dirent.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>

namespace soak {

namespace {

uint64_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  uint64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

// The number after `field` ("VmHWM:") in /proc/self/status.
uint64_t status_field(std::string_view field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(field)) return std::stoull(line.substr(field.size()));
  return 0;
}

size_t descriptors() {
  DIR* folder = opendir("/proc/self/fd");
  if (!folder) return 0;
  size_t count = 0;
  while (const dirent* entry = readdir(folder))
    if (entry->d_name[0] != '.') ++count;
  closedir(folder);
  return count - 1;  // the listing's own descriptor
}

// All mappings and those of files: a line "start-end perms offset device inode path" whose path (the
// sixth field, empty for anonymous memory) names a file rather than "[heap]", "[stack]" and the like.
std::pair<size_t, size_t> mappings() {
  std::ifstream maps("/proc/self/maps");
  size_t all = 0, files = 0;
  for (std::string line; std::getline(maps, line);) {
    ++all;
    size_t at = 0;
    for (int field = 0; field < 5 && at != std::string::npos; ++field) {
      at = line.find(' ', at);
      if (at != std::string::npos) at = line.find_first_not_of(' ', at);
    }
    if (at != std::string::npos && line[at] == '/') ++files;
  }
  return {all, files};
}

}  // namespace

Usage read_usage() {
  const struct mallinfo2 heap = mallinfo2();
  const auto [all, files] = mappings();
  return {resident_bytes(), status_field("VmHWM:") * 1024,  // given in kB
          status_field("Threads:"), descriptors(), all, files, heap.uordblks + heap.hblkhd, heap.fordblks};
}

bool reset_peak() {
  std::FILE* file = std::fopen("/proc/self/clear_refs", "w");
  if (!file) return false;
  const bool written = std::fputs("5", file) >= 0;
  return std::fclose(file) == 0 && written;
}

void dump_state(const std::filesystem::path& folder, size_t operations) {
  const std::string suffix = std::string(1, '-').append(std::to_string(operations));  // GCC 12 -O3: no -Wrestrict
  std::error_code ignored;
  std::filesystem::copy_file("/proc/self/maps", folder / ("maps" + suffix + ".txt"),
                             std::filesystem::copy_options::overwrite_existing, ignored);
  if (std::FILE* file = std::fopen((folder / ("malloc" + suffix + ".xml")).c_str(), "w")) {
    malloc_info(0, file);
    std::fclose(file);
  }
}

}  // namespace soak
