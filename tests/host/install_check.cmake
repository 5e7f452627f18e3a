# Installs the build into a fresh prefix, builds the consumer project against it with find_package, and
# runs it. Arguments: -DBUILD=<build folder> -DSOURCE=<consumer source> -DWORK=<scratch folder>.
file(REMOVE_RECURSE ${WORK})
include(${CMAKE_CURRENT_LIST_DIR}/../support/run_step.cmake)
run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${WORK}/prefix)
run(${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}/build -G Ninja -DCMAKE_PREFIX_PATH=${WORK}/prefix)
run(${CMAKE_COMMAND} --build ${WORK}/build)
# The libraries are found beside the installed host library, though the prefix is not the configured one.
run(${CMAKE_COMMAND} -E env --unset=RSIMAGE_SCRIPT_DIR ${WORK}/build/consumer)
set(expected "128 50 5 255\n128 50 5 255\nfound ${WORK}/prefix/")
string(FIND "${output}" "${expected}" at)
if(NOT at EQUAL 0)
  message(FATAL_ERROR "the consumer printed:\n${output}\nexpected it to begin:\n${expected}")
endif()
file(REMOVE_RECURSE ${WORK})
