// The application API in a few lines, as the README shows it: a photo read with its metadata, blurred
// and written as a JPEG that keeps it; then pixels that the program owns, blurred where they lie.
// Run: photo_example IN OUT.jpg
#include <rsimage/rsimage.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s IN OUT.jpg\n", argv[0]);
    return 2;
  }
  try {
    rs::Context context;  // the worker pool, one thread per core: make one and share it

    // EXIF, XMP and the colour profile come with the pixels and go out with them; the JPEG replaces
    // OUT whole, never half-written.
    rsimage::Photo photo = rsimage::read_photo(argv[1]);
    photo.image = rsimage::stack_blur(context, std::move(photo.image), {.radius = 8});
    rsimage::write_image(argv[2], photo, {.quality = 90, .optimize = true});

    // Memory the program owns (a decoder's buffer, a numpy array, an OpenCV Mat): 3 bytes a pixel, rows
    // padded to 64 bytes. A view hands it to any operation; here the blur writes back into it.
    const uint32_t width = 640, height = 480;
    const size_t stride = (width * 3 + 63) / 64 * 64;
    std::vector<uint8_t> frame(stride * height, 200);
    const rsimage::ImageView view(frame.data(), width, height, stride, 3);
    rsimage::stack_blur(context, view, {.radius = 3}, view);
    std::printf("%s: %u x %u, %zu bytes of EXIF\n", argv[2], photo.image.width, photo.image.height,
                photo.metadata.exif.size());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "photo_example: %s\n", error.what());
    return 1;
  }
}
