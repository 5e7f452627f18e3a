// One thread's share of the soak: a random mix of what a service does with images, on the one
// rs::Context that every thread shares, from a seed of its own so that the same seed gives the same
// operations in the same order on that thread.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>

#include "inputs.h"
#include "random.h"
#include "rs/runtime.h"

namespace soak {

enum class Operation {
  read,         // read_image of a PNG or JPEG file, with or without its metadata
  transcode,    // a file's rows straight into encode_jpeg (open_image_rows)
  blur,         // stack_blur at a random radius, straight or premultiplied alpha, copied or in place
  grade,        // grade through the identity or the warm cube, either kernel
  fade,         // crossfade of two images of one size
  encode,       // encode_jpeg to memory or a file, with or without restarts and metadata
  write_png,    // write_image as PNG, with or without metadata
  refused,      // a call that must fail (a truncated file, a limit, a bad option): the error paths
  count
};
inline constexpr size_t kOperations = static_cast<size_t>(Operation::count);
const char* operation_name(Operation operation);
using OperationSet = std::bitset<kOperations>;

class Worker {
 public:
  // Picks among `kinds` (at least one), each in its share of the whole mix.
  Worker(rs::Context& context, const Inputs& inputs, const OperationSet& kinds, unsigned index, uint64_t seed);

  // Runs `operations` more of the mix. Throws std::runtime_error, naming the operation and what it was
  // given, when one fails unexpectedly or a result is wrong.
  void run(size_t operations);

  const std::array<uint64_t, kOperations>& counts() const { return counts_; }
  uint64_t pixels() const { return pixels_; }  // pixels of every image made or read so far

 private:
  void read();
  void transcode();
  void blur();
  void grade();
  void fade();
  void encode();
  void write_png();
  void refused();

  rsimage::Image new_picture(Size size, bool opaque);
  const rsimage::Metadata& some_metadata();
  const InputFile& some_file();

  rs::Context& context_;
  const Inputs& inputs_;
  OperationSet kinds_;
  unsigned index_;
  Random random_;
  std::string doing_;  // what the current operation was given, for a failure's message
  std::array<uint64_t, kOperations> counts_{};
  uint64_t pixels_ = 0;
};

}  // namespace soak
