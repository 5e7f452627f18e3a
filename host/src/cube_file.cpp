/*
 * Reads a 3D colour table in the .cube text format into the 512 x 512 tiled cube image, and writes
 * a linear cube image back as such text. On the way in, Parser turns the lines into a Table whose
 * size, entry count and domain are already checked, and to_tiled_cube resamples it from its own
 * grid to the 64 levels per axis of the cube. The two directions use different pixel layouts:
 * parse_cube returns a tiled cube, while write_cube expects the linear order, so the result of one
 * is not valid input for the other.
 */
#include "rsimage/cube_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "rsimage/cube.h"
#include "rsimage/error.h"

namespace rsimage {

namespace {

using Rgb = std::array<double, 3>;

struct Table {
  uint32_t size = 0;
  Rgb domain_min{0, 0, 0}, domain_max{1, 1, 1};
  std::vector<Rgb> entries;  // red fastest, then green, then blue

  // The order of `entries` is also the order of the file's lines, so the parser can simply append.
  // With size 2, red 1, green 0, blue 1 gives (1 * 2 + 0) * 2 + 1 = entry 5.
  const Rgb& at(uint32_t r, uint32_t g, uint32_t b) const { return entries[(size_t{b} * size + g) * size + r]; }
};

// Splits a line into words at blanks and tabs.
std::vector<std::string_view> words_of(std::string_view line) {
  // The words are views into the caller's line, usable only until that line changes. The carriage
  // return counts as a blank too, so files with CRLF line ends parse the same.
  std::vector<std::string_view> words;
  size_t at = 0;
  while (true) {
    at = line.find_first_not_of(" \t\r", at);
    if (at == std::string_view::npos) break;
    // After the last word find_first_of gives npos, which min() turns into the end of the line.
    const size_t end = std::min(line.size(), line.find_first_of(" \t\r", at));
    words.push_back(line.substr(at, end - at));
    at = end;
  }
  return words;
}

// True only if the whole word is one finite number: "1.5x" fails on the end check, "nan" and "inf"
// on isfinite. The decimal sign is a point whatever the locale.
bool parse_number(std::string_view word, double& value) {
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  return error == std::errc() && end == word.data() + word.size() && std::isfinite(value);
}

// Good for one parse: the line number is not reset, and the name is a view that must outlive the
// parser.
class Parser {
 public:
  explicit Parser(std::string_view name) : name_(name) {}

  Table parse(std::istream& text) {
    Table table;
    std::string line;
    while (std::getline(text, line)) {
      ++line_number_;
      if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
      const std::vector<std::string_view> words = words_of(line);
      if (words.empty()) continue;
      double first;
      // A line's kind follows from its first word: a number makes it a table entry, anything else
      // must be a keyword.
      if (parse_number(words[0], first)) {
        if (table.size == 0) fail("a table entry before LUT_3D_SIZE");
        if (table.entries.size() == size_t{table.size} * table.size * table.size) fail("more entries than LUT_3D_SIZE says");
        table.entries.push_back(triple(words, 0));
      } else if (!table.entries.empty()) {
        // Keywords end where the entries begin, so the size and the domain cannot change under
        // entries already stored.
        fail("\"" + std::string(words[0]) + "\" among the table entries");
      } else if (words[0] == "TITLE") {
        // The title is only a label; nothing of it is kept.
      } else if (words[0] == "LUT_3D_SIZE") {
        if (words.size() != 2) fail("LUT_3D_SIZE takes one number");
        double size;
        // The range check comes before the cast, which is then exact, and a size of at least 2
        // leaves 0 free to mean that no size line was seen.
        if (!parse_number(words[1], size) || size != std::floor(size) || size < 2 || size > 256)
          fail("LUT_3D_SIZE must be a whole number from 2 to 256");
        table.size = static_cast<uint32_t>(size);
        table.entries.reserve(size_t{table.size} * table.size * table.size);
      } else if (words[0] == "DOMAIN_MIN") {
        table.domain_min = triple(words, 1);
      } else if (words[0] == "DOMAIN_MAX") {
        table.domain_max = triple(words, 1);
      } else if (words[0] == "LUT_1D_SIZE") {
        fail("a 1D table (LUT_1D_SIZE); only 3D tables are colour cubes");
      } else {
        fail("unknown keyword \"" + std::string(words[0]) + "\"");
      }
    }
    // The loop ends alike at the end of the text and on a read failure; testing bad() first keeps
    // a failure from being reported as a truncated table.
    if (text.bad()) throw Error(std::string(name_) + ": cannot read");
    if (table.size == 0) throw Error(std::string(name_) + ": not a 3D colour table: no LUT_3D_SIZE line");
    const size_t expected = size_t{table.size} * table.size * table.size;
    // Only too few entries can get this far, as the loop refuses a surplus one.
    if (table.entries.size() != expected)
      throw Error(std::string(name_) + ": truncated table: " + std::to_string(table.entries.size()) + " entries of the " +
                  std::to_string(expected) + " that LUT_3D_SIZE " + std::to_string(table.size) + " needs");
    // Checked after the loop because the two lines may come in either order. It keeps the divisor
    // in grid_position above zero.
    for (int axis = 0; axis < 3; ++axis)
      if (!(table.domain_min[axis] < table.domain_max[axis]))
        throw Error(std::string(name_) + ": DOMAIN_MIN must lie below DOMAIN_MAX on every axis");
    return table;
  }

 private:
  // `from` is the number of words before the three numbers: 0 for an entry, 1 after a keyword.
  // Extra words are an error.
  Rgb triple(const std::vector<std::string_view>& words, size_t from) {
    Rgb value;
    if (words.size() != from + 3) fail("expected three numbers");
    for (int i = 0; i < 3; ++i)
      if (!parse_number(words[from + i], value[i])) fail("\"" + std::string(words[from + i]) + "\" is not a number");
    return value;
  }

  [[noreturn]] void fail(const std::string& what) const {
    throw Error(std::string(name_) + ": line " + std::to_string(line_number_) + ": " + what);
  }

  std::string_view name_;
  size_t line_number_ = 0;
};

// Position in the table's grid of the input value that cube level `level` stands for (level / 63),
// clamped to the grid. With the default domain and 64 entries per axis it is exactly `level`.
double grid_position(const Table& table, uint32_t level, int axis) {
  const double low = table.domain_min[axis], high = table.domain_max[axis];
  // For a table of size 33 with the default domain, level 32 lands at 32 * 32 / 63 = 16.25, a
  // quarter of the way from entry 16 to 17.
  const double position = (level - 63.0 * low) * (table.size - 1) / (63.0 * (high - low));
  return std::clamp(position, 0.0, double(table.size - 1));
}

uint8_t to_byte(double value) { return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255.0)); }

Image to_tiled_cube(const Table& table) {
  Image cube(kCubeSide, kCubeSide);
  std::array<std::array<uint32_t, 2>, 3> index[kCubeLevels];
  std::array<double, 3> fraction[kCubeLevels];
  for (uint32_t level = 0; level < kCubeLevels; ++level) {
    for (int axis = 0; axis < 3; ++axis) {
      const double p = grid_position(table, level, axis);
      const uint32_t low = static_cast<uint32_t>(p);
      // At the last grid point there is no upper neighbour, so the index repeats the last one; the
      // fraction is 0 there.
      index[level][axis] = {low, std::min(low + 1, table.size - 1)};
      fraction[level][axis] = p - low;
    }
  }
  for (uint32_t b = 0; b < kCubeLevels; ++b)
    for (uint32_t g = 0; g < kCubeLevels; ++g)
      for (uint32_t r = 0; r < kCubeLevels; ++r) {
        const auto& ri = index[r][0];
        const auto& gi = index[g][1];
        const auto& bi = index[b][2];
        const double fr = fraction[r][0], fg = fraction[g][1], fb = fraction[b][2];
        Rgb mixed{};
        for (int corner = 0; corner < 8; ++corner) {
          const int cr = corner & 1, cg = (corner >> 1) & 1, cb = corner >> 2;
          // Trilinear mixing: the bits of `corner` choose the lower or upper neighbour on each
          // axis, and the eight weights add up to 1. At fractions of 0 a single corner has weight
          // 1, so a 64-entry table with the default domain passes through unblended.
          const double weight = (cr ? fr : 1 - fr) * (cg ? fg : 1 - fg) * (cb ? fb : 1 - fb);
          if (weight == 0) continue;
          const Rgb& entry = table.at(ri[cr], gi[cg], bi[cb]);
          for (int c = 0; c < 3; ++c) mixed[c] += weight * entry[c];
        }
        cube.at(tiled_x(r, g, b), tiled_y(r, g, b)) = {to_byte(mixed[0]), to_byte(mixed[1]), to_byte(mixed[2]), 255};
      }
  return cube;
}

void append_component(std::string& text, uint8_t value) {
  char digits[16];
  // Six decimals are enough to get the same byte back through to_byte: 128 becomes 0.501961, and
  // times 255 that rounds to 128. to_chars adds no terminator, so result.ptr marks the end.
  const auto result = std::to_chars(digits, digits + sizeof digits, value / 255.0, std::chars_format::fixed, 6);
  text.append(digits, result.ptr);
}

}  // namespace

Image parse_cube(std::istream& text, std::string_view name) { return to_tiled_cube(Parser(name).parse(text)); }

Image read_cube_file(const std::filesystem::path& path) {
  if (path == "-") return parse_cube(std::cin, "standard input");
  std::error_code error;
  // With an error code given, a path that cannot be examined counts as no folder and goes on to
  // the open below.
  if (std::filesystem::is_directory(path, error)) throw Error(path.string() + ": cannot open: it is a folder, not a file");
  std::ifstream file(path, std::ios::binary);
  if (!file) throw Error(path.string() + ": cannot open: " + std::strerror(errno));
  return parse_cube(file, path.string());
}

// Only the dimensions are checked; a tiled cube has the same ones and would be written with its
// entries out of order.
void write_cube(ByteSink& sink, const Image& linear_cube, std::string_view title) {
  if (linear_cube.width != kCubeSide || linear_cube.height != kCubeSide)
    throw Error("write_cube: the cube is " + std::to_string(linear_cube.width) + " x " +
                std::to_string(linear_cube.height) + " pixels; a colour cube is 512 x 512");
  std::string text;
  if (!title.empty()) {
    std::string clean(title);
    // A quote or line break inside the title would end it early, so each becomes a blank.
    std::replace_if(clean.begin(), clean.end(), [](char c) { return c == '"' || c == '\n' || c == '\r'; }, ' ');
    text += "TITLE \"" + clean + "\"\n";
  }
  text += "LUT_3D_SIZE 64\n";
  // Entry b * 4096 + g * 64 + r of the linear layout is the format's entry order too.
  for (const Pixel& p : linear_cube.pixels) {
    append_component(text, p.r);
    text += ' ';
    append_component(text, p.g);
    text += ' ';
    append_component(text, p.b);
    text += '\n';
    // Text is passed on in pieces of just over 64 KiB, about 2,400 entries of 27 bytes each,
    // instead of building the whole table in memory.
    if (text.size() > (1 << 16)) {
      sink.write(std::as_bytes(std::span(text.data(), text.size())));
      text.clear();
    }
  }
  sink.write(std::as_bytes(std::span(text.data(), text.size())));
}

void write_cube_file(const std::filesystem::path& path, const Image& linear_cube, std::string_view title) {
  FileSink sink(path);
  write_cube(sink, linear_cube, title);
  // Reached only when the whole table was written; an exception from write_cube leaves the sink
  // unfinished.
  sink.finish();
}

}  // namespace rsimage
