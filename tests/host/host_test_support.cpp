/*
 * Makes the inputs of the host tests and reads the results back with code independent of the
 * library under test. Both JPEG readers go through one template, which installs error hooks, runs
 * a reading function and tears the decompressor down; a decoder error or warning jumps out of that
 * function by longjmp. The remaining helpers build images and a TIFF block, move bytes to and from
 * files, and compare images or refusals.
 */
#include "host_test_support.h"

#include "rsimage/error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <fstream>

#include <jpeglib.h>

namespace host_test {

rsimage::Image random_image(uint32_t width, uint32_t height, uint64_t seed, bool opaque) {
  rs_test::Random random(seed);
  rsimage::Image image(width, height);
  // Braces evaluate left to right, so the bytes are drawn in the order r, g, b, a. An opaque image
  // draws three per pixel instead of four, so one seed gives different colours with and without
  // `opaque`.
  for (rsimage::Pixel& p : image.pixels) p = {random.byte(), random.byte(), random.byte(), opaque ? uint8_t{255} : random.byte()};
  return image;
}

rsimage::Image smooth_image(uint32_t width, uint32_t height) {
  rsimage::Image image(width, height);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const double dx = x - width / 2.0, dy = y - height / 2.0;
      // Falls from 1 at the centre towards 0, taking blue from 240 down to 40. The + 1 keeps the
      // divisor above zero.
      const double disc = std::exp(-(dx * dx + dy * dy) / (0.1 * width * height + 1));
      // The max avoids dividing by zero for a side of one pixel; otherwise the last column reaches
      // exactly 255.
      image.at(x, y) = {static_cast<uint8_t>(255.0 * x / std::max(1u, width - 1)),
                        static_cast<uint8_t>(255.0 * y / std::max(1u, height - 1)),
                        static_cast<uint8_t>(40 + 200 * disc), 255};
    }
  return image;
}

ScratchFolder::ScratchFolder() {
  // mkdtemp writes the chosen name over the six X in place, so the pattern must be a writable
  // buffer.
  std::string pattern = (std::filesystem::temp_directory_path() / "rsimage-host-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a scratch folder");
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  // The overload with an error code does not throw for a file system error, as a destructor must
  // not.
  std::error_code error;
  std::filesystem::remove_all(path_, error);
}

void write_file(const std::filesystem::path& path, const std::vector<std::byte>& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::byte> read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration. A file that
  // cannot be opened yields no bytes.
  std::vector<char> chars((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::byte> bytes(chars.size());
  std::memcpy(bytes.data(), chars.data(), chars.size());
  return bytes;
}

std::vector<std::byte> encode_streamed(const rsimage::Image& image, const rsimage::EncodeOptions& options) {
  rs::Context context;
  StreamedRows rows(image);
  rsimage::VectorSink sink;
  rsimage::encode_jpeg(context, rows, sink, options);
  return sink.bytes();
}

namespace {

struct DecodeErrors {
  // Must stay the first member: libjpeg keeps only a pointer to it, which decode_error casts back
  // to the whole struct.
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void decode_error(j_common_ptr cinfo) {
  auto* errors = reinterpret_cast<DecodeErrors*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, errors->message);
  // libjpeg requires that error_exit does not return. The message is formatted first, while the
  // decompressor still exists.
  std::longjmp(errors->jump, 1);
}

void decode_warning(j_common_ptr cinfo, int level) {
  // Negative levels are warnings, after which libjpeg would carry on with damaged data; trace
  // messages from 0 up are ignored.
  if (level < 0) decode_error(cinfo);
}

// Only trivially destructible locals between setjmp and the decoder calls.
bool decode_into(const std::vector<std::byte>& stream, DecodeErrors& errors, jpeg_decompress_struct& cinfo,
                 rsimage::Image& image) {
  if (setjmp(errors.jump)) return false;
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(stream.data()), stream.size());
  jpeg_read_header(&cinfo, TRUE);
  // Set after the header is read, which resets it to a default, and before decompression starts.
  // Four bytes per pixel match the rows of Pixel written below.
  cinfo.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&cinfo);
  // The output size is known only once decompression has started. The image belongs to the caller,
  // so a jump skips no destructor.
  image = rsimage::Image(cinfo.output_width, cinfo.output_height);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = reinterpret_cast<JSAMPROW>(image.row(cinfo.output_scanline).data());
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  return true;
}

// Runs `read` on a decompressor whose errors and warnings end it (read returns false), and fails the test
// with libjpeg-turbo's message when they do.
template <typename Result>
Result read_with_libjpeg(const std::vector<std::byte>& stream,
                         bool (*read)(const std::vector<std::byte>&, DecodeErrors&, jpeg_decompress_struct&, Result&)) {
  DecodeErrors errors{};
  jpeg_decompress_struct cinfo{};
  cinfo.err = jpeg_std_error(&errors.manager);
  // The hooks go in after jpeg_std_error, which fills in all of them.
  errors.manager.error_exit = decode_error;
  errors.manager.emit_message = decode_warning;
  jpeg_create_decompress(&cinfo);
  Result result;
  const bool done = read(stream, errors, cinfo, result);
  // Reached after success and after a jump alike, so the decompressor is released either way.
  jpeg_destroy_decompress(&cinfo);
  EXPECT_TRUE(done) << "libjpeg-turbo: " << errors.message;
  return result;
}

}  // namespace

rsimage::Image decode_jpeg(const std::vector<std::byte>& stream) { return read_with_libjpeg(stream, decode_into); }

namespace {

bool starts_with(const jpeg_saved_marker_ptr marker, std::string_view id) {
  return marker->data_length >= id.size() && std::memcmp(marker->data, id.data(), id.size()) == 0;
}

std::vector<std::byte> after(const jpeg_saved_marker_ptr marker, std::string_view id) {
  const auto* body = reinterpret_cast<const std::byte*>(marker->data);
  // Needs a marker that starts_with has accepted; a shorter one would give a reversed range.
  return {body + id.size(), body + marker->data_length};
}

// Only trivially destructible locals between setjmp and the decoder calls.
bool read_markers(const std::vector<std::byte>& stream, DecodeErrors& errors, jpeg_decompress_struct& cinfo,
                  rsimage::Metadata& metadata) {
  if (setjmp(errors.jump)) return false;
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(stream.data()), stream.size());
  // Saving must be requested before the header is read, or the segments are dropped. The limit
  // 0xffff covers the longest segment.
  jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xffff);
  jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xffff);
  jpeg_read_header(&cinfo, TRUE);
  // The lengths are spelled out because the identifiers contain zero bytes, at which a plain C
  // string would end.
  constexpr std::string_view exif{"Exif\0\0", 6}, xmp{"http://ns.adobe.com/xap/1.0/\0", 29};
  for (jpeg_saved_marker_ptr marker = cinfo.marker_list; marker; marker = marker->next) {
    if (marker->marker != JPEG_APP0 + 1) continue;
    if (metadata.exif.empty() && starts_with(marker, exif)) metadata.exif = after(marker, exif);
    if (metadata.xmp.empty() && starts_with(marker, xmp)) metadata.xmp = after(marker, xmp);
  }
  JOCTET* profile = nullptr;
  unsigned int profile_bytes = 0;
  if (jpeg_read_icc_profile(&cinfo, &profile, &profile_bytes)) {
    const auto* bytes = reinterpret_cast<const std::byte*>(profile);
    metadata.icc.assign(bytes, bytes + profile_bytes);
    // The profile was allocated with malloc by the library and is the caller's to free.
    std::free(profile);
  }
  return true;
}

}  // namespace

rsimage::Metadata libjpeg_metadata(const std::vector<std::byte>& stream) {
  return read_with_libjpeg(stream, read_markers);
}

std::vector<std::byte> exif_with_orientation(bool little, int orientation, int before, int after) {
  const auto u16 = [&](int v) { return little ? std::string{char(v), char(v >> 8)} : std::string{char(v >> 8), char(v)}; };
  const auto u32 = [&](uint32_t v) { return little ? u16(v & 0xffff) + u16(v >> 16) : u16(v >> 16) + u16(v & 0xffff); };
  const std::string ahead[] = {u16(0x010f) + u16(2) + u32(4) + std::string("Cam", 4),   // Make, held in the entry
                               u16(0x0110) + u16(2) + u32(4) + std::string("One", 4)};  // Model
  const std::string behind[] = {u16(0x011a) + u16(5) + u32(1) + u32(0),  // XResolution, offset not followed here
                                u16(0x011b) + u16(5) + u32(1) + u32(0)};  // YResolution
  std::string tiff = (little ? "II" : "MM") + u16(42) + u32(8) + u16(before + 1 + after);
  // Takes entries from the end of `ahead`: with before = 1 only Model is written, the tag next
  // below orientation.
  for (int i = 2 - before; i < 2; ++i) tiff += ahead[i];
  // A 16-bit value sits at the start of its four-byte field in either byte order, so the padding
  // follows it. Each entry is 12 bytes: tag, type, count, value.
  tiff += u16(0x0112) + u16(3) + u32(1) + u16(orientation) + u16(0);
  for (int i = 0; i < after; ++i) tiff += behind[i];
  tiff += u32(0);
  const auto* bytes = reinterpret_cast<const std::byte*>(tiff.data());
  return {bytes, bytes + tiff.size()};
}

void expect_refused(const std::vector<Refusal>& cases) {
  // Cases run in order and whatever they change stays changed for the next; a failed one does not
  // stop the rest.
  for (const Refusal& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const rsimage::Error& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << c.what << ": " << error.what();
    } catch (const std::exception& error) {
      ADD_FAILURE() << c.what << ": not an rsimage::Error: " << error.what();
    }
  }
}

int max_difference(const rsimage::Image& a, const rsimage::Image& b) {
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  int worst = 0;
  for (size_t i = 0; i < std::min(a.pixels.size(), b.pixels.size()); ++i) {
    const rsimage::Pixel p = a.pixels[i], q = b.pixels[i];
    // Alpha is left out of the comparison.
    worst = std::max({worst, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
  }
  return worst;
}

}  // namespace host_test
