# The Windows module as it is shipped: stripped, with a debug link to its
# debug information in a file beside it, and a version resource that the
# system reads (through VERSIONCHECK, run under the emulator).
#
# Variables: MODULE, OBJDUMP, VERSIONCHECK, EMULATOR, VERSION, BITS.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/consumer.cmake)

qexml3_run("objdump -h" ${OBJDUMP} -h "${MODULE}")
if(qexml3_output MATCHES "\\.debug_" OR NOT qexml3_output MATCHES "\\.gnu_debuglink" OR NOT qexml3_output MATCHES "\\.rsrc")
  message(FATAL_ERROR "${MODULE} is not stripped, or lacks its debug link or resources:\n${qexml3_output}")
endif()
qexml3_run("objdump -t" ${OBJDUMP} -t "${MODULE}")
if(NOT qexml3_output MATCHES "SYMBOL TABLE:\nno symbols")
  message(FATAL_ERROR "${MODULE} still has a symbol table:\n${qexml3_output}")
endif()
qexml3_run("objdump -h (debug file)" ${OBJDUMP} -h "${MODULE}.debug")
if(NOT qexml3_output MATCHES "\\.debug_info")
  message(FATAL_ERROR "${MODULE}.debug holds no debug information:\n${qexml3_output}")
endif()
file(SIZE "${MODULE}" stripped)
file(SIZE "${MODULE}.debug" debug)
message(STATUS "${MODULE}: ${stripped} bytes; debug information: ${debug} bytes")

qexml3_target_path("${MODULE}" target_module)
qexml3_run("the version resource" ${EMULATOR} "${VERSIONCHECK}" "${target_module}")
foreach(line "FILEVERSION: ${VERSION}.0" "PRODUCTVERSION: ${VERSION}.0" "FILETYPE: DLL" "ProductName: qexml3"
             "ProductVersion: ${VERSION}" "FileVersion: ${VERSION}" "FileDescription: qexml3 XML document component (${BITS}-bit)"
             "OriginalFilename: qexml3.dll")
  string(FIND "${qexml3_output}" "${line}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the version resource lacks '${line}':\n${qexml3_output}")
  endif()
endforeach()
message(STATUS "${qexml3_output}")
