// The five metadata texts, byte for byte, against their lines written out here independently.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/info_texts.h"

namespace {

// Ends every line with a newline, the last one included, as the metadata texts do.
std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// One library's text as the frame defines it, beside the lines it must consist of.
struct Text {
  const char* name;
  const char* text;
  size_t size;  // the exported symbol's size: the text and its NUL
  std::vector<std::string> lines;
};

TEST(InfoTexts, AreExactlyTheLinesOfEachLibrary) {
  const Text texts[] = {
      {"dctcoder", RS_INFO_DCTCODER, sizeof(RS_INFO_DCTCODER),
       {"exportVarCount: 8", "quality", "imageHeight", "imageWidth", "rsAllocationInfoStore", "ENCODER_COMMENT",
        "rsAllocationWriteBuffer", "rsAllocationYUV", "rsAllocationQ", "exportFuncCount: 8", "flushBuffer",
        ".helper_initMatrix", ".helper_writeHeaders", "initHuf", ".helper_bufferIt", "writeEOI",
        ".helper_huffmanEncode", ".helper_setup", "exportForEachCount: 2", "57 - root", "57 - forwardDCT",
        "exportReduceCount: 0", "objectSlotCount: 4", "3", "5", "6", "7", "pragmaCount: 3", "version - 1",
        "java_package_name - vexlor.android", "rs_fp_full - ", "isThreadable: yes"}},
      {"stacksmooth", RS_INFO_STACKSMOOTH, sizeof(RS_INFO_STACKSMOOTH),
       {"exportVarCount: 4", "gIn", "width", "height", "radius", "exportFuncCount: 0", "exportForEachCount: 3",
        "0 - root", "33 - blur_v", "33 - blur_h", "exportReduceCount: 0", "objectSlotCount: 1", "0",
        "pragmaCount: 3", "version - 1", "rs_fp_relaxed - ", "java_package_name - com.quennel.stackblur",
        "isThreadable: yes"}},
      {"cubeflatten", RS_INFO_CUBEFLATTEN, sizeof(RS_INFO_CUBEFLATTEN),
       {"exportVarCount: 4", "rsAllocationIn", "rsAllocationOut", "w", "h", "exportFuncCount: 0",
        "exportForEachCount: 1", "58 - root", "exportReduceCount: 0", "objectSlotCount: 2", "0", "1",
        "pragmaCount: 3", "version - 1", "java_package_name - vexlor.android", "rs_fp_relaxed - ",
        "isThreadable: yes"}},
      {"cubegrade", RS_INFO_CUBEGRADE, sizeof(RS_INFO_CUBEGRADE),
       {"exportVarCount: 3", "rsAllocationIn", "rsAllocationLut", "alpha", "exportFuncCount: 0",
        "exportForEachCount: 2", "58 - root", "58 - approximated", "exportReduceCount: 0", "objectSlotCount: 2",
        "0", "1", "pragmaCount: 3", "version - 1", "java_package_name - vexlor.android", "rs_fp_relaxed - ",
        "isThreadable: yes"}},
      {"crossfade", RS_INFO_CROSSFADE, sizeof(RS_INFO_CROSSFADE),
       {"exportVarCount: 3", "rsAllocationIn", "rsAllocationOut", "alpha", "exportFuncCount: 0",
        "exportForEachCount: 2", "0 - root", "58 - setImageAlpha", "exportReduceCount: 0", "objectSlotCount: 2",
        "0", "1", "pragmaCount: 3", "version - 1", "java_package_name - vexlor.android", "rs_fp_relaxed - ",
        "isThreadable: yes"}},
  };
  // In the order of texts, each size being the line lengths, one newline per line and the final
  // NUL. For cubeflatten the 17 lines with their newlines make 245 bytes, and the NUL makes 246,
  // the size .rs.info has in the symbol table sample.
  const size_t sizes[] = {473, 263, 246, 266, 266};
  for (size_t i = 0; i < std::size(texts); ++i) {
    SCOPED_TRACE(texts[i].name);
    // Building a string from the pointer stops at the first NUL, so bytes behind an embedded one
    // would go unseen here; the size check that follows covers the whole array.
    EXPECT_EQ(std::string(texts[i].text), joined(texts[i].lines));
    EXPECT_EQ(texts[i].size, sizes[i]);
  }
}

}  // namespace
