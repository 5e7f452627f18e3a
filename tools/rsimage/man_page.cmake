# Writes the manual page rsimage.1 from the program's own help, so that the two never disagree: the
# overview first, then one section per command with its options and examples.
# Arguments: -DTOOL=<rsimage, with an emulator before it when cross-built, ';'-separated> -DOUT=<file>
#            -DVERSION=<version>.
# The help of `rsimage <words> --help` as roff text in ${out}, and the commands it lists in ${out}_commands
# (each the words that name it, joined by spaces).
function(help_of words out)
  separate_arguments(arguments UNIX_COMMAND "${words}")
  execute_process(COMMAND ${TOOL} ${arguments} --help OUTPUT_VARIABLE text RESULT_VARIABLE result)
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
  # Roff: backslashes escaped, a line opening with . or ' kept as text, dashes as dashes.
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
  set(${out}_commands "${commands}" PARENT_SCOPE)
endfunction()

string(TIMESTAMP date "%Y-%m-%d" UTC)
help_of("" overview)
set(page ".TH RSIMAGE 1 \"${date}\" \"rsimage ${VERSION}\" \"User Commands\"
.SH NAME
rsimage \\- fast, exact image operations: JPEG encoding, stack blur, colour cubes, cross\\-fades
.SH SYNOPSIS
.B rsimage
.I COMMAND
[\\fIOPTIONS\\fR] \\fIFILES\\fR...
.SH DESCRIPTION
.nf
${overview}.fi
.SH COMMANDS
")
# Every command and the commands under it, in the order the help lists them.
set(pending ${overview_commands})
while(pending)
  list(POP_FRONT pending command)
  help_of("${command}" text)
  list(PREPEND pending ${text_commands})
  string(APPEND page ".SS rsimage ${command}\n.nf\n${text}.fi\n")
endwhile()
string(APPEND page ".SH ENVIRONMENT
.TP
.B RSIMAGE_MAX_PIXELS
The default of \\-\\-max\\-pixels.
.TP
.B RSIMAGE_SCRIPT_DIR
The folder of the compute libraries, in place of the installed one.
")
file(WRITE ${OUT} "${page}")
