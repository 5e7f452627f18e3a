// Where the compute libraries are found: beside the program in the build tree, or only in the folder that
// RSIMAGE_SCRIPT_DIR names.
#include <gtest/gtest.h>

#include <cstdlib>

#include "host_test_support.h"
#include "rsimage/rsimage.h"

namespace {

// Sets RSIMAGE_SCRIPT_DIR for the life of the object.
class ScriptDir {
 public:
  explicit ScriptDir(const std::filesystem::path& folder) { setenv("RSIMAGE_SCRIPT_DIR", folder.c_str(), 1); }
  ~ScriptDir() { unsetenv("RSIMAGE_SCRIPT_DIR"); }
};

TEST(ScriptPath, FindsTheLibrariesBesideTheProgram) {
  unsetenv("RSIMAGE_SCRIPT_DIR");
  for (const char* name : {"crossfade", "dctcoder", "stacksmooth"})
    EXPECT_TRUE(std::filesystem::equivalent(rsimage::find_script(name), rs_test::library(name))) << name;
}

TEST(ScriptPath, TheEnvironmentVariableReplacesTheSearch) {
  host_test::ScratchFolder empty;
  {
    ScriptDir dir(empty.path());
    EXPECT_EQ(rsimage::script_search_path(), std::vector<std::filesystem::path>{empty.path()});
    try {
      rsimage::find_script("crossfade");
      ADD_FAILURE() << "found a library in an empty folder";
    } catch (const rsimage::Error& error) {
      EXPECT_EQ(std::string(error.what()), "compute library libcrossfade.so not found; looked in " + empty.path().string() +
                                               " (set RSIMAGE_SCRIPT_DIR to the folder that holds it)");
    }
    rs::Context context(1);
    EXPECT_THROW(rsimage::CrossFade fade(context), rsimage::Error);
  }
  const std::filesystem::path built = rs_test::library("crossfade").parent_path();
  ScriptDir dir(built);
  EXPECT_EQ(rsimage::find_script("crossfade"), built / "libcrossfade.so");
}

}  // namespace
