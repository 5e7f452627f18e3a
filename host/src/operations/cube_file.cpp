// Implements rsimage/operations/cube_file.h: a line-by-line parser that keeps only the grid points that the 64 levels
// sample, the trilinear resampling onto the tiled cube, and the writer of the linear layout as text.
#include "rsimage/operations/cube_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>
#include <span>
#include <string>
#include <vector>

#include "rsimage/error.h"
#include "rsimage/files/output_file.h"
#include "rsimage/operations/cube.h"
#include "rsimage/printable.h"

namespace rsimage {

namespace {

using Rgb = std::array<double, 3>;

// A line longer than this is refused before more of it is read: .cube lines are a few dozen bytes.
constexpr size_t kMaxLineBytes = 4096;
// Every number (entry, domain bound) lies within +-kMaxMagnitude; beyond it no value means anything for a
// 0..1 colour, and within it every sum and scale below stays finite.
constexpr double kMaxMagnitude = 1e9;
constexpr uint32_t kMaxSize = 256;
constexpr uint32_t kNotKept = UINT32_MAX;

// Where cube level L (0..63) samples one axis of the grid: between points low[L] and high[L], fraction[L] of
// the way from the first to the second.
struct AxisSamples {
  std::array<uint32_t, kCubeLevels> low, high;
  std::array<double, kCubeLevels> fraction;
};

// The table's header and, of its entries, only those at the grid points that some cube level samples: at
// most two points per level and axis, so at most 128^3 entries however large LUT_3D_SIZE is. The kept
// entries are stored as they arrive, never reserved ahead of the data.
struct Table {
  uint32_t size = 0;
  Rgb domain_min{0, 0, 0}, domain_max{1, 1, 1};
  size_t domain_line = 0;  // the last DOMAIN_MIN or DOMAIN_MAX line, which the domain's faults name
  std::array<AxisSamples, 3> samples;
  std::array<std::vector<uint32_t>, 3> slot;  // per axis: grid point -> its index among the kept, or kNotKept
  std::array<uint32_t, 3> kept{};              // kept grid points per axis
  size_t total = 0;                            // size^3 entries in the file
  size_t read = 0;                             // entries read so far, kept or not
  std::vector<Rgb> entries;                    // the kept entries, red fastest, then green, then blue
  // A whole table (read_colour_table) keeps every entry instead, in 16 bits, and samples nothing.
  bool whole = false;
  std::vector<TableEntry> whole_entries;

  const Rgb& at(uint32_t r, uint32_t g, uint32_t b) const {
    return entries[(size_t{slot[2][b]} * kept[1] + slot[1][g]) * kept[0] + slot[0][r]];
  }
};

// Splits a line into words at blanks and tabs.
std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> words;
  size_t at = 0;
  while (true) {
    at = line.find_first_not_of(" \t\r", at);
    if (at == std::string_view::npos) break;
    const size_t end = std::min(line.size(), line.find_first_of(" \t\r", at));
    words.push_back(line.substr(at, end - at));
    at = end;
  }
  return words;
}

// Whether the whole word is written as a number, whatever its value ("nan" and "1e999" are).
bool written_as_number(std::string_view word) {
  double value;
  return std::from_chars(word.data(), word.data() + word.size(), value).ptr == word.data() + word.size();
}

// Appended piece by piece: GCC 12 at -O3 warns of an overlap (-Wrestrict) in `"\"" + text + "\""` that
// cannot happen.
std::string quoted(std::string_view word) {
  std::string text(1, '"');
  text.append(printable(word)).push_back('"');
  return text;
}

// Position in the table's grid of the input value that cube level `level` stands for (level / 63), clamped
// to the grid. With the default domain and 64 entries per axis it is exactly `level`. The domain was
// checked to give a finite scale, but the clamp keeps even a NaN inside the grid, because converting one
// to an integer would be undefined.
double grid_position(const Table& table, uint32_t level, int axis) {
  const double low = table.domain_min[axis], high = table.domain_max[axis];
  const double position = (level - 63.0 * low) * (table.size - 1) / (63.0 * (high - low));
  const double last = table.size - 1;
  return position > 0 ? (position < last ? position : last) : 0.0;
}

// A value clamped to 0..1 in 16 bits (0..65535), rounded; a NaN (which the checked inputs never give)
// becomes 0.
uint16_t to_sixteen_bits(double value) {
  return value > 0 ? (value < 1 ? static_cast<uint16_t>(std::lround(value * 65535.0)) : 65535) : 0;
}

class Parser {
 public:
  explicit Parser(std::string_view name) : name_(printable(name)) {}

  // A whole table given as its entries (size^3, red fastest), with the default domain 0..1.
  Table of_entries(uint32_t size, std::span<const Pixel> entries) const {
    Table table;
    table.size = size;
    table.total = size_t{size} * size * size;
    start_entries(table);
    for (const Pixel& p : entries) keep(table, {p.r / 255.0, p.g / 255.0, p.b / 255.0});
    return table;
  }

  Table parse(std::istream& text, bool whole = false) {
    Table table;
    table.whole = whole;
    std::vector<char> buffer(kMaxLineBytes + 1);
    while (true) {
      // getline stores at most kMaxLineBytes bytes of a line; it fails with that many stored only where
      // the line goes on, and fails with none at the end of the input.
      text.getline(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      if (text.bad()) throw Error(name_ + ": cannot read");
      const size_t count = static_cast<size_t>(text.gcount());
      if (text.fail() && count != kMaxLineBytes) break;
      ++line_number_;
      if (text.fail()) fail("a line longer than " + std::to_string(kMaxLineBytes) + " bytes");
      const bool last = text.eof();
      take_line(table, std::string_view(buffer.data(), last ? count : count - 1));
      if (last) break;
    }
    if (table.size == 0) throw Error(name_ + ": not a 3D colour table: no LUT_3D_SIZE line");
    if (table.read != table.total)
      throw Error(name_ + ": truncated table: " + std::to_string(table.read) + " entries of the " +
                  std::to_string(table.total) + " that LUT_3D_SIZE " + std::to_string(table.size) + " needs");
    return table;
  }

 private:
  void take_line(Table& table, std::string_view line) {
    if (const size_t hash = line.find('#'); hash != std::string::npos) line = line.substr(0, hash);
    const std::vector<std::string_view> words = words_of(line);
    if (words.empty()) return;
    if (written_as_number(words[0])) {
      if (table.size == 0) fail("a table entry before LUT_3D_SIZE");
      if (table.read == table.total) fail("more entries than LUT_3D_SIZE says");
      const Rgb entry = triple(words, 0);
      if (table.read == 0) start_entries(table);
      keep(table, entry);
    } else if (table.read > 0) {
      fail(quoted(words[0]) + " among the table entries");
    } else if (words[0] == "TITLE") {
      // The title is only a label; nothing of it is kept.
    } else if (words[0] == "LUT_3D_SIZE") {
      if (table.size != 0) fail("a second LUT_3D_SIZE line");
      if (words.size() != 2) fail("LUT_3D_SIZE takes one number");
      // Read as a number of any form ("17", "17.0"); converted only once it is known to be in range.
      double size = 0;
      const auto [end, error] = std::from_chars(words[1].data(), words[1].data() + words[1].size(), size);
      if (error != std::errc() || end != words[1].data() + words[1].size() || !(size >= 2 && size <= kMaxSize) ||
          size != std::floor(size))
        fail("LUT_3D_SIZE must be a whole number from 2 to " + std::to_string(kMaxSize));
      table.size = static_cast<uint32_t>(size);
      table.total = size_t{table.size} * table.size * table.size;
    } else if (words[0] == "DOMAIN_MIN") {
      table.domain_min = triple(words, 1);
      table.domain_line = line_number_;
    } else if (words[0] == "DOMAIN_MAX") {
      table.domain_max = triple(words, 1);
      table.domain_line = line_number_;
    } else if (words[0] == "LUT_1D_SIZE") {
      fail("a 1D table (LUT_1D_SIZE); only 3D tables are colour cubes");
    } else {
      fail("unknown keyword " + quoted(words[0]));
    }
  }

  // The header is complete at the first entry: checks the domain and works out which grid points the cube
  // levels sample.
  void start_entries(Table& table) const {
    static constexpr char kAxes[3][6] = {"red", "green", "blue"};
    for (int axis = 0; axis < 3; ++axis) {
      const double low = table.domain_min[axis], high = table.domain_max[axis];
      if (!(low < high))
        fail_at(table.domain_line, "DOMAIN_MIN must lie below DOMAIN_MAX on every axis (not on " +
                                       std::string(kAxes[axis]) + ")");
      if (!std::isfinite((table.size - 1) / (63.0 * (high - low))))
        fail_at(table.domain_line, "the domain of " + std::string(kAxes[axis]) + " is too narrow to sample");
      if (table.whole) continue;
      AxisSamples& samples = table.samples[axis];
      std::vector<uint32_t>& slot = table.slot[axis];
      slot.assign(table.size, kNotKept);
      for (uint32_t level = 0; level < kCubeLevels; ++level) {
        const double p = grid_position(table, level, axis);
        samples.low[level] = static_cast<uint32_t>(p);
        samples.high[level] = std::min(samples.low[level] + 1, table.size - 1);
        samples.fraction[level] = p - samples.low[level];
        slot[samples.low[level]] = slot[samples.high[level]] = 0;
      }
      uint32_t kept = 0;
      for (uint32_t& s : slot)
        if (s != kNotKept) s = kept++;
      table.kept[axis] = kept;
    }
  }

  // Stores the entry if the cube samples its grid point, growing the storage no further than the kept
  // entries need.
  static void keep(Table& table, const Rgb& entry) {
    const size_t n = table.read++;
    if (table.whole) {
      if (table.whole_entries.size() == table.whole_entries.capacity())
        table.whole_entries.reserve(std::min(table.total, std::max<size_t>(4096, 2 * table.whole_entries.capacity())));
      table.whole_entries.push_back({to_sixteen_bits(entry[0]), to_sixteen_bits(entry[1]), to_sixteen_bits(entry[2])});
      return;
    }
    const uint32_t r = n % table.size, g = n / table.size % table.size, b = n / table.size / table.size;
    if (table.slot[0][r] == kNotKept || table.slot[1][g] == kNotKept || table.slot[2][b] == kNotKept) return;
    if (table.entries.size() == table.entries.capacity()) {
      const size_t all = size_t{table.kept[0]} * table.kept[1] * table.kept[2];
      table.entries.reserve(std::min(all, std::max<size_t>(4096, 2 * table.entries.capacity())));
    }
    table.entries.push_back(entry);
  }

  Rgb triple(const std::vector<std::string_view>& words, size_t from) const {
    Rgb value;
    if (words.size() != from + 3) fail("expected three numbers");
    for (int i = 0; i < 3; ++i) value[i] = number(words[from + i]);
    return value;
  }

  double number(std::string_view word) const {
    double value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (end != word.data() + word.size() || error == std::errc::invalid_argument) fail(quoted(word) + " is not a number");
    if (error == std::errc() && std::isnan(value)) fail(quoted(word) + " is not a number (NaN)");
    if (error != std::errc() || !(std::fabs(value) <= kMaxMagnitude))
      fail(quoted(word) + " is out of range; numbers here lie within -1e9 to 1e9");
    return value;
  }

  [[noreturn]] void fail(const std::string& what) const { fail_at(line_number_, what); }
  [[noreturn]] void fail_at(size_t line, const std::string& what) const {
    throw Error(name_ + ": line " + std::to_string(line) + ": " + what);
  }

  std::string name_;
  size_t line_number_ = 0;
};

// Values outside 0..1 are clamped; a NaN (which the checked inputs never give) becomes 0 rather than reach
// the conversion to an integer.
uint8_t to_byte(double value) {
  return value > 0 ? (value < 1 ? static_cast<uint8_t>(std::lround(value * 255.0)) : 255) : 0;
}

Image to_tiled_cube(const Table& table) {
  Image cube(kCubeSide, kCubeSide);
  const AxisSamples &red = table.samples[0], &green = table.samples[1], &blue = table.samples[2];
  for (uint32_t b = 0; b < kCubeLevels; ++b)
    for (uint32_t g = 0; g < kCubeLevels; ++g)
      for (uint32_t r = 0; r < kCubeLevels; ++r) {
        const uint32_t ri[2] = {red.low[r], red.high[r]}, gi[2] = {green.low[g], green.high[g]},
                       bi[2] = {blue.low[b], blue.high[b]};
        const double fr = red.fraction[r], fg = green.fraction[g], fb = blue.fraction[b];
        Rgb mixed{};
        for (int corner = 0; corner < 8; ++corner) {
          const int cr = corner & 1, cg = (corner >> 1) & 1, cb = corner >> 2;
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
  const auto result = std::to_chars(digits, digits + sizeof digits, value / 255.0, std::chars_format::fixed, 6);
  text.append(digits, result.ptr);
}

}  // namespace

Image resample_cube(uint32_t size, std::span<const Pixel> entries) {
  if (size < 2 || size > kMaxSize || entries.size() != size_t{size} * size * size)
    throw Error("resample_cube: " + std::to_string(entries.size()) + " entries do not make a table of " +
                std::to_string(size) + " levels per axis (2 to " + std::to_string(kMaxSize) + ")");
  return to_tiled_cube(Parser("table").of_entries(size, entries));
}

Image parse_cube(std::istream& text, std::string_view name) { return to_tiled_cube(Parser(name).parse(text)); }

namespace {

// The file at `path` ("-": standard input) given to `read(stream, name)`.
template <typename Read>
auto read_text_file(const std::filesystem::path& path, Read read) {
  if (path == "-") return read(std::cin, "standard input");
  std::error_code error;
  const std::string name = printable(path.string());
  if (std::filesystem::is_directory(path, error)) throw Error(name + ": cannot open: it is a folder, not a file");
  std::ifstream file(path, std::ios::binary);
  if (!file) throw Error(name + ": cannot open: " + std::strerror(errno));
  return read(file, path.string());
}

}  // namespace

Image read_cube_file(const std::filesystem::path& path) { return read_text_file(path, parse_cube); }

ColourTable parse_colour_table(std::istream& text, std::string_view name) {
  Table table = Parser(name).parse(text, true);
  ColourTable whole;
  whole.size = table.size;
  whole.domain_min = table.domain_min;
  whole.domain_max = table.domain_max;
  whole.entries = std::move(table.whole_entries);
  return whole;
}

ColourTable read_colour_table(const std::filesystem::path& path) { return read_text_file(path, parse_colour_table); }

void write_cube(ByteSink& sink, const Image& linear_cube, std::string_view title) {
  require_whole_pixels(linear_cube, "write_cube", "cube");
  if (linear_cube.width != kCubeSide || linear_cube.height != kCubeSide)
    throw Error("write_cube: the cube is " + std::to_string(linear_cube.width) + " x " +
                std::to_string(linear_cube.height) + " pixels; a colour cube is 512 x 512");
  std::string text;
  if (!title.empty()) {
    std::string clean(title);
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
    if (text.size() > (1 << 16)) {
      sink.write(std::as_bytes(std::span(text.data(), text.size())));
      text.clear();
    }
  }
  sink.write(std::as_bytes(std::span(text.data(), text.size())));
}

void write_cube_file(const std::filesystem::path& path, const Image& linear_cube, std::string_view title) {
  require_whole_pixels(linear_cube, "write_cube", "cube");  // before the file is made
  // Written beside the target and renamed onto it: a refused cube leaves an existing file as it was.
  OutputFile file(path);
  write_cube(file, linear_cube, title);
  file.commit();
}

}  // namespace rsimage
