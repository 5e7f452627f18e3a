/*
 * Each test gets its own temporary folder, filled with copies of the sample files before the body
 * runs and deleted afterwards. Tests plant inputs there, run the tool, then read back the bytes or
 * list the names it left. The free functions keep no state between calls: they build the
 * environment of a run, decode and compare pictures independently of the host library's own
 * reader, and find out whether mode bits have any effect here.
 */
#include "cli_fixture.h"

#include <stdlib.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/test_support.h"

namespace rsimage_cli_test {

void CliTest::SetUp() {
  std::string pattern = (std::filesystem::temp_directory_path() / "rsimage-cli-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in place, so scratch_ can take the pattern only
  // after the call.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  scratch_ = pattern;
  std::filesystem::copy_file(rs_test::source_file("tools/data/chelsea.png"), at(kPhoto));
  std::filesystem::copy_file(rs_test::source_file("tools/data/warm.cube"), at(kWarmCube));
}

void CliTest::TearDown() {
  std::error_code ignored;
  // The error_code overloads keep a failed clean-up from throwing. Deleting entries needs write
  // and search permission on the folder holding them, so the owner's bits are put back first, on
  // the scratch folder alone.
  std::filesystem::permissions(scratch_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(scratch_, ignored);
}

void CliTest::write_file(const std::string& name, const std::string& bytes) const {
  // The temporary stream closes at the end of the statement, so the bytes are in the file before a
  // tool run can open it.
  std::ofstream(at(name), std::ios::binary) << bytes;
}

// A missing file gives an empty string, just as an empty one does.
std::string CliTest::read_file(const std::string& name) const {
  std::ifstream file(at(name), std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

void CliTest::write_png(const std::string& name, const rsimage::Image& image) const {
  rsimage::write_image(at(name), image, rsimage::ImageFormat::png);
}

std::set<std::string> CliTest::entries() const {
  std::set<std::string> names;
  // Links to directories are listed but not entered, which is the iterator's default.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(scratch_))
    names.insert(entry.path().lexically_relative(scratch_).string());  // links named as links
  return names;
}

Environment preloading(const std::vector<std::string>& libraries) {
  std::string list;
  for (const std::string& library : libraries) list += (list.empty() ? "" : ":") + library;
  const char* sanitizer = getenv("ASAN_OPTIONS");
  // Options already set are kept in front, because this entry carries the whole value of the
  // variable.
  return {"LD_PRELOAD=" + list, "ASAN_OPTIONS=" + std::string(sanitizer ? sanitizer : "") + ":verify_asan_link_order=0"};
}

rsimage::Image decode_with_turbojpeg(const std::string& jpeg) {
  tjhandle decoder = tjInitDecompress();
  int width = 0, height = 0, subsampling = 0, colourspace = 0;
  auto* bytes = reinterpret_cast<unsigned char*>(const_cast<char*>(jpeg.data()));
  if (tjDecompressHeader3(decoder, bytes, jpeg.size(), &width, &height, &subsampling, &colourspace) != 0) {
    tjDestroy(decoder);
    // The decoder is already destroyed, so the message is asked for without a handle.
    throw std::runtime_error(std::string("libjpeg-turbo cannot read the header: ") + tjGetErrorStr2(nullptr));
  }
  rsimage::Image image(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
  // A pitch of 0 means rows packed without padding, width * 4 bytes each in RGBA.
  const int failed = tjDecompress2(decoder, bytes, jpeg.size(), reinterpret_cast<unsigned char*>(image.pixels.data()),
                                   width, 0, height, TJPF_RGBA, TJFLAG_ACCURATEDCT);
  // Copied before tjDestroy, since the text belongs to the decoder.
  std::string problem = failed ? tjGetErrorStr2(decoder) : "";
  tjDestroy(decoder);
  if (failed) throw std::runtime_error("libjpeg-turbo cannot decode: " + problem);
  return image;
}

double psnr(const rsimage::Image& a, const rsimage::Image& b) {
  double squares = 0;
  // Both images must have the same size: b is indexed by a's count. Alpha is left out.
  for (size_t i = 0; i < a.pixels.size(); ++i) {
    const rsimage::Pixel p = a.pixels[i], q = b.pixels[i];
    for (int d : {p.r - q.r, p.g - q.g, p.b - q.b}) squares += d * d;
  }
  const double mean = squares / (3.0 * a.pixels.size());
  // Identical images would divide by zero, so they give infinity, which passes any lower bound.
  // With every component off by 5 the mean is 25, and the result about 34.2 dB.
  return mean == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 / mean);
}

bool permissions_bind() {
  // Asked of the system rather than of the user id: a file that nobody may read is read or not.
  const std::filesystem::path probe =
      std::filesystem::temp_directory_path() / ("rsimage-permissions-" + std::to_string(getpid()));
  std::FILE* made = std::fopen(probe.c_str(), "w");
  if (!made) throw std::runtime_error("cannot make " + probe.string());
  std::fclose(made);
  std::filesystem::permissions(probe, std::filesystem::perms::none);
  std::FILE* read = std::fopen(probe.c_str(), "r");
  if (read) std::fclose(read);
  // Deleting depends on the folder's permissions, not the file's, so it works with the mode bits
  // cleared.
  std::filesystem::remove(probe);
  return read == nullptr;
}

}  // namespace rsimage_cli_test
