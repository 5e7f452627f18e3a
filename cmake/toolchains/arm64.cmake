# 64-bit ARM: aarch64 (its floating point and NEON are IEEE arithmetic).
set(RSIMAGE_CROSS_TRIPLE aarch64-linux-gnu)
set(RSIMAGE_CROSS_PROCESSOR aarch64)
set(RSIMAGE_CROSS_FLAGS "")
include(${CMAKE_CURRENT_LIST_DIR}/../CrossClang.cmake)
