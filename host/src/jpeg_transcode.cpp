// The lossless rewrite of a JPEG stream through libjpeg-turbo: read its coefficients, copy the frame's
// parameters and its markers, and write the coefficients again with new entropy coding. libjpeg reports
// errors through error_exit, which longjmps to the setjmp of the guarded step; the steps hold only
// trivially destructible locals, so the jump skips no C++ destructor (as in jpeg_read.cpp).
#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <jpeglib.h>

#include "rsimage/encode.h"
#include "rsimage/error.h"
#include "rsimage/printable.h"

namespace rsimage {

namespace {

// libjpeg's progress monitor of one side of the rewrite; `side` 0 reads the coefficients, 1 writes them.
struct SideProgress {
  jpeg_progress_mgr monitor{};  // first, so that libjpeg's pointer to it is a pointer to this
  const TranscodeOptions* options = nullptr;
  int side = 0;
};

// Reading is taken as the first half of the work and writing as the second; within each, libjpeg counts
// passes (completed of total) and the progress of the pass under way.
constexpr uint64_t kUnitsPerSide = 1000;

void on_progress(j_common_ptr cinfo) {
  const auto* p = reinterpret_cast<const SideProgress*>(cinfo->progress);
  const jpeg_progress_mgr& m = p->monitor;
  if (m.total_passes <= 0) return;
  const double pass = m.pass_limit > 0 ? double(m.pass_counter) / double(m.pass_limit) : 0.0;
  const double side = std::min(1.0, (m.completed_passes + std::min(pass, 1.0)) / m.total_passes);
  p->options->progress(uint64_t(p->side) * kUnitsPerSide + uint64_t(side * kUnitsPerSide), 2 * kUnitsPerSide);
}

struct TranscodeState {
  jpeg_decompress_struct in{};
  jpeg_compress_struct out{};
  jpeg_error_mgr errors{};
  SideProgress reading, writing;
  std::jmp_buf jump{};
  bool in_created = false, out_created = false;
  char message[JMSG_LENGTH_MAX] = {};
  unsigned char* written = nullptr;  // the memory destination's buffer, grown by libjpeg with malloc
  unsigned long written_size = 0;

  ~TranscodeState() {
    if (out_created) jpeg_destroy_compress(&out);
    if (in_created) jpeg_destroy_decompress(&in);
    std::free(written);
  }
};

[[noreturn]] void on_error(j_common_ptr cinfo) {
  auto* state = static_cast<TranscodeState*>(cinfo->client_data);
  if (state->message[0] == '\0') (*cinfo->err->format_message)(cinfo, state->message);
  std::longjmp(state->jump, 1);
}

// Any warning (a premature end, a bad code) means the coefficients would not be the stream's own.
void on_message(j_common_ptr cinfo, int level) {
  if (level < 0) on_error(cinfo);
}

bool transcode(TranscodeState* s, const unsigned char* data, unsigned long size, const TranscodeOptions* options) {
  if (setjmp(s->jump)) return false;
  jpeg_mem_src(&s->in, data, size);
  jpeg_save_markers(&s->in, JPEG_COM, 0xffff);
  for (int n = 0; n < 16; ++n) jpeg_save_markers(&s->in, JPEG_APP0 + n, 0xffff);
  jpeg_read_header(&s->in, TRUE);
  jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&s->in);

  jpeg_copy_critical_parameters(&s->in, &s->out);
  // Restart intervals are no critical parameter, but a stream cut into them stays cut the same way.
  s->out.restart_interval = s->in.restart_interval;
  s->out.optimize_coding = options->optimize ? TRUE : FALSE;
  if (options->progressive) jpeg_simple_progression(&s->out);
  // Our own APP0 is copied below with the other markers rather than written anew.
  s->out.write_JFIF_header = FALSE;
  s->out.write_Adobe_marker = FALSE;
  jpeg_mem_dest(&s->out, &s->written, &s->written_size);
  jpeg_write_coefficients(&s->out, coefficients);
  for (jpeg_saved_marker_ptr marker = s->in.marker_list; marker != nullptr; marker = marker->next)
    jpeg_write_marker(&s->out, marker->marker, marker->data, marker->data_length);
  jpeg_finish_compress(&s->out);
  jpeg_finish_decompress(&s->in);
  return true;
}

}  // namespace

std::vector<std::byte> transcode_jpeg(std::span<const std::byte> jpeg, const TranscodeOptions& options) {
  auto state = std::make_unique<TranscodeState>();
  TranscodeState& s = *state;
  s.in.err = jpeg_std_error(&s.errors);
  s.out.err = &s.errors;
  s.errors.error_exit = on_error;
  s.errors.emit_message = on_message;
  s.in.client_data = &s;
  s.out.client_data = &s;
  jpeg_create_decompress(&s.in);
  s.in_created = true;
  jpeg_create_compress(&s.out);
  s.out_created = true;
  if (options.progress) {
    for (SideProgress* side : {&s.reading, &s.writing}) {
      side->monitor.progress_monitor = on_progress;
      side->options = &options;
    }
    s.writing.side = 1;
    s.in.progress = &s.reading.monitor;
    s.out.progress = &s.writing.monitor;
  }
  if (!transcode(&s, reinterpret_cast<const unsigned char*>(jpeg.data()), static_cast<unsigned long>(jpeg.size()),
                 &options))
    throw Error("transcode: not a JPEG stream the decoder reads: " +
                (s.message[0] ? printable(s.message) : std::string("it stopped early")));
  if (options.progress) options.progress(2 * kUnitsPerSide, 2 * kUnitsPerSide);
  const auto* begin = reinterpret_cast<const std::byte*>(s.written);
  return std::vector<std::byte>(begin, begin + s.written_size);
}

}  // namespace rsimage
