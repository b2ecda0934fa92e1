# Runs an example host (HOST, through EMULATOR when there is one); it must
# succeed and print what consumer.cmake expects of the host NAME.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/consumer.cmake)
qexml3_run("${HOST}" ${EMULATOR} "${HOST}")
foreach(line IN LISTS QEXML3_HOST_LINES_${NAME})
  string(FIND "${qexml3_output}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${HOST} did not print '${line}':\n${qexml3_output}")
  endif()
endforeach()
message(STATUS "${qexml3_output}")
