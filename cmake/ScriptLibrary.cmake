# rs_script_library(NAME EXPORTS <export list> SOURCES <files...>)
#
# Builds one compute library: C++ without exceptions, RTTI or the C++ runtime library, every symbol hidden
# except those in the export list, linked against libRSSupport.so, libm and libc and nothing else. The
# start files are left out too, so the dynamic symbol table holds only the library's own exports. The
# sanitizer builds keep the default link so that the sanitizer runtime can come in. Loops are never turned
# into calls of libc (memset, strlen, ...): a library calls only what its source calls.
#
# GCC turns loops into library calls in its loop distribution, clang in its loop idiom pass; each is
# switched off in its own way.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(RS_NO_LOOP_IDIOMS -fno-tree-loop-distribute-patterns)
elseif(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(RS_NO_LOOP_IDIOMS "SHELL:-mllvm -disable-loop-idiom-all")
endif()

function(rs_script_library name)
  cmake_parse_arguments(ARG "" "EXPORTS" "SOURCES" ${ARGN})
  rs_build_script_library(${name} ${ARG_EXPORTS} ${ARG_SOURCES})
  set_property(TARGET ${name} PROPERTY RS_EXPORT_LIST ${ARG_EXPORTS})
  set_property(GLOBAL APPEND PROPERTY RS_SCRIPT_LIBRARIES ${name})
endfunction()

# rs_script_library_portable(NAME)
#
# The compute library NAME (made by rs_script_library in the same folder) built once more, from the same
# sources and export list, as NAME_portable with RS_LANES_PORTABLE defined: every kernel then runs its
# scalar instantiation, with no instruction-set intrinsics and no processor detection. Only tests load it
# (to hold the vectorised paths to the same bits); it is neither installed nor listed with the libraries.
function(rs_script_library_portable name)
  get_target_property(sources ${name} SOURCES)
  get_target_property(exports ${name} RS_EXPORT_LIST)
  rs_build_script_library(${name}_portable ${exports} ${sources})
  target_compile_definitions(${name}_portable PRIVATE RS_LANES_PORTABLE=1)
endfunction()

# The build shared by both: target NAME from the export list and the sources.
function(rs_build_script_library name exports)
  set(ARG_EXPORTS ${exports})
  set(ARG_SOURCES ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE rs_frame RSSupport)
  set_target_properties(${name} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    NO_SONAME ON
    LINK_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_EXPORTS})
  target_compile_options(${name} PRIVATE
    -O3 -Wno-psabi -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-stack-protector -fno-plt
    ${RS_NO_LOOP_IDIOMS})
  target_link_options(${name} PRIVATE
    -Wl,--version-script=${CMAKE_CURRENT_SOURCE_DIR}/${ARG_EXPORTS} -Wl,-Bsymbolic -Wl,--no-as-needed)
  # Every reference resolved at link time, except in the fuzz configuration: clang links its sanitizer
  # and coverage runtimes into the program alone, so a library finds them only when it is loaded. There,
  # too, clang's AddressSanitizer would put its redzones inside the exported objects' symbol sizes, which
  # the runtime reads (the metadata text's length), so a library's globals go without them. Nor do they
  # get libFuzzer's coverage counters: the runtime loads a fresh copy of a library for each instance and
  # unloads it afterwards, and libFuzzer reads the counters of every module it has seen, unloaded or not.
  # (clang has no switch like GCC's that keeps loops from becoming calls of memset; the sanitizer builds
  # link libc into the libraries anyway.)
  if(RSIMAGE_SANITIZE STREQUAL "fuzzer")
    target_compile_options(${name} PRIVATE -mllvm -asan-globals=0 -fno-sanitize=fuzzer-no-link)
  else()
    target_link_options(${name} PRIVATE -Wl,-z,defs)
  endif()
  if(RSIMAGE_SANITIZE STREQUAL "")
    target_link_options(${name} PRIVATE -nostartfiles -nodefaultlibs)
    target_link_libraries(${name} PRIVATE m c gcc)
  else()
    target_link_libraries(${name} PRIVATE m)
  endif()
endfunction()

