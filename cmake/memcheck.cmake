# qexml3_memcheck_test(NAME COMMAND...): the command again under Valgrind's
# Memcheck, failing on any invalid access or leak, with the ctest label
# "memcheck" (ctest --preset linux-memcheck). Nothing on Windows or without
# Valgrind.
find_program(QEXML3_VALGRIND NAMES valgrind)
function(qexml3_memcheck_test name)
  if(WIN32 OR NOT QEXML3_VALGRIND)
    return()
  endif()
  add_test(NAME memcheck_${name}
           COMMAND ${QEXML3_VALGRIND} --tool=memcheck --error-exitcode=99 --leak-check=full
                   --show-leak-kinds=definite,indirect,possible --errors-for-leak-kinds=definite,indirect,possible
                   --track-origins=yes --suppressions=${PROJECT_SOURCE_DIR}/tests/memcheck.supp ${ARGN})
  set_tests_properties(memcheck_${name} PROPERTIES LABELS memcheck TIMEOUT 3600)
endfunction()
