// The typed library classes refuse, before the library runs, every call that would make it touch memory
// outside its allocations or compute from values out of range; and the calls they accept run.
#include <gtest/gtest.h>

#include <numeric>

#include "host_test_support.h"
#include "rsimage/rsimage.h"

namespace {

using rs::Allocation;

using host_test::expect_refused;

// An encoder with every handle bound to allocations large enough for a 16 x 16 stripe.
struct Encoder {
  // The context must be declared before the coder, because members are initialised in order of
  // declaration and the coder is built from the context.
  rs::Context context{2};
  rsimage::DctCoder coder{context};
  // create_1d takes the element size in bytes and the number of cells; create_2d takes the element
  // size, the width and the height.
  Allocation count = Allocation::create_1d(4, 1);
  Allocation buffer = Allocation::create_1d(1, 1 << 20);
  Allocation yuv = Allocation::create_2d(16, 16, 16);
  // A row of Q serves one row of blocks and holds 64 elements for each block, so the 2 x 2 blocks
  // of a 16 x 16 stripe need 2 rows of 2 x 64 = 128.
  Allocation q = Allocation::create_2d(16, 128, 2);
  Allocation pixels = Allocation::create_2d(4, 16, 16);

  // The pixels are not bound here because the launches take them as an argument. A test that needs
  // another size binds it over one of these handles.
  Encoder() {
    coder.bind_rsAllocationInfoStore(count);
    coder.bind_rsAllocationWriteBuffer(buffer);
    coder.bind_rsAllocationYUV(yuv);
    coder.bind_rsAllocationQ(q);
  }
};

TEST(DctCoder, RunsTheWholeCallSequence) {
  Encoder e;
  EXPECT_EQ(e.coder.get_quality(), 80);
  e.coder.invoke_setup(90, 16, 16);
  EXPECT_EQ(e.coder.get_quality(), 90);
  EXPECT_EQ(e.coder.get_imageWidth(), 16u);
  EXPECT_EQ(e.coder.get_imageHeight(), 16u);
  e.coder.set_ENCODER_COMMENT("abc");
  EXPECT_EQ(e.coder.get_ENCODER_COMMENT(), "abc");
  e.coder.invoke_writeHeaders(16, 16);
  e.coder.invoke_flushBuffer();
  // The headers take 611 bytes plus the comment, so the three characters of "abc" give 614. The
  // comment has to be set before writeHeaders to be counted.
  EXPECT_EQ(e.coder.published_count(), 614u);
  e.coder.forEach_root(e.pixels);
  e.coder.forEach_forwardDCT(e.pixels);
  // The arguments are the width and height of the part of Q to code: two blocks of 64 coefficients
  // across, two rows of blocks down.
  e.coder.invoke_huffmanEncode(128, 2);
  e.coder.invoke_writeEOI();
  e.coder.invoke_flushBuffer();
  // The published count marks the end of the bytes in the write buffer, so the end marker ff d9
  // sits just below it. A count under 2 would make the unsigned index tail - 2 wrap, hence the
  // assertion before the reads.
  const uint32_t tail = e.coder.published_count();
  ASSERT_GE(tail, 2u);
  EXPECT_EQ(e.buffer.data()[tail - 2], std::byte{0xff});
  EXPECT_EQ(e.buffer.data()[tail - 1], std::byte{0xd9});
}

// The cases share e and fresh, and several lean on what an earlier one left bound. The narrow YUV
// stays bound for the forwardDCT case, and the 64-wide Q stays for the case of 3 rows, which
// therefore fails on height alone. Reordering the list changes which check answers.
TEST(DctCoder, RefusesCallsTheLibraryWouldGetWrong) {
  Encoder e;
  e.coder.invoke_setup(80, 16, 16);
  rsimage::DctCoder fresh(e.context);
  const Allocation small_yuv = Allocation::create_2d(16, 8, 16);
  const Allocation small_q = Allocation::create_2d(16, 64, 2);
  const Allocation small_buffer = Allocation::create_1d(1, 100);
  // The limit of 644 bytes is 611 plus the 33 characters of the built-in comment, which is still
  // in place because both attempts to replace it are refused. A comment stops at 65533 bytes
  // because the 16-bit length in its segment counts its own two bytes as well.
  expect_refused({
      {"width 0", [&] { e.coder.invoke_writeHeaders(0, 16); }, "the image is 0 x 16; a JPEG stream carries 1 to 65535"},
      {"height 65536", [&] { e.coder.invoke_writeHeaders(16, 65536); }, "the image is 16 x 65536"},
      {"long comment", [&] { e.coder.set_ENCODER_COMMENT(std::string(65534, 'c')); }, "the comment has 65534 bytes"},
      {"NUL in comment", [&] { e.coder.set_ENCODER_COMMENT(std::string("a\0b", 3)); }, "holds a NUL byte"},
      {"negative field", [&] { e.coder.invoke_bufferIt(1, -1); }, "a field of -1 bits; the bit writer takes 0 to 17"},
      {"wide field", [&] { e.coder.invoke_bufferIt(1, 18); }, "a field of 18 bits"},
      {"headers before setup", [&] { fresh.invoke_writeHeaders(8, 8); }, "the tables are not built yet"},
      {"write buffer unbound", [&] { fresh.invoke_setup(80, 8, 8); fresh.invoke_writeHeaders(8, 8); },
       "rsAllocationWriteBuffer is not bound"},
      {"count cell unbound", [&] { fresh.invoke_flushBuffer(); }, "rsAllocationInfoStore is not bound"},
      {"write buffer too small for the headers",
       [&] { e.coder.bind_rsAllocationWriteBuffer(small_buffer); e.coder.invoke_writeHeaders(16, 16); },
       "the write buffer holds 100 bytes, but after this call up to 644 may be written"},
      {"YUV narrower than the launch", [&] { e.coder.bind_rsAllocationYUV(small_yuv); e.coder.forEach_root(e.pixels); },
       "rsAllocationYUV is 8 x 16 elements; this call touches 16 x 16"},
      {"YUV narrower than the blocks", [&] { e.coder.forEach_forwardDCT(e.pixels); }, "rsAllocationYUV is 8 x 16"},
      {"Q narrower than the rows coded", [&] { e.coder.bind_rsAllocationQ(small_q); e.coder.invoke_huffmanEncode(128, 2); },
       "rsAllocationQ is 64 x 2 elements; this call touches 128 x 2"},
      {"Q with too few rows", [&] { e.coder.invoke_huffmanEncode(64, 3); }, "this call touches 64 x 3"},
      {"pixels of the wrong size", [&] { e.coder.forEach_root(Allocation::create_2d(16, 16, 16)); },
       "the input has elements of 16 bytes; the library reads it with elements of 4 bytes"},
      {"YUV of the wrong element", [&] { e.coder.bind_rsAllocationYUV(Allocation::create_2d(4, 16, 16)); },
       "rsAllocationYUV has elements of 4 bytes"},
  });
  // Nothing was written by the refused calls.
  for (std::byte b : small_buffer.bytes()) ASSERT_EQ(b, std::byte{0});
}

TEST(DctCoder, KeepsTheTablesOfAStreamInProgress) {
  Encoder e;
  e.coder.invoke_setup(80, 16, 16);
  e.coder.invoke_writeHeaders(16, 16);
  // Both calls come after the headers and before the end marker. Changed tables would no longer
  // match those the decoder has been given.
  expect_refused({
      {"initMatrix mid-stream", [&] { e.coder.invoke_initMatrix(50); }, "already carry the quantisation tables"},
      {"initHuf mid-stream", [&] { e.coder.invoke_initHuf(); }, "would drop its unflushed bytes"},
  });
  e.coder.invoke_writeEOI();
  e.coder.invoke_initMatrix(50);  // a finished stream frees the tables again
  e.coder.invoke_initHuf();
}

// The write buffer is refused once the worst case of what was written since the last flush could pass
// its end, and accepted again after a flush.
TEST(DctCoder, FollowsTheWritePositionAcrossFlushes) {
  Encoder e;
  // The argument counts blocks: a 16 x 16 stripe has 2 x 2 = 4.
  const uint64_t stripe = rsimage::DctCoder::max_coded_bytes(4);
  // The size is exactly the headers with the built-in comment plus one stripe at its worst case,
  // so the first stripe is accepted with no room to spare.
  const Allocation buffer = Allocation::create_1d(1, static_cast<uint32_t>(644 + stripe));
  e.coder.bind_rsAllocationWriteBuffer(buffer);
  e.coder.invoke_setup(80, 16, 16);
  e.coder.invoke_writeHeaders(16, 16);
  e.coder.invoke_huffmanEncode(128, 2);
  // Counted at the worst case, a second stripe would need 644 + 2 x stripe bytes, one stripe more
  // than the buffer has, however short the first one really came out.
  expect_refused({{"a second stripe unflushed", [&] { e.coder.invoke_huffmanEncode(128, 2); }, "call flushBuffer"}});
  e.coder.invoke_flushBuffer();
  e.coder.invoke_huffmanEncode(128, 2);
}

TEST(StackSmooth, RefusesLinesAndImagesTheBlurWouldOverrun) {
  rs::Context context(2);
  rsimage::StackSmooth blur(context);
  const Allocation image = Allocation::create_2d(4, 8, 6);
  rs_test::fill_random(image, 4);
  const std::vector<std::byte> before = rs_test::contents(image);
  blur.bind_gIn(image);
  blur.set_width(8);
  blur.set_height(6);
  blur.set_radius(2);
  // Builds the launch input of the blur, in which a cell holds the zero-based number of a row or
  // column to process, as a 4-byte integer.
  const auto lines = [](std::vector<uint32_t> values) {
    Allocation a = Allocation::create_1d(4, static_cast<uint32_t>(values.size()));
    std::memcpy(a.data(), values.data(), values.size() * 4);
    return a;
  };
  rsimage::StackSmooth unbound(context);
  // The cases change the blur's size as they go. Height 7 makes the blur read 8 x 7 = 56 pixels
  // where gIn has 48; the next case restores height 6 before it narrows the width to 4, so that
  // the row distance of 8 x 4 = 32 bytes is what fails.
  expect_refused({
      {"radius 255", [&] { blur.set_radius(255); }, "radius 255 is out of range; it must be 0 to 254"},
      {"row beyond the image", [&] { blur.forEach_blur_h(lines({0, 6})); }, "cell (1, 0) names line 6; the image has 6 rows"},
      {"column beyond the image", [&] { blur.forEach_blur_v(lines({8})); }, "names line 8; the image has 8 columns"},
      {"one row twice", [&] { blur.forEach_blur_h(lines({1, 2, 1})); }, "line 1 is named by more than one cell"},
      {"gIn unbound", [&] { unbound.forEach_blur_h(lines({0})); }, "gIn is not bound"},
      {"image larger than gIn", [&] { blur.set_height(7); blur.forEach_blur_h(lines({0})); }, "gIn holds 48 pixels; the blur of 8 x 7 reads 56"},
      {"rows not packed", [&] { blur.set_height(6); blur.set_width(4); blur.forEach_blur_h(lines({0})); },
       "the rows of gIn lie 32 bytes apart; the blur reads them 4 x width = 16 bytes apart"},
      {"pixels of the wrong size", [&] { blur.bind_gIn(Allocation::create_2d(16, 8, 6)); }, "gIn has elements of 16 bytes"},
  });
  // This has to be compared before the launch below, which is accepted and may change the image.
  EXPECT_EQ(rs_test::contents(image), before);
  // A sub-range leaves out the cell that names a bad line.
  blur.set_width(8);
  // The range leaves out its end, so 0..1 runs cell 0 alone and the 99 in cell 1 is not checked.
  blur.forEach_blur_h(lines({0, 99}), rs::LaunchOptions{.x = rs::Range{0, 1}});
}

TEST(CrossFade, RefusesSourcesSmallerThanTheLaunch) {
  rs::Context context(2);
  rsimage::CrossFade fade(context);
  const Allocation out = Allocation::create_2d(4, 8, 8);
  // Both bound allocations are sources of the fade; the result goes to the allocation passed to
  // the launch.
  fade.bind_rsAllocationIn(Allocation::create_2d(4, 8, 8));
  expect_refused({
      {"alpha 256", [&] { fade.set_alpha(256); }, "alpha 256 is out of range"},
      {"second source unbound", [&] { fade.forEach_setImageAlpha(out); }, "rsAllocationOut is not bound"},
      {"second source too small", [&] { fade.bind_rsAllocationOut(Allocation::create_2d(4, 8, 7)); fade.forEach_setImageAlpha(out); },
       "rsAllocationOut is 8 x 7 elements; this call touches 8 x 8"},
      {"range past the grid", [&] { fade.forEach_setImageAlpha(out, rs::LaunchOptions{.y = rs::Range{0, 9}}); },
       "the launch range y 0..9 does not lie within the grid's 8 cells"},
  });
  fade.set_alpha(255);
  EXPECT_EQ(fade.get_alpha(), 255);
  // The second source is still the one of 8 x 7 bound in the refused case. Rows 0 to 6 lie inside
  // it, so this launch is accepted where the full 8 rows were not.
  fade.forEach_setImageAlpha(out, rs::LaunchOptions{.y = rs::Range{0, 7}});
}

}  // namespace
