# Writes the manual page rsimage.1 from the program's own help, so that the two never disagree: NAME,
# SYNOPSIS (each command's usage line), DESCRIPTION (the overview), OPTIONS (one part per command, its
# help as the program prints it), EXIT STATUS, ENVIRONMENT, FILES, EXAMPLES (every command's examples)
# and SEE ALSO. The help is asked for at 72 columns, so that with the page's indentation no line of the
# page passes 80.
# Arguments: -DTOOL=<rsimage, with an emulator before it when cross-built, ';'-separated> -DOUT=<file>
#            -DVERSION=<version>.

# Roff: backslashes escaped, a line opening with . or ' kept as text, dashes as dashes.
function(roff_text text out)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The help of `rsimage <words> --help` in ${out} (help text up to its examples), its usage line in
# ${out}_usage, its example lines in ${out}_examples, and the commands it lists in ${out}_commands (each
# the words that name it, joined by spaces).
function(help_of words out)
  separate_arguments(arguments UNIX_COMMAND "${words}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env COLUMNS=72 ${TOOL} ${arguments} --help
                  OUTPUT_VARIABLE text RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "rsimage ${words} --help failed")
  endif()
  set(commands "")
  if(text MATCHES "\nSubcommands:\n(([^\n]+\n)+)")
    string(REGEX MATCHALL "(^|\n)  [a-z]+ " listed "${CMAKE_MATCH_1}")
    foreach(entry IN LISTS listed)
      string(STRIP "${entry}" entry)
      string(STRIP "${words} ${entry}" entry)
      list(APPEND commands "${entry}")
    endforeach()
  endif()
  set(usage "")
  if(text MATCHES "Usage: ([^\n]+(\n    [^\n]+)*)")
    string(REGEX REPLACE "\n +" " " usage "${CMAKE_MATCH_1}")
  endif()
  set(examples "")
  if(text MATCHES "\nExamples?:\n((  [^\n]+\n)+)")
    set(examples "${CMAKE_MATCH_1}")
    string(REGEX REPLACE "\nExamples?:\n(  [^\n]+\n)+" "\n" text "${text}")
  endif()
  roff_text("${text}" text)
  roff_text("${usage}" usage)
  roff_text("${examples}" examples)
  set(${out} "${text}" PARENT_SCOPE)
  set(${out}_usage "${usage}" PARENT_SCOPE)
  set(${out}_examples "${examples}" PARENT_SCOPE)
  set(${out}_commands "${commands}" PARENT_SCOPE)
endfunction()

string(TIMESTAMP date "%Y-%m-%d" UTC)
help_of("" overview)

# Every command and the commands under it, in the order the help lists them.
set(synopsis "")
set(options "")
set(examples "${overview_examples}")
set(pending ${overview_commands})
while(pending)
  list(POP_FRONT pending command)
  help_of("${command}" text)
  list(PREPEND pending ${text_commands})
  if(NOT text_commands)
    string(APPEND synopsis "${text_usage}\n")
  endif()
  string(APPEND options ".SS rsimage ${command}\n.nf\n${text}.fi\n")
  string(APPEND examples "${text_examples}")
endwhile()

set(page ".TH RSIMAGE 1 \"${date}\" \"rsimage ${VERSION}\" \"User Commands\"
.SH NAME
rsimage \\- fast, exact image operations: JPEG encoding, stack blur, colour cubes, cross\\-fades
.SH SYNOPSIS
.nf
${synopsis}rsimage help COMMAND
rsimage \\-\\-version
.fi
.SH DESCRIPTION
.nf
${overview}.fi
.PP
The options that every command takes (\\-\\-threads, \\-q) may come before the command too;
an option given twice takes its last value; \\-\\- ends the options, so that a file whose
name starts with a dash can be named after it.
.SH OPTIONS
${options}.SH EXIT STATUS
.TP
.B 0
The work is done.
.TP
.B 1
The work failed (an input that cannot be read, an output that cannot be written, a file of a
batch that failed); nothing partial is left under the output's name.
.TP
.B 2
The command line is wrong; nothing was read or written.
.SH ENVIRONMENT
.TP
.B RSIMAGE_MAX_PIXELS
The default of \\-\\-max\\-pixels.
.TP
.B RSIMAGE_SCRIPT_DIR
The folder of the compute libraries, in place of the installed one.
.TP
.B TMPDIR
Where \\-\\-optimize and \\-\\-progressive keep a stream larger than 16 MiB while rewriting it.
.TP
.B COLUMNS
The width of \\-\\-help when narrower than 80 columns (from 40 on).
.TP
.B MALLOC_ARENA_MAX
Left as set; when unset, rsimage lets glibc keep two heaps, so that memory freed by one
thread serves the others.
.SH FILES
.TP
.I lib/rsimage/
Beside the program's own bin folder: the five compute libraries (libdctcoder.so,
libstacksmooth.so, libcubegrade.so, libcubeflatten.so, libcrossfade.so).
.SH EXAMPLES
.nf
${examples}.fi
.SH SEE ALSO
.BR cjpeg (1),
.BR djpeg (1),
.BR exiftool (1),
.BR ffmpeg (1),
.BR vips (1)
")
file(WRITE ${OUT} "${page}")
