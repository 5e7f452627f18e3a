// Implements DctCoder of rsimage/libraries/dct_coder.h: the declarations of what each entry reads, and before each
// call the checks of handles, sizes, ranges and the write buffer's bound, with the helpers of script_checks.h.
#include "rsimage/libraries/dct_coder.h"

#include <cstring>

#include "libraries/script_checks.h"
#include "rsimage/libraries/script_path.h"

namespace rsimage {

using detail::fail;
using detail::require_bound;
using detail::require_covers;
using detail::runtime_call;

namespace {

constexpr uint32_t kPixelBytes = 4;
constexpr uint32_t kLaneBytes = 16;  // a YCbCr or coefficient element

// Rounds up to a multiple of `step`: with step 64, 0 stays 0, 64 stays 64 and 65 becomes 128. The
// arguments are 64-bit so that sums near the 32-bit limit do not wrap.
uint64_t round_up(uint64_t value, uint64_t step) { return (value + step - 1) / step * step; }

}  // namespace

DctCoder::DctCoder(rs::Context& context) : DctCoder(context, find_script("dctcoder")) {}

DctCoder::DctCoder(rs::Context& context, const std::filesystem::path& library)
    : script_(detail::load_script(context, library)), comment_(std::make_unique<std::string>()) {
  // What each entry reads, so that the runtime checks the raw calls too.
  const rs::HandleUse count{"rsAllocationInfoStore", 4}, buffer{"rsAllocationWriteBuffer", 1};
  const rs::HandleUse q{"rsAllocationQ", kLaneBytes};
  runtime_call([&] {
    // The number after each name is the size of its arguments in bytes: setup takes three of 4
    // bytes, hence 12.
    script_.declare_invokable("setup", 12);
    script_.declare_invokable("initMatrix", 4);
    script_.declare_invokable("writeHeaders", 8, {buffer});
    script_.declare_invokable("bufferIt", 8, {buffer});
    script_.declare_invokable("huffmanEncode", 8, {q, buffer});
    script_.declare_invokable("flushBuffer", 0, {count});
    script_.declare_invokable("writeEOI", 0, {count, buffer});
    script_.declare_kernel("root", kPixelBytes, 0, {{"rsAllocationYUV", kLaneBytes, true}});
  });
  // The library may come with a comment of its own, and invoke_writeHeaders needs its length for
  // the bound even if set_ENCODER_COMMENT is never called.
  comment_bytes_ = static_cast<uint32_t>(get_ENCODER_COMMENT().size());
}

// The script holds a raw pointer into the text of comment_. Moving the unique_ptr leaves the
// string where it is on the heap, so that pointer stays valid; a plain std::string member could
// move its characters.
DctCoder::DctCoder(DctCoder&&) noexcept = default;
DctCoder& DctCoder::operator=(DctCoder&&) noexcept = default;
DctCoder::~DctCoder() = default;

void DctCoder::set_quality(int32_t quality) { detail::set(script_, "quality", quality); }
int32_t DctCoder::get_quality() const { return detail::get<int32_t>(script_, "quality"); }
uint32_t DctCoder::get_imageWidth() const { return detail::get<uint32_t>(script_, "imageWidth"); }
uint32_t DctCoder::get_imageHeight() const { return detail::get<uint32_t>(script_, "imageHeight"); }

void DctCoder::set_ENCODER_COMMENT(std::string_view text) {
  if (text.size() > kMaxCommentBytes)
    fail(script_, "set_ENCODER_COMMENT",
         "the comment has " + std::to_string(text.size()) + " bytes; at most " + std::to_string(kMaxCommentBytes) +
             " fit the comment segment");
  if (text.find('\0') != std::string_view::npos)
    fail(script_, "set_ENCODER_COMMENT", "the comment holds a NUL byte, which would end it early");
  // The library keeps only the pointer: the text stays in comment_ until the next change.
  auto kept = std::make_unique<std::string>(text);
  // The script is pointed at the new text before the assignment below frees the old one, so it is
  // not left with a dangling pointer. If the call throws, comment_ still owns the old text.
  const char* pointer = kept->c_str();
  detail::set(script_, "ENCODER_COMMENT", pointer);
  comment_ = std::move(kept);
  comment_bytes_ = static_cast<uint32_t>(text.size());
}

std::string DctCoder::get_ENCODER_COMMENT() const {
  // The pointer may be null, from which a std::string must not be built; that case reads as an
  // empty comment.
  const char* text = detail::get<const char*>(script_, "ENCODER_COMMENT");
  return text ? std::string(text) : std::string();
}

void DctCoder::bind_rsAllocationInfoStore(const rs::Allocation& allocation) {
  detail::bind_checked(script_, "rsAllocationInfoStore", allocation, {.element_size = 4, .what = "the count cell"});
}
void DctCoder::bind_rsAllocationWriteBuffer(const rs::Allocation& allocation) {
  detail::bind_checked(script_, "rsAllocationWriteBuffer", allocation, {.element_size = 1, .what = "the write buffer"});
}
void DctCoder::bind_rsAllocationYUV(const rs::Allocation& allocation) {
  detail::bind_checked(script_, "rsAllocationYUV", allocation, {kLaneBytes});
}
void DctCoder::bind_rsAllocationQ(const rs::Allocation& allocation) {
  detail::bind_checked(script_, "rsAllocationQ", allocation, {kLaneBytes});
}
rs::Allocation DctCoder::get_rsAllocationInfoStore() const { return script_.bound("rsAllocationInfoStore"); }
rs::Allocation DctCoder::get_rsAllocationWriteBuffer() const { return script_.bound("rsAllocationWriteBuffer"); }
rs::Allocation DctCoder::get_rsAllocationYUV() const { return script_.bound("rsAllocationYUV"); }
rs::Allocation DctCoder::get_rsAllocationQ() const { return script_.bound("rsAllocationQ"); }

// write_bound_ is the most that can have been written since the last flush, not the actual count.
// With 1000 bytes of room and a bound of 900, a call that may write 100 passes and one of 101
// fails. This only tests: each caller adds its bytes once its invocation has returned, so a call
// that throws leaves the bound alone.
void DctCoder::require_writable(uint64_t bytes, std::string_view call) const {
  const rs::Allocation buffer = require_bound(script_, call, "rsAllocationWriteBuffer");
  const uint64_t room = buffer.size_bytes();
  if (write_bound_ + bytes > room)
    fail(script_, call,
         "the write buffer holds " + std::to_string(room) + " bytes, but after this call up to " +
             std::to_string(write_bound_ + bytes) +
             " may be written since the last flushBuffer; call flushBuffer and drain it first, or bind a larger "
             "buffer");
}

// The two sets of tables are tracked apart: forwardDCT needs the quantisers, huffmanEncode the
// codes, and writeHeaders both.
void DctCoder::require_tables(bool quantisers, bool codes, std::string_view call) const {
  if ((quantisers && !quantisers_built_) || (codes && !codes_built_))
    fail(script_, call, "the tables are not built yet; call invoke_setup first");
}

// Starts a stream: both sets of tables count as built, nothing is pending in the write buffer, and
// an unfinished earlier stream is given up. The state changes only after the script call has
// returned.
void DctCoder::invoke_setup(int32_t quality, uint32_t width, uint32_t height) {
  runtime_call([&] { script_.invoke("setup", rs::Args().add(quality).add(width).add(height)); });
  write_bound_ = 0;
  quantisers_built_ = codes_built_ = true;
  in_scan_ = false;
}

// Rebuilds the quantisers alone, so the code tables and write_bound_ keep their state. Allowed
// only outside a stream, because coefficients made with new tables would not match the ones in its
// headers.
void DctCoder::invoke_initMatrix(int32_t quality) {
  if (in_scan_)
    fail(script_, "invoke_initMatrix",
         "the headers of this stream already carry the quantisation tables; start a new stream with invoke_setup");
  runtime_call([&] { script_.invoke("initMatrix", rs::Args().add(quality)); });
  quantisers_built_ = true;
}

void DctCoder::invoke_initHuf() {
  if (in_scan_)
    fail(script_, "invoke_initHuf",
         "a stream is being written: rebuilding the code tables would drop its unflushed bytes; start a new stream "
         "with invoke_setup");
  runtime_call([&] { script_.invoke("initHuf"); });
  // Rebuilding the codes also drops the unflushed bytes, so the whole buffer is free again.
  write_bound_ = 0;
  codes_built_ = true;
}

void DctCoder::invoke_writeHeaders(uint32_t width, uint32_t height) {
  const std::string_view call = "invoke_writeHeaders";
  if (width < 1 || width > kMaxDimension || height < 1 || height > kMaxDimension)
    fail(script_, call,
         "the image is " + detail::extent(width, height) + "; a JPEG stream carries 1 to 65535 pixels on each side");
  require_tables(true, true, call);
  // The headers' size varies only with the comment, so its current length is part of the bound.
  require_writable(kHeaderBytesWithoutComment + comment_bytes_, call);
  runtime_call([&] { script_.invoke("writeHeaders", rs::Args().add(width).add(height)); });
  write_bound_ += kHeaderBytesWithoutComment + comment_bytes_;
  // From here until invoke_writeEOI or a new invoke_setup, initMatrix and initHuf are refused.
  in_scan_ = true;
}

void DctCoder::invoke_bufferIt(uint32_t code, int32_t size) {
  const std::string_view call = "invoke_bufferIt";
  if (size < 0 || size > 17)
    fail(script_, call, "a field of " + std::to_string(size) + " bits; the bit writer takes 0 to 17");
  // Up to 7 bits may be waiting from earlier calls, and each completed byte may be 0xFF, which is
  // followed by a stuffed zero byte. So 17 bits give (7 + 17) / 8 = 3 bytes, at most 6 written,
  // while 0 bits complete none.
  const uint64_t bytes = 2 * ((7 + static_cast<uint64_t>(size)) / 8);
  require_writable(bytes, call);
  runtime_call([&] { script_.invoke("bufferIt", rs::Args().add(code).add(size)); });
  write_bound_ += bytes;
}

void DctCoder::invoke_huffmanEncode(uint32_t row_length, uint32_t row_count) {
  const std::string_view call = "invoke_huffmanEncode";
  require_tables(false, true, call);
  // A row holds whole blocks of 64 coefficients: a row_length of 65 counts as 2 blocks and needs
  // 128 elements in rsAllocationQ.
  const uint64_t blocks_per_row = round_up(row_length, 64) / 64;
  // With no blocks to code, rsAllocationQ is not checked and may be unbound.
  if (blocks_per_row != 0 && row_count != 0) {
    const rs::Allocation q = require_bound(script_, call, "rsAllocationQ");
    require_covers(script_, call, "rsAllocationQ", q, blocks_per_row * 64, row_count);
  }
  const uint64_t bytes = max_coded_bytes(blocks_per_row * row_count);
  require_writable(bytes, call);
  runtime_call([&] { script_.invoke("huffmanEncode", rs::Args().add(row_length).add(row_count)); });
  write_bound_ += bytes;
}

// Resetting the bound makes require_writable treat the whole buffer as free, so the caller must
// take the bytes out before the next call that writes.
void DctCoder::invoke_flushBuffer() {
  require_bound(script_, "invoke_flushBuffer", "rsAllocationInfoStore");
  runtime_call([&] { script_.invoke("flushBuffer"); });
  write_bound_ = 0;
}

void DctCoder::invoke_writeEOI() {
  const std::string_view call = "invoke_writeEOI";
  require_bound(script_, call, "rsAllocationInfoStore");
  require_writable(3, call);  // one last data byte (never 0xFF, so never stuffed) and the marker
  runtime_call([&] { script_.invoke("writeEOI"); });
  // The marker is still in the buffer and counts towards the bound; only the stream ends here,
  // which allows initMatrix and initHuf again.
  write_bound_ += 3;
  in_scan_ = false;
}

uint32_t DctCoder::published_count() const {
  const rs::Allocation cell = require_bound(script_, "published_count", "rsAllocationInfoStore");
  uint32_t count;
  // Copies the first element's bytes as they stand, without running the script, so the value is
  // whatever the cell last received.
  std::memcpy(&count, cell.data(), sizeof count);
  return count;
}

// The pixels come in as the launch's input and the result goes to the bound rsAllocationYUV, so
// that handle, not an output argument, must cover the cells.
void DctCoder::forEach_root(const rs::Allocation& in, const rs::LaunchOptions& options) {
  const auto checks = [&](std::string_view call, const detail::Cells& cells) {
    const rs::Allocation yuv = require_bound(script_, call, "rsAllocationYUV");
    require_covers(script_, call, "rsAllocationYUV", yuv, cells.x_end, cells.y_end);
  };
  detail::launch_checked(script_, "root", {.in = &in, .element_size = kPixelBytes}, options, checks);
}

void DctCoder::forEach_forwardDCT(const rs::Allocation& in, const rs::LaunchOptions& options) {
  const auto checks = [&](std::string_view call, const detail::Cells& cells) {
    // Only cells whose x and y are multiples of 8 work; each reads the 8 x 8 block below and right of it.
    const uint64_t first_x = round_up(cells.x_begin, 8), first_y = round_up(cells.y_begin, 8);
    // A launch without a block corner does no work and needs no tables or handles: columns 1 to 8
    // round up to first_x = 8, which is already the end.
    if (first_x >= cells.x_end || first_y >= cells.y_end) return;
    require_tables(true, false, call);
    // The last block corners inside the launch. With x_end = y_end = 17 both are 16, so
    // rsAllocationYUV must be 24 x 24, beyond the launch itself.
    const uint64_t last_x = (cells.x_end - 1) / 8 * 8, last_y = (cells.y_end - 1) / 8 * 8;
    const rs::Allocation yuv = require_bound(script_, call, "rsAllocationYUV");
    require_covers(script_, call, "rsAllocationYUV", yuv, last_x + 8, last_y + 8);
    const rs::Allocation q = require_bound(script_, call, "rsAllocationQ");
    // Each block becomes 64 elements in a row and each 8 pixel rows one row of coefficients, the
    // layout huffmanEncode reads. For last_x = last_y = 16 that is 16 * 8 + 64 = 192 elements by 3
    // rows.
    require_covers(script_, call, "rsAllocationQ", q, last_x * 8 + 64, last_y / 8 + 1);
  };
  // The input's elements are never read: any size will do.
  // Each block's corner cell reads 64 elements of rsAllocationYUV and writes 64 of rsAllocationQ, and
  // transforms them: about 64 bytes' worth of streaming for every cell.
  rs::LaunchOptions costed = options;
  // Only a cost of 0 is replaced, and on the copy; a figure given by the caller stands.
  if (costed.cell_bytes == 0) costed.cell_bytes = 64;
  detail::launch_checked(script_, "forwardDCT", {.in = &in, .element_size = 0}, costed, checks);
}

}  // namespace rsimage
