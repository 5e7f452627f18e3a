// Binary PPM (P6) and PAM (P7). Samples of more than 8 bits are big-endian pairs of bytes; every sample
// is scaled from 0..maxval to 0..255 with rounding.
#include <cctype>
#include <charconv>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "files/formats.h"
#include "rsimage/error.h"
#include "rsimage/printable.h"

namespace rsimage::detail {

namespace {

// Reads the header's tokens: words separated by white space, '#' starting a comment to the end of the line.
class HeaderReader {
 public:
  explicit HeaderReader(InputFile& file) : file_(file) {}

  // Skips white space and comments, then gathers the word up to the next white space, '#' or the
  // end of the data. The text stops growing at 80 characters, so a stream without white space
  // cannot fill memory. An empty result means that the data ran out first, and is thrown as such.
  std::string word() {
    int c = file_.get();
    while (c != -1 && (std::isspace(c) || c == '#')) {
      if (c == '#')
        while (c != -1 && c != '\n') c = file_.get();
      c = file_.get();
    }
    std::string text;
    while (c != -1 && !std::isspace(c) && c != '#' && text.size() < 80) {
      text += static_cast<char>(c);
      c = file_.get();
    }
    // The character that ended the word has already been taken from the file, so it is kept here:
    // the P6 reader checks it before the samples, and rest_of_line() starts from it.
    last_ = c;
    if (text.empty()) throw Error(file_.name() + ": truncated header: the data ends early");
    return text;
  }

  // The whole word has to parse: "12x" stops short of its end, "-1" is no unsigned number, and
  // 4294967296 is out of range for 32 bits. All three get the same error as a value outside
  // low..high.
  uint32_t number(const char* what, uint32_t low, uint32_t high) {
    const std::string text = word();
    uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high)
      throw Error(file_.name() + ": corrupt header: " + what + " \"" + printable(text) + "\" is not a number from " +
                  std::to_string(low) + " to " + std::to_string(high));
    return value;
  }

  // The rest of the line after the last word (PAM header lines).
  std::string rest_of_line() {
    std::string text;
    // Starting from the character that ended the last word matters: if that was the newline, the
    // line is already used up, and reading on would swallow the next one.
    int c = last_;
    while (c != -1 && c != '\n') {
      c = file_.get();
      if (c != -1 && c != '\n') text += static_cast<char>(c);
    }
    last_ = '\n';
    return text;
  }

  int last() const { return last_; }

 private:
  InputFile& file_;
  int last_ = 0;
};

enum class Layout { gray, gray_alpha, rgb, rgb_alpha };

// The constructor reads the header, checks the claimed size and allocates one row buffer; each
// read_row() then fills that buffer from the file and converts it to RGBA pixels, from the top row
// down.
class NetpbmRowSource : public RowSource {
 public:
  NetpbmRowSource(std::unique_ptr<InputFile> file, const ClaimCheck& check) : file_(std::move(file)) {
    HeaderReader header(*file_);
    const std::string magic = header.word();
    if (magic == "P6") {
      // The full 32-bit range is let through here so that an oversized image is reported below as
      // too large, not as a corrupt header.
      width_ = header.number("the width", 1, UINT32_MAX);
      height_ = header.number("the height", 1, UINT32_MAX);
      maxval_ = header.number("the maximum value", 1, 65535);
      layout_ = Layout::rgb;
      // Exactly one white space character separates the header from the samples.
      if (!std::isspace(header.last())) throw Error(file_->name() + ": corrupt header: no space before the samples");
    } else {
      read_pam_header(header);
    }
    if (width_ > kMaxSide || height_ > kMaxSide)
      throw Error(file_->name() + ": image too large: " + std::to_string(width_) + " x " + std::to_string(height_) +
                  " pixels; at most " + std::to_string(kMaxSide) + " on a side");
    check(file_->name(), width_, height_);
    depth_ = layout_ == Layout::gray ? 1 : layout_ == Layout::gray_alpha ? 2 : layout_ == Layout::rgb ? 3 : 4;
    sample_bytes_ = maxval_ > 255 ? 2 : 1;
    // For example, 100 RGB pixels with a maximum of 1023 take 100 * 3 * 2 = 600 bytes. The product
    // is formed in 64 bits, as the factors are 32-bit values.
    const uint64_t row_bytes = uint64_t{width_} * depth_ * sample_bytes_;
    // The samples are raw, so a regular file shows at once whether they are all there: a short one is
    // refused before anything is allocated for its rows, in the words of the read that would fail.
    if (const std::optional<uint64_t> left = file_->remaining(); left && *left < row_bytes * height_)
      throw truncated(static_cast<uint32_t>(*left / row_bytes));
    // Left unzeroed: a row's memory is touched only as its bytes arrive, so that a stream claiming rows
    // of a hundred MiB and ending at once costs what it held.
    raw_ = std::make_unique_for_overwrite<uint8_t[]>(row_bytes);
    raw_size_ = row_bytes;
  }

  uint32_t width() const override { return width_; }
  uint32_t height() const override { return height_; }

  void read_row(std::span<Pixel> row) override {
    require_row_room(row, file_->name());
    if (next_ >= height_) throw Error(file_->name() + ": all " + std::to_string(height_) + " rows have been read");
    // Before it is advanced, next_ equals the number of rows read whole, which is what truncated()
    // expects.
    if (file_->read(raw_.get(), raw_size_) != raw_size_) throw truncated(next_);
    ++next_;
    // 8-bit samples with the maximum 255, the common case: every byte is a valid sample as it stands.
    if (maxval_ == 255 && sample_bytes_ == 1 && (layout_ == Layout::rgb || layout_ == Layout::rgb_alpha)) {
      const uint8_t* in = raw_.get();
      if (layout_ == Layout::rgb_alpha) {
        // This copy relies on Pixel being four bytes in the order r, g, b, a, the order in which
        // the file stores them.
        std::memcpy(row.data(), in, size_t{width_} * 4);
      } else {
        for (uint32_t x = 0; x < width_; ++x, in += 3) row[x] = {in[0], in[1], in[2], 255};
      }
      return;
    }
    for (uint32_t x = 0; x < width_; ++x) {
      // This counts samples, not bytes; sample() doubles the index when a sample takes two bytes.
      const size_t at = size_t{x} * depth_;
      uint8_t s[4];
      // Only the first depth_ entries are set, and each case below reads no more than its layout
      // has. Alpha is scaled from maxval like the colours.
      for (uint32_t i = 0; i < depth_; ++i) s[i] = sample(at + i);
      switch (layout_) {
        case Layout::gray: row[x] = {s[0], s[0], s[0], 255}; break;
        case Layout::gray_alpha: row[x] = {s[0], s[0], s[0], s[1]}; break;
        case Layout::rgb: row[x] = {s[0], s[1], s[2], 255}; break;
        case Layout::rgb_alpha: row[x] = {s[0], s[1], s[2], s[3]}; break;
      }
    }
  }

 private:
  // The data ends within the row after the `complete` rows.
  Error truncated(uint32_t complete) const {
    // The number of complete rows is also the zero-based index of the broken one, hence the 1
    // added: 1500 bytes of 600-byte rows hold 2 whole rows, and the message names row 3.
    return Error(file_->name() + ": truncated image: the data ends in row " + std::to_string(complete + 1) + " of " +
                 std::to_string(height_));
  }

  uint8_t sample(size_t index) const {
    uint32_t value = sample_bytes_ == 2 ? (uint32_t{raw_[2 * index]} << 8) | raw_[2 * index + 1] : raw_[index];
    // Besides refusing corrupt data, this keeps the scaled result within 255, so the narrowing
    // below loses nothing.
    if (value > maxval_)
      throw Error(file_->name() + ": corrupt image: a sample of " + std::to_string(value) + " exceeds the maximum " +
                  std::to_string(maxval_));
    if (maxval_ == 255) return static_cast<uint8_t>(value);
    // Adding half the divisor rounds to the nearest: 4 of 7 gives (1020 + 3) / 7 = 146, where
    // plain division would give 145. The largest sum, 65535 * 255 + 32767, fits in 32 bits.
    return static_cast<uint8_t>((value * 255 + maxval_ / 2) / maxval_);
  }

  // Takes the header lines in any order up to ENDHDR; a repeated one replaces the earlier value.
  // The depth and the tuple type together then choose the layout.
  void read_pam_header(HeaderReader& header) {
    uint32_t depth = 0;
    std::string tuple_type;
    bool have_width = false, have_height = false, have_maxval = false;
    for (;;) {
      const std::string key = header.word();
      if (key == "ENDHDR") break;
      if (key == "WIDTH") {
        width_ = header.number("WIDTH", 1, UINT32_MAX);
        have_width = true;
      } else if (key == "HEIGHT") {
        height_ = header.number("HEIGHT", 1, UINT32_MAX);
        have_height = true;
      } else if (key == "DEPTH") {
        depth = header.number("DEPTH", 1, 4);
      } else if (key == "MAXVAL") {
        maxval_ = header.number("MAXVAL", 1, 65535);
        have_maxval = true;
      } else if (key == "TUPLTYPE") {
        // Only the first word of the type counts; the rest of its line is dropped so that it is
        // not taken for a key.
        tuple_type = header.word();
        header.rest_of_line();
      } else {
        throw Error(file_->name() + ": corrupt header: unknown PAM header line \"" + printable(key) + "\"");
      }
    }
    // The samples start right after the newline of the ENDHDR line, so the line is read to its
    // end, but not a byte further.
    if (header.last() != '\n') header.rest_of_line();
    if (!have_width || !have_height || !have_maxval || depth == 0)
      throw Error(file_->name() + ": corrupt header: a PAM header needs WIDTH, HEIGHT, DEPTH and MAXVAL");
    struct Kind {
      const char* name;
      uint32_t depth;
      Layout layout;
    };
    static constexpr Kind kinds[] = {
        {"GRAYSCALE", 1, Layout::gray},      {"BLACKANDWHITE", 1, Layout::gray}, {"GRAYSCALE_ALPHA", 2, Layout::gray_alpha},
        {"BLACKANDWHITE_ALPHA", 2, Layout::gray_alpha}, {"RGB", 3, Layout::rgb}, {"RGB_ALPHA", 4, Layout::rgb_alpha}};
    for (const Kind& kind : kinds) {
      // Without a TUPLTYPE the first entry of the same depth decides, so depth 2 means gray with
      // alpha. With one, the name decides and the depth has to agree.
      if (tuple_type.empty() ? kind.depth == depth : tuple_type == kind.name) {
        if (kind.depth != depth)
          throw Error(file_->name() + ": corrupt header: TUPLTYPE " + tuple_type + " has depth " +
                      std::to_string(kind.depth) + ", not " + std::to_string(depth));
        layout_ = kind.layout;
        return;
      }
    }
    // Only a named type gets here, since every depth from 1 to 4 has an entry in the table.
    throw Error(file_->name() + ": unsupported PAM TUPLTYPE \"" + printable(tuple_type) + "\"");
  }

  std::unique_ptr<InputFile> file_;
  uint32_t width_ = 0, height_ = 0, maxval_ = 255, next_ = 0, depth_ = 0, sample_bytes_ = 1;
  Layout layout_ = Layout::rgb;
  std::unique_ptr<uint8_t[]> raw_;  // one row's samples
  size_t raw_size_ = 0;
};

void write_rows(ByteSink& sink, const Image& image, const std::string& header, bool alpha) {
  sink.write(std::as_bytes(std::span(header.data(), header.size())));
  std::vector<uint8_t> line(size_t{image.width} * (alpha ? 4 : 3));
  for (uint32_t y = 0; y < image.height; ++y) {
    uint8_t* out = line.data();
    for (const Pixel& p : image.row(y)) {
      *out++ = p.r;
      *out++ = p.g;
      *out++ = p.b;
      // Without alpha the colours go out as they are, not blended with any background.
      if (alpha) *out++ = p.a;
    }
    sink.write(std::as_bytes(std::span(line)));
  }
}

}  // namespace

// The header is read during construction, so a malformed, oversized or visibly short file throws
// here, before any row is asked for.
std::unique_ptr<RowSource> open_netpbm_rows(std::unique_ptr<InputFile> file, const ClaimCheck& check) {
  return std::make_unique<NetpbmRowSource>(std::move(file), check);
}

void write_ppm(ByteSink& sink, const Image& image) {
  write_rows(sink, image, "P6\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n", false);
}

// Alpha is written even for an opaque image. With four channels and a maximum of 255, reading the
// file back takes the direct copy in read_row().
void write_pam(ByteSink& sink, const Image& image) {
  write_rows(sink, image,
             "P7\nWIDTH " + std::to_string(image.width) + "\nHEIGHT " + std::to_string(image.height) +
                 "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n",
             true);
}

}  // namespace rsimage::detail
