// Implements sniff_format() of input_format.h by the signatures that PNG, JPEG, PPM, PAM, WebP, TIFF and
// HEIF files start with; the host's readers recognise a file by the same bytes.
#include "input_format.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

namespace rsimage_tool {

// Reads at most twelve bytes, closes the file and tries one signature after another; each test
// first checks that enough bytes arrived, so a short or empty file ends as nothing. probe_input
// opens the file afresh for its own reading.
std::optional<rsimage::ImageFormat> sniff_format(const std::string& path) {
  struct stat file {};
  if (path == "-" || stat(path.c_str(), &file) != 0 || !S_ISREG(file.st_mode)) return std::nullopt;
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) return std::nullopt;
  unsigned char start[12] = {};
  const size_t got = std::fread(start, 1, sizeof start, in);
  std::fclose(in);
  static constexpr unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (got >= 8 && std::memcmp(start, kPng, 8) == 0) return rsimage::ImageFormat::png;
  if (got >= 3 && start[0] == 0xff && start[1] == 0xd8 && start[2] == 0xff) return rsimage::ImageFormat::jpeg;
  // The whitespace after the digit is required: "P6\n" passes, while "P65" or "P6#" does not.
  if (got >= 3 && start[0] == 'P' && (start[2] == ' ' || start[2] == '\n' || start[2] == '\t' || start[2] == '\r')) {
    if (start[1] == '6') return rsimage::ImageFormat::ppm;
    if (start[1] == '7') return rsimage::ImageFormat::pam;
  }
  if (got == 12 && std::memcmp(start, "RIFF", 4) == 0 && std::memcmp(start + 8, "WEBP", 4) == 0)
    return rsimage::ImageFormat::webp;
  // Both byte orders, with 42 ('*') for classic TIFF and 43 ('+') for BigTIFF, which probe_tiff
  // then leaves unknown. The explicit length 4 lets memcmp compare past the zero byte.
  if (got >= 4 && (std::memcmp(start, "II*\0", 4) == 0 || std::memcmp(start, "MM\0*", 4) == 0 ||
                   std::memcmp(start, "II+\0", 4) == 0 || std::memcmp(start, "MM\0+", 4) == 0))
    return rsimage::ImageFormat::tiff;
  static constexpr const char* kHeifBrands[] = {"heic", "heix", "heim", "heis", "hevc", "hevx",
                                                "mif1", "msf1", "avif", "avis"};
  // Bytes 0 to 3 hold the box's length, so they are not compared. Only the major brand at byte 8
  // counts; compatible brands after it are not read.
  if (got == 12 && std::memcmp(start + 4, "ftyp", 4) == 0)
    for (const char* brand : kHeifBrands)
      if (std::memcmp(start + 8, brand, 4) == 0) return rsimage::ImageFormat::heif;
  return std::nullopt;
}

}  // namespace rsimage_tool
