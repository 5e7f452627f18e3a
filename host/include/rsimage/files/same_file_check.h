// Application API: image files and their metadata.
//
// The check that a command does not put its result in place of one of its own inputs, which would lose
// the original.
#pragma once

#include <string>
#include <vector>

namespace rsimage {

// Refuses (with rsimage::Error) to write `output` when it is the same file as one of `inputs`, compared by
// device and inode, so that another path to the file or a hard link is caught too. An output of "-" is
// compared through the file that standard output is.
void check_output_is_not_an_input(const std::string& output, const std::vector<std::string>& inputs);

}  // namespace rsimage
