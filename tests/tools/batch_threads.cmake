# Batches of every kind with several files at once on one context, run by the ThreadSanitizer build,
# which ends the tool with its own exit status on a race: each run must end as a batch does, with one
# error line for the bad file and the others written. Then a batch whose third job thread cannot start
# (a preloaded library lets the pool's worker and two jobs start) stops while two files are in flight.
# Arguments: -DTOOL=<rsimage> -DPHOTO=<a PNG> -DCUBE=<a .cube file> -DWORK=<scratch folder>
#            -DFAILING_THREADS=<the library that lets only so many threads start>.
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

list(REMOVE_ITEM inputs bad.png)
file(REMOVE_RECURSE ${WORK}/out)
file(MAKE_DIRECTORY ${WORK}/out)
# AddressSanitizer wants its runtime to be the first library loaded, and a preloaded one comes before it.
execute_process(COMMAND ${CMAKE_COMMAND} -E env LD_PRELOAD=${FAILING_THREADS} RSIMAGE_TEST_THREADS=3
                        "ASAN_OPTIONS=$ENV{ASAN_OPTIONS}:verify_asan_link_order=0"
                        ${TOOL} blur --radius 4 --quiet --jobs 4 --threads 2 -o out ${inputs}
                WORKING_DIRECTORY ${WORK} RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 1 OR NOT errors MATCHES "^rsimage: error: could not start a worker thread [^\n]*\n$")
  message(FATAL_ERROR "rsimage blur with a job thread that cannot start (exit status ${result}) said:\n${errors}")
endif()
file(REMOVE_RECURSE ${WORK})
