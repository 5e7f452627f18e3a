# rs_script_library(NAME EXPORTS <export list> SOURCES <files...>)
#
# Builds one compute library: C++ without exceptions, RTTI or the C++ runtime library, every symbol hidden
# except those in the export list, linked against libRSSupport.so, libm and libc and nothing else. The
# start files are left out too, so the dynamic symbol table holds only the library's own exports. The
# sanitizer builds keep the default link so that the sanitizer runtime can come in. Loops are never turned
# into calls of libc (memset, strlen, ...): a library calls only what its source calls.
function(rs_script_library name)
  cmake_parse_arguments(ARG "" "EXPORTS" "SOURCES" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE rs_frame RSSupport)
  set_target_properties(${name} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    NO_SONAME ON
    LINK_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_EXPORTS})
  target_compile_options(${name} PRIVATE
    -O3 -Wno-psabi -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-stack-protector -fno-plt
    -fno-tree-loop-distribute-patterns)
  target_link_options(${name} PRIVATE
    -Wl,--version-script=${CMAKE_CURRENT_SOURCE_DIR}/${ARG_EXPORTS} -Wl,-z,defs -Wl,-Bsymbolic -Wl,--no-as-needed)
  if(RSIMAGE_SANITIZE STREQUAL "")
    target_link_options(${name} PRIVATE -nostartfiles -nodefaultlibs)
    target_link_libraries(${name} PRIVATE m c gcc)
  else()
    target_link_libraries(${name} PRIVATE m)
  endif()
  set_property(GLOBAL APPEND PROPERTY RS_SCRIPT_LIBRARIES ${name})
endfunction()

# rs_portable_variant(NAME)
#
# Builds the compute library NAME (made by rs_script_library in the same folder) once more as
# NAME_portable, from the same sources and export list with RS_LANES_PORTABLE defined: every kernel takes
# its scalar lanes and nothing asks the processor for its extensions. Tests load it beside NAME to check
# that the scalar instantiations give the same bits; it is not installed and not listed with the libraries.
function(rs_portable_variant name)
  get_target_property(sources ${name} SOURCES)
  get_target_property(exports ${name} LINK_DEPENDS)
  file(RELATIVE_PATH exports ${CMAKE_CURRENT_SOURCE_DIR} ${exports})
  get_property(listed GLOBAL PROPERTY RS_SCRIPT_LIBRARIES)
  rs_script_library(${name}_portable EXPORTS ${exports} SOURCES ${sources})
  set_property(GLOBAL PROPERTY RS_SCRIPT_LIBRARIES ${listed})
  target_compile_definitions(${name}_portable PRIVATE RS_LANES_PORTABLE)
endfunction()
