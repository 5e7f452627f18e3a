// PNG through libpng. libpng reports errors by longjmp to the setjmp of the call in progress; every call
// into it is made from a small function that holds only trivially destructible locals, so the jump skips
// no C++ destructor, and the error's text is carried out in the state record and thrown from there.
#include <png.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "files/formats.h"
#include "files/png_bands.h"
#include "files/png_chunk_guard.h"
#include "files/png_layout.h"
#include "files/png_metadata.h"
#include "rsimage/error.h"
#include "rsimage/files/output_file.h"
#include "rsimage/printable.h"

namespace rsimage::detail {

namespace {

struct PngState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  InputFile* file = nullptr;  // when reading
  PngChunkGuard* guard = nullptr;  // when reading: judges each chunk before libpng sees it
  ByteSink* sink = nullptr;   // when writing
  bool truncated = false;
  bool too_large = false;  // libpng warns of a side above the limit before it fails on the header
  char message[512] = {};
  RawProfiles raw;  // when reading
};

void on_error(png_structp png, png_const_charp text) {
  auto* state = static_cast<PngState*>(png_get_error_ptr(png));
  if (state->message[0] == '\0') std::snprintf(state->message, sizeof state->message, "%s", text);
  png_longjmp(png, 1);
}

void on_warning(png_structp png, png_const_charp text) {
  if (std::strstr(text, "exceeds user limit")) static_cast<PngState*>(png_get_error_ptr(png))->too_large = true;
}

void read_data(png_structp png, png_bytep data, size_t length) {
  auto* state = static_cast<PngState*>(png_get_io_ptr(png));
  size_t got = 0;
  bool failed = false;
  bool backed = true;
  try {
    got = state->file->read(data, length);
    backed = state->guard->passed(png, state->info, data, got);
  } catch (const std::exception& error) {
    std::snprintf(state->message, sizeof state->message, "%s", error.what());
    failed = true;
  }
  if (failed) png_error(png, state->message);
  if (got < length || !backed) {
    state->truncated = true;
    png_error(png, "the data ends early");
  }
}

// How far a stream (whose size is unknown) is looked ahead for the metadata after its image data.
constexpr size_t kStreamLookAhead = size_t{1} << 20;

// The setjmp-guarded steps of reading.
bool read_info(PngState* s) {
  if (setjmp(png_jmpbuf(s->png))) return false;
  png_set_user_limits(s->png, kMaxSide, kMaxSide);
  limit_png_chunks(s->png, &s->raw);
  png_read_info(s->png, s->info);
  return true;
}

// Sets the conversions to 8-bit RGBA and allocates the decoder's row buffers.
bool read_header(PngState* s, int* passes) {
  if (setjmp(png_jmpbuf(s->png))) return false;
  png_set_expand(s->png);  // palette to RGB, gray below 8 bits to 8, transparency to alpha
  png_set_scale_16(s->png);  // 16-bit samples to 8 with rounding
  png_set_gray_to_rgb(s->png);
  png_set_add_alpha(s->png, 0xff, PNG_FILLER_AFTER);
  *passes = png_set_interlace_handling(s->png);
  png_read_update_info(s->png, s->info);
  return true;
}

bool read_one_row(PngState* s, png_bytep row) {
  if (setjmp(png_jmpbuf(s->png))) return false;
  png_read_row(s->png, row, nullptr);
  return true;
}

bool read_all_rows(PngState* s, png_bytepp rows) {
  if (setjmp(png_jmpbuf(s->png))) return false;
  png_read_image(s->png, rows);
  return true;
}

bool read_trailer(PngState* s) {
  if (setjmp(png_jmpbuf(s->png))) return false;
  png_read_end(s->png, s->info);  // into the header's record: the chunks after the image data join it
  return true;
}

// The decoder's state, released however the reader's constructor ends.
struct ReadState : PngState {
  ~ReadState() { png_destroy_read_struct(&png, &info, nullptr); }
};

class PngRowSource : public RowSource {
 public:
  PngRowSource(std::unique_ptr<InputFile> file, const ClaimCheck& check)
      : file_(std::move(file)), guard_(*file_) {
    // Looked at before the decoder reads anything, as a stream can only be looked ahead of its reading.
    const Metadata after_data = png_metadata_after_image_data(*file_, kStreamLookAhead);
    state_.file = file_.get();
    state_.guard = &guard_;
    state_.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state_, on_error, on_warning);
    if (state_.png) state_.info = png_create_info_struct(state_.png);
    if (!state_.png || !state_.info) throw Error(file_->name() + ": out of memory for the PNG decoder");
    png_set_read_fn(state_.png, &state_, read_data);
    if (!read_info(&state_)) fail();
    take_png_metadata(state_.png, state_.info, state_.raw, metadata_);
    take_stored_form();
    if (metadata_.exif.empty()) metadata_.exif = after_data.exif;
    if (metadata_.xmp.empty()) metadata_.xmp = after_data.xmp;
    width_ = png_get_image_width(state_.png, state_.info);
    height_ = png_get_image_height(state_.png, state_.info);
    // The claim is judged before the decoder allocates its row buffers (a few times a row's bytes).
    check(file_->name(), width_, height_);
    const bool interlaced = png_get_interlace_type(state_.png, state_.info) != PNG_INTERLACE_NONE;
    if (interlaced) check_decoded_size(file_->name(), width_, height_);
    // The guard has judged the image data by now (png_read_info stops at its first chunk): rows that it
    // could not inflate to are refused before anything is allocated for them.
    if (!guard_.rows_backed()) throw Error(file_->name() + ": truncated PNG: the data ends early");
    int passes = 1;
    if (!read_header(&state_, &passes)) fail();
    if (png_get_rowbytes(state_.png, state_.info) != size_t{width_} * 4)
      throw Error(file_->name() + ": PNG rows do not convert to 8-bit RGBA");
    if (passes > 1) {
      // Interlaced: the passes spread every row over the whole file, so it is decoded whole here; the
      // limits above bound it, and so does the image data, which can inflate to all its rows.
      whole_ = Image::uninitialised(width_, height_);  // the decoder writes every row
      std::vector<png_bytep> rows(height_);
      for (uint32_t y = 0; y < height_; ++y) rows[y] = reinterpret_cast<png_bytep>(whole_.row(y).data());
      if (!read_all_rows(&state_, rows.data())) fail();
      finish();
    }
  }

  uint32_t width() const override { return width_; }
  uint32_t height() const override { return height_; }
  Metadata metadata() const override { return metadata_; }
  StoredForm stored_form() const override { return form_; }

  void read_row(std::span<Pixel> row) override {
    require_row_room(row, file_->name());
    if (next_ >= height_) throw Error(file_->name() + ": all " + std::to_string(height_) + " rows have been read");
    if (whole_.height > 0) {
      const auto source = whole_.row(next_);
      std::copy(source.begin(), source.end(), row.begin());
    } else {
      if (!read_one_row(&state_, reinterpret_cast<png_bytep>(row.data()))) fail();
      if (next_ + 1 == height_) finish();
    }
    ++next_;
  }

 private:
  void finish() {
    if (!read_trailer(&state_)) fail();
    take_png_metadata(state_.png, state_.info, state_.raw, metadata_);  // what lay beyond a stream's look-ahead
  }

  // Gray, a palette (with its transparency) and 16-bit samples, from the header's chunks.
  void take_stored_form() {
    const int type = png_get_color_type(state_.png, state_.info);
    form_.gray = (type & PNG_COLOR_MASK_COLOR) == 0;
    form_.bits = static_cast<uint8_t>(png_get_bit_depth(state_.png, state_.info));
    png_colorp colours = nullptr;
    int count = 0;
    if (type == PNG_COLOR_TYPE_PALETTE && png_get_PLTE(state_.png, state_.info, &colours, &count)) {
      png_bytep alphas = nullptr;
      int transparent = 0;
      png_get_tRNS(state_.png, state_.info, &alphas, &transparent, nullptr);
      for (int i = 0; i < count; ++i)
        form_.palette.push_back({colours[i].red, colours[i].green, colours[i].blue,
                                 static_cast<uint8_t>(alphas && i < transparent ? alphas[i] : 255)});
    }
  }

  [[noreturn]] void fail() const {
    if (state_.truncated) throw Error(file_->name() + ": truncated PNG: the data ends early");
    if (state_.too_large)
      throw Error(file_->name() + ": image too large: more than " + std::to_string(kMaxSide) + " pixels on a side");
    throw Error(file_->name() + ": corrupt PNG: " + printable(state_.message));
  }

  std::unique_ptr<InputFile> file_;
  PngChunkGuard guard_;
  ReadState state_;
  uint32_t width_ = 0, height_ = 0, next_ = 0;
  Image whole_;
  Metadata metadata_;
  StoredForm form_;
};

void write_data(png_structp png, png_bytep data, size_t length) {
  auto* state = static_cast<PngState*>(png_get_io_ptr(png));
  bool failed = false;
  try {
    state->sink->write(std::span<const std::byte>(reinterpret_cast<const std::byte*>(data), length));
  } catch (const std::exception& error) {
    std::snprintf(state->message, sizeof state->message, "%s", error.what());
    failed = true;
  }
  if (failed) png_error(png, state->message);
}

void flush_data(png_structp) {}

// The chunks before the image data, through libpng: the signature, the header (in the layout's colour
// type, with its palette) and the metadata.
bool write_header(PngState* s, const Image* image, const PngLayout* layout, const Metadata* metadata,
                  std::string* xmp_text, std::vector<png_color>* colours, std::vector<png_byte>* alphas) {
  if (setjmp(png_jmpbuf(s->png))) return false;
  png_set_IHDR(s->png, s->info, image->width, image->height, 8, layout->color_type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (layout->color_type == PNG_COLOR_TYPE_PALETTE) {
    for (const Pixel& p : layout->palette) {
      colours->push_back({p.r, p.g, p.b});
      alphas->push_back(p.a);
    }
    png_set_PLTE(s->png, s->info, colours->data(), static_cast<int>(colours->size()));
    if (layout->transparent_palette) png_set_tRNS(s->png, s->info, alphas->data(), static_cast<int>(alphas->size()), nullptr);
  }
  // A profile that libpng finds unfit for the pixels (RGB for a gray image) is left out with a warning
  // rather than failing.
  png_set_benign_errors(s->png, 1);
  set_png_metadata(s->png, s->info, *metadata, *xmp_text);
  png_write_info(s->png, s->info);
  return true;
}

}  // namespace

std::unique_ptr<RowSource> open_png_rows(std::unique_ptr<InputFile> file, const ClaimCheck& check) {
  return std::make_unique<PngRowSource>(std::move(file), check);
}

void write_png(ByteSink& sink, const Image& image, const std::string& name, const Metadata& metadata,
               const Progress& progress, const PngWriteOptions& options) {
  if (image.pixel_count() == 0) throw Error(name + ": a PNG image needs at least one pixel");
  if (options.compression < 0 || options.compression > 9)
    throw Error(name + ": PNG compression level " + std::to_string(options.compression) + " is not one of 0 to 9");
  const PngLayout layout = choose_png_layout(image, options.like);
  std::vector<png_color> colours;
  std::vector<png_byte> alphas;

  PngState state;
  state.sink = &sink;
  state.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, on_error, on_warning);
  if (state.png) state.info = png_create_info_struct(state.png);
  if (!state.png || !state.info) {
    png_destroy_write_struct(&state.png, &state.info);
    throw Error(name + ": out of memory for the PNG encoder");
  }
  png_set_write_fn(state.png, &state, write_data, flush_data);
  std::string xmp_text;
  const bool written = write_header(&state, &image, &layout, &metadata, &xmp_text, &colours, &alphas);
  png_destroy_write_struct(&state.png, &state.info);
  if (!written) throw Error(name + ": cannot write PNG: " + state.message);
  // The image data is ours (png_bands.h); the end chunk closes the file.
  write_png_image_data(sink, image, layout, options, progress);
  static constexpr uint8_t kEnd[] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xae, 0x42, 0x60, 0x82};
  sink.write(std::as_bytes(std::span(kEnd)));
}

}  // namespace rsimage::detail

namespace rsimage {

void write_png(ByteSink& sink, const Image& image, const PngWriteOptions& options, const Metadata& metadata,
               const Progress& progress) {
  require_whole_pixels(image, "write_png");
  detail::write_png(sink, image, "PNG output", metadata, progress, options);
}

void write_png(const std::filesystem::path& path, const Image& image, const PngWriteOptions& options,
               const Metadata& metadata) {
  // Every refusal comes before the file is made, so that a refused image leaves no file behind.
  require_whole_pixels(image, "write_png");
  const std::string name = printable(path.string());
  if (image.pixel_count() == 0) throw Error(name + ": a PNG image needs at least one pixel");
  if (options.compression < 0 || options.compression > 9)
    throw Error(name + ": PNG compression level " + std::to_string(options.compression) + " is not one of 0 to 9");
  OutputFile file(path);  // written beside the target and renamed onto it
  detail::write_png(file, image, name, metadata, {}, options);
  file.commit();
}

}  // namespace rsimage
