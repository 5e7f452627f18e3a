// JPEG: encode_jpeg at quality 80 with every component at full resolution against libjpeg-turbo's
// tjCompress2 with 4:4:4 sampling at quality 80, both from pixels in memory to bytes in memory. With no
// flag but TJFLAG_NOREALLOC, tjCompress2 takes libjpeg-turbo's fast integer DCT (JDCT_IFAST); a second
// peer passes TJFLAG_ACCURATEDCT as well, its accurate integer DCT (JDCT_ISLOW). Three comparisons: one image on one thread each; as many images at once as
// there are cores (ours from that many host threads on one shared Context, the peer on that many
// threads); one image with restart intervals on all cores against the peer's one image on its one thread.
#include <turbojpeg.h>

#include <cmath>
#include <memory>
#include <stdexcept>

#include "setup.h"

namespace peers {

namespace {

// Restart intervals chosen by the host, where this build's EncodeOptions offers them.
template <typename Options>
bool ask_for_restarts(Options& options) {
  if constexpr (requires { options.restart_rows = 0u; }) {
    options.restart_rows = 0u;
    return true;
  } else {
    return false;
  }
}

std::vector<std::byte> encode_ours(rs::Context& context, const rsimage::Image& photo,
                                   const rsimage::EncodeOptions& options) {
  rsimage::ImageRowSource rows(photo);
  rsimage::VectorSink sink;
  rsimage::encode_jpeg(context, rows, sink, options);
  return std::move(sink.bytes());
}

// A compressor with an output buffer large enough for any stream of the image, so no run reallocates.
class TurboEncoder {
 public:
  explicit TurboEncoder(const rsimage::Image& photo, int flags = 0)
      : photo_(photo), flags_(TJFLAG_NOREALLOC | flags), handle_(tjInitCompress()), capacity_(tjBufSize(photo.width, photo.height, TJSAMP_444)),
        buffer_(tjAlloc(static_cast<int>(capacity_))) {
    if (!handle_ || !buffer_) throw std::runtime_error("tjInitCompress or tjAlloc failed");
  }
  ~TurboEncoder() {
    tjFree(buffer_);
    tjDestroy(handle_);
  }
  TurboEncoder(const TurboEncoder&) = delete;
  TurboEncoder& operator=(const TurboEncoder&) = delete;

  std::span<const std::byte> encode() {
    unsigned long size = capacity_;
    if (tjCompress2(handle_, reinterpret_cast<const unsigned char*>(photo_.pixels.data()),
                    static_cast<int>(photo_.width), 0, static_cast<int>(photo_.height), TJPF_RGBA, &buffer_, &size,
                    TJSAMP_444, 80, flags_) != 0)
      throw std::runtime_error(std::string("tjCompress2: ") + tjGetErrorStr2(handle_));
    return {reinterpret_cast<const std::byte*>(buffer_), size};
  }

 private:
  const rsimage::Image& photo_;
  int flags_;
  tjhandle handle_;
  unsigned long capacity_;
  unsigned char* buffer_;
};

// Decodes a stream and gives its PSNR over R, G and B against the photo: both encoders must have
// coded the same picture at a like quality for their times to compare.
double psnr(std::span<const std::byte> stream, const rsimage::Image& photo) {
  tjhandle handle = tjInitDecompress();
  std::vector<uint8_t> pixels(photo.pixel_count() * 4);
  const int failed = tjDecompress2(handle, reinterpret_cast<const unsigned char*>(stream.data()), stream.size(),
                                   pixels.data(), static_cast<int>(photo.width), 0, static_cast<int>(photo.height),
                                   TJPF_RGBA, 0);
  tjDestroy(handle);
  if (failed) throw std::runtime_error("a JPEG stream does not decode");
  double squares = 0;
  for (size_t i = 0; i < photo.pixel_count(); ++i) {
    const rsimage::Pixel p = photo.pixels[i];
    const uint8_t* q = &pixels[i * 4];
    for (int c = 0; c < 3; ++c) {
      const double d = double((&p.r)[c]) - q[c];
      squares += d * d;
    }
  }
  return 10 * std::log10(255.0 * 255.0 / (squares / (3.0 * photo.pixel_count())));
}

}  // namespace

void bench_jpeg(const Setup& setup, Report& report) {
  const rsimage::Image& photo = setup.photo;
  const double mp = setup.megapixels();
  const unsigned k = setup.cores;
  rs::Context one(1), all(0);
  rsimage::EncodeOptions plain;
  plain.quality = 80;
  rsimage::EncodeOptions restarts = plain;
  const bool has_restarts = ask_for_restarts(restarts);

  std::vector<std::unique_ptr<TurboEncoder>> turbo;
  for (unsigned i = 0; i < k; ++i) turbo.push_back(std::make_unique<TurboEncoder>(photo));
  TurboEncoder accurate(photo, TJFLAG_ACCURATEDCT);

  {
    const std::vector<std::byte> ours = encode_ours(one, photo, plain);
    const std::span<const std::byte> peer = turbo[0]->encode();
    char text[200];
    std::snprintf(text, sizeof text, "JPEG streams: encode_jpeg %zu bytes at %.2f dB PSNR, tjCompress2 %zu bytes at "
                  "%.2f dB.", ours.size(), psnr(ours, photo), peer.size(), psnr(peer, photo));
    report.note(text);
    const std::span<const std::byte> exact = accurate.encode();
    std::snprintf(text, sizeof text, "tjCompress2 with TJFLAG_ACCURATEDCT: %zu bytes at %.2f dB PSNR.", exact.size(),
                  psnr(exact, photo));
    report.note(text);
  }
  if (has_restarts) {
    const std::vector<std::byte> ours = encode_ours(all, photo, restarts);
    char text[200];
    std::snprintf(text, sizeof text, "JPEG with restarts on all cores: %zu bytes at %.2f dB PSNR.", ours.size(),
                  psnr(ours, photo));
    report.note(text);
  }

  const auto single = measure(report, setup, "jpeg",
                              {{"encode_jpeg q80, one image", 1, mp, [&] { encode_ours(one, photo, plain); }},
                               {"tjCompress2 4:4:4 q80 fast integer DCT, one image", 1, mp, [&] { turbo[0]->encode(); }},
                               {"tjCompress2 4:4:4 q80 TJFLAG_ACCURATEDCT, one image", 1, mp, [&] { accurate.encode(); }}});
  report.target("JPEG, 1 thread (peer: fast integer DCT)", single[0], single[1], 0.85);
  report.ratio("JPEG, 1 thread vs TJFLAG_ACCURATEDCT", single[0], single[2]);

  std::vector<Contender> many = {
      {"encode_jpeg, " + std::to_string(k) + " images from " + std::to_string(k) + " threads on one Context", k,
       mp * k, [&] { on_threads(k, [&](unsigned) { encode_ours(all, photo, plain); }); }},
      {"tjCompress2, " + std::to_string(k) + " images on " + std::to_string(k) + " threads", k, mp * k,
       [&] { on_threads(k, [&](unsigned i) { turbo[i]->encode(); }); }},
      {"tjCompress2, one image", 1, mp, [&] { turbo[0]->encode(); }},
      {"encode_jpeg, one image, no restarts", k, mp, [&] { encode_ours(all, photo, plain); }}};
  if (has_restarts)
    many.push_back({"encode_jpeg, one image, restarts chosen by the host", k, mp,
                    [&] { encode_ours(all, photo, restarts); }});
  const auto figures = measure(report, setup, "jpeg", many);
  report.target("JPEG, " + std::to_string(k) + " images on one shared Context vs " + std::to_string(k) +
                    " tjCompress2 threads, aggregate",
                figures[0], figures[1], 1.1);
  const std::string restart_label = "JPEG, one image with restarts on all cores vs one tjCompress2 thread";
  if (has_restarts)
    report.target(restart_label, figures[4], figures[2], 8.0);
  else
    report.unmeasured(restart_label, 8.0, "this build's EncodeOptions has no restart_rows");
}

}  // namespace peers
