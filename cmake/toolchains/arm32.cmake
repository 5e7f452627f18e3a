# 32-bit ARM: armv7-a with NEON and the hard-float calling convention.
set(RSIMAGE_CROSS_TRIPLE arm-linux-gnueabihf)
set(RSIMAGE_CROSS_PROCESSOR arm)
set(RSIMAGE_CROSS_FLAGS "-march=armv7-a -mfpu=neon -mfloat-abi=hard")
include(${CMAKE_CURRENT_LIST_DIR}/../CrossClang.cmake)
