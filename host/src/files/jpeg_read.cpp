// JPEG input through libjpeg-turbo, row by row. libjpeg reports errors through error_exit, which must not
// return; ours longjmps to the setjmp of the call in progress. Each call into the library is made from a
// small function holding only trivially destructible locals, so the jump skips no C++ destructor.
// Warnings that mean damaged data (a premature end, a bad code) are treated as errors too.
#include <csetjmp>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

#include "files/formats.h"
#include "files/metadata_segments.h"
#include "rsimage/error.h"
#include "rsimage/printable.h"

namespace rsimage::detail {

namespace {

struct JpegState {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr errors{};
  jpeg_source_mgr source{};
  std::jmp_buf jump{};
  InputFile* file = nullptr;
  bool truncated = false;
  bool created = false;
  char message[JMSG_LENGTH_MAX + 512] = {};
  JOCTET buffer[1 << 16];
  JOCTET segment[1 << 16];  // the body of a metadata or comment segment being read
  JpegMetadataCollector metadata;

  ~JpegState() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

JpegState* state_of(j_common_ptr cinfo) { return static_cast<JpegState*>(cinfo->client_data); }

[[noreturn]] void on_error(j_common_ptr cinfo) {
  JpegState* state = state_of(cinfo);
  if (state->message[0] == '\0') (*cinfo->err->format_message)(cinfo, state->message);
  std::longjmp(state->jump, 1);
}

// A scan of AC coefficients before the DC scan of its component (which the format forbids) is damage
// too: only the DC scans must spend a bit on every block, so without one a few bytes of end-of-band runs
// can cover the whole image, whose coefficients a progressive file holds in memory.
bool is_damage(int code) {
  switch (code) {
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_EXTRANEOUS_DATA:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_JPEG_EOF:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_TOO_MUCH_DATA:
      return true;
    default:
      return false;
  }
}

void on_message(j_common_ptr cinfo, int level) {
  if (level < 0 && is_damage(cinfo->err->msg_code)) {
    if (cinfo->err->msg_code == JWRN_JPEG_EOF) state_of(cinfo)->truncated = true;
    on_error(cinfo);
  }
}

void init_source(j_decompress_ptr) {}
void term_source(j_decompress_ptr) {}

boolean fill_input_buffer(j_decompress_ptr cinfo) {
  JpegState* state = state_of(reinterpret_cast<j_common_ptr>(cinfo));
  size_t got = 0;
  bool failed = false;
  try {
    got = state->file->read(state->buffer, sizeof state->buffer);
  } catch (const std::exception& error) {
    std::snprintf(state->message, sizeof state->message, "%s", error.what());
    failed = true;
  }
  if (failed) std::longjmp(state->jump, 1);
  if (got == 0) {
    state->truncated = true;
    std::longjmp(state->jump, 1);
  }
  state->source.next_input_byte = state->buffer;
  state->source.bytes_in_buffer = got;
  return TRUE;
}

void skip_input_data(j_decompress_ptr cinfo, long count) {
  JpegState* state = state_of(reinterpret_cast<j_common_ptr>(cinfo));
  while (count > 0) {
    if (state->source.bytes_in_buffer == 0) fill_input_buffer(cinfo);
    const size_t step = std::min<size_t>(static_cast<size_t>(count), state->source.bytes_in_buffer);
    state->source.next_input_byte += step;
    state->source.bytes_in_buffer -= step;
    count -= static_cast<long>(step);
  }
}

int next_byte(j_decompress_ptr cinfo) {
  if (cinfo->src->bytes_in_buffer == 0) fill_input_buffer(cinfo);  // never suspends: it jumps on failure
  --cinfo->src->bytes_in_buffer;
  return *cinfo->src->next_input_byte++;
}

bool collect(JpegState* state, int marker, size_t length) {
  try {
    state->metadata.add(marker, std::span(reinterpret_cast<const std::byte*>(state->segment), length));
    return true;
  } catch (const std::exception& error) {
    std::snprintf(state->message, sizeof state->message, "%s", error.what());
    return false;
  }
}

// libjpeg's handler of APP1 and APP2: the body goes to the metadata collector, which keeps what it
// knows within its limits, rather than into the decoder's memory, where every segment of a file that
// holds thousands of them would stay.
boolean read_metadata_segment(j_decompress_ptr cinfo) {
  JpegState* state = state_of(reinterpret_cast<j_common_ptr>(cinfo));
  const int high = next_byte(cinfo);
  const int length = (high << 8 | next_byte(cinfo)) - 2;
  for (int i = 0; i < length; ++i) state->segment[i] = static_cast<JOCTET>(next_byte(cinfo));
  if (length > 0 && !collect(state, cinfo->unread_marker, static_cast<size_t>(length)))
    std::longjmp(state->jump, 1);
  return TRUE;
}

// The setjmp-guarded steps.
bool read_header(JpegState* s) {
  if (setjmp(s->jump)) return false;
  jpeg_read_header(&s->cinfo, TRUE);
  return true;
}

// Allocates the decoder's buffers: a few rows of blocks, or the whole image's coefficients for a
// progressive file.
bool begin(JpegState* s) {
  if (setjmp(s->jump)) return false;
  const bool cmyk = s->cinfo.jpeg_color_space == JCS_CMYK || s->cinfo.jpeg_color_space == JCS_YCCK;
  s->cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_start_decompress(&s->cinfo);
  return true;
}

bool read_scanline(JpegState* s, JSAMPROW row) {
  if (setjmp(s->jump)) return false;
  return jpeg_read_scanlines(&s->cinfo, &row, 1) == 1;
}

bool finish(JpegState* s) {
  if (setjmp(s->jump)) return false;
  jpeg_finish_decompress(&s->cinfo);
  return true;
}

class JpegRowSource : public RowSource {
 public:
  JpegRowSource(std::unique_ptr<InputFile> file, const ClaimCheck& check)
      : file_(std::move(file)), state_(new JpegState) {
    JpegState& s = *state_;
    s.file = file_.get();
    s.cinfo.err = jpeg_std_error(&s.errors);
    s.errors.error_exit = on_error;
    s.errors.emit_message = on_message;
    s.cinfo.client_data = &s;
    jpeg_create_decompress(&s.cinfo);
    s.created = true;
    s.source.init_source = init_source;
    s.source.fill_input_buffer = fill_input_buffer;
    s.source.skip_input_data = skip_input_data;
    s.source.resync_to_restart = jpeg_resync_to_restart;
    s.source.term_source = term_source;
    s.cinfo.src = &s.source;
    jpeg_set_marker_processor(&s.cinfo, JPEG_APP0 + 1, read_metadata_segment);
    jpeg_set_marker_processor(&s.cinfo, JPEG_APP0 + 2, read_metadata_segment);
    jpeg_set_marker_processor(&s.cinfo, JPEG_APP0 + 13, read_metadata_segment);
    jpeg_set_marker_processor(&s.cinfo, JPEG_COM, read_metadata_segment);
    if (!read_header(&s)) fail();
    metadata_ = s.metadata.finish();
    if (s.cinfo.saw_JFIF_marker && s.cinfo.X_density > 0 && s.cinfo.Y_density > 0 &&
        !(s.cinfo.density_unit == 0 && s.cinfo.X_density == s.cinfo.Y_density)) {  // 1:1 says nothing
      using Unit = Resolution::Unit;
      const Unit unit = s.cinfo.density_unit == 1 ? Unit::per_inch : s.cinfo.density_unit == 2 ? Unit::per_centimetre : Unit::none;
      metadata_.resolution = {unit, s.cinfo.X_density, s.cinfo.Y_density};
    }
    check(file_->name(), s.cinfo.image_width, s.cinfo.image_height);
    // libjpeg allocates a progressive image's coefficients before it looks at the first scan, which
    // cannot come after its components' DC scans if it is one of AC coefficients (see is_damage).
    if (s.cinfo.progressive_mode && s.cinfo.Ss > 0)
      throw Error(file_->name() + ": corrupt JPEG: Inconsistent progression sequence for component " +
                  std::to_string(s.cinfo.cur_comp_info[0]->component_index) + " coefficient 0");
    if (!begin(&s)) fail();
    require_scans_cover_blocks();
    width_ = s.cinfo.output_width;
    height_ = s.cinfo.output_height;
    if (s.cinfo.out_color_space == JCS_CMYK) cmyk_row_.resize(size_t{width_} * 4);
  }

  uint32_t width() const override { return width_; }
  uint32_t height() const override { return height_; }
  Metadata metadata() const override { return metadata_; }
  StoredForm stored_form() const override {
    StoredForm form;
    form.gray = state_->cinfo.jpeg_color_space == JCS_GRAYSCALE;
    return form;
  }

  void read_row(std::span<Pixel> row) override {
    require_row_room(row, file_->name());
    if (next_ >= height_) throw Error(file_->name() + ": all " + std::to_string(height_) + " rows have been read");
    JSAMPROW target = cmyk_row_.empty() ? reinterpret_cast<JSAMPROW>(row.data()) : cmyk_row_.data();
    if (!read_scanline(state_.get(), target)) fail();
    if (!cmyk_row_.empty()) convert_cmyk(row);
    if (++next_ == height_ && !finish(state_.get())) fail();
  }

 private:
  // Ink amounts to light: with an Adobe marker the file holds inverted CMYK, as such files commonly do.
  void convert_cmyk(std::span<Pixel> row) const {
    const bool inverted = state_->cinfo.saw_Adobe_marker;
    for (uint32_t x = 0; x < width_; ++x) {
      const uint8_t* ink = &cmyk_row_[size_t{x} * 4];
      const auto light = [&](int i) {
        const uint32_t c = inverted ? ink[i] : 255 - ink[i];
        const uint32_t k = inverted ? ink[3] : 255 - ink[3];
        return static_cast<uint8_t>((c * k + 127) / 255);
      };
      row[x] = {light(0), light(1), light(2), 255};
    }
  }

  // A file of several scans has had them all read into libjpeg's coefficients, which are cleared as rows
  // are made from them: a component that no scan covered would cost that memory for no bytes at all. A
  // Huffman code takes a bit at least for each block's DC coefficient, so a file whose bytes are fewer
  // than an eighth of its blocks has scans that do not cover them, and is refused before any row is
  // made. (An arithmetic code has no such least cost.)
  void require_scans_cover_blocks() const {
    jpeg_decompress_struct& cinfo = state_->cinfo;
    if (!jpeg_has_multiple_scans(&cinfo) || cinfo.arith_code) return;
    uint64_t blocks = 0;
    for (int ci = 0; ci < cinfo.num_components; ++ci)
      blocks += uint64_t{cinfo.comp_info[ci].width_in_blocks} * cinfo.comp_info[ci].height_in_blocks;
    constexpr uint64_t kSlack = 1u << 16;  // blocks that rounding and headers may account for
    if (blocks > 8 * file_->position() + kSlack)
      throw Error(file_->name() + ": corrupt JPEG: its scans are too short to cover its " + std::to_string(blocks) +
                  " blocks of coefficients");
  }

  [[noreturn]] void fail() const {
    if (state_->truncated) throw Error(file_->name() + ": truncated JPEG: the data ends early");
    throw Error(file_->name() + ": corrupt JPEG: " +
                (state_->message[0] ? printable(state_->message) : std::string("the decoder stopped early")));
  }

  std::unique_ptr<InputFile> file_;
  std::unique_ptr<JpegState> state_;
  uint32_t width_ = 0, height_ = 0, next_ = 0;
  std::vector<JSAMPLE> cmyk_row_;
  Metadata metadata_;
};

}  // namespace

std::unique_ptr<RowSource> open_jpeg_rows(std::unique_ptr<InputFile> file, const ClaimCheck& check) {
  return std::make_unique<JpegRowSource>(std::move(file), check);
}

}  // namespace rsimage::detail
