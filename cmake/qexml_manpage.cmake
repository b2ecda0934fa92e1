# Writes the manual page qexml(1) from the tool's own help texts, so that it
# says what the tool that it comes with does.
#
#   cmake -DTOOL=bin/qexml -DOUTPUT=qexml.1 -DVERSION=1.0.0 -DDATE=2026-12-24 -P qexml_manpage.cmake
cmake_minimum_required(VERSION 3.25)

function(help_text out)
  execute_process(COMMAND ${TOOL} ${ARGN} --help RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${TOOL} ${ARGN} --help failed (${rc}): ${err}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Text shown as it is, in roff: backslashes and hyphens escaped, and lines
# that would start a request kept as text.
function(roff_literal text out)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  string(REGEX REPLACE "\n+$" "" text "${text}")
  set(${out} ".nf\n${text}\n.fi\n" PARENT_SCOPE)
endfunction()

help_text(main)
# The first line is the usage, the second paragraph the description.
string(REGEX REPLACE "^usage: [^\n]*\n\n" "" body "${main}")
roff_literal("${body}" description)

string(REGEX MATCH "Commands:\n(  [a-z]+ [^\n]*\n)+" command_list "${main}")
string(REGEX MATCHALL "\n  [a-z]+" commands "${command_list}")
set(command_pages "")
foreach(command IN LISTS commands)
  string(STRIP "${command}" command)
  if(command STREQUAL "help")
    continue() # the help of help is the page itself
  endif()
  help_text(command_help ${command})
  roff_literal("${command_help}" literal)
  string(APPEND command_pages ".SS ${command}\n${literal}")
endforeach()

file(WRITE "${OUTPUT}" ".TH QEXML 1 \"${DATE}\" \"qexml3 ${VERSION}\" \"User Commands\"
.SH NAME
qexml \\- load, query and edit XML documents with the qexml3 module
.SH SYNOPSIS
.B qexml
[\\fB\\-\\-help\\fR] [\\fB\\-\\-version\\fR] \\fICOMMAND\\fR [\\fIARGUMENTS\\fR]
.SH DESCRIPTION
${description}.SH COMMANDS
${command_pages}.SH SEE ALSO
The tool's manual, \\fI/usr/share/doc/qexml/qexml.md\\fR, and the module's
reference in the libqexml3\\-dev package.
")
