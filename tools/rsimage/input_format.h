// The format of an input image as its first bytes tell it, which is how the readers recognise it.
#pragma once

#include <optional>
#include <string>

#include "rsimage/files/image_io.h"

namespace rsimage_tool {

// The format of the regular file `path` (PNG, JPEG, PPM, PAM, WebP, TIFF or HEIF) from its first bytes; nothing when it
// cannot be read, is no regular file (a pipe could be read only once) or holds none of them.
std::optional<rsimage::ImageFormat> sniff_format(const std::string& path);

}  // namespace rsimage_tool
