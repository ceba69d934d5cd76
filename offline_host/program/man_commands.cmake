# Writes help2man's include file for the man page: the fixed sections of
# TEMPLATE, then a COMMANDS section holding each command's own --help as
# PROGRAM prints it (the render options are the module's parameters, so they
# are read from the built program, not written down twice).
# cmake -DPROGRAM=... -DTEMPLATE=... -DOUTPUT=... -P man_commands.cmake
file(READ ${TEMPLATE} text)
string(APPEND text "\n[COMMANDS]\n")
foreach(command render params about)
  execute_process(COMMAND ${PROGRAM} ${command} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} ${command} --help failed (${status})")
  endif()
  # Verbatim in roff: backslashes escaped, no line read as a request.
  string(REPLACE "\\" "\\e" help "${help}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
  string(APPEND text ".SS \"trellisant ${command}\"\n.nf\n${help}.fi\n")
endforeach()
file(WRITE ${OUTPUT}.tmp "${text}")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
