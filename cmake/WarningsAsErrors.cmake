# A warning in the project's own code is an error in it: with RSIMAGE_WERROR, every target defined in this
# source tree compiles with -Werror. Code from elsewhere is left as it comes: GoogleTest, built from
# Debian's sources beside ours, is outside the tree, and the compilers report nothing from system headers.
# Included at the end of the top-level CMakeLists.txt, once every folder has made its targets.
# Every preset (so ./test.sh and CI) turns it on; a plain configure, such as the Release trees of the
# benchmarks or a user's own build with another compiler or optimisation level, keeps warnings as
# warnings, since a compiler's false positives there should not stop a build.
option(RSIMAGE_WERROR "Treat compiler warnings in the project's own code as errors" OFF)

# The targets of DIRECTORY and of its folders inside the source tree, recursively.
function(rs_warnings_as_errors directory)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(INTERFACE_LIBRARY|UTILITY)$")
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  endforeach()
  get_property(folders DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(folder IN LISTS folders)
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR ${folder} NORMALIZE inside)
    if(inside)
      rs_warnings_as_errors(${folder})
    endif()
  endforeach()
endfunction()

if(RSIMAGE_WERROR)
  rs_warnings_as_errors(${PROJECT_SOURCE_DIR})
endif()
