// Implements rsimage/libraries/script_path.h: the folders searched for a compute library, found from the running
// program, the host library itself and the folder fixed at build time.
#include "rsimage/libraries/script_path.h"

#include <dlfcn.h>

#include <cstdlib>
#include <system_error>

#include "rsimage/error.h"
#include "rsimage/printable.h"

#ifndef RSIMAGE_INSTALLED_SCRIPT_DIR
#error "RSIMAGE_INSTALLED_SCRIPT_DIR must name the folder the compute libraries are installed to"
#endif

namespace rsimage {

namespace {

// The folders found from the running program and from this library, which stay where they are while the
// process runs: asked once, as asking the system (the program's link, the loader) costs more than a
// small operation's work.
std::vector<std::filesystem::path> installed_folders() {
  std::vector<std::filesystem::path> folders;
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    const std::filesystem::path lib = program.parent_path().parent_path() / "lib";
    folders.push_back(lib);
    folders.push_back(lib / "rsimage");
  }
  // The folder of this library itself, and its rsimage folder: an installed tree moved elsewhere.
  Dl_info self{};
  if (dladdr(reinterpret_cast<void*>(&script_search_path), &self) && self.dli_fname) {
    const std::filesystem::path here = std::filesystem::absolute(self.dli_fname, error).parent_path();
    if (!error) {
      folders.push_back(here);
      folders.push_back(here / "rsimage");
    }
  }
  folders.emplace_back(RSIMAGE_INSTALLED_SCRIPT_DIR);
  return folders;
}

}  // namespace

std::vector<std::filesystem::path> script_search_path() {
  if (const char* dir = std::getenv("RSIMAGE_SCRIPT_DIR"); dir && *dir) return {dir};
  static const std::vector<std::filesystem::path> folders = installed_folders();
  return folders;
}

std::filesystem::path find_script(std::string_view name) {
  const std::string file = "lib" + std::string(name) + ".so";
  std::string looked;
  for (const std::filesystem::path& folder : script_search_path()) {
    std::error_code error;
    const std::filesystem::path candidate = folder / file;
    if (std::filesystem::is_regular_file(candidate, error)) return candidate;
    looked += (looked.empty() ? "" : ", ") + printable(folder.string());
  }
  throw Error("compute library " + file + " not found; looked in " + looked +
              " (set RSIMAGE_SCRIPT_DIR to the folder that holds it)");
}

}  // namespace rsimage
