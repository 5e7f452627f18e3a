// File I/O, called by applications: image files and their metadata.
//
// Pixels turned from the colour space their embedded ICC profile describes (Adobe RGB, Display P3, a
// camera's own) into sRGB, which is what a viewer that reads no profile assumes; the metadata's profile
// is then sRGB's, so that a viewer that does read it shows the same colours. Little CMS does the
// conversion: perceptual intent (which is colorimetric for the matrix-and-curve profiles of most photos),
// no black point compensation, 8 bits in and out with its own rounding; alpha is kept as it is. An image
// without a profile is taken as sRGB already and left alone.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "rs/context.h"
#include "rsimage/files/metadata.h"
#include "rsimage/files/row_source.h"
#include "rsimage/image.h"

namespace rsimage {

// The sRGB profile that a converted image carries (Little CMS's own sRGB, in ICC version 4 form), the
// same bytes on every run.
const std::vector<std::byte>& srgb_profile();

// Converts `image` in place, its rows spread over the context's threads, and replaces metadata.icc with
// srgb_profile(). Nothing happens without a profile. Throws rsimage::Error, naming `source`, for a
// profile that Little CMS cannot read or that describes no RGB colour space (the pixels are RGB).
void convert_to_srgb(rs::Context& context, Image& image, Metadata& metadata, std::string_view source = "image");

// The rows of `rows` converted as they are read, for an operation that streams them (encode_jpeg);
// metadata.icc becomes srgb_profile(). Without a profile, `rows` itself comes back. The same errors as
// convert_to_srgb().
std::unique_ptr<RowSource> srgb_rows(std::unique_ptr<RowSource> rows, Metadata& metadata,
                                     std::string_view source = "image");

}  // namespace rsimage
