// Memory follows the data: a small file that claims a vast image is refused from its header, with a
// bounded peak resident memory, and the pixel limit (--max-pixels, RSIMAGE_MAX_PIXELS) refuses larger
// claims on every command that reads images. --optimize costs about what a plain encode does, and a
// batch holds no more than its --max-memory. Hostile files (chunks, scans and rows that their bytes
// cannot back) cost no more than their bytes, from a file, a pipe and in a batch.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "cli_fixture.h"

namespace rsimage_cli_test {
namespace {

constexpr long kMostKib = 64 * 1024;  // 64 MiB

std::string big_endian(uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
          static_cast<char>(value)};
}

std::string png_chunk(const std::string& type, const std::string& data) {
  const std::string body = type + data;
  const uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size()));
  return big_endian(static_cast<uint32_t>(data.size())) + body + big_endian(crc);
}

const std::string kPngSignature("\x89PNG\r\n\x1a\n", 8);

// The header chunk of an 8-bit RGBA PNG.
std::string png_header(uint32_t width, uint32_t height, bool interlaced) {
  return png_chunk("IHDR", big_endian(width) + big_endian(height) + std::string{8, 6, 0, 0, static_cast<char>(interlaced)});
}

// An 8-bit RGBA PNG header with checksums in order, followed by an image data chunk of `data`.
std::string png_file(uint32_t width, uint32_t height, bool interlaced, const std::string& data) {
  return kPngSignature + png_header(width, height, interlaced) + png_chunk("IDAT", data);
}

// About `size` bytes of a zlib stream, without its end, that inflates to zeros at nearly deflate's best
// ratio (1 MiB a KiB): a block of 1 MiB of zeros, then a block of nothing but matches, deflated against
// zeros already out, over and over. Quick to make however much it inflates to.
std::string deflated_zeros(size_t size) {
  const std::string zeros(size_t{1} << 20, '\0');
  const auto block = [&](bool after_zeros) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);  // raw deflate: the blocks alone
    if (after_zeros) deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(zeros.data()), 32768);
    std::string out(zeros.size() + 1024, '\0');  // far more than zeros deflate to
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    z.avail_in = static_cast<uInt>(zeros.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_SYNC_FLUSH);  // ends on a byte boundary, so that blocks can follow one another
    out.erase(static_cast<size_t>(z.total_out));
    deflateEnd(&z);
    return out;
  };
  std::string stream = "\x78\x01" + block(false);
  const std::string again = block(true);
  while (stream.size() < size) stream += again;
  return stream.substr(0, size);
}

// The start of a deflate stream of zeros: a decoder gets a row's first bytes, then the data ends.
std::string deflate_start() {
  const std::string zeros(100000, '\0');
  std::string packed(compressBound(zeros.size()), '\0');
  uLongf size = packed.size();
  compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(zeros.data()), zeros.size());
  return packed.substr(0, 9);
}

// The photo as JPEG with the frame's size changed to `width` x `height` and the data cut after the
// scan's header.
std::string jpeg_claiming(const std::string& jpeg, uint16_t width, uint16_t height) {
  std::string bytes = jpeg.substr(0, jpeg.find("\xff\xda") + 14);
  const size_t frame = bytes.find("\xff\xc0");
  bytes[frame + 5] = static_cast<char>(height >> 8), bytes[frame + 6] = static_cast<char>(height);
  bytes[frame + 7] = static_cast<char>(width >> 8), bytes[frame + 8] = static_cast<char>(width);
  return bytes;
}

std::string u16(uint16_t value) { return {static_cast<char>(value >> 8), static_cast<char>(value)}; }

// A JPEG marker segment: the marker, the length and `body`.
std::string jpeg_segment(int marker, const std::string& body) {
  return "\xff" + std::string(1, static_cast<char>(marker)) + u16(static_cast<uint16_t>(body.size() + 2)) + body;
}

// The start of a JPEG up to its first scan's data: flat quantisation, a frame of `components` (the
// id, the sampling factors and the table of each) `width` x `height`, one Huffman table of each class
// with a single 1-bit code for `dc_symbol` and `ac_symbol`, and a scan of `scan` (a component count,
// the components and their tables, then the spectral selection and approximation).
std::string jpeg_head(int frame_marker, uint16_t width, uint16_t height, const std::string& components,
                      char dc_symbol, char ac_symbol, const std::string& scan) {
  const std::string one_code = std::string(1, '\1') + std::string(15, '\0');
  return "\xff\xd8" + jpeg_segment(0xdb, std::string(1, '\0') + std::string(64, '\1')) +
         jpeg_segment(frame_marker, "\x08" + u16(height) + u16(width) +
                                        static_cast<char>(components.size() / 3) + components) +
         jpeg_segment(0xc4, std::string(1, '\0') + one_code + dc_symbol) +
         jpeg_segment(0xc4, "\x10" + one_code + ac_symbol) + jpeg_segment(0xda, scan);
}

// A progressive grey JPEG of `width` x `height` pixels whose one scan, of AC coefficients before any DC
// scan, is nothing but end-of-band runs of 32767 blocks: 15 bits for every 4 MiB of coefficients.
std::string eob_run_jpeg(uint16_t width, uint16_t height) {
  std::string jpeg = jpeg_head(0xc2, width, height, std::string("\x01\x11\x00", 3), '\0', '\xe0',  // EOB14
                               std::string("\x01\x01\x00\x01\x3f\x00", 6));  // AC 1..63 of the one component
  const uint64_t blocks = uint64_t{width} / 8 * (height / 8);
  std::string bits;
  for (uint64_t run = 0; run < blocks; run += 32767) bits += "0" + std::string(14, '1');  // the code, 16383 more
  bits.append((8 - bits.size() % 8) % 8, '1');
  for (size_t at = 0; at < bits.size(); at += 8) {
    const char byte = static_cast<char>(std::stoi(bits.substr(at, 8), nullptr, 2));
    jpeg += byte;
    if (byte == '\xff') jpeg += '\0';  // a stuffed byte, not a marker
  }
  return jpeg + "\xff\xd9";
}

// A baseline colour JPEG of `side` x `side` pixels with its luma at a quarter of the resolution of its
// chroma, and a scan of the luma alone: 2 bits for a block of zeros, while the chroma, 32 times as many
// blocks, has no scan at all (and decodes as zeros).
std::string unscanned_chroma_jpeg(uint16_t side) {
  const std::string components("\x01\x11\x00\x02\x44\x00\x03\x44\x00", 9);
  const uint64_t luma_blocks = uint64_t{side} / 32 * (side / 32);
  return jpeg_head(0xc0, side, side, components, '\0', '\0', std::string("\x01\x01\x00\x00\x3f\x00", 6)) +
         std::string(luma_blocks * 2 / 8, '\0') + "\xff\xd9";
}

// Sets an environment variable for the programs a test runs, and restores it after.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  ~ScopedVariable() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The bundled photo tiled to `width` x `height` (mirrored, so that the tiles meet without edges) as a
// PPM file: a large picture with a photo's statistics, written row by row. The runs' peak memory counts
// the test's own at the time they start (an exec keeps the high-water mark of the memory it replaces), so
// the test holds no large image itself.
void write_tiled_ppm(const std::filesystem::path& path, const rsimage::Image& photo, uint32_t width, uint32_t height) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << width << " " << height << "\n255\n";
  std::string row(size_t{width} * 3, '\0');
  const uint32_t w = photo.width, h = photo.height;
  for (uint32_t y = 0; y < height; ++y) {
    const uint32_t down = y % (2 * h), source_y = down < h ? down : 2 * h - 1 - down;
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t across = x % (2 * w);
      const rsimage::Pixel p = photo.at(across < w ? across : 2 * w - 1 - across, source_y);
      row[3 * x] = static_cast<char>(p.r), row[3 * x + 1] = static_cast<char>(p.g), row[3 * x + 2] = static_cast<char>(p.b);
    }
    out.write(row.data(), static_cast<std::streamsize>(row.size()));
  }
}

// AddressSanitizer holds freed memory back for a while, which would add up over a run's work.
Environment without_quarantine() {
  const char* sanitizer = getenv("ASAN_OPTIONS");
  return {"ASAN_OPTIONS=" + std::string(sanitizer ? sanitizer : "") + ":quarantine_size_mb=0"};
}

class CliMemory : public CliTest {
 protected:
  // The photo tiled to `side` x `side` pixels.
  void write_tiled(const std::string& name, uint32_t side) const {
    write_tiled_ppm(at(name), rsimage::read_image(at(kPhoto)), side, side);
  }

  // Runs a command that must fail with one error line holding `fragment`.
  ToolRun expect_refusal(const std::vector<std::string>& args, int status, const std::string& fragment) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const ToolRun run = rsimage(args);
    EXPECT_EQ(run.status, status);
    const std::vector<std::string> lines = lines_of(run.err);
    EXPECT_EQ(lines.size(), 1u) << run.err;
    EXPECT_NE(run.err.find(fragment), std::string::npos) << run.err;
    return run;
  }
};

TEST_F(CliMemory, SmallFilesClaimingVastImagesCostLittle) {
  ASSERT_EQ(rsimage({"encode", kPhoto, "photo.jpg", "-q"}).status, 0);
  const std::string jpeg = read_file("photo.jpg");
  const std::string ppm = "P6\n30000 30000\n255\n" + std::string(30, '\0');
  ASSERT_EQ(ppm.size(), 49u);
  const std::string interlaced = png_file(1u << 24, 16, true, deflate_start());
  ASSERT_EQ(interlaced.size(), 54u);
  write_file("tall.ppm", ppm);
  write_file("interlaced.png", interlaced);
  write_file("wide.png", png_file(1u << 24, 16, false, deflate_start()));
  write_file("vast.ppm", "P6\n65535 65535\n255\n" + std::string(30, '\0'));
  write_file("cut.jpg", jpeg_claiming(jpeg, 16000, 30000));
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"blur", "tall.ppm", "out.png", "--radius", "2"}, "tall.ppm: truncated image: the data ends in row 1 of 30000"},
      {{"encode", "tall.ppm", "out.jpg"}, "tall.ppm: truncated image: the data ends in row 1 of 30000"},
      {{"encode", "interlaced.png", "out.jpg"}, "interlaced.png: truncated PNG: the data ends early"},
      {{"blur", "interlaced.png", "out.png", "--radius", "2"}, "interlaced.png: truncated PNG: the data ends early"},
      {{"blur", "wide.png", "out.png", "--radius", "2"}, "wide.png: truncated PNG: the data ends early"},
      {{"blur", "vast.ppm", "out.png", "--radius", "2"},
       "vast.ppm: the image claims 65535 x 65535 pixels, more than the limit of 1073741824 (--max-pixels)"},
      {{"encode", "vast.ppm", "out.jpg"}, "vast.ppm: the image claims 65535 x 65535 pixels"},
      {{"blur", "cut.jpg", "out.png", "--radius", "2"}, "cut.jpg: truncated JPEG: the data ends early"},
      {{"encode", "cut.jpg", "out.jpg"}, "cut.jpg: truncated JPEG: the data ends early"},
      // A cube picture's size is judged from its header, before it is decoded.
      {{"grade", kPhoto, "cut.jpg", "out.png"}, "cut.jpg: a cube picture must be 512 x 512 pixels, not 16000 x 30000"},
      {{"flatten", "cut.jpg", "out.png"}, "cut.jpg: a cube picture must be 512 x 512 pixels, not 16000 x 30000"},
  };
  const ScopedVariable unset("RSIMAGE_MAX_PIXELS", std::nullopt);
  for (const Case& c : cases) {
    const ToolRun run = expect_refusal(c.args, 1, c.message);
    EXPECT_LT(run.peak_kib, kMostKib) << ::testing::PrintToString(c.args);
  }
}

// WebP, TIFF and HEIF whose headers claim vast images over data that cannot fill them: a WebP of the
// photo with its frame's size changed to 16383 x 16383, lossy and lossless; a TIFF claiming 30000 x 30000
// gray pixels with one strip of 2000 bytes; an AVIF (written by ImageMagick) whose image extent says
// 30000 x 30000. Each is refused with one line, at a small peak. (libwebp's lossless decoder reserves
// the whole image before it decodes and touches only the rows it decodes; a sanitizer's shadow of the
// reservation is no memory of the program's, so that case is held to the peak in the plain build only.)
TEST_F(CliMemory, PhotoFormatsClaimingVastImagesCostLittle) {
  const auto little = [](uint32_t v, int bytes) {
    std::string text;
    for (int i = 0; i < bytes; ++i) text += static_cast<char>(v >> (8 * i));
    return text;
  };
  ASSERT_EQ(rsimage({"blur", kPhoto, "lossy.webp", "--radius", "0", "--strip", "-q"}).status, 0);
  ASSERT_EQ(rsimage({"blur", kPhoto, "lossless.webp", "--radius", "0", "--strip", "--lossless", "-q"}).status, 0);
  std::string lossy = read_file("lossy.webp"), lossless = read_file("lossless.webp");
  ASSERT_EQ(lossy.substr(12, 4), "VP8 ");
  ASSERT_EQ(lossless.substr(12, 4), "VP8L");
  lossy.replace(26, 4, little(16383, 2) + little(16383, 2));
  lossless.replace(21, 4, little(16382 | 16382u << 14 | (uint32_t(uint8_t(lossless[24])) >> 4) << 28, 4));
  write_file("vast-lossy.webp", lossy);
  write_file("vast-lossless.webp", lossless);
  const auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
    return little(tag, 2) + little(type, 2) + little(1, 4) + little(value, 4);
  };
  write_file("vast.tif", std::string("II*\0\x08\0\0\0", 8) + little(9, 2) + entry(256, 4, 30000) + entry(257, 4, 30000) +
                             entry(258, 3, 8) + entry(259, 3, 8) + entry(262, 3, 1) + entry(273, 4, 122) +
                             entry(277, 3, 1) + entry(278, 4, 30000) + entry(279, 4, 2000) + little(0, 4) +
                             std::string(2000, 'x'));
  struct Case {
    std::vector<std::string> args;
    const char* message;
    bool reserved = false;  // the decoder reserves the claim, untouched
  };
  std::vector<Case> cases{
      {{"blur", "vast-lossy.webp", "out.png", "--radius", "2"}, "vast-lossy.webp: truncated WebP: the data ends early"},
      {{"encode", "vast-lossless.webp", "out.jpg"}, "vast-lossless.webp: corrupt WebP: bitstream error", true},
      {{"encode", "vast.tif", "out.jpg"}, "vast.tif: corrupt TIFF: its strips hold 2000 bytes, too few for the"},
      {{"blur", "vast.tif", "out.png", "--radius", "2"}, "vast.tif: corrupt TIFF: its strips hold 2000 bytes"},
  };
  if (std::system("convert -version 2>/dev/null | grep -q ImageMagick") == 0) {
    ASSERT_EQ(std::system(("cd '" + at("").string() + "' && convert " + kPhoto + " photo.avif").c_str()), 0);
    std::string avif = read_file("photo.avif");
    const size_t extent = avif.find("ispe");
    ASSERT_NE(extent, std::string::npos);
    avif.replace(extent + 8, 8, big_endian(30000) + big_endian(30000));
    write_file("vast.avif", avif);
    cases.push_back({{"encode", "vast.avif", "out.jpg"}, "vast.avif: corrupt HEIF"});
  }
  for (const Case& c : cases) {
    const ToolRun run = expect_refusal(c.args, 1, c.message);
#ifdef RSIMAGE_SANITIZED_BUILD
    if (c.reserved) continue;
#endif
    EXPECT_LT(run.peak_kib, kMostKib) << ::testing::PrintToString(c.args);
  }
}

// Memory follows the bytes of a file however it is read: a PNG chunk that claims far more bytes than the
// input holds (libpng would allocate the claim before reading it), and PNG image data far too short for
// the rows its header claims (which an interlaced image would get memory for at once, and a whole image
// as it decodes), wherever the chunks before the image data stand. Each is refused at once, from a file,
// from a pipe (the data beyond its first MiB too) and in a batch of eight at once.
TEST_F(CliMemory, HostileFilesCostNoMoreThanTheirBytes) {
  struct Shape {
    std::string file, bytes, fault;
  };
  const std::string truncated_png = ": truncated PNG: the data ends early";
  std::vector<Shape> shapes;
  for (const char* type : {"iTXt", "pCAL", "sCAL", "iCCP", "tEXt", "zTXt", "eXIf", "sPLT", "prVt"})
    shapes.push_back({std::string(type) + "-claim.png",
                      kPngSignature + png_header(64, 64, false) + big_endian(0x7fffffff) + type + "data", truncated_png});
  // A little over a MiB of image data, which inflates to a GiB at most: a quarter of the rows claimed.
  const std::string data = png_chunk("IDAT", deflated_zeros(1100000));
  for (const char* type : {"eXIf", "tEXt", "zTXt", "sPLT"})
    for (const bool before : {true, false})
      for (const bool interlaced : {true, false}) {
        const std::string empty = png_chunk(type, ""), header = png_header(32768, 32768, interlaced);
        shapes.push_back({std::string(type) + (before ? "-before" : "-after") + (interlaced ? "-interlaced" : "") + ".png",
                          kPngSignature + (before ? empty + header : header + empty) + data, truncated_png});
      }
  // The other readers: JPEGs whose few bytes would make libjpeg hold and clear 2 GiB and 64 MiB of
  // coefficients, and a PAM whose row of 128 MiB of samples, from a pipe, was cleared before any arrived.
  shapes.push_back({"runs.jpg", eob_run_jpeg(32768, 32768),
                    ": corrupt JPEG: Inconsistent progression sequence for component 0 coefficient 0"});
  shapes.push_back({"chroma.jpg", unscanned_chroma_jpeg(4096),
                    ": corrupt JPEG: its scans are too short to cover its 540672 blocks of coefficients"});
  shapes.push_back({"wide.pam", "P7\nWIDTH 16777216\nHEIGHT 4\nDEPTH 4\nMAXVAL 65535\nTUPLTYPE RGB_ALPHA\nENDHDR\n",
                    ": truncated image: the data ends in row 1 of 4"});
  const ScopedVariable unset("RSIMAGE_MAX_PIXELS", std::nullopt);
  std::filesystem::create_directory(at("out"));
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.file);
    write_file(shape.file, shape.bytes);
    // A run's peak counts the test's own pages too (the child shares them until it starts rsimage), tens
    // of MiB under a sanitizer: each run may cost kMostKib above a run that reads nothing.
    const long most = rsimage({"--version"}).peak_kib + kMostKib;
    const ToolRun single = expect_refusal({"blur", shape.file, "out.png", "--radius", "2"}, 1, shape.file + shape.fault);
    EXPECT_LT(single.peak_kib, most) << "from a file";

    ToolProcess piped({"blur", "-", "out.png", "--radius", "2"}, at("."));
    piped.feed(shape.bytes);  // false once the tool stops reading: it has seen enough
    const ToolRun pipe = piped.wait();
    EXPECT_EQ(pipe.status, 1);
    EXPECT_EQ(pipe.err, "rsimage: error: standard input" + shape.fault + "\n");
    EXPECT_LT(pipe.peak_kib, most) << "from a pipe";

    // All eight at once: a budget large enough never to hold one back, so that the readers alone bound them.
    std::vector<std::string> batch{"blur", "--radius", "2", "--jobs", "8", "--max-memory", "1T", "--quiet", "-o", "out"};
    const std::filesystem::path name(shape.file);
    for (int i = 1; i <= 8; ++i) {
      batch.push_back(name.stem().string() + "-" + std::to_string(i) + name.extension().string());
      std::filesystem::create_hard_link(at(shape.file), at(batch.back()));
    }
    const ToolRun eight = rsimage(batch);
    EXPECT_EQ(eight.status, 1);
    const std::vector<std::string> lines = lines_of(eight.err);
    EXPECT_EQ(lines.size(), 8u) << eight.err;
    for (const std::string& line : lines) EXPECT_NE(line.find(shape.fault), std::string::npos) << line;
    EXPECT_LT(eight.peak_kib, most) << "in a batch";
    for (size_t i = batch.size() - 8; i < batch.size(); ++i) std::filesystem::remove(at(batch[i]));
    std::filesystem::remove(at(shape.file));
  }
}

TEST_F(CliMemory, ThePixelLimitComesFromTheOptionTheVariableOrTheDefault) {
  // The photo has 451 x 300 = 135300 pixels.
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> variable;
    int status;
    const char* message;  // in the error line; nullptr when the command succeeds
  };
  const std::string refused = "photo.png: the image claims 451 x 300 pixels, more than the limit of 135299 ";
  const Case cases[] = {
      {{"blur", kPhoto, "out.png", "--radius", "1"}, std::nullopt, 0, nullptr},
      {{"blur", kPhoto, "out.png", "--radius", "1", "--max-pixels", "135300"}, std::nullopt, 0, nullptr},
      {{"blur", kPhoto, "out.png", "--radius", "1", "--max-pixels", "135299"}, std::nullopt, 1, "(--max-pixels)"},
      {{"encode", kPhoto, "out.jpg", "--max-pixels", "135299"}, std::nullopt, 1, "(--max-pixels)"},
      {{"fade", kPhoto, kPhoto, "out.png", "--max-pixels", "135299"}, std::nullopt, 1, "(--max-pixels)"},
      {{"grade", kPhoto, kWarmCube, "out.png"}, "135299", 1, "(RSIMAGE_MAX_PIXELS)"},
      {{"blur", kPhoto, "out.png", "--radius", "1"}, "135300", 0, nullptr},
      {{"blur", kPhoto, "out.png", "--radius", "1"}, "", 0, nullptr},  // empty: as if unset
      // The option overrides the variable.
      {{"blur", kPhoto, "out.png", "--radius", "1", "--max-pixels", "135300"}, "135299", 0, nullptr},
      {{"blur", kPhoto, "out.png", "--radius", "1", "--max-pixels", "135299"}, "135300", 1, "(--max-pixels)"},
      {{"blur", kPhoto, "out.png", "--radius", "1"}, "many", 2, "RSIMAGE_MAX_PIXELS: 'many' is not a whole number"},
      {{"encode", kPhoto, "out.jpg", "--max-pixels", "0"}, std::nullopt, 2, "--max-pixels: 0 is out of range"},
      {{"encode", kPhoto, "out.jpg", "--max-pixels", "281474976710657"}, std::nullopt, 2, "is out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args) + " with RSIMAGE_MAX_PIXELS " + c.variable.value_or("unset"));
    const ScopedVariable variable("RSIMAGE_MAX_PIXELS", c.variable);
    if (!c.message) {
      const ToolRun run = rsimage(c.args);
      EXPECT_EQ(run.status, 0) << run.err;
      continue;
    }
    const std::string message = c.status == 1 ? refused + c.message : c.message;
    expect_refusal(c.args, c.status, message);
  }
  // A cube picture is an image read too (the photo stands in for one: it is refused before its size is).
  const ScopedVariable variable("RSIMAGE_MAX_PIXELS", std::nullopt);
  expect_refusal({"flatten", kPhoto, "out.cube", "--max-pixels", "135299"}, 1, refused + "(--max-pixels)");
}

// Blur and grade work on the decoded image itself and fade writes over its first image, so each holds
// its decoded images and little else: a quarter of one image beyond them is ample for the reader's first
// rows (unmapped once copied) and the tool's own buffers, where a copy would add a whole image.
TEST_F(CliMemory, OperationsWorkOnTheDecodedImages) {
  constexpr uint32_t kSide = 3072;  // large enough that its first rows are read into a block of their own
#ifdef RSIMAGE_SANITIZED_BUILD
  constexpr long kShadow = 2;  // eighths of the image: AddressSanitizer's shadow of it, and room for others'
#else
  constexpr long kShadow = 0;
#endif
  constexpr long kImageKib = long{kSide} * kSide * 4 / 1024 * (8 + kShadow) / 8;
  write_tiled("large.ppm", kSide);
  struct Case {
    std::vector<std::string> args;
    int images;  // decoded images the command needs
  };
  const Case cases[] = {
      {{"blur", "large.ppm", "out.ppm", "--radius", "10"}, 1},
      {{"blur", "large.ppm", "out.ppm", "--radius", "3", "--threads", "1"}, 1},
      {{"grade", "large.ppm", kWarmCube, "out.ppm"}, 1},
      {{"grade", "large.ppm", kWarmCube, "out.ppm", "--nearest", "--intensity", "100"}, 1},
      {{"fade", "large.ppm", "large.ppm", "out.ppm", "--alpha", "77"}, 2},
  };
  const long idle = rsimage({"--version"}, {}, {}, without_quarantine()).peak_kib;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ToolRun run = rsimage(c.args, {}, {}, without_quarantine());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_LT(run.peak_kib - idle, c.images * kImageKib + kImageKib / 4) << "idle: " << idle << " KiB";
  }
}

// The Huffman tables are fitted from a second reading of the stream, not from the image's coefficients:
// an 8192 x 8192 encode with --optimize peaks near a plain one, where holding the coefficients took 6
// bytes a pixel (384 MiB here). Its stream, past 16 MiB at quality 95, goes to a temporary file in TMPDIR,
// which is gone afterwards; a file system without unnamed files gets a named one, removed at once.
TEST_F(CliMemory, OptimizeCostsAboutWhatAPlainEncodeDoes) {
  write_tiled("large.ppm", 8192);
  std::filesystem::create_directory(at("tmp"));
  Environment environment = without_quarantine();
  environment.push_back("TMPDIR=" + at("tmp").string());
  const std::vector<std::string> encode{"encode", "large.ppm", "-q", "--quality", "95"};
  const auto with = [&](std::vector<std::string> words) {
    words.insert(words.begin(), encode.begin(), encode.end());
    return words;
  };
  const ToolRun plain = rsimage(with({"plain.jpg"}), {}, {}, environment);
  ASSERT_EQ(plain.status, 0) << plain.err;
  const ToolRun optimized = rsimage(with({"small.jpg", "--optimize"}), {}, {}, environment);
  ASSERT_EQ(optimized.status, 0) << optimized.err;
  environment.push_back(std::string("LD_PRELOAD=") + NO_UNNAMED_FILES);
  environment.front() += ":verify_asan_link_order=0";
  const ToolRun named = rsimage(with({"named.jpg", "--optimize"}), {}, {}, environment);
  ASSERT_EQ(named.status, 0) << named.err;

  EXPECT_GT(std::filesystem::file_size(at("plain.jpg")), uintmax_t{16} << 20);  // more than the spool keeps in memory
  EXPECT_LT(std::filesystem::file_size(at("small.jpg")), std::filesystem::file_size(at("plain.jpg")));
  // The spool's 16 MiB and the rewrite's buffers beside a plain encode's memory.
  EXPECT_LT(optimized.peak_kib, plain.peak_kib + 40 * 1024) << "plain: " << plain.peak_kib << " KiB";
  EXPECT_LT(named.peak_kib, plain.peak_kib + 40 * 1024) << "plain: " << plain.peak_kib << " KiB";
  EXPECT_TRUE(read_file("named.jpg") == read_file("small.jpg"));
  EXPECT_TRUE(std::filesystem::is_empty(at("tmp")));
}

// Progressive encodes of these files hold about 60 MiB each (6 bytes a pixel for their coefficients).
// Eight at once, with no budget, pass 220 MiB even when a loaded machine lets only half of them overlap;
// under a budget of 220 MiB the batch runs fewer at a time and stays below it.
TEST_F(CliMemory, ABatchHoldsNoMoreThanItsBudget) {
  const std::vector<std::string> inputs{"a.jpg", "b.jpg", "c.jpg", "d.jpg"};
  write_tiled("large.ppm", 3072);
  ASSERT_EQ(rsimage({"encode", "large.ppm", inputs[0], "-q"}).status, 0);
  std::vector<std::string> copies = inputs;
  for (const char* more : {"e.jpg", "f.jpg", "g.jpg", "h.jpg"}) copies.push_back(more);
  for (size_t i = 1; i < copies.size(); ++i) std::filesystem::copy_file(at(inputs[0]), at(copies[i]));
  std::filesystem::create_directory(at("free"));
  std::filesystem::create_directory(at("budget"));

  std::vector<std::string> free{"encode", "--progressive", "--jobs", "8", "-q", "-o", "free"};
  free.insert(free.end(), copies.begin(), copies.end());
  const ToolRun unbounded = rsimage(free, {}, {}, without_quarantine());
  ASSERT_EQ(unbounded.status, 0) << unbounded.err;
  constexpr long kBudgetKib = 220 * 1024;
  EXPECT_GT(unbounded.peak_kib, kBudgetKib);  // or the budget below would hold them back for nothing

  std::vector<std::string> bounded{"encode", "--progressive", "--jobs", "4", "-q", "-o", "budget", "--max-memory", "220M"};
  bounded.insert(bounded.end(), inputs.begin(), inputs.end());
  const ToolRun run = rsimage(bounded, {}, {}, without_quarantine());
  ASSERT_EQ(run.status, 0) << run.err;
#ifndef RSIMAGE_SANITIZED_BUILD  // the estimates are of the plain build's memory
  EXPECT_LT(run.peak_kib, kBudgetKib);
#endif
  EXPECT_LT(run.peak_kib, unbounded.peak_kib);
  for (const std::string& input : inputs) EXPECT_EQ(read_file("budget/" + input), read_file("free/" + input)) << input;
}

// A file that could not fit the budget even alone is refused with its estimate, and the rest go on.
TEST_F(CliMemory, AFileOverTheBudgetIsRefusedWithItsEstimate) {
  write_tiled("large.ppm", 4096);
  std::filesystem::create_directory(at("out"));
  const ToolRun run = rsimage({"encode", "--progressive", "--max-memory", "64M", "-o", "out", kPhoto, "large.ppm"});
  EXPECT_EQ(run.status, 1);
  const std::vector<std::string> lines = lines_of(run.err);
  ASSERT_EQ(lines.size(), 3u) << run.err;  // the refusal, the photo's "wrote" line and the summary
  EXPECT_EQ(lines[0].rfind("rsimage: error: large.ppm: needs about ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find(" MiB of memory for 4096 x 4096 pixels, more than the batch may hold, 64 MiB (--max-memory)"),
            std::string::npos) << lines[0];
  EXPECT_EQ(lines[2], "rsimage: 1 of 2 files written, 1 failed");
  EXPECT_TRUE(std::filesystem::exists(at("out/photo.jpg")));
  EXPECT_FALSE(std::filesystem::exists(at("out/large.jpg")));

  // The reader takes chunks before IHDR, so the estimate looks past them to the size.
  write_file("leading.png", kPngSignature + png_chunk("tEXt", std::string("Comment\0x", 9)) +
                                png_header(4096, 4096, false) + png_chunk("IDAT", "") + png_chunk("IEND", ""));
  const ToolRun leading = rsimage({"encode", "--progressive", "--max-memory", "64M", "-o", "out", "leading.png"});
  EXPECT_EQ(leading.status, 1);
  EXPECT_NE(leading.err.find(" MiB of memory for 4096 x 4096 pixels, more than the batch may hold"), std::string::npos)
      << leading.err;

  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"encode", "-o", "out", kPhoto, "--max-memory", "2X"}, "--max-memory: '2X' is not a size such as 2G"},
      {{"encode", "-o", "out", kPhoto, "--max-memory", "0"}, "--max-memory: '0' is not a size"},
      {{"encode", kPhoto, "one.jpg", "--max-memory", "2G"}, "--max-memory requires --output-dir"},
  };
  for (const Case& c : cases) expect_refusal(c.args, 2, c.message);
  for (const char* size : {"2G", "512m", "300MiB", "268435456", "4KB"}) {
    const ToolRun sized = rsimage({"encode", "-o", "out", kPhoto, "-q", "--max-memory", size});
    EXPECT_EQ(sized.status, size == std::string("4KB") ? 1 : 0) << size << ": " << sized.err;
  }
}

}  // namespace
}  // namespace rsimage_cli_test
