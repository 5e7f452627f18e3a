# run(<command> [args...]) for the scripts that install the build and use it from outside: runs the
# command in RUN_DIRECTORY (or where the script runs, when unset), ends the script when it fails, and
# otherwise leaves its standard output in `output` and its standard error in `errors`. A failure names the
# command, the folder, how it ended (its exit status, or why there is none: a program that is not
# installed reads "No such file or directory", one killed by a signal "Subprocess killed") and everything
# it printed.
function(run)
  if(DEFINED RUN_DIRECTORY)
    set(where WORKING_DIRECTORY ${RUN_DIRECTORY})
  endif()
  execute_process(COMMAND ${ARGN} ${where} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    string(JOIN " " command ${ARGN})
    if(result MATCHES "^[0-9]+$")
      set(ended "exit status ${result}")
    else()
      set(ended "no exit status: ${result}")
    endif()
    if(DEFINED RUN_DIRECTORY)
      set(ended "${ended}, in ${RUN_DIRECTORY}")
    endif()
    message(FATAL_ERROR "failed: ${command}\n(${ended})\n"
                        "standard output:\n${out}\nstandard error:\n${err}")
  endif()
  set(output "${out}" PARENT_SCOPE)
  set(errors "${err}" PARENT_SCOPE)
endfunction()
