// The positional words of a command that takes a batch (encode, blur, grade). The parser binds them as the
// single-file form names them, IN, (CUBE,) OUT and then MORE; with --output-dir they are all inputs instead
// (for grade the cube first), and without it OUT is required and nothing may follow it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "command_line.h"

namespace rsimage_tool {

// Sorts the words of `request` and `more` (the words after OUT) as --output-dir in `common` says: for a
// batch the inputs go into common.inputs (and grade's cube stays in the request). The problem, if any.
// Other commands pass untouched.
std::optional<std::string> settle_batch(Request& request, const std::vector<std::string>& more, CommonOptions& common);

}  // namespace rsimage_tool
