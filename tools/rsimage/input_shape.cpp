// Implements probe_input() of input_shape.h with a small header reader for each format: the PNG header
// chunk, the JPEG frame and first scan headers, the words of a PPM or PAM header, the WebP frame header,
// the first TIFF directory and the HEIF image extents.
#include "input_shape.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "input_format.h"

namespace rsimage_tool {
namespace {

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

uint32_t big_endian(const unsigned char* p, int bytes) {
  uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) value = value << 8 | p[i];
  return value;
}

// IHDR should be the first chunk, but the reader also takes a file with other chunks before it, so a few
// of those are stepped over (each by its length field) to reach it.
std::optional<InputShape> probe_png(std::FILE* in) {
  unsigned char signature[8];
  if (std::fread(signature, 1, sizeof signature, in) != sizeof signature) return std::nullopt;
  for (int chunk = 0; chunk < 64; ++chunk) {
    unsigned char head[8];  // length and type
    if (std::fread(head, 1, sizeof head, in) != sizeof head) return std::nullopt;
    const uint32_t length = big_endian(head, 4);
    if (std::memcmp(head + 4, "IHDR", 4) != 0) {
      if (std::memcmp(head + 4, "IDAT", 4) == 0 || length > 0x7fffffffu ||
          std::fseek(in, long(length) + 4, SEEK_CUR) != 0)  // the contents and the checksum
        return std::nullopt;
      continue;
    }
    unsigned char body[13];
    if (length < sizeof body || std::fread(body, 1, sizeof body, in) != sizeof body) return std::nullopt;
    InputShape shape{big_endian(body, 4), big_endian(body + 4, 4)};
    if (body[12] != 0) shape.whole_bytes_per_pixel = 4;  // interlaced
    return shape;
  }
  return std::nullopt;
}

// Walks the segments to the frame header and the first scan header.
std::optional<InputShape> probe_jpeg(std::FILE* in) {
  if (std::fgetc(in) != 0xff || std::fgetc(in) != 0xd8) return std::nullopt;
  std::optional<InputShape> shape;
  bool progressive = false;
  int components = 0;
  double samples = 0;  // per pixel, over all components at their sampling
  for (;;) {
    int marker = std::fgetc(in);
    if (marker != 0xff) return std::nullopt;
    while (marker == 0xff) marker = std::fgetc(in);
    if (marker == EOF || marker == 0xd8 || marker == 0xd9) return std::nullopt;
    if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) continue;  // no length field
    unsigned char field[2];
    if (std::fread(field, 1, 2, in) != 2) return std::nullopt;
    const uint32_t length = big_endian(field, 2);
    if (length < 2) return std::nullopt;
    const bool frame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
    if (frame || marker == 0xda) {
      unsigned char body[2 + 6 + 3 * 255];
      const size_t size = std::min<size_t>(length - 2, sizeof body);
      if (std::fread(body, 1, size, in) != size) return std::nullopt;
      if (marker == 0xda) {
        if (!shape || size < 1) return std::nullopt;
        // One scan of fewer components than the frame means several scans: coefficients held whole.
        if (progressive || body[0] < components) shape->whole_bytes_per_pixel = 2 * samples;
        return shape;
      }
      if (size < 6) return std::nullopt;
      shape = InputShape{big_endian(body + 3, 2), big_endian(body + 1, 2)};
      if (shape->width == 0 || shape->height == 0) return std::nullopt;  // a height given later (DNL)
      progressive = marker == 0xc2 || marker == 0xc6 || marker == 0xca || marker == 0xce;
      components = body[5];
      int most_h = 1, most_v = 1;
      for (int c = 0; c < components && 6 + 3 * c + 2 < int(size); ++c) {
        most_h = std::max(most_h, body[7 + 3 * c] >> 4);
        most_v = std::max(most_v, body[7 + 3 * c] & 15);
      }
      for (int c = 0; c < components && 6 + 3 * c + 2 < int(size); ++c)
        samples += double((body[7 + 3 * c] >> 4) * (body[7 + 3 * c] & 15)) / (most_h * most_v);
      continue;
    }
    if (std::fseek(in, long(length) - 2, SEEK_CUR) != 0) return std::nullopt;
  }
}

// The words of a PPM or PAM header, comments left out.
class HeaderWords {
 public:
  explicit HeaderWords(std::FILE* in) : in_(in) {}
  std::string next() {
    std::string word;
    for (int c; (c = std::fgetc(in_)) != EOF;) {
      if (c == '#' && word.empty()) {
        while (c != EOF && c != '\n') c = std::fgetc(in_);
      } else if (std::isspace(c)) {
        if (!word.empty()) break;
      } else if (word.size() < 32) {
        word += static_cast<char>(c);
      }
    }
    return word;
  }

 private:
  std::FILE* in_;
};

std::optional<uint32_t> number(const std::string& word) {
  if (word.empty() || word.size() > 9 || !std::all_of(word.begin(), word.end(), ::isdigit)) return std::nullopt;
  return static_cast<uint32_t>(std::stoul(word));
}

std::optional<InputShape> probe_netpbm(std::FILE* in, bool pam) {
  HeaderWords words(in);
  words.next();  // P6 or P7
  if (!pam) {
    const std::optional<uint32_t> width = number(words.next()), height = number(words.next());
    if (!width || !height) return std::nullopt;
    return InputShape{*width, *height};
  }
  std::optional<uint32_t> width, height;
  for (int n = 0; n < 64; ++n) {
    const std::string word = words.next();
    if (word.empty() || word == "ENDHDR") break;
    if (word == "WIDTH") width = number(words.next());
    if (word == "HEIGHT") height = number(words.next());
  }
  if (!width || !height) return std::nullopt;
  return InputShape{*width, *height};
}

uint32_t little_endian(const unsigned char* p, int bytes) {
  uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | p[i];
  return value;
}

// libwebp decodes a WebP whole: the image in memory (4 bytes a pixel), and for a lossless one (or one of
// the extended layout, which may be either) its own ARGB copy beside it.
std::optional<InputShape> probe_webp(std::FILE* in) {
  unsigned char head[30];
  if (std::fread(head, 1, sizeof head, in) != sizeof head) return std::nullopt;
  InputShape shape;
  if (std::memcmp(head + 12, "VP8X", 4) == 0) {
    shape = {little_endian(head + 24, 3) + 1, little_endian(head + 27, 3) + 1, 8};
  } else if (std::memcmp(head + 12, "VP8L", 4) == 0) {
    const uint32_t bits = little_endian(head + 21, 4);
    shape = {(bits & 0x3fff) + 1, ((bits >> 14) & 0x3fff) + 1, 8};
  } else if (std::memcmp(head + 12, "VP8 ", 4) == 0) {
    shape = {little_endian(head + 26, 2) & 0x3fff, little_endian(head + 28, 2) & 0x3fff, 4};
  } else {
    return std::nullopt;
  }
  return shape;
}

// The first directory's width and height tags of a classic TIFF (a BigTIFF is left unknown). The
// reader streams its rows.
std::optional<InputShape> probe_tiff(std::FILE* in) {
  unsigned char head[8];
  if (std::fread(head, 1, sizeof head, in) != sizeof head || head[2] + head[3] != 42) return std::nullopt;
  const bool little = head[0] == 'I';
  const auto number = [little](const unsigned char* p, int bytes) {
    return little ? little_endian(p, bytes) : big_endian(p, bytes);
  };
  unsigned char count_field[2];
  if (std::fseek(in, long(number(head + 4, 4)), SEEK_SET) != 0 || std::fread(count_field, 1, 2, in) != 2)
    return std::nullopt;
  InputShape shape;
  for (uint32_t i = 0, count = std::min<uint32_t>(number(count_field, 2), 512); i < count; ++i) {
    unsigned char entry[12];
    if (std::fread(entry, 1, sizeof entry, in) != sizeof entry) return std::nullopt;
    const uint32_t tag = number(entry, 2), type = number(entry + 2, 2);
    const uint32_t value = type == 3 ? number(entry + 8, 2) : number(entry + 8, 4);
    if (tag == 256) shape.width = value;
    if (tag == 257) shape.height = value;
  }
  if (shape.width == 0 || shape.height == 0) return std::nullopt;
  return shape;
}

// The largest image spatial extent ("ispe") property among the file's first 256 KiB (the boxes that
// describe the images come before their data): the whole picture of a grid, a tile's own otherwise.
// libheif decodes the image whole, in its planes and as RGBA, and the reader copies it out.
std::optional<InputShape> probe_heif(std::FILE* in) {
  std::vector<unsigned char> head(256 * 1024);
  head.resize(std::fread(head.data(), 1, head.size(), in));
  std::optional<InputShape> shape;
  for (size_t at = 0; at + 16 <= head.size(); ++at) {
    if (std::memcmp(&head[at], "ispe", 4) != 0) continue;
    const InputShape found{big_endian(&head[at + 8], 4), big_endian(&head[at + 12], 4), 10};
    if (!shape || found.pixels() > shape->pixels()) shape = found;
  }
  return shape;
}

}  // namespace

std::optional<InputShape> probe_input(const std::string& path) {
  const std::optional<rsimage::ImageFormat> format = sniff_format(path);
  if (!format) return std::nullopt;
  const File in(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!in) return std::nullopt;
  switch (*format) {
    case rsimage::ImageFormat::png: return probe_png(in.get());
    case rsimage::ImageFormat::jpeg: return probe_jpeg(in.get());
    case rsimage::ImageFormat::ppm: return probe_netpbm(in.get(), false);
    case rsimage::ImageFormat::pam: return probe_netpbm(in.get(), true);
    case rsimage::ImageFormat::webp: return probe_webp(in.get());
    case rsimage::ImageFormat::tiff: return probe_tiff(in.get());
    case rsimage::ImageFormat::heif: return probe_heif(in.get());
  }
  return std::nullopt;
}

}  // namespace rsimage_tool
