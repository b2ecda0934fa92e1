# Tests again under Valgrind's Memcheck, failing on any invalid access or
# leak, with the ctest label "memcheck" (ctest --preset linux-memcheck).
# Nothing on Windows or without Valgrind.
#
# QEXML3_MEMCHECK_RUNNER: the command to put before a program; quiet, so that
#   the program's own output is all there is unless Memcheck reports.
# qexml3_memcheck_test(NAME COMMAND...): the test memcheck_NAME, COMMAND under
#   the runner.
find_program(QEXML3_VALGRIND NAMES valgrind)
set(QEXML3_MEMCHECK_RUNNER)
if(NOT WIN32 AND QEXML3_VALGRIND)
  set(QEXML3_MEMCHECK_RUNNER
      ${QEXML3_VALGRIND} --quiet --tool=memcheck --error-exitcode=99 --leak-check=full
      --show-leak-kinds=definite,indirect,possible --errors-for-leak-kinds=definite,indirect,possible
      --track-origins=yes --suppressions=${PROJECT_SOURCE_DIR}/tests/memcheck.supp)
endif()

function(qexml3_memcheck_test name)
  if(NOT QEXML3_MEMCHECK_RUNNER)
    return()
  endif()
  add_test(NAME memcheck_${name} COMMAND ${QEXML3_MEMCHECK_RUNNER} ${ARGN})
  set_tests_properties(memcheck_${name} PROPERTIES LABELS memcheck TIMEOUT 3600)
endfunction()
