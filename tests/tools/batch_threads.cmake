# Batches of every kind with several files at once on one context, run by the ThreadSanitizer build,
# which ends the tool with its own exit status on a race: each run must end as a batch does, with one
# error line for the bad file and the others written.
# Arguments: -DTOOL=<rsimage> -DPHOTO=<a PNG> -DCUBE=<a .cube file> -DWORK=<scratch folder>.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/out)
set(inputs "")
foreach(n RANGE 1 6)
  file(COPY_FILE ${PHOTO} ${WORK}/photo-${n}.png)
  list(APPEND inputs photo-${n}.png)
endforeach()
file(WRITE ${WORK}/bad.png "not an image")
list(INSERT inputs 3 bad.png)
foreach(command "blur;--radius;4" "grade;${CUBE}" "encode;--optimize" "blur;--radius;2;--format;jpeg")
  execute_process(COMMAND ${TOOL} ${command} --quiet --jobs 4 --threads 3 -o out ${inputs}
                  WORKING_DIRECTORY ${WORK} RESULT_VARIABLE result ERROR_VARIABLE errors)
  if(NOT result EQUAL 1 OR NOT errors MATCHES "^rsimage: error: bad.png: [^\n]*\n$")
    message(FATAL_ERROR "rsimage ${command} (exit status ${result}) said:\n${errors}")
  endif()
endforeach()
file(GLOB written ${WORK}/out/*)
list(LENGTH written count)
if(NOT count EQUAL 12)  # six PNG and six JPEG files
  message(FATAL_ERROR "the batches wrote ${count} files: ${written}")
endif()
file(REMOVE_RECURSE ${WORK})
