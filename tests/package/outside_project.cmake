# Installs the build into a fresh prefix and builds, outside both trees, a project made of the README's
# example program and the two lines the README gives for CMake, with no compiler flags of its own: the
# package must bring everything the headers need (C++20 among it). The program then runs in a folder
# with the files it names; the installed manual page must read without warnings.
# Arguments: -DBUILD=<build folder> -DSOURCE=<source tree> -DPHOTO=<an image> -DGENERATOR=<CMake generator>
#            -DCXX=<C++ compiler> -DWORK=<scratch folder>.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/project ${WORK}/run)
set(RUN_DIRECTORY ${WORK}/run)
include(${CMAKE_CURRENT_LIST_DIR}/../support/run_step.cmake)
run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${WORK}/prefix)

# The README's C++ example: the first C++ block after its heading.
file(READ ${SOURCE}/README.md readme)
string(FIND "${readme}" "## The C++ API" at)
string(SUBSTRING "${readme}" ${at} -1 readme)
string(FIND "${readme}" "```cpp\n" at)
if(at EQUAL -1)
  message(FATAL_ERROR "README.md: no C++ example under 'The C++ API'")
endif()
math(EXPR at "${at} + 7")
string(SUBSTRING "${readme}" ${at} -1 readme)
string(FIND "${readme}" "\n```" end)
string(SUBSTRING "${readme}" 0 ${end} example)
file(WRITE ${WORK}/project/example.cpp "${example}\n")
file(WRITE ${WORK}/project/CMakeLists.txt [=[
cmake_minimum_required(VERSION 3.25)
project(outside LANGUAGES CXX)
find_package(rsimage REQUIRED)
add_executable(my_program example.cpp)
target_link_libraries(my_program PRIVATE rsimage::host)
]=])
run(${CMAKE_COMMAND} -S ${WORK}/project -B ${WORK}/project/build -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX}
    -DCMAKE_PREFIX_PATH=${WORK}/prefix)
run(${CMAKE_COMMAND} --build ${WORK}/project/build)

# The files the example reads: the photo, and a warm-looking .cube made with the installed tool.
file(COPY_FILE ${PHOTO} ${WORK}/run/photo.png)
set(tool ${CMAKE_COMMAND} -E env --unset=RSIMAGE_SCRIPT_DIR --unset=LD_LIBRARY_PATH ${WORK}/prefix/bin/rsimage)
run(${tool} cube identity identity.png --quiet)
run(${tool} flatten identity.png warm.cube --quiet)
run(${CMAKE_COMMAND} -E env --unset=RSIMAGE_SCRIPT_DIR --unset=LD_LIBRARY_PATH ${WORK}/project/build/my_program)
foreach(written soft.png warm.jpg)
  if(NOT EXISTS ${WORK}/run/${written})
    message(FATAL_ERROR "the example wrote no ${written}")
  endif()
endforeach()
run(${tool} grade soft.png warm.cube regraded.png --quiet)  # what it wrote reads back

# The manual page and the completion, where the usual tools look for them.
run(groff -man -Tutf8 -ww -z ${WORK}/prefix/share/man/man1/rsimage.1)
if(NOT "${output}${errors}" STREQUAL "")
  message(FATAL_ERROR "the manual page: ${output}${errors}")
endif()
# At 80 columns every line fits, and the page has the sections a manual page is looked through by.
run(groff -man -Tascii -rLL=80n -P-cbou ${WORK}/prefix/share/man/man1/rsimage.1)
string(REGEX MATCH "[^\n]{81,}" wide "${output}")
if(wide)
  message(FATAL_ERROR "the manual page has a line wider than 80 columns: ${wide}")
endif()
foreach(heading NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" ENVIRONMENT FILES EXAMPLES "SEE ALSO")
  if(NOT output MATCHES "\n${heading}\n")
    message(FATAL_ERROR "the manual page has no ${heading} section")
  endif()
endforeach()
file(READ ${WORK}/prefix/share/man/man1/rsimage.1 page)
foreach(section "rsimage encode" "rsimage blur" "rsimage cube identity" "rsimage cube import")
  if(NOT page MATCHES "\n\\.SS ${section}\n")
    message(FATAL_ERROR "the manual page has no section for ${section}")
  endif()
endforeach()
# It names every format read and written, and the options of the WebP and TIFF outputs.
foreach(word WebP TIFF HEIC AVIF .webp .tif "read only" --lossless --tiff-compression)
  string(FIND "${output}" "${word}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the manual page does not name ${word}")
  endif()
endforeach()
if(NOT EXISTS ${WORK}/prefix/share/bash-completion/completions/rsimage)
  message(FATAL_ERROR "no bash completion installed")
endif()
file(REMOVE_RECURSE ${WORK})
