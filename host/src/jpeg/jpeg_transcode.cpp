// The lossless rewrite of a JPEG stream through libjpeg-turbo: read its coefficients, copy the frame's
// parameters and its markers, and write the coefficients again with new entropy coding. libjpeg reports
// errors through error_exit, which longjmps to the setjmp of the guarded step; the steps hold only
// trivially destructible locals, so the jump skips no C++ destructor (as in jpeg_read.cpp).
//
// The stream comes from memory or from a spool, and the result goes to memory or to a sink a buffer at a
// time; a failure of the spool or the sink inside libjpeg's callbacks is kept and rethrown after the jump.
#include "jpeg/jpeg_transcode.h"

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>  // after jpeglib.h, which it needs

#include "rsimage/error.h"
#include "rsimage/jpeg/encode.h"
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

// Pieces in which the stream is read from a spool and the result handed to a sink.
constexpr size_t kPieceBytes = size_t{256} << 10;

struct TranscodeState;

// libjpeg's source over a spool: its bytes in pieces, and past its end an end-of-image marker after a
// warning (which on_message turns into an error), as libjpeg's own sources do.
struct SpoolSource {
  jpeg_source_mgr manager{};  // first, so that libjpeg's pointer to it is a pointer to this
  detail::StreamSpool* spool = nullptr;
  uint64_t next = 0;
  std::vector<std::byte> scratch;
};

// libjpeg's destination into a sink, a buffer at a time.
struct SinkDestination {
  jpeg_destination_mgr manager{};  // first, as above
  ByteSink* sink = nullptr;
  std::vector<std::byte> buffer;
};

struct TranscodeState {
  jpeg_decompress_struct in{};
  jpeg_compress_struct out{};
  jpeg_error_mgr errors{};
  SideProgress reading, writing;
  std::jmp_buf jump{};
  bool in_created = false, out_created = false;
  char message[JMSG_LENGTH_MAX] = {};
  // From memory (data, size) unless from_spool; into memory (written, written_size) unless into_sink.
  const unsigned char* data = nullptr;
  unsigned long size = 0;
  SpoolSource* from_spool = nullptr;
  SinkDestination* into_sink = nullptr;
  unsigned char* written = nullptr;  // the memory destination's buffer, grown by libjpeg with malloc
  unsigned long written_size = 0;
  std::exception_ptr failure;  // of the spool or the sink, inside a callback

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

// Runs `work`, which may throw; a failure is kept and ends the rewrite through libjpeg's error path
// (outside the handler, so that the jump leaves no exception behind).
template <typename Work>
void guarded(j_common_ptr cinfo, Work work) {
  auto* state = static_cast<TranscodeState*>(cinfo->client_data);
  try {
    work();
  } catch (...) {
    state->failure = std::current_exception();
  }
  if (state->failure) on_error(cinfo);
}

void spool_start(j_decompress_ptr) {}

boolean spool_fill(j_decompress_ptr cinfo) {
  auto* source = reinterpret_cast<SpoolSource*>(cinfo->src);
  std::span<const std::byte> got;
  guarded(reinterpret_cast<j_common_ptr>(cinfo), [&] { got = source->spool->bytes_at(source->next, source->scratch); });
  if (got.empty()) {
    static const JOCTET kEnd[] = {0xff, JPEG_EOI};
    WARNMS(cinfo, JWRN_JPEG_EOF);
    source->manager.next_input_byte = kEnd;
    source->manager.bytes_in_buffer = sizeof kEnd;
    return TRUE;
  }
  source->next += got.size();
  source->manager.next_input_byte = reinterpret_cast<const JOCTET*>(got.data());
  source->manager.bytes_in_buffer = got.size();
  return TRUE;
}

void spool_skip(j_decompress_ptr cinfo, long count) {
  jpeg_source_mgr& manager = *cinfo->src;
  if (count <= 0) return;
  while (static_cast<unsigned long>(count) > manager.bytes_in_buffer) {
    count -= static_cast<long>(manager.bytes_in_buffer);
    spool_fill(cinfo);
  }
  manager.next_input_byte += count;
  manager.bytes_in_buffer -= static_cast<size_t>(count);
}

void spool_end(j_decompress_ptr) {}

void sink_start(j_compress_ptr cinfo) {
  auto* destination = reinterpret_cast<SinkDestination*>(cinfo->dest);
  destination->manager.next_output_byte = reinterpret_cast<JOCTET*>(destination->buffer.data());
  destination->manager.free_in_buffer = destination->buffer.size();
}

// Hands on the whole buffer (libjpeg calls this when it is full, whatever free_in_buffer says).
boolean sink_full(j_compress_ptr cinfo) {
  auto* destination = reinterpret_cast<SinkDestination*>(cinfo->dest);
  guarded(reinterpret_cast<j_common_ptr>(cinfo), [&] { destination->sink->write(destination->buffer); });
  sink_start(cinfo);
  return TRUE;
}

void sink_end(j_compress_ptr cinfo) {
  auto* destination = reinterpret_cast<SinkDestination*>(cinfo->dest);
  const size_t used = destination->buffer.size() - destination->manager.free_in_buffer;
  guarded(reinterpret_cast<j_common_ptr>(cinfo),
          [&] { destination->sink->write(std::span(destination->buffer).first(used)); });
}

// Any warning (a premature end, a bad code) means the coefficients would not be the stream's own.
void on_message(j_common_ptr cinfo, int level) {
  if (level < 0) on_error(cinfo);
}

bool transcode(TranscodeState* s, const TranscodeOptions* options) {
  if (setjmp(s->jump)) return false;
  if (s->from_spool)
    s->in.src = &s->from_spool->manager;
  else
    jpeg_mem_src(&s->in, s->data, s->size);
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
  if (s->into_sink)
    s->out.dest = &s->into_sink->manager;
  else
    jpeg_mem_dest(&s->out, &s->written, &s->written_size);
  jpeg_write_coefficients(&s->out, coefficients);
  for (jpeg_saved_marker_ptr marker = s->in.marker_list; marker != nullptr; marker = marker->next)
    jpeg_write_marker(&s->out, marker->marker, marker->data, marker->data_length);
  jpeg_finish_compress(&s->out);
  jpeg_finish_decompress(&s->in);
  return true;
}

// Sets up the two sides and the progress monitors, runs the rewrite, and throws what stopped it.
void run_transcode(TranscodeState& s, const TranscodeOptions& options) {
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
  if (!transcode(&s, &options)) {
    if (s.failure) std::rethrow_exception(s.failure);
    throw Error("transcode: not a JPEG stream the decoder reads: " +
                (s.message[0] ? printable(s.message) : std::string("it stopped early")));
  }
  if (options.progress) options.progress(2 * kUnitsPerSide, 2 * kUnitsPerSide);
}

}  // namespace

std::vector<std::byte> transcode_jpeg(std::span<const std::byte> jpeg, const TranscodeOptions& options) {
  auto state = std::make_unique<TranscodeState>();
  TranscodeState& s = *state;
  s.data = reinterpret_cast<const unsigned char*>(jpeg.data());
  s.size = static_cast<unsigned long>(jpeg.size());
  run_transcode(s, options);
  const auto* begin = reinterpret_cast<const std::byte*>(s.written);
  return std::vector<std::byte>(begin, begin + s.written_size);
}

namespace detail {

void transcode_jpeg(StreamSpool& stream, ByteSink& sink, const TranscodeOptions& options) {
  auto state = std::make_unique<TranscodeState>();
  SpoolSource source;
  source.manager.init_source = spool_start;
  source.manager.fill_input_buffer = spool_fill;
  source.manager.skip_input_data = spool_skip;
  source.manager.resync_to_restart = jpeg_resync_to_restart;
  source.manager.term_source = spool_end;
  source.spool = &stream;
  source.scratch.resize(kPieceBytes);
  SinkDestination destination;
  destination.manager.init_destination = sink_start;
  destination.manager.empty_output_buffer = sink_full;
  destination.manager.term_destination = sink_end;
  destination.sink = &sink;
  destination.buffer.resize(kPieceBytes);
  state->from_spool = &source;
  state->into_sink = &destination;
  run_transcode(*state, options);
}

}  // namespace detail

}  // namespace rsimage
