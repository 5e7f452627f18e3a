// Implements LibraryInstance of library_instance.h: the copy into a memory file that the loader opens
// through /proc/self/fd, and the lookup that accepts only the instance's own symbols.
#include "library_instance.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <vector>

#include "rs/error.h"

namespace rs {

namespace {

void copy_into(int fd, const std::filesystem::path& path, const std::string& name) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Error(name + ": cannot open " + path.string() + ": " + std::strerror(errno));
  std::vector<char> buffer(1 << 16);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    for (std::streamsize done = 0, n = in.gcount(); done < n;) {
      const ssize_t wrote = ::write(fd, buffer.data() + done, static_cast<size_t>(n - done));
      if (wrote < 0) throw Error(name + ": cannot copy the library: " + std::strerror(errno));
      done += wrote;
    }
  }
  if (in.bad()) throw Error(name + ": cannot read " + path.string());
}

// The loader already serialises loading and unloading; taking this lock around both as well makes that
// order visible to race detectors. Without it, an instance mapped where an unloaded one lived looks to
// them as if its start-up writes raced with the old instance's, on another thread, at the same addresses.
std::mutex& loader_order() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

std::optional<FileIdentity> FileIdentity::of(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return FileIdentity{static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino),
                      static_cast<uint64_t>(status.st_size), static_cast<int64_t>(status.st_mtim.tv_sec),
                      static_cast<int64_t>(status.st_mtim.tv_nsec)};
}

LibraryInstance::LibraryInstance(const std::filesystem::path& path) : name_(path.filename().string()) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error))
    throw Error(name_ + ": no such library file: " + path.string());
  // Asked before the copy: should the file change meanwhile, the instance is taken for an older one,
  // which is never reused for the new file.
  file_ = FileIdentity::of(path);
  memory_file_ = ::memfd_create(name_.c_str(), MFD_CLOEXEC);
  if (memory_file_ < 0) throw Error(name_ + ": cannot create a memory file: " + std::strerror(errno));
  try {
    copy_into(memory_file_, path, name_);
  } catch (...) {
    ::close(memory_file_);
    throw;
  }
  // The descriptor stays open while the library is loaded, so this name is never reused for another
  // instance that the loader could mistake for this one.
  loaded_as_ = "/proc/self/fd/" + std::to_string(memory_file_);
  {
    std::lock_guard lock(loader_order());
    handle_ = ::dlopen(loaded_as_.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  if (!handle_) {
    const std::string reason = ::dlerror();
    ::close(memory_file_);
    throw Error(name_ + ": cannot load " + path.string() + ": " + reason);
  }
}

LibraryInstance::~LibraryInstance() { close(); }

bool LibraryInstance::keep_start_state() {
  start_state_ = WritableState::capture(handle_);
  return start_state_.has_value();
}

void LibraryInstance::close() {
  if (handle_) {
    std::lock_guard lock(loader_order());
    ::dlclose(handle_);
  }
  handle_ = nullptr;
  if (memory_file_ >= 0) ::close(memory_file_);
  memory_file_ = -1;
}

std::optional<LibraryInstance::Symbol> LibraryInstance::find(std::string_view symbol) const {
  const std::string name(symbol);
  ::dlerror();
  void* address = ::dlsym(handle_, name.c_str());
  if (!address) return std::nullopt;
  Dl_info info{};
  ElfW(Sym)* entry = nullptr;
  if (!::dladdr1(address, &info, reinterpret_cast<void**>(&entry), RTLD_DL_SYMENT) || !entry)
    return std::nullopt;
  // dlsym also searches the libraries this one needs; only its own definitions count.
  if (!info.dli_fname || loaded_as_ != info.dli_fname) return std::nullopt;
  if (!info.dli_sname || name != info.dli_sname) return std::nullopt;
  return Symbol{address, static_cast<size_t>(entry->st_size)};
}

}  // namespace rs
