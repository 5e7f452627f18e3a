# Runs the dump program THIS as it ships and once more as VARIANT, and fails unless both print the same
# bytes. The variant run goes through EMULATOR (a command list) when it is given, and otherwise loads the
# VARIANT build of the library (RS_TEST_SCRIPT_VARIANT).
# Each variant writes its own pair of files, so that the checks of one dump can run side by side. RUNNER
# (a comma-separated command) runs both in a cross build, whose programs need the target's emulator.
string(REPLACE "," ";" runner "${RUNNER}")
execute_process(COMMAND ${runner} "${THIS}" OUTPUT_FILE "${OUT}.${VARIANT}-shipping" RESULT_VARIABLE rc_shipping)
if(EMULATOR)
  execute_process(COMMAND ${EMULATOR} "${THIS}" OUTPUT_FILE "${OUT}.${VARIANT}" RESULT_VARIABLE rc_variant)
else()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env RS_TEST_SCRIPT_VARIANT=${VARIANT} ${runner} "${THIS}"
                  OUTPUT_FILE "${OUT}.${VARIANT}" RESULT_VARIABLE rc_variant)
endif()
if(NOT rc_shipping EQUAL 0 OR NOT rc_variant EQUAL 0)
  message(FATAL_ERROR "a dump program failed: shipping exit ${rc_shipping}, ${VARIANT} exit ${rc_variant}")
endif()
file(SIZE "${OUT}.${VARIANT}-shipping" size)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${OUT}.${VARIANT}-shipping" "${OUT}.${VARIANT}" RESULT_VARIABLE differ)
if(differ OR size EQUAL 0)
  message(FATAL_ERROR "the shipping and ${VARIANT} runs differ (or printed nothing): ${OUT}.${VARIANT}-shipping vs ${OUT}.${VARIANT}")
endif()
message("identical: ${size} bytes")
