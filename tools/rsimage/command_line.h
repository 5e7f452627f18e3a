// The command line of rsimage: one request per subcommand, parsed and range-checked with CLI11. Parsing
// only describes the work; commands.cpp does it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace rsimage_tool {

// How the commands that can write JPEG write it (encode, and blur, grade, fade with a JPEG output).
struct JpegOutput {
  std::optional<int> quality;  // --quality, refused for an output that is not JPEG; 80 when absent
  bool optimize = false;       // --optimize: Huffman tables fitted to the image
  bool progressive = false;    // --progressive
  bool any() const { return quality || optimize || progressive; }
};

// Options that every command takes.
struct CommonOptions {
  unsigned threads = 0;  // 0: one per core
  bool quiet = false;
  std::optional<std::string> format;  // output format named on the command line, else from the extension
  // The most pixels an input image may claim: --max-pixels, else RSIMAGE_MAX_PIXELS, else the default;
  // `max_pixels_from` names the one that set it, for the error that refuses a larger image.
  uint64_t max_pixels = 0;
  std::string max_pixels_from;
  JpegOutput jpeg;
  // --png-level: the zlib level of a PNG output, 0..9, refused for an output that is not PNG; 6 when absent.
  std::optional<int> png_level;
  // WebP and TIFF outputs: --lossless (a WebP without loss; --quality sets a lossy one's quality) and
  // --tiff-compression (deflate, lzw or none; deflate when absent).
  bool lossless = false;
  std::optional<std::string> tiff_compression;
  // Of the commands that read an image and write one (encode, blur, grade, fade).
  bool strip = false;        // --strip: write no metadata
  bool auto_orient = false;  // --auto-orient: turn the pixels upright by the EXIF orientation
  bool to_srgb = false;      // --to-srgb: pixels into sRGB from their ICC profile, which becomes sRGB's
  // A batch (encode, blur, grade): --output-dir, the input images in order, and --jobs (0: the default).
  std::optional<std::string> output_dir;
  std::vector<std::string> inputs;
  unsigned jobs = 0;
  std::optional<uint64_t> max_memory;  // --max-memory in bytes; absent: the default budget (memory_budget.h)
};

struct EncodeRequest {
  std::string input, output;
  int stripe = 64;
  std::optional<std::string> comment;
  std::optional<int> restart;  // band height of the restart intervals, 0: the encoder's choice
};

struct BlurRequest {
  std::string input, output;
  int radius = 0;
  bool premultiplied = false;
};

struct GradeRequest {
  std::string input, cube, output;
  int intensity = 255;
  bool nearest = false;
  bool hald = false;  // CUBE is a Hald table picture
  std::string interpolation;  // "tetrahedral" or "trilinear": the smooth grade; empty: the libraries' grade
};

struct FlattenRequest {
  std::string cube, output;
};

struct FadeRequest {
  std::string first, second, output;
  int alpha = 128;
};

struct CubeIdentityRequest {
  std::string output;
  bool hald = false;  // write a Hald table of level 8 instead of the tiled picture
};

struct CubeImportRequest {
  std::string input, output;
  bool hald = false;
};

using Request = std::variant<EncodeRequest, BlurRequest, GradeRequest, FlattenRequest, FadeRequest,
                             CubeIdentityRequest, CubeImportRequest>;

struct Invocation {
  CommonOptions common;
  Request request;
};

// Either the work to do, or the exit status to end with at once: 0 after --help or --version (printed
// on standard output), kExitUsage after a usage error (reported on standard error).
using ParseOutcome = std::variant<Invocation, int>;

ParseOutcome parse_command_line(int argc, char** argv);

}  // namespace rsimage_tool
