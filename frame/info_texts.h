// The metadata text ".rs.info" of each of the five libraries. The runtime reads it after loading a library
// to learn its variables, invokables, kernel slots, object slots and pragmas. Each text is a run of lines,
// each ended by a line feed, followed by the NUL that the string literal adds.
#pragma once

#define RS_INFO_DCTCODER              \
  "exportVarCount: 8\n"               \
  "quality\n"                         \
  "imageHeight\n"                     \
  "imageWidth\n"                      \
  "rsAllocationInfoStore\n"           \
  "ENCODER_COMMENT\n"                 \
  "rsAllocationWriteBuffer\n"         \
  "rsAllocationYUV\n"                 \
  "rsAllocationQ\n"                   \
  "exportFuncCount: 8\n"              \
  "flushBuffer\n"                     \
  ".helper_initMatrix\n"              \
  ".helper_writeHeaders\n"            \
  "initHuf\n"                         \
  ".helper_bufferIt\n"                \
  "writeEOI\n"                        \
  ".helper_huffmanEncode\n"           \
  ".helper_setup\n"                   \
  "exportForEachCount: 2\n"           \
  "57 - root\n"                       \
  "57 - forwardDCT\n"                 \
  "exportReduceCount: 0\n"            \
  "objectSlotCount: 4\n"              \
  "3\n"                               \
  "5\n"                               \
  "6\n"                               \
  "7\n"                               \
  "pragmaCount: 3\n"                  \
  "version - 1\n"                     \
  "java_package_name - vexlor.android\n" \
  "rs_fp_full - \n"                   \
  "isThreadable: yes\n"

// The text has to stay a run of adjacent string literals, because RS_INFO sizes the exported array
// with sizeof(text), which then follows any edit by itself. A line comment inside the macro would
// swallow the rest of it, since the backslashes join the lines before comments are removed. The
// only object is gIn at position 0; width, height and radius are plain values.
#define RS_INFO_STACKSMOOTH                     \
  "exportVarCount: 4\n"                         \
  "gIn\n"                                       \
  "width\n"                                     \
  "height\n"                                    \
  "radius\n"                                    \
  "exportFuncCount: 0\n"                        \
  "exportForEachCount: 3\n"                     \
  "0 - root\n"                                  \
  "33 - blur_v\n"                               \
  "33 - blur_h\n"                               \
  "exportReduceCount: 0\n"                      \
  "objectSlotCount: 1\n"                        \
  "0\n"                                         \
  "pragmaCount: 3\n"                            \
  "version - 1\n"                               \
  "rs_fp_relaxed - \n"                          \
  "java_package_name - com.quennel.stackblur\n" \
  "isThreadable: yes\n"

// Slots 0 and 1 are the two allocations, and w and h after them need none. An empty list still
// keeps its count line, as with the zero counts for functions and reductions here.
#define RS_INFO_CUBEFLATTEN                  \
  "exportVarCount: 4\n"                      \
  "rsAllocationIn\n"                         \
  "rsAllocationOut\n"                        \
  "w\n"                                      \
  "h\n"                                      \
  "exportFuncCount: 0\n"                     \
  "exportForEachCount: 1\n"                  \
  "58 - root\n"                              \
  "exportReduceCount: 0\n"                   \
  "objectSlotCount: 2\n"                     \
  "0\n"                                      \
  "1\n"                                      \
  "pragmaCount: 3\n"                         \
  "version - 1\n"                            \
  "java_package_name - vexlor.android\n"     \
  "rs_fp_relaxed - \n"                       \
  "isThreadable: yes\n"

// Kernels are listed by bare name, while RS_EXPAND gives their entries the symbols "root.expand"
// and "approximated.expand"; renaming a kernel means changing both places. The position of alpha,
// 2, is missing from the object slots because it holds no allocation.
#define RS_INFO_CUBEGRADE                    \
  "exportVarCount: 3\n"                      \
  "rsAllocationIn\n"                         \
  "rsAllocationLut\n"                        \
  "alpha\n"                                  \
  "exportFuncCount: 0\n"                     \
  "exportForEachCount: 2\n"                  \
  "58 - root\n"                              \
  "58 - approximated\n"                      \
  "exportReduceCount: 0\n"                   \
  "objectSlotCount: 2\n"                     \
  "0\n"                                      \
  "1\n"                                      \
  "pragmaCount: 3\n"                         \
  "version - 1\n"                            \
  "java_package_name - vexlor.android\n"     \
  "rs_fp_relaxed - \n"                       \
  "isThreadable: yes\n"

#define RS_INFO_CROSSFADE                    \
  "exportVarCount: 3\n"                      \
  "rsAllocationIn\n"                         \
  "rsAllocationOut\n"                        \
  "alpha\n"                                  \
  "exportFuncCount: 0\n"                     \
  "exportForEachCount: 2\n"                  \
  "0 - root\n"                               \
  "58 - setImageAlpha\n"                     \
  "exportReduceCount: 0\n"                   \
  "objectSlotCount: 2\n"                     \
  "0\n"                                      \
  "1\n"                                      \
  "pragmaCount: 3\n"                         \
  "version - 1\n"                            \
  "java_package_name - vexlor.android\n"     \
  "rs_fp_relaxed - \n"                       \
  "isThreadable: yes\n"
