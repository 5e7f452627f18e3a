/*
 * Runs a random sequence of image operations on one thread and checks each result by cheap signs:
 * its size, a sample of alpha, the framing of a stream, or the fact that a call was refused. run()
 * picks a kind and calls its method, which draws the parameters, describes them in doing_, makes
 * or picks an input and throws if the result is wrong. run() then adds the thread, the kind and
 * doing_ to the message. The context and the inputs are references shared with other workers,
 * while the generator, the description and the counters belong to the worker. Files written here
 * carry the worker's index, so workers on the same inputs need different ones.
 */
#include "operations.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "rsimage/rsimage.h"

namespace soak {

namespace {

// Of every 100 operations, how many of each kind (in the order of Operation).
constexpr std::array<uint32_t, kOperations> kShares = {20, 8, 18, 14, 14, 18, 5, 3};
// pick() works with any total; the check keeps the shares readable as percentages when a kind is
// added or changed.
static_assert([] {
  uint32_t sum = 0;
  for (uint32_t share : kShares) sum += share;
  return sum == 100;
}());

// One of the kinds that `kinds` has, in their shares.
Operation pick(Random& random, const OperationSet& kinds) {
  // The roll covers only the enabled kinds, so at least one must be enabled or the sum is 0.
  uint32_t sum = 0;
  for (size_t k = 0; k < kOperations; ++k) sum += kinds[k] ? kShares[k] : 0;
  uint32_t roll = random.below(sum);
  size_t kind = 0;
  // Walks the kinds, taking each enabled share off the roll until the rest falls inside one. With
  // only read (20) and blur (18) enabled the sum is 38; a roll of 25 passes read, leaving 5, skips
  // transcode and stops at blur. As the roll is below the sum, the walk ends before the array
  // does.
  for (; !kinds[kind] || roll >= kShares[kind]; ++kind) roll -= kinds[kind] ? kShares[kind] : 0;
  return static_cast<Operation>(kind);
}

std::string size_text(Size size) { return std::to_string(size.width) + " x " + std::to_string(size.height); }

// Looks only at the start and end markers, FF D8 and FF D9, not at what lies between. The size
// test comes first because the indexes from the end would wrap on a shorter stream.
bool is_jpeg(const std::vector<std::byte>& stream) {
  return stream.size() >= 4 && stream[0] == std::byte{0xff} && stream[1] == std::byte{0xd8} &&
         stream[stream.size() - 2] == std::byte{0xff} && stream[stream.size() - 1] == std::byte{0xd9};
}

bool is_png(const std::vector<std::byte>& bytes) {
  static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // More than 8 bytes, so a bare signature with nothing after it does not pass.
  return bytes.size() > 8 && std::equal(kSignature, kSignature + 8, bytes.begin(),
                                        [](unsigned char a, std::byte b) { return std::byte{a} == b; });
}

// Restart bands of the encoder's choosing, of N rows, or none; N kept within a restart interval's limit of
// 65535 blocks.
std::optional<uint32_t> some_restarts(Random& random, uint32_t width) {
  // The three cases are equally likely: no value means no restarts, 0 leaves the choice to the
  // encoder.
  switch (random.below(3)) {
    case 0: return std::nullopt;
    case 1: return 0u;
    default: {
      // Rounded up, since a partly filled block still counts: a width of 65 has 9.
      const uint32_t blocks_across = (width + 7) / 8;
      // Whole block rows, 8 to 128 pixel rows. At a width of 65535 there are 8192 blocks across,
      // so 64 rows would hold 65536 blocks, one too many, and the loop goes down to 56.
      uint32_t rows = 8 * random.between(1, 16);
      while (rows > 8 && rows / 8 * blocks_across > 65535) rows -= 8;
      return rows;
    }
  }
}

// A call that must throw rsimage::Error; anything else (no error, another exception type) is a fault.
void expect_refused(const std::function<void()>& call) {
  try {
    call();
  } catch (const rsimage::Error&) {
    return;
  }
  // Outside the try block, so the handler above cannot take this error for the refusal. Exceptions
  // of other types pass through to run().
  throw std::runtime_error("was not refused");
}

}  // namespace

const char* operation_name(Operation operation) {
  // There is no default case, so a compiler that warns about unhandled enumerators points here
  // when a kind is added. The "?" is for `count` and values outside the enum.
  switch (operation) {
    case Operation::read: return "read";
    case Operation::transcode: return "transcode";
    case Operation::blur: return "blur";
    case Operation::grade: return "grade";
    case Operation::fade: return "fade";
    case Operation::encode: return "encode";
    case Operation::write_png: return "write PNG";
    case Operation::refused: return "refused";
    case Operation::count: break;
  }
  return "?";
}

// Keeps references to the context and the inputs, which must outlive the worker.
Worker::Worker(rs::Context& context, const Inputs& inputs, const OperationSet& kinds, unsigned index, uint64_t seed)
    : context_(context), inputs_(inputs), kinds_(kinds), index_(index), random_(seed) {}

void Worker::run(size_t operations) {
  for (size_t done = 0; done < operations; ++done) {
    const Operation operation = pick(random_, kinds_);
    // Cleared so that a failure before the operation describes itself does not show the previous
    // one's parameters.
    doing_.clear();
    try {
      switch (operation) {
        case Operation::read: read(); break;
        case Operation::transcode: transcode(); break;
        case Operation::blur: blur(); break;
        case Operation::grade: grade(); break;
        case Operation::fade: fade(); break;
        case Operation::encode: encode(); break;
        case Operation::write_png: write_png(); break;
        case Operation::refused: refused(); break;
        case Operation::count: break;
      }
    } catch (const std::exception& error) {
      // The original exception type is lost here; callers see only std::runtime_error. The throw
      // also ends the run, leaving the remaining operations undone.
      throw std::runtime_error("thread " + std::to_string(index_) + ", " + operation_name(operation) + " (" +
                               doing_ + "): " + error.what());
    }
    // Reached only when the operation succeeded, so a failed one is not counted.
    ++counts_[static_cast<size_t>(operation)];
  }
}

rsimage::Image Worker::new_picture(Size size, bool opaque) {
  // Counts every picture made, including both images of a fade and the inputs of calls that are
  // then refused.
  pixels_ += size.pixels();
  return picture(size, random_.next(), opaque);
}

// Returns a reference into the shared inputs; callers that change or keep the set need a copy.
const rsimage::Metadata& Worker::some_metadata() {
  return inputs_.metadata()[random_.below(static_cast<uint32_t>(inputs_.metadata().size()))];
}

// Replaces doing_, so a caller that adds to the description must do so after this call. There must
// be at least one input file.
const InputFile& Worker::some_file() {
  const InputFile& file = inputs_.files()[random_.below(static_cast<uint32_t>(inputs_.files().size()))];
  doing_ = file.path.filename().string() + " " + size_text(file.size);
  return file;
}

void Worker::read() {
  const InputFile& file = some_file();
  rsimage::Image image;
  if (random_.percent(50)) {
    rsimage::Metadata metadata;
    image = rsimage::read_image(file.path, {}, metadata);
    metadata.comments.clear();  // a JPEG holds the encoder's own comment besides what was written
    // This also covers files written without metadata: their recorded set is empty, so anything
    // found in them is a difference.
    if (metadata != file.metadata) throw std::runtime_error("the metadata read differs from what was written");
  } else {
    image = rsimage::read_image(file.path);
  }
  // Only the dimensions are compared, not the pixels.
  if (image.width != file.size.width || image.height != file.size.height)
    throw std::runtime_error("read as " + size_text({image.width, image.height}));
  pixels_ += image.pixel_count();
}

void Worker::transcode() {
  const InputFile& file = some_file();
  const std::unique_ptr<rsimage::RowSource> rows = rsimage::open_image_rows(file.path);
  rsimage::EncodeOptions options;
  options.restart_rows = some_restarts(random_, file.size.width);
  // The blocks found in the source file travel on to the new stream.
  options.metadata = rows->metadata();
  rsimage::VectorSink sink;
  rsimage::encode_jpeg(context_, *rows, sink, options);
  if (!is_jpeg(sink.bytes())) throw std::runtime_error("the stream is not framed as a JPEG");
  // No Image is made here, so the count comes from the recorded size of the file.
  pixels_ += file.size.pixels();
}

void Worker::blur() {
  const Size size = random_size(random_, inputs_.most_pixels());
  rsimage::BlurOptions options;
  // Radii from 0 to 254, small ones more often. refused() starts at 255, the first radius that
  // must be rejected.
  options.radius = static_cast<uint32_t>(random_.logarithmic(255) - 1);
  const bool premultiplied = random_.percent(25), in_place = random_.percent(50);
  doing_ = size_text(size) + " radius " + std::to_string(options.radius) + (premultiplied ? " premultiplied" : "") +
           (in_place ? " in place" : "");
  rsimage::Image image = new_picture(size, random_.percent(50));
  if (premultiplied) {
    options.alpha = rsimage::AlphaMode::premultiplied;
    // A generated colour can exceed its alpha, which premultiplied pixels must not, so the input
    // is converted before the blur.
    for (rsimage::Pixel& pixel : image.pixels) pixel = rsimage::premultiply(pixel);
  }
  // The in-place case gives the image away by moving it, so nothing after this line may read
  // `image`; the check below uses `size`.
  const rsimage::Image blurred =
      in_place ? rsimage::stack_blur(context_, std::move(image), options) : rsimage::stack_blur(context_, image, options);
  if (blurred.width != size.width || blurred.height != size.height || blurred.pixels.size() != size.pixels())
    throw std::runtime_error("the result is " + size_text({blurred.width, blurred.height}));
}

void Worker::grade() {
  const Size size = random_size(random_, inputs_.most_pixels());
  rsimage::GradeOptions options;
  // 0 to 255, the range whose neighbours -1 and 256 refused() expects to fail.
  options.intensity = static_cast<int>(random_.below(256));
  options.kernel = random_.percent(50) ? rsimage::GradeKernel::blend : rsimage::GradeKernel::nearest;
  const bool warm = random_.percent(50);
  doing_ = size_text(size) + (warm ? " warm" : " identity") + " intensity " + std::to_string(options.intensity);
  const rsimage::Image image = new_picture(size, random_.percent(50));
  const rsimage::Image graded =
      rsimage::grade(context_, image, warm ? inputs_.warm_cube() : inputs_.identity_cube(), options);
  // The result must be opaque even when the source had a varying alpha. Only the first pixel is
  // sampled; it exists because a size is at least 1 x 1.
  if (graded.width != size.width || graded.height != size.height || graded.at(0, 0).a != 255)
    throw std::runtime_error("the result is " + size_text({graded.width, graded.height}) + " or not opaque");
}

void Worker::fade() {
  const Size size = random_size(random_, inputs_.most_pixels());
  rsimage::FadeOptions options;
  options.alpha = static_cast<int>(random_.below(256));
  doing_ = size_text(size) + " alpha " + std::to_string(options.alpha);
  const rsimage::Image first = new_picture(size, random_.percent(50));
  const rsimage::Image second = new_picture(size, random_.percent(50));
  const rsimage::Image faded = rsimage::crossfade(context_, first, second, options);
  // The alpha must come from the second image whatever options.alpha is, so swapping the two
  // arguments would fail whenever their first alphas differ.
  if (faded.width != size.width || faded.height != size.height || faded.at(0, 0).a != second.at(0, 0).a)
    throw std::runtime_error("the result is " + size_text({faded.width, faded.height}) + " or has the wrong alpha");
}

void Worker::encode() {
  const Size size = random_size(random_, inputs_.most_pixels());
  rsimage::EncodeOptions options;
  options.quality = static_cast<int>(random_.between(1, 100));
  // Multiples of 8 from 8 to 256, whole rows of blocks.
  options.stripe_rows = 8 * random_.between(1, 32);
  options.restart_rows = some_restarts(random_, size.width);
  if (random_.percent(50)) options.metadata = some_metadata();
  if (random_.percent(10)) options.comment = "soak " + std::to_string(index_);
  // Drawn independently of `progressive`, so now and then both are set.
  options.optimize = random_.percent(5);
  options.progressive = random_.percent(5);
  uint64_t reported = 0, total = 0;
  // The callback writes to two locals of this method by reference, so `options` must not be used
  // after it returns.
  if (random_.percent(10)) options.progress = [&](uint64_t done, uint64_t all) { reported = done, total = all; };
  const bool to_file = random_.percent(20);
  // Written before the picture is made and encoded, so a failure at either step names the full set
  // of options.
  doing_ = size_text(size) + " quality " + std::to_string(options.quality) + " stripes of " +
           std::to_string(options.stripe_rows) +
           (options.restart_rows ? " restarts " + std::to_string(*options.restart_rows) : std::string()) +
           (options.metadata.empty() ? "" : " metadata") + (options.optimize ? " optimized" : "") +
           (options.progressive ? " progressive" : "") + (to_file ? " to a file" : "");
  const rsimage::Image image = new_picture(size, true);
  rsimage::ImageRowSource rows(image);
  if (to_file) {
    // One name per worker, reused by each of its encodes to a file; the index keeps workers from
    // overwriting each other's output.
    const std::filesystem::path path = inputs_.folder() / ("encoded-" + std::to_string(index_) + ".jpg");
    {
      // The inner block ends the sink's life before the file is read back.
      rsimage::FileSink sink(path);
      rsimage::encode_jpeg(context_, rows, sink, options);
      sink.finish();
    }
    // Stronger than the check in memory below, which sees only the framing: here the stream has to
    // decode.
    const rsimage::Image back = rsimage::read_image(path);
    if (back.width != size.width || back.height != size.height)
      throw std::runtime_error("read back as " + size_text({back.width, back.height}));
  } else {
    rsimage::VectorSink sink;
    rsimage::encode_jpeg(context_, rows, sink, options);
    if (!is_jpeg(sink.bytes())) throw std::runtime_error("the stream is not framed as a JPEG");
  }
  // A total still at 0 means the callback never ran; otherwise the last report must have reached
  // the total.
  if (options.progress && (total == 0 || reported != total)) throw std::runtime_error("the progress did not end");
}

void Worker::write_png() {
  const Size size = random_size(random_, inputs_.most_pixels());
  const bool with_metadata = random_.percent(50);
  doing_ = size_text(size) + (with_metadata ? " metadata" : "");
  const rsimage::Image image = new_picture(size, random_.percent(50));
  rsimage::VectorSink sink;
  // The conditional yields a temporary, a copy of the shared set or an empty one, that lives until
  // write_image returns.
  rsimage::write_image(sink, image, rsimage::ImageFormat::png, with_metadata ? some_metadata() : rsimage::Metadata{});
  if (!is_png(sink.bytes())) throw std::runtime_error("the bytes do not start as a PNG");
}

void Worker::refused() {
  // Eight kinds, equally likely; the last one is the default case. In those that need a picture,
  // it is made outside the call under test, so an error in making it cannot pass for the refusal.
  const uint32_t kind = random_.below(8);
  const auto& truncated = inputs_.truncated();
  switch (kind) {
    case 0: {
      // Needs at least one truncated copy, which Inputs makes as soon as it has one file.
      const std::filesystem::path& path = truncated[random_.below(static_cast<uint32_t>(truncated.size()))];
      doing_ = "reading " + path.filename().string();
      expect_refused([&] { rsimage::read_image(path); });
      break;
    }
    case 1: {
      const InputFile& file = some_file();
      doing_ += " with a limit of one pixel less";
      rsimage::ReadOptions options;
      // A 10 x 10 file gets a limit of 99, the closest one that must be refused.
      options.max_pixels = file.size.pixels() - 1;
      expect_refused([&] { rsimage::read_image(file.path, options); });
      break;
    }
    case 2: {
      const std::filesystem::path& path = truncated[random_.below(static_cast<uint32_t>(truncated.size()))];
      rsimage::EncodeOptions options;
      // A width of 64 gives 8 blocks across, at most 128 in an interval, so the limit on blocks
      // never reduces the rows.
      options.restart_rows = some_restarts(random_, 64);
      doing_ = "transcoding " + path.filename().string() + (options.restart_rows ? " with restarts" : "");
      // Opening and encoding are both inside, because a cut file may fail at its header or only
      // once rows are read.
      expect_refused([&] {
        const std::unique_ptr<rsimage::RowSource> rows = rsimage::open_image_rows(path);
        rsimage::VectorSink sink;
        rsimage::encode_jpeg(context_, *rows, sink, options);
      });
      break;
    }
    case 3: {
      // At most 4096 pixels, here and in the cases below, which keeps the inputs of refused calls
      // small.
      const Size size = random_size(random_, 4096);
      const uint32_t radius = random_.between(255, 1000);
      doing_ = "blur " + size_text(size) + " radius " + std::to_string(radius);
      const rsimage::Image image = new_picture(size, false);
      expect_refused([&] { rsimage::stack_blur(context_, image, {.radius = radius}); });
      break;
    }
    case 4: {
      const Size size = random_size(random_, 4096);
      doing_ = "encode " + size_text(size) + " into a missing folder";
      const rsimage::Image image = new_picture(size, true);
      expect_refused([&] {
        rsimage::ImageRowSource rows(image);
        // Nothing here creates the folder "missing". The sink is made inside the call, so the
        // refusal may come from its constructor or from a later step.
        rsimage::FileSink sink(inputs_.folder() / "missing" / "out.jpg");
        rsimage::encode_jpeg(context_, rows, sink);
        sink.finish();
      });
      break;
    }
    case 5: {
      const Size size = random_size(random_, 4096);
      doing_ = "fade " + size_text(size) + " with an image one row taller";
      const rsimage::Image first = new_picture(size, false);
      // The widths agree, so the height alone is the reason to refuse.
      const rsimage::Image second = new_picture({size.width, size.height + 1}, false);
      expect_refused([&] { rsimage::crossfade(context_, first, second); });
      break;
    }
    case 6: {
      const Size size = random_size(random_, 4096);
      // The values just outside 1 to 100, the range that encode() draws from.
      const int quality = random_.percent(50) ? 0 : 101;
      doing_ = "encode " + size_text(size) + " at quality " + std::to_string(quality);
      const rsimage::Image image = new_picture(size, true);
      expect_refused([&] {
        rsimage::ImageRowSource rows(image);
        rsimage::VectorSink sink;
        rsimage::encode_jpeg(context_, rows, sink, {.quality = quality});
      });
      break;
    }
    default: {
      const Size size = random_size(random_, 4096);
      // One below and one above the range that grade() draws from.
      const int intensity = random_.percent(50) ? -1 : 256;
      doing_ = "grade " + size_text(size) + " at intensity " + std::to_string(intensity);
      const rsimage::Image image = new_picture(size, true);
      expect_refused([&] { rsimage::grade(context_, image, inputs_.warm_cube(), {.intensity = intensity}); });
      break;
    }
  }
}

}  // namespace soak
