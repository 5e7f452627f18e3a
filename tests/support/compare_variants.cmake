# Runs the dump program THIS as it ships and once more as VARIANT, and fails unless both print the same
# bytes. The variant run goes through EMULATOR (a command list) when it is given, and otherwise loads the
# VARIANT build of the library (RS_TEST_SCRIPT_VARIANT). Each variant's comparison keeps a shipping dump of
# its own: the comparisons of one program run side by side under ctest -j.
set(shipping "${OUT}.shipping-for-${VARIANT}")
execute_process(COMMAND "${THIS}" OUTPUT_FILE "${shipping}" RESULT_VARIABLE rc_shipping)
if(EMULATOR)
  execute_process(COMMAND ${EMULATOR} "${THIS}" OUTPUT_FILE "${OUT}.${VARIANT}" RESULT_VARIABLE rc_variant)
else()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env RS_TEST_SCRIPT_VARIANT=${VARIANT} "${THIS}"
                  OUTPUT_FILE "${OUT}.${VARIANT}" RESULT_VARIABLE rc_variant)
endif()
if(NOT rc_shipping EQUAL 0 OR NOT rc_variant EQUAL 0)
  message(FATAL_ERROR "a dump program failed: shipping exit ${rc_shipping}, ${VARIANT} exit ${rc_variant}")
endif()
file(SIZE "${shipping}" size)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${shipping}" "${OUT}.${VARIANT}" RESULT_VARIABLE differ)
if(differ OR size EQUAL 0)
  message(FATAL_ERROR "the shipping and ${VARIANT} runs differ (or printed nothing): ${shipping} vs ${OUT}.${VARIANT}")
endif()
message("identical: ${size} bytes")
