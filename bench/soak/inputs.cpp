/*
 * Makes the shared material of a soak run: pictures built from a formula and a seed, written as
 * image files to a scratch folder beside copies cut short, with metadata blocks assembled byte by
 * byte. The Inputs constructor drives it all, and its order matters: the scratch folder exists
 * before any file is written, and the metadata sets before the loop picks from them. For each file
 * it draws a size, metadata and pixels from one generator, then records path, size and metadata so
 * that a reader can compare them with what comes back.
 */
#include "inputs.h"

#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "rsimage/rsimage.h"

namespace soak {

namespace {

// Writes the highest byte first: 0x02100000 at 8 becomes 02 10 00 00 at 8 to 11. There is no
// bounds check, so the caller must have sized `out` to at least at + 4.
void put_big_endian(std::vector<std::byte>& out, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = std::byte(value >> (24 - 8 * i));
}

// Writes no terminator and leaves the bytes around the text as they were; `out` must already be
// long enough.
void put_text(std::vector<std::byte>& out, size_t at, std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) out[at + i] = std::byte(text[i]);
}

std::vector<std::byte> bytes_of(std::string_view text) {
  std::vector<std::byte> out(text.size());
  put_text(out, 0, text);
  return out;
}

// A display profile for RGB pixels of `size` bytes (a multiple of 4, at least 180) that libpng accepts:
// the 128-byte header, a tag table of a white point and a private tag that fills the rest with a pattern.
std::vector<std::byte> rgb_profile(uint32_t size) {
  std::vector<std::byte> out(size);
  // i * 13 alone repeats every 256 bytes; adding i >> 10 shifts the pattern in each further KiB,
  // so that neighbouring stretches of a long profile differ.
  for (uint32_t i = 0; i < size; ++i) out[i] = std::byte(i * 13 + (i >> 10));
  // 176 is where the private tag starts: 128 of header, 4 of tag count, two entries of 12, then 20
  // of white point. Zeroing them leaves every field not set below at 0.
  std::fill(out.begin(), out.begin() + 176, std::byte{0});
  put_big_endian(out, 0, size);
  put_big_endian(out, 8, 0x02100000);  // version 2.1
  put_text(out, 12, "mntrRGB XYZ ");   // device class, colour space of the pixels, connection space
  put_text(out, 36, "acsp");
  // Fixed-point numbers with 16 fraction bits: 0x10000 is 1.0 and 0xf6d6 is about 0.9642.
  const uint32_t d50[] = {0xf6d6, 0x10000, 0xd32d};  // the connection space's illuminant
  for (int i = 0; i < 3; ++i) put_big_endian(out, 68 + 4 * i, d50[i]);
  put_big_endian(out, 128, 2);  // tags
  put_text(out, 132, "wtpt");
  put_big_endian(out, 136, 156);
  put_big_endian(out, 140, 20);
  put_text(out, 144, "zzzz");
  put_big_endian(out, 148, 176);
  // The tag ends exactly where the profile does: for 600 bytes it is 424 long, from 176 on. A
  // smaller `size` than 176 would wrap here.
  put_big_endian(out, 152, size - 176);
  put_text(out, 156, "XYZ ");
  // The values start at 164 because the type name at 156 is followed by four reserved zero bytes.
  for (int i = 0; i < 3; ++i) put_big_endian(out, 164 + 4 * i, d50[i]);
  return out;
}

// A little-endian TIFF structure of about `size` bytes: orientation 1 and an undefined tag whose value is
// the rest.
std::vector<std::byte> exif_block(uint32_t size) {
  // Header, entry count, two entries of 12 bytes and the offset of the next directory: 38.
  const uint32_t value_at = 8 + 2 + 2 * 12 + 4;
  // A size of 64 leaves 26 bytes for the value. The max keeps the unsigned subtraction from
  // wrapping for small sizes.
  const uint32_t extra = std::max(size, value_at + 4) - value_at;
  std::vector<std::byte> out(value_at + extra);
  const auto u16 = [&](size_t at, uint32_t v) { out[at] = std::byte(v), out[at + 1] = std::byte(v >> 8); };
  const auto u32 = [&](size_t at, uint32_t v) { u16(at, v & 0xffff), u16(at + 2, v >> 16); };
  // The fourth byte stays zero from the vector, which completes the little-endian number 42 after
  // "II".
  put_text(out, 0, "II*");
  u32(4, 8);
  u16(8, 2);  // entries
  // The entries stand in ascending order of tag, as TIFF asks. A 16-bit value sits in the low
  // bytes of its field, so writing it as 32 bits gives the same bytes.
  u16(10, 0x0112), u16(12, 3), u32(14, 1), u32(18, 1);  // orientation: as stored
  u16(22, 0x927c), u16(24, 7), u32(26, extra), u32(30, value_at);  // a maker note
  u32(34, 0);  // no next directory
  for (uint32_t i = 0; i < extra; ++i) out[value_at + i] = std::byte(i * 7 + 3);
  return out;
}

std::vector<std::byte> xmp_packet(uint32_t padding) {
  return bytes_of("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF/>" + std::string(padding, ' ') + "</x:xmpmeta>");
}

std::vector<std::byte> file_bytes(const std::filesystem::path& path) {
  std::vector<std::byte> out(std::filesystem::file_size(path));
  std::FILE* file = std::fopen(path.c_str(), "rb");
  // The buffer was sized from the file's length, so a short read counts as a failure and never
  // passes as trailing zeros.
  if (!file || std::fread(out.data(), 1, out.size(), file) != out.size())
    throw std::runtime_error("cannot read " + path.string());
  std::fclose(file);
  return out;
}

void write_bytes(const std::filesystem::path& path, std::span<const std::byte> bytes) {
  rsimage::FileSink sink(path);
  sink.write(bytes);
  sink.finish();
}

}  // namespace

Size random_size(Random& random, uint64_t most_pixels) {
  const uint64_t pixels = random.logarithmic(most_pixels);
  // The exponent runs from -2 to 2, hence a width to height ratio of 1/4 to 4. For 100 pixels at
  // ratio 4 the side is 20 and the height 5.
  const double aspect = std::exp2(random.unit() * 4 - 2);
  const double side = std::sqrt(static_cast<double>(pixels) * aspect);
  Size size;
  // Clamping to `pixels` matters for tiny counts: 2 pixels at ratio 4 would round to a width of 3.
  // With it, and the height rounded down, the area never exceeds `pixels`.
  size.width = static_cast<uint32_t>(std::clamp(std::lround(side), 1L, static_cast<long>(pixels)));
  size.height = static_cast<uint32_t>(std::max<uint64_t>(1, pixels / size.width));
  return size;
}

rsimage::Image picture(Size size, uint64_t seed, bool opaque) {
  rsimage::Image image = rsimage::Image::uninitialised(size.width, size.height);
  // Only the low 32 bits of the seed count, and the lowest is forced to 1, so seeds 2 and 3 give
  // the same picture.
  uint32_t grain = static_cast<uint32_t>(seed) | 1;
  // The max avoids a division by zero for images one pixel wide or tall.
  const uint32_t wide = std::max(1u, size.width - 1), tall = std::max(1u, size.height - 1);
  for (uint32_t y = 0; y < size.height; ++y) {
    rsimage::Pixel* row = image.row(y).data();
    const uint32_t green = y * 255 / tall;
    for (uint32_t x = 0; x < size.width; ++x) {
      grain = grain * 1664525u + 1013904223u;
      const uint32_t noise = grain >> 28;
      const uint32_t red = x * 255 / wide;
      // The noise is 0 to 15. Red is capped at 255, since a sum above it would wrap to dark; the
      // flipped bits of green stay within a byte. A varying alpha lies between 128 and 191, so it
      // is never opaque and never zero.
      row[x] = {static_cast<uint8_t>(std::min(255u, red + noise)), static_cast<uint8_t>(green ^ (noise << 1)),
                static_cast<uint8_t>((red + green) / 2),
                opaque ? uint8_t{255} : static_cast<uint8_t>(128 + (((x ^ y) & 63) | noise))};
    }
  }
  return image;
}

ScratchFolder::ScratchFolder() {
  // mkdtemp replaces the X's in place, so the string must be writable and holds the real path
  // afterwards.
  std::string pattern = (std::filesystem::temp_directory_path() / "rsimage-soak-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a scratch folder in " + pattern);
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  // The overload with an error code reports a failed removal without throwing, which a destructor
  // must not do.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

// folder_ is a member, so if a later step throws, its destructor still removes the files written
// so far.
Inputs::Inputs(rs::Context& context, uint64_t most_pixels, size_t files, const std::filesystem::path& cube_file,
               uint64_t seed)
    : most_pixels_(most_pixels), identity_(rsimage::identity_cube()), warm_(rsimage::read_cube_file(cube_file)) {
  metadata_ = {
      {.exif = exif_block(64)},
      {.xmp = xmp_packet(200)},
      {.icc = rgb_profile(600)},
      {.exif = exif_block(3000), .xmp = xmp_packet(5000), .icc = rgb_profile(3 * 1024)},
      {.exif = exif_block(30000), .xmp = xmp_packet(40000), .icc = rgb_profile(150 * 1024)},  // three chunks
  };
  Random random(seed);
  for (size_t i = 0; i < files; ++i) {
    InputFile file;
    file.size = random_size(random, most_pixels);
    file.jpeg = i % 2 == 1;
    if (random.percent(50)) file.metadata = metadata_[random.below(static_cast<uint32_t>(metadata_.size()))];
    file.path = folder() / ("input-" + std::to_string(i) + (file.jpeg ? ".jpg" : ".png"));
    // JPEG stores no alpha, so its pictures are always opaque; PNG files are opaque half of the
    // time.
    const rsimage::Image image = picture(file.size, random.next(), file.jpeg || random.percent(50));
    if (file.jpeg) {
      rsimage::ImageRowSource rows(image);
      rsimage::FileSink sink(file.path);
      rsimage::encode_jpeg(context, rows, sink, {.quality = 85, .metadata = file.metadata});
      sink.finish();
    } else {
      rsimage::write_image(file.path, image, rsimage::ImageFormat::png, file.metadata);
    }
    // Two of every four files (a PNG and a JPEG) also cut short at 60 %: reading the copy must fail,
    // whether at the header or at a row.
    if (i % 4 < 2) {
      // The copy is taken after the sink or write_image is done with the file. 1000 bytes become
      // 600.
      const std::vector<std::byte> bytes = file_bytes(file.path);
      const std::filesystem::path cut = folder() / ("truncated-" + file.path.filename().string());
      write_bytes(cut, std::span(bytes).first(bytes.size() * 3 / 5));
      truncated_.push_back(cut);
    }
    // The move comes last because the path is still needed for the truncated copy.
    files_.push_back(std::move(file));
  }
}

}  // namespace soak
