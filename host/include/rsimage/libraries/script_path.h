// Library lookup of the typed library classes, for code that drives the libraries itself as on the
// device (the operations find the libraries on their own).
//
// Where the compute libraries (libdctcoder.so, libstacksmooth.so, libcubegrade.so, libcubeflatten.so,
// libcrossfade.so) are found.
//
// When the environment variable RSIMAGE_SCRIPT_DIR is set, that folder alone is searched. Otherwise the
// search goes, in order, to the lib folder beside the running program's bin folder (../lib from the
// program, as laid out in a build tree) and its rsimage folder (an installed tree), to the folder of the
// host library itself and its rsimage folder (an installed tree used by a program elsewhere), and last to
// the folder the libraries were installed to, fixed when the host library was built.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace rsimage {

// The folders searched, in order.
std::vector<std::filesystem::path> script_search_path();

// The path of lib<name>.so (name as "dctcoder"); throws rsimage::Error naming every folder it looked in
// when none holds it.
std::filesystem::path find_script(std::string_view name);

}  // namespace rsimage
