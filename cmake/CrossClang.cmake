# Cross build with clang for a Debian multiarch triple. A toolchain file sets RSIMAGE_CROSS_TRIPLE,
# RSIMAGE_CROSS_PROCESSOR and RSIMAGE_CROSS_FLAGS (the processor options) and includes this file.
#
# Debian's cross packages (libc6-dev-<arch>-cross, libstdc++-12-dev-<arch>-cross,
# libgcc-12-dev-<arch>-cross) put the target's C library under /usr/<triple> and its GCC runtime under
# /usr/lib/gcc-cross/<triple>, where clang's driver finds them for --target=<triple>. lld links, so no
# cross GCC is needed. Programs run under the user-mode emulator with the same folder as their root for
# the dynamic loader and the shared libraries.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${RSIMAGE_CROSS_PROCESSOR})

set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${RSIMAGE_CROSS_TRIPLE})
set(CMAKE_CXX_COMPILER_TARGET ${RSIMAGE_CROSS_TRIPLE})
set(CMAKE_C_FLAGS_INIT "${RSIMAGE_CROSS_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${RSIMAGE_CROSS_FLAGS}")
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-fuse-ld=lld")
endforeach()

set(RSIMAGE_CROSS_ROOT /usr/${RSIMAGE_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH ${RSIMAGE_CROSS_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(RSIMAGE_CROSS_EMULATOR qemu-${RSIMAGE_CROSS_PROCESSOR} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${RSIMAGE_CROSS_EMULATOR} -L ${RSIMAGE_CROSS_ROOT})

# GNU readelf reads every processor's files; the test of the libraries' symbol tables parses its output.
find_program(CMAKE_READELF NAMES ${RSIMAGE_CROSS_TRIPLE}-readelf readelf REQUIRED)
