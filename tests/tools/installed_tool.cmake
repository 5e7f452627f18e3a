# Installs the build into a fresh prefix and runs the installed rsimage from outside both trees: it must
# find its host library and the compute libraries inside the prefix alone.
# Arguments: -DBUILD=<build folder> -DPHOTO=<an image> -DWORK=<scratch folder>.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/run)
set(RUN_DIRECTORY ${WORK}/run)
include(${CMAKE_CURRENT_LIST_DIR}/../support/run_step.cmake)
run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${WORK}/prefix)
run(${CMAKE_COMMAND} -E env --unset=RSIMAGE_SCRIPT_DIR --unset=LD_LIBRARY_PATH
    ${WORK}/prefix/bin/rsimage encode ${PHOTO} photo.jpg --quality 70)
if(NOT errors MATCHES "^rsimage: wrote photo.jpg \\(451 x 300 JPEG")
  message(FATAL_ERROR "the installed rsimage said:\n${errors}")
endif()
file(REMOVE_RECURSE ${WORK})
