/*
 * Checks that the .rs.info text of a library parses into the right lists, that malformed text is
 * refused with its line number, and that format_info reverses parse_info. The texts come from the
 * RS_INFO macros. The malformed ones are mostly made by one edit to the crossfade text, so each
 * error can be traced to a single change.
 */
#include <gtest/gtest.h>

#include <string>

#include "frame/info_texts.h"
#include "rs/error.h"
#include "rs/info.h"

namespace {

const std::string kCrossfade = RS_INFO_CROSSFADE;

// Changes only the first occurrence. If from is not found, the expectation records a failure but
// does not stop, and text.replace then throws std::out_of_range for npos, so an edit that no
// longer matches its text cannot pass unnoticed.
std::string replace(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

TEST(InfoParser, ReadsEveryListOfAText) {
  const rs::ScriptInfo info = rs::parse_info(RS_INFO_DCTCODER, "libdctcoder.so");
  EXPECT_EQ(info.variables.size(), 8u);
  EXPECT_EQ(info.variables[4], "ENCODER_COMMENT");
  ASSERT_EQ(info.invokables.size(), 8u);
  EXPECT_EQ(info.invokables[0].name, "flushBuffer");
  EXPECT_FALSE(info.invokables[0].takes_arguments);
  EXPECT_EQ(info.invokables[7].entry, ".helper_setup");
  EXPECT_EQ(info.invokables[7].name, "setup");
  EXPECT_TRUE(info.invokables[7].takes_arguments);
  ASSERT_EQ(info.kernels.size(), 2u);
  EXPECT_EQ(info.kernels[1].name, "forwardDCT");
  EXPECT_EQ(info.kernels[1].signature, 57u);
  EXPECT_EQ(info.object_slots, (std::vector<uint32_t>{3, 5, 6, 7}));
  // Object slots are indexes into the variable list. Index 4 is ENCODER_COMMENT, which is not
  // among 3, 5, 6 and 7.
  EXPECT_FALSE(info.is_object_variable(4));
  ASSERT_EQ(info.pragmas.size(), 3u);
  EXPECT_EQ(info.pragmas[2], (std::pair<std::string, std::string>{"rs_fp_full", ""}));
  EXPECT_TRUE(info.threadable);

  const rs::ScriptInfo blur = rs::parse_info(RS_INFO_STACKSMOOTH, "libstacksmooth.so");
  // An absent root still takes up slot 0, so the kernels after it keep their slot numbers and
  // blur_h stays at 2.
  EXPECT_FALSE(blur.kernels[0].exists());
  EXPECT_EQ(blur.kernels[2].name, "blur_h");
  EXPECT_EQ(blur.pragmas[2].second, "com.quennel.stackblur");
  for (const char* text : {RS_INFO_CUBEFLATTEN, RS_INFO_CUBEGRADE, RS_INFO_CROSSFADE})
    EXPECT_NO_THROW(rs::parse_info(text, "lib.so"));
}

struct Malformed {
  std::string text;
  std::string message;  // the expected error, after "libx.so: .rs.info "
};

TEST(InfoParser, RejectsEveryDeviationWithItsLine) {
  const Malformed cases[] = {
      {"", "line 1: the text ends where \"exportVarCount: N\" was expected"},
      {kCrossfade.substr(0, 40), "line 3: the last line has no line feed"},
      {kCrossfade.substr(0, kCrossfade.find("pragmaCount")), "line 13: the text ends where \"pragmaCount: N\""},
      {replace(kCrossfade, "exportVarCount: 3", "exportVarCount: 03"), "line 1: expected \"exportVarCount: N\""},
      {replace(kCrossfade, "exportVarCount: 3", "exportVarCount:3"), "line 1: expected \"exportVarCount: N\""},
      {replace(kCrossfade, "exportVarCount: 3", "exportVarCount: 4"), "line 5: \"exportFuncCount: 0\" is not a variable name"},
      {replace(kCrossfade, "exportVarCount: 3", "exportVarCount: 2"), "line 4: expected \"exportFuncCount: N\", got \"alpha\""},
      {replace(kCrossfade, "alpha\n", "alpha\r\n"), "line 4: a control or non-ASCII character in \"alpha?\""},
      {replace(kCrossfade, "alpha\n", " alpha\n"), "line 4: \" alpha\" is not a variable name"},
      {replace(kCrossfade, "rsAllocationOut\n", "rsAllocationIn\n"), "line 3: variable \"rsAllocationIn\" is listed twice"},
      {replace(kCrossfade, "0 - root", "0 - main"), "line 7: kernel slot 0 must be root"},
      {replace(kCrossfade, "58 - setImageAlpha", "0 - setImageAlpha"), "line 8: only root may be absent"},
      {replace(kCrossfade, "58 - setImageAlpha", "58-setImageAlpha"), "line 8: expected a kernel"},
      {replace(kCrossfade, "58 - setImageAlpha", "122 - setImageAlpha"), "line 8: signature 122 has bits"},
      {replace(kCrossfade, "exportReduceCount: 0", "exportReduceCount: 1"), "line 9: expected \"exportReduceCount: 0\""},
      {replace(kCrossfade, "0\n1\npragma", "1\n0\npragma"), "line 12: object slots must ascend"},
      {replace(kCrossfade, "0\n1\npragma", "0\n3\npragma"), "line 12: object slot 3 names no exported variable"},
      {replace(kCrossfade, "rs_fp_relaxed - \n", "rs_fp_relaxed -\n"), "line 16: expected a pragma"},
      {replace(kCrossfade, "version - 1", "version -  1"), "line 14: a pragma value must not start or end"},
      {replace(kCrossfade, "isThreadable: yes", "isThreadable: maybe"), "line 17: expected \"isThreadable: yes\""},
      {kCrossfade + "extra\n", "line 18: text after \"isThreadable\""},
  };
  for (const Malformed& c : cases) {
    try {
      rs::parse_info(c.text, "libx.so");
      // Reached only when the parser accepts the text. The failure is recorded and the loop goes
      // on to the remaining cases.
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const rs::Error& error) {
      // rfind with position 0 can match only at the start, so this is a prefix test. The expected
      // messages may therefore stop before the end of the real one.
      EXPECT_EQ(std::string(error.what()).rfind("libx.so: .rs.info " + c.message, 0), 0u)
          << "got: " << error.what() << "\nwant: " << c.message;
    }
  }
}

TEST(InfoParser, KeepsAnExplicitlyUnthreadedLibrary) {
  EXPECT_FALSE(rs::parse_info(replace(kCrossfade, "isThreadable: yes", "isThreadable: no"), "l").threadable);
}

// The writer gives back every text the parser accepts, byte for byte: the five libraries' texts (with
// empty lists, a pragma without value, object slots) and one that is not threadable.
TEST(InfoWriter, WritesBackEveryLibrarysTextByteForByte) {
  for (const std::string& text : {std::string(RS_INFO_DCTCODER), std::string(RS_INFO_STACKSMOOTH),
                                 std::string(RS_INFO_CUBEFLATTEN), std::string(RS_INFO_CUBEGRADE), kCrossfade,
                                 replace(kCrossfade, "isThreadable: yes", "isThreadable: no")}) {
    // Adds the whole text to a failure message, since the loop alone would not tell which text
    // failed.
    SCOPED_TRACE(text);
    EXPECT_EQ(rs::format_info(rs::parse_info(text, "l")), text);
  }
}

}  // namespace
