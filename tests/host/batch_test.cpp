// Batches through the host API: the plan refuses what would lose data before any work, every file gets
// its own result, and batch_images reads, works and writes each file as the single-file calls do.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "rsimage/rsimage.h"

namespace {

using host_test::ScratchFolder;
using rsimage::BatchStatus;
using rsimage::Image;

// The plan tests compare exact refusal messages over a folder of small real files and symbolic
// links, where each step builds on the links the previous one left. The run tests then carry plans
// through to results: one works on real images and compares the written bytes with single-file
// output, the other uses made-up records and a work function that opens no file. This helper
// supplies the output extension wherever a test wants the input's file name kept.
std::string same_extension(const std::string& input) { return std::filesystem::path(input).extension().string(); }

TEST(Batch, ThePlanRefusesWhatWouldLoseData) {
  ScratchFolder folder;
  std::filesystem::create_directory(folder / "out");
  std::filesystem::create_directory(folder / "sub");
  for (const char* name : {"a.png", "sub/a.png", "b.png", "cube.png"})
    rsimage::write_image(folder / name, host_test::random_image(2, 2, 1));
  const std::string out = (folder / "out").string(), a = (folder / "a.png").string(), b = (folder / "b.png").string(),
                    sub_a = (folder / "sub/a.png").string(), cube = (folder / "cube.png").string();
  // The target is relative to the link's own folder, so out/a.png leads to out/b.png, which does
  // not exist yet. Two different output names thus end at one file, which comparing names alone
  // would not show.
  std::filesystem::create_symlink("b.png", folder / "out/a.png");  // out/a.png and out/b.png: one file

  // Turns the outcome into text: the message of the error, or "planned" if nothing was thrown. The
  // BatchRequestError handler stands first so that its prefix tells it apart from a plain Error.
  const auto refusal = [&](const std::string& into, const std::vector<std::string>& inputs,
                           const std::vector<std::string>& also_read) -> std::string {
    try {
      rsimage::plan_batch(into, inputs, same_extension, also_read);
    } catch (const rsimage::BatchRequestError& error) {
      return std::string("request: ") + error.what();
    } catch (const rsimage::Error& error) {
      return error.what();
    }
    return "planned";
  };
  EXPECT_EQ(refusal((folder / "none").string(), {a}, {}), (folder / "none").string() + ": the output folder does not exist");
  EXPECT_EQ(refusal(out, {a, sub_a}, {}), "request: " + a + " and " + sub_a + " would both be written to " + out + "/a.png" +
                                              "; give them different names or run them as two batches");
  // A path ending in a slash has an empty file name, so there is nothing to name the output after.
  EXPECT_EQ(refusal(out, {folder.path().string() + "/"}, {}), "request: " + folder.path().string() + "/: names a folder, not an image");
  EXPECT_NE(refusal(out, {a, b}, {}).find("are one file"), std::string::npos);
  // Writing b.png into its own folder with its extension kept gives back the input path itself.
  EXPECT_EQ(refusal(folder.path().string(), {b}, {}), b + ": output is the same file as the input " + b + "; refusing to overwrite it");
  // This removes the link, not what it points to, and frees the name for the next link.
  std::filesystem::remove(folder / "out/a.png");
  std::filesystem::create_symlink("../cube.png", folder / "out/a.png");
  // The cube is not an input of the batch, only listed as also read, yet writing through the link
  // would replace it.
  EXPECT_EQ(refusal(out, {a}, {cube}), out + "/a.png: output is the same file as the input " + cube + "; refusing to overwrite it");

  // The link out/a.png is still there, but the new extension makes the outputs b.jpg and a.jpg, so
  // neither meets it.
  const std::vector<rsimage::BatchFile> files = rsimage::plan_batch(out, {b, sub_a}, [](const std::string&) { return ".jpg"; });
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[1].input, sub_a);
  EXPECT_EQ(files[1].output, out + "/a.jpg");
}

// One bad file fails alone with its own message; the others are written, each result in the plan's order.
TEST(Batch, EveryFileHasItsOwnResult) {
  ScratchFolder folder;
  std::filesystem::create_directory(folder / "out");
  const Image image = host_test::random_image(40, 30, 3);
  rsimage::write_image(folder / "a.png", image);
  // A single byte is no image, but planning accepts the file, so the failure comes only when the
  // batch runs.
  host_test::write_file(folder / "b.png", {std::byte{'x'}});
  rsimage::write_image(folder / "c.ppm", image);
  const std::vector<rsimage::BatchFile> files = rsimage::plan_batch(
      (folder / "out").string(), {(folder / "a.png").string(), (folder / "b.png").string(), (folder / "c.ppm").string()},
      [](const std::string&) { return ".jpg"; });

  rs::Context context(2);
  std::atomic<int> done{0};
  rsimage::BatchOptions options{.jobs = 2};
  options.done = [&](size_t, size_t slot, const rsimage::BatchResult&) {
    EXPECT_LT(slot, 2u);
    ++done;
  };
  const rsimage::BatchOutcome outcome = rsimage::batch_images(
      context, files,
      [](rs::Context& c, rsimage::Photo& photo) { return rsimage::stack_blur(c, std::move(photo.image), {.radius = 4}); },
      {}, {.quality = 70}, options);

  // The callback counts the failed file too: two written and one failed make 3.
  EXPECT_EQ(done.load(), 3);
  EXPECT_FALSE(outcome.all_written());
  ASSERT_EQ(outcome.files.size(), 3u);
  EXPECT_EQ(outcome.count(BatchStatus::written), 2u);
  const rsimage::BatchResult& bad = outcome.files[1];
  EXPECT_EQ(bad.status, BatchStatus::failed);
  // Searching backwards from position 0 can match only at the start, so this checks that the
  // message begins with the input's path.
  EXPECT_EQ(bad.error.rfind(files[1].input + ":", 0), 0u) << bad.error;
  EXPECT_FALSE(std::filesystem::exists(files[1].output));
  for (const size_t i : {0, 2}) {
    const rsimage::BatchResult& result = outcome.files[i];
    SCOPED_TRACE(result.input);
    EXPECT_EQ(result.status, BatchStatus::written);
    EXPECT_EQ(result.output, files[i].output);
    EXPECT_EQ(result.output_bytes, std::filesystem::file_size(result.output));
    // As the single-file calls make it.
    const std::filesystem::path alone = folder / ("alone" + std::to_string(i) + ".jpg");
    // The radius and quality must stay equal to those given to batch_images above, or the byte
    // comparison fails.
    rsimage::write_image(alone, rsimage::stack_blur(context, rsimage::read_photo(result.input).image, {.radius = 4}),
                         {.quality = 70});
    EXPECT_EQ(host_test::read_file(result.output), host_test::read_file(alone));
  }
}

// A file refused by the admission hook fails with the hook's message; the rest go on.
TEST(Batch, AdmissionCanRefuseAFile) {
  const std::vector<rsimage::BatchFile> files = {{"one", "1"}, {"two", "2"}, {"three", "3"}};
  rsimage::BatchOptions options{.jobs = 3};
  options.admit = [](size_t index, const rsimage::BatchFile& file) -> std::shared_ptr<void> {
    if (index == 1) throw rsimage::Error(file.input + ": too large for the budget");
    return nullptr;
  };
  // The work function's return value becomes output_bytes: "one" gives 3 and "three" gives 5,
  // while "two" is refused at index 1.
  const rsimage::BatchOutcome outcome =
      rsimage::run_batch(files, options, [](const rsimage::BatchFile& file, size_t) { return uint64_t(file.input.size()); });
  EXPECT_EQ(outcome.files[0].status, BatchStatus::written);
  EXPECT_EQ(outcome.files[0].output_bytes, 3u);
  EXPECT_EQ(outcome.files[1].status, BatchStatus::failed);
  EXPECT_EQ(outcome.files[1].error, "two: too large for the budget");
  EXPECT_EQ(outcome.files[2].output_bytes, 5u);
}

}  // namespace
