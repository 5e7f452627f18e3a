# Runs the case CASE of the test program PROGRAM where file permissions bind. They do not stop root,
# which holds the capabilities that override them (the tests run as root in CI), so as root the case runs
# with no capabilities at all (setpriv, from util-linux, empties the bounding and inheritable sets, so
# neither the program nor anything it starts can regain one): still as root, so it reaches the build
# and source trees wherever they lie, even under a home folder that other users cannot enter. As anyone
# else it runs as it is. Fails unless the case ran and passed: a skip fails too.
if(NOT EXISTS "${PROGRAM}")
  message(FATAL_ERROR "${PROGRAM} was not built")
endif()
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "id -u failed: ${rc}")
endif()
set(command "${PROGRAM}" "--gtest_filter=${CASE}")
if(uid EQUAL 0)
  find_program(SETPRIV setpriv)
  if(NOT SETPRIV)
    message(FATAL_ERROR "setpriv (util-linux) is needed to run ${CASE} as root without its capabilities")
  endif()
  set(command "${SETPRIV}" --bounding-set=-all --inh-caps=-all -- ${command})
endif()
execute_process(COMMAND ${command} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
message("${out}${err}")
if(NOT rc EQUAL 0 OR NOT out MATCHES "\\[  PASSED  \\] 1 test\\." OR out MATCHES "\\[  SKIPPED \\]")
  message(FATAL_ERROR "${CASE} did not pass (as user ${uid}, without capabilities for root): exit ${rc}")
endif()
