/*
 * Writes PNG test files with libpng and gives back, for each, the 8-bit RGBA picture a correct
 * reader should decode from it. A list of fixtures names the combinations of colour type, bit
 * depth, transparency and interlacing. For one fixture, every sample is computed once, then both
 * packed into the file's rows and converted to the expected pixel, so the expectation never passes
 * through a PNG decoder. The rows go to libpng only when complete, and failures come out as
 * exceptions.
 */
#include "png_fixtures.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <stdexcept>

namespace host_test {

std::vector<PngFixture> png_fixtures() {
  std::vector<PngFixture> fixtures;
  for (int depth : {1, 2, 4, 8, 16}) fixtures.push_back({"gray " + std::to_string(depth), PNG_COLOR_TYPE_GRAY, depth, false, false});
  fixtures.push_back({"gray 4 tRNS", PNG_COLOR_TYPE_GRAY, 4, true, false});
  fixtures.push_back({"gray 16 tRNS", PNG_COLOR_TYPE_GRAY, 16, true, false});
  for (int depth : {8, 16}) {
    fixtures.push_back({"gray+alpha " + std::to_string(depth), PNG_COLOR_TYPE_GRAY_ALPHA, depth, false, false});
    fixtures.push_back({"RGB " + std::to_string(depth), PNG_COLOR_TYPE_RGB, depth, false, false});
    fixtures.push_back({"RGB " + std::to_string(depth) + " tRNS", PNG_COLOR_TYPE_RGB, depth, true, false});
    fixtures.push_back({"RGBA " + std::to_string(depth), PNG_COLOR_TYPE_RGBA, depth, false, false});
  }
  // A palette index has at most 8 bits in PNG, so there is no 16-bit case here.
  for (int depth : {1, 2, 4, 8}) {
    fixtures.push_back({"palette " + std::to_string(depth), PNG_COLOR_TYPE_PALETTE, depth, false, false});
    fixtures.push_back({"palette " + std::to_string(depth) + " tRNS", PNG_COLOR_TYPE_PALETTE, depth, true, false});
  }
  fixtures.push_back({"RGBA 8 interlaced", PNG_COLOR_TYPE_RGBA, 8, false, true});
  fixtures.push_back({"palette 2 tRNS interlaced", PNG_COLOR_TYPE_PALETTE, 2, true, true});
  fixtures.push_back({"gray 16 interlaced", PNG_COLOR_TYPE_GRAY, 16, false, true});
  return fixtures;
}

namespace {

// Sample values: low bit depths use every value their bits allow; 16-bit samples are v * 257 + 100, which
// scales to v exactly under rounding.
struct Sampler {
  int depth;
  uint32_t max() const { return (1u << depth) - 1; }
  uint32_t value(uint32_t seed) const { return depth == 16 ? (seed % 256) * 257 + 100 : seed % (max() + 1); }
  // At 8 bits and below the division is exact, as 1, 3, 15 and 255 all divide 255: a 4-bit 3
  // becomes 3 * 255 / 15 = 51.
  uint8_t to8(uint32_t v) const { return depth == 16 ? static_cast<uint8_t>(v / 257) : static_cast<uint8_t>(v * 255 / max()); }
};

// Samples are packed as PNG stores them: 16-bit ones high byte first, small ones from the high
// bits of each byte down. With depth 2, index 5 starts at bit 10, so it goes into byte 1 shifted
// left by 8 - 2 - 2 = 4. Small samples are ORed in, so the row must start zeroed and each index be
// written once.
void put(std::vector<png_byte>& row, int depth, size_t index, uint32_t value) {
  if (depth == 16) {
    row[2 * index] = static_cast<png_byte>(value >> 8);
    row[2 * index + 1] = static_cast<png_byte>(value);
  } else if (depth == 8) {
    row[index] = static_cast<png_byte>(value);
  } else {
    const size_t bit = index * depth;
    row[bit / 8] |= static_cast<png_byte>(value << (8 - depth - bit % 8));
  }
}

struct Writer {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::FILE* file = nullptr;
};

bool write_all(Writer& w, const PngFixture& f, uint32_t width, uint32_t height, png_colorp palette, int palette_size,
               png_bytep alphas, int alpha_count, png_color_16p trns, png_bytepp rows) {
  // A libpng error jumps back here and the function returns false. The handles and buffers belong
  // to the caller, so the jump skips no destructor and the caller can release everything on either
  // path.
  if (setjmp(png_jmpbuf(w.png))) return false;
  png_init_io(w.png, w.file);
  png_set_IHDR(w.png, w.info, width, height, f.bit_depth, f.color_type,
               f.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (f.color_type == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(w.png, w.info, palette, palette_size);
  // Both forms of transparency are passed, and the colour type decides which one is written: the
  // alpha list for a palette, the single colour for gray and RGB.
  if (f.transparency) png_set_tRNS(w.png, w.info, alphas, alpha_count, trns);
  png_write_info(w.png, w.info);
  if (f.interlaced) png_set_interlace_handling(w.png);
  // Takes full-size rows even for Adam7, and picks each pass's pixels out of them itself.
  png_write_image(w.png, rows);
  png_write_end(w.png, nullptr);
  return true;
}

}  // namespace

rsimage::Image write_png_fixture(const PngFixture& f, uint32_t width, uint32_t height,
                                 const std::filesystem::path& path) {
  const Sampler s{f.bit_depth};
  const int channels = f.color_type == PNG_COLOR_TYPE_GRAY ? 1
                       : f.color_type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                       : f.color_type == PNG_COLOR_TYPE_RGB ? 3
                       : f.color_type == PNG_COLOR_TYPE_RGBA ? 4 : 1;
  // Palette entries and their alphas; the transparent colour of gray and RGB images.
  const int palette_size = 1 << std::min(f.bit_depth, 8);
  std::vector<png_color> palette(palette_size);
  std::vector<png_byte> palette_alpha(palette_size);
  // The products wrap modulo 256 to spread the values: entry 3 is {111, 222, 15} with alpha 291 -
  // 256 = 35.
  for (int i = 0; i < palette_size; ++i) {
    palette[i] = {static_cast<png_byte>(i * 37), static_cast<png_byte>(255 - i * 11), static_cast<png_byte>(i * 5)};
    palette_alpha[i] = static_cast<png_byte>(i * 97);
  }
  // A 1-bit palette gives both entries an alpha; a 2-bit one lists three for its four entries, and
  // PNG takes an unlisted entry as opaque.
  const int alpha_count = palette_size > 2 ? palette_size - 1 : palette_size;  // the last entry stays opaque
  png_color_16 transparent{};
  // Gray and red must stay equal: the loop below writes red into the first channel of gray images
  // too, while their expected alpha is tested against gray.
  transparent.gray = static_cast<png_uint_16>(s.value(3));
  transparent.red = static_cast<png_uint_16>(s.value(3));
  transparent.green = static_cast<png_uint_16>(s.value(4));
  transparent.blue = static_cast<png_uint_16>(s.value(5));

  rsimage::Image expected(width, height);
  // Rounded up to whole bytes: five 2-bit samples are 10 bits and take 2 bytes.
  const size_t row_bytes = (size_t{width} * channels * f.bit_depth + 7) / 8;
  std::vector<std::vector<png_byte>> rows(height, std::vector<png_byte>(row_bytes));
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t seed = y * width + x;
      uint32_t v[4];
      // Channels get neighbouring values, with alpha moved 50 further on: seed 10 in 8-bit RGBA
      // gives 10, 11, 12, 63.
      for (int c = 0; c < channels; ++c) v[c] = s.value(seed + c + (c == 3 ? 50 : 0));
      // Some pixels take the transparent colour.
      if (f.transparency && seed % 3 == 0 && f.color_type != PNG_COLOR_TYPE_PALETTE) {
        v[0] = transparent.red;
        if (channels == 3) v[1] = transparent.green, v[2] = transparent.blue;
      }
      for (int c = 0; c < channels; ++c) put(rows[y], f.bit_depth, size_t{x} * channels + c, v[c]);
      rsimage::Pixel& p = expected.at(x, y);
      switch (f.color_type) {
        case PNG_COLOR_TYPE_GRAY: {
          const uint8_t g = s.to8(v[0]);
          // Tested on the sample, not on how it was chosen, since the pattern also reaches the
          // transparent value by itself: at 4 bits, seed 19 gives 3 although 19 is no multiple of
          // 3.
          p = {g, g, g, static_cast<uint8_t>(f.transparency && v[0] == transparent.gray ? 0 : 255)};
          break;
        }
        case PNG_COLOR_TYPE_GRAY_ALPHA: p = {s.to8(v[0]), s.to8(v[0]), s.to8(v[0]), s.to8(v[1])}; break;
        case PNG_COLOR_TYPE_RGB: {
          // All three samples must match, compared at the file's own depth before scaling to 8
          // bits.
          const bool clear = f.transparency && v[0] == transparent.red && v[1] == transparent.green && v[2] == transparent.blue;
          p = {s.to8(v[0]), s.to8(v[1]), s.to8(v[2]), static_cast<uint8_t>(clear ? 0 : 255)};
          break;
        }
        case PNG_COLOR_TYPE_RGBA: p = {s.to8(v[0]), s.to8(v[1]), s.to8(v[2]), s.to8(v[3])}; break;
        case PNG_COLOR_TYPE_PALETTE: {
          const png_color& e = palette[v[0]];
          const bool has_alpha = f.transparency && static_cast<int>(v[0]) < alpha_count;
          p = {e.red, e.green, e.blue, has_alpha ? palette_alpha[v[0]] : uint8_t{255}};
          break;
        }
      }
    }
  std::vector<png_bytep> pointers;
  for (auto& row : rows) pointers.push_back(row.data());

  Writer w;
  w.file = std::fopen(path.c_str(), "wb");
  if (!w.file) throw std::runtime_error("cannot create " + path.string());
  w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  w.info = png_create_info_struct(w.png);
  // The result is kept until the libpng structures and the file are released, so a failed write
  // frees them too before throwing.
  const bool written = write_all(w, f, width, height, palette.data(), palette_size, palette_alpha.data(), alpha_count,
                                 &transparent, pointers.data());
  png_destroy_write_struct(&w.png, &w.info);
  std::fclose(w.file);
  if (!written) throw std::runtime_error("libpng could not write the fixture " + f.label);
  return expected;
}

}  // namespace host_test
