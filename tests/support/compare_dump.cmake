# Runs a dump program (under EMULATOR, a comma-separated command, when the build is for another
# processor) and fails unless the SHA-256 of what it prints is the one stored in DIGEST, which every
# target (32- and 64-bit x86 and ARM) must reproduce. The output is kept at OUT to look into.
string(REPLACE "," ";" emulator "${EMULATOR}")
if(NOT EXISTS "${DUMP}")
  message(FATAL_ERROR "${DUMP} was not built")
endif()
execute_process(COMMAND ${emulator} "${DUMP}" OUTPUT_FILE "${OUT}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the dump program failed: ${rc}")
endif()
file(SIZE "${OUT}" size)
file(SHA256 "${OUT}" actual)
if(NOT EXISTS "${DIGEST}")
  message(FATAL_ERROR "no stored digest ${DIGEST}; this build printed ${size} bytes with SHA-256 ${actual}")
endif()
file(STRINGS "${DIGEST}" stored LIMIT_COUNT 1)
string(REGEX MATCH "^[0-9a-f]+" expected "${stored}")
if(size EQUAL 0 OR NOT actual STREQUAL expected)
  message(FATAL_ERROR "this build's outputs differ from the stored ones (or are empty): ${size} bytes with "
                      "SHA-256 ${actual}, stored ${expected}; the output is in ${OUT}")
endif()
message("identical: ${size} bytes, SHA-256 ${actual}")
