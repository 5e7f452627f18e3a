# run(<command> [args...]) for the scripts that install the build and use it from outside: runs the
# command in RUN_DIRECTORY (or where the script runs, when unset), ends the script with the command's
# output when it fails, and otherwise leaves its standard output in `output` and its standard error in
# `errors`.
function(run)
  if(DEFINED RUN_DIRECTORY)
    set(where WORKING_DIRECTORY ${RUN_DIRECTORY})
  endif()
  execute_process(COMMAND ${ARGN} ${where} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed: ${ARGN}\n${out}\n${err}")
  endif()
  set(output "${out}" PARENT_SCOPE)
  set(errors "${err}" PARENT_SCOPE)
endfunction()
