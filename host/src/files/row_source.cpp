// Implements the checks of RowSource and the ImageRowSource of rsimage/files/row_source.h, which hands out the
// rows of an image already in memory.
#include "rsimage/files/row_source.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "rsimage/error.h"

namespace rsimage {

void RowSource::require_row_room(std::span<const Pixel> row, std::string_view source) const {
  // A span longer than the row passes; a reader then fills its first width() pixels and leaves the
  // rest as they were.
  if (row.size() < width())
    throw Error(std::string(source) + ": a row of " + std::to_string(width()) + " pixels does not fit a span of " +
                std::to_string(row.size()));
}

ImageRowSource::ImageRowSource(const Image& image) : image_(image) { require_whole_pixels(image, "image rows"); }

void ImageRowSource::read_row(std::span<Pixel> row) {
  require_row_room(row, "image rows");
  // Checked before next_ moves on, so a call past the last row throws and changes nothing.
  if (next_ >= image_.height) throw Error("all " + std::to_string(image_.height) + " rows have been read");
  const std::span<const Pixel> source = image_.row(next_++);
  std::copy(source.begin(), source.end(), row.begin());
}

// Points at the next unread row, not the first: after two read_row calls on an image 100 wide it
// is 200 pixels in.
const Pixel* ImageRowSource::rows_in_memory() const {
  return image_.pixels.data() + size_t{next_} * image_.width;
}

void ViewRowSource::read_row(std::span<Pixel> row) {
  require_row_room(row, "view rows");
  if (next_ >= view_.height()) throw Error("all " + std::to_string(view_.height()) + " rows have been read");
  const uint8_t* from = view_.row(next_++);
  // Four-channel rows already have the byte layout of Pixel and are copied whole; the loop below
  // widens three-byte pixels and makes them opaque.
  if (view_.channels() == 4) {
    std::memcpy(static_cast<void*>(row.data()), from, view_.row_bytes());
    return;
  }
  for (uint32_t x = 0; x < view_.width(); ++x, from += 3) row[x] = {from[0], from[1], from[2], 255};
}

const Pixel* ViewRowSource::rows_in_memory() const {
  // Null where the view's bytes cannot stand as consecutive Pixels, such as three-channel rows.
  if (!view_.packed_rgba() || view_.width() == 0) return nullptr;
  return reinterpret_cast<const Pixel*>(view_.data() + size_t{next_} * view_.stride());
}

}  // namespace rsimage
