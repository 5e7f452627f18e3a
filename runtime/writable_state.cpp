// Implements WritableState of writable_state.h from the program headers that the loader reports for the
// library: each writable PT_LOAD segment, less the pages that PT_GNU_RELRO made read-only.
#include "writable_state.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace rs {

namespace {

struct Segments {
  const link_map* map;
  bool found = false;
  bool thread_local_storage = false;
  std::vector<std::pair<uintptr_t, uintptr_t>> writable;  // [begin, end) of each writable PT_LOAD
  uintptr_t relro_begin = 0, relro_end = 0;              // the pages the loader made read-only
};

int find_segments(dl_phdr_info* info, size_t, void* data) {
  auto& segments = *static_cast<Segments*>(data);
  if (info->dlpi_addr != segments.map->l_addr || !info->dlpi_name ||
      std::strcmp(info->dlpi_name, segments.map->l_name) != 0)
    return 0;
  segments.found = true;
  const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  for (size_t i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    const uintptr_t begin = info->dlpi_addr + header.p_vaddr, end = begin + header.p_memsz;
    if (header.p_type == PT_TLS) segments.thread_local_storage = true;
    if (header.p_type == PT_LOAD && (header.p_flags & PF_W) && end > begin) segments.writable.emplace_back(begin, end);
    // The loader protects whole pages from the segment's first page to the last one it ends beyond.
    if (header.p_type == PT_GNU_RELRO) {
      segments.relro_begin = begin / page * page;
      segments.relro_end = end / page * page;
    }
  }
  return 1;
}

// Copies segment bytes. Under the address sanitizer the segments of an instrumented library hold the
// redzones it puts between globals, which a checked copy would report: the copy passes over them as over
// any other byte, byte by byte through volatile pointers so that no checked memcpy stands in for it.
#if defined(__SANITIZE_ADDRESS__)
#define RS_SEGMENT_COPY_UNCHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RS_SEGMENT_COPY_UNCHECKED 1
#endif
#endif

#ifdef RS_SEGMENT_COPY_UNCHECKED
__attribute__((no_sanitize("address"))) void copy_bytes(std::byte* to, const std::byte* from, size_t size) {
  auto* target = reinterpret_cast<volatile unsigned char*>(to);
  const auto* source = reinterpret_cast<const volatile unsigned char*>(from);
  for (size_t i = 0; i < size; ++i) target[i] = source[i];
}
#else
void copy_bytes(std::byte* to, const std::byte* from, size_t size) { std::memcpy(to, from, size); }
#endif

}  // namespace

std::optional<WritableState> WritableState::capture(void* handle) {
  link_map* map = nullptr;
  if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) return std::nullopt;
  Segments segments{map};
  ::dl_iterate_phdr(find_segments, &segments);
  if (!segments.found || segments.thread_local_storage) return std::nullopt;

  WritableState state;
  auto keep = [&](uintptr_t begin, uintptr_t end) {
    if (end <= begin) return;
    const size_t offset = state.saved_.size();
    state.ranges_.push_back({reinterpret_cast<std::byte*>(begin), end - begin, offset});
    state.saved_.resize(offset + (end - begin));
    copy_bytes(state.saved_.data() + offset, reinterpret_cast<const std::byte*>(begin), end - begin);
  };
  for (const auto& [begin, end] : segments.writable) {
    // What lies before the read-only pages, and what lies after them.
    keep(begin, std::min(end, std::max(begin, segments.relro_begin)));
    keep(std::max(begin, std::min(end, segments.relro_end)), end);
  }
  return state;
}

void WritableState::restore() const {
  for (const Range& range : ranges_) copy_bytes(range.address, saved_.data() + range.offset, range.size);
}

}  // namespace rs
