// Library class, for code that drives the libraries itself as on the device (applications call the
// operations instead).
//
// DctCoder: the typed interface of the JPEG encoder library (libdctcoder.so).
//
// Every method checks, before the library runs, what the library itself never checks: that the handles
// a call uses are bound, that the bound allocations have the element size the library assumes and are
// large enough for every element the call touches, that the write buffer has room for the worst case of
// what the call may append, that values lie in the ranges the stream format allows, and that the tables
// exist before they are used. A failed check throws rsimage::Error and leaves the library untouched.
//
// The write position inside the library is not visible to the host, so the class follows an upper bound
// of it: exact after setup, initHuf and flushBuffer (0), grown by the largest number of bytes each writer
// can append. A writer is refused when that bound could pass the end of the write buffer.
//
// The object has an instance of the library of its own while it lives: one the context keeps idle, as a
// fresh load leaves it, or a new load; it goes back to the context when the object goes (rs::Script::take).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "rs/runtime.h"

namespace rsimage {

class DctCoder {
 public:
  // Bytes that writeHeaders appends: 611 plus the comment's length.
  static constexpr uint32_t kHeaderBytesWithoutComment = 611;
  // The longest comment the 16-bit length field of the comment segment can carry.
  static constexpr uint32_t kMaxCommentBytes = 65533;
  // The largest width and height a stream can carry.
  static constexpr uint32_t kMaxDimension = 65535;
  // Upper bound of the coded bits of one 8 x 8 block: the DC code and value (16 + 11 bits), 63 AC
  // coefficients each with the longest code and value (16 + 10 bits), and an end-of-block code (16 bits).
  static constexpr uint64_t kMaxBlockBits = 27 + 63 * 26 + 16;

  // The most bytes that coding `mcus` units (three blocks each) can append, pending bits included, with
  // every byte stuffed.
  static constexpr uint64_t max_coded_bytes(uint64_t mcus) { return 2 * ((7 + mcus * 3 * kMaxBlockBits) / 8); }

  // An instance of the library found by find_script("dctcoder"), or of the one at `library`.
  explicit DctCoder(rs::Context& context);
  DctCoder(rs::Context& context, const std::filesystem::path& library);
  DctCoder(DctCoder&&) noexcept;
  DctCoder& operator=(DctCoder&&) noexcept;
  ~DctCoder();

  // Variables.
  void set_quality(int32_t quality);
  int32_t get_quality() const;
  uint32_t get_imageWidth() const;
  uint32_t get_imageHeight() const;
  // The comment segment's text: at most kMaxCommentBytes bytes, no NUL inside. The class keeps the text
  // alive for the library.
  void set_ENCODER_COMMENT(std::string_view text);
  std::string get_ENCODER_COMMENT() const;

  // Handles. Element sizes: count cell 4 bytes (at least one element), write buffer 1 byte,
  // YUV and Q 16 bytes, both two-dimensional.
  void bind_rsAllocationInfoStore(const rs::Allocation& allocation);
  void bind_rsAllocationWriteBuffer(const rs::Allocation& allocation);
  void bind_rsAllocationYUV(const rs::Allocation& allocation);
  void bind_rsAllocationQ(const rs::Allocation& allocation);
  rs::Allocation get_rsAllocationInfoStore() const;
  rs::Allocation get_rsAllocationWriteBuffer() const;
  rs::Allocation get_rsAllocationYUV() const;
  rs::Allocation get_rsAllocationQ() const;

  // Invokables.
  void invoke_setup(int32_t quality, uint32_t width, uint32_t height);
  void invoke_initMatrix(int32_t quality);
  void invoke_initHuf();
  // width and height 1..65535.
  void invoke_writeHeaders(uint32_t width, uint32_t height);
  // size 0..17, the sizes whose bits always reach the stream.
  void invoke_bufferIt(uint32_t code, int32_t size);
  // Codes row_count rows of rsAllocationQ, row_length elements each (64 per block).
  void invoke_huffmanEncode(uint32_t row_length, uint32_t row_count);
  void invoke_flushBuffer();
  void invoke_writeEOI();

  // The count that flushBuffer or writeEOI last published in the count cell.
  uint32_t published_count() const;

  // Kernels, over the grid of `in` (pixels, 4-byte elements) or its sub-range. root fills
  // rsAllocationYUV, which must cover the grid; forwardDCT reads whole blocks of rsAllocationYUV
  // for every block corner in the grid and writes 64 elements of rsAllocationQ per block.
  void forEach_root(const rs::Allocation& in, const rs::LaunchOptions& options = {});
  void forEach_forwardDCT(const rs::Allocation& in, const rs::LaunchOptions& options = {});

 private:
  void require_writable(uint64_t bytes, std::string_view call) const;
  void require_tables(bool quantisers, bool codes, std::string_view call) const;

  rs::Script script_;
  std::unique_ptr<std::string> comment_;  // heap-held so that its address survives a move
  uint32_t comment_bytes_ = 0;            // length of the text the library points to now
  uint64_t write_bound_ = 0;              // upper bound of the library's write position
  bool quantisers_built_ = false;
  bool codes_built_ = false;
  bool in_scan_ = false;                  // between writeHeaders and writeEOI
};

}  // namespace rsimage
