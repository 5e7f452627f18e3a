// What every thread of the soak shares, made once before it starts: pictures of random sizes written as
// PNG and JPEG files by our own writers into a scratch folder (with and without metadata), truncated
// copies of some of them, a few sets of metadata blocks, and the two cubes a grade goes through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "random.h"
#include "rs/runtime.h"
#include "rsimage/files/metadata.h"
#include "rsimage/image.h"

namespace soak {

struct Size {
  uint32_t width = 1, height = 1;
  uint64_t pixels() const { return uint64_t{width} * height; }
};

// A size of 1 to `most_pixels` pixels, skewed towards small ones: the pixel count is uniform in its
// logarithm (as many images of 1 to 1000 pixels as of 1000 to a million), the sides between 1:4 and 4:1.
Size random_size(Random& random, uint64_t most_pixels);

// Gradients with some grain, the grain from `seed`; with an alpha that varies unless `opaque`.
rsimage::Image picture(Size size, uint64_t seed, bool opaque);

// A fresh empty folder under the system's temporary folder, removed with everything in it.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct InputFile {
  std::filesystem::path path;
  Size size;
  bool jpeg = false;
  rsimage::Metadata metadata;  // what it was written with
};

class Inputs {
 public:
  Inputs(rs::Context& context, uint64_t most_pixels, size_t files, const std::filesystem::path& cube_file,
         uint64_t seed);

  const std::vector<InputFile>& files() const { return files_; }
  const std::vector<std::filesystem::path>& truncated() const { return truncated_; }
  // Sets of EXIF, XMP and ICC blocks (an ICC profile of several JPEG chunks among them), one or more
  // kinds each.
  const std::vector<rsimage::Metadata>& metadata() const { return metadata_; }
  const rsimage::Image& identity_cube() const { return identity_; }
  const rsimage::Image& warm_cube() const { return warm_; }
  const std::filesystem::path& folder() const { return folder_.path(); }
  uint64_t most_pixels() const { return most_pixels_; }

 private:
  ScratchFolder folder_;
  uint64_t most_pixels_;
  std::vector<rsimage::Metadata> metadata_;
  std::vector<InputFile> files_;
  std::vector<std::filesystem::path> truncated_;
  rsimage::Image identity_, warm_;
};

}  // namespace soak
