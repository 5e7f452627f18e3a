// The application API in a few lines, as the README shows it: a photo read with its metadata, blurred
// and graded, each result written with the metadata (the second as JPEG); then pixels that the program
// owns, blurred where they lie. Run it in a folder holding photo.png and warm.cube.
#include <rsimage/rsimage.h>

#include <cstdio>
#include <vector>

int main() {
  rs::Context context;  // the worker pool, one thread per core: make one and share it

  // EXIF, XMP and the colour profile come with the pixels and go out with them. Each file is written
  // beside its target and renamed onto it: never seen half-written, its mode and links kept.
  const rsimage::Photo photo = rsimage::read_photo("photo.png");
  const rsimage::Photo soft{rsimage::stack_blur(context, photo.image, {.radius = 8}), photo.metadata};
  rsimage::write_image("soft.png", soft);

  const rsimage::Image cube = rsimage::read_cube_file("warm.cube");  // tiled, 512 x 512
  const rsimage::Photo warm{rsimage::grade(context, photo.image, cube), photo.metadata};
  rsimage::write_image("warm.jpg", warm, {.quality = 90, .optimize = true});  // JPEG by the name

  // Memory the program owns (a decoder's buffer, a numpy array, an OpenCV Mat): 3 bytes a pixel, rows
  // padded to 64 bytes. A view hands it to any operation, and the blur writes back into it (4 channels
  // at a stride that is a multiple of 4 go to the libraries as they lie; these are converted once).
  const uint32_t width = 640, height = 480;
  const size_t stride = (width * 3 + 63) / 64 * 64;
  std::vector<uint8_t> frame(stride * height, 200);
  const rsimage::ImageView view(frame.data(), width, height, stride, 3);
  rsimage::stack_blur(context, view, {.radius = 3}, view);
  std::printf("wrote soft.png and warm.jpg, %u x %u\n", photo.image.width, photo.image.height);
}
