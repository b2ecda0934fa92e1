# What the project gives its users beyond the module itself: the qexml tool,
# the reference documentation with its compiled examples, the install rules
# (headers, the library, a CMake package and a pkg-config file) and the
# packages.
include(GNUInstallDirs)

add_subdirectory(tools/qexml)
add_subdirectory(docs)
include(cmake/install.cmake)
include(cmake/package.cmake)

if(QEXML3_BUILD_TESTS)
  # Installs and packages checked as their users meet them: an example host
  # built against them as a project of its own.
  set(QEXML3_CONSUMER_ARGS
      -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DBUILD_DIR=${PROJECT_BINARY_DIR} "-DGENERATOR=${CMAKE_GENERATOR}"
      -DMAKE_PROGRAM=${CMAKE_MAKE_PROGRAM} -DC_COMPILER=${CMAKE_C_COMPILER} -DCXX_COMPILER=${CMAKE_CXX_COMPILER}
      -DTOOLCHAIN=${CMAKE_TOOLCHAIN_FILE} -DMINGW_TRIPLET=${QEXML3_MINGW_TRIPLET} "-DC_FLAGS=${CMAKE_C_FLAGS}" "-DCXX_FLAGS=${CMAKE_CXX_FLAGS}"
      "-DLINKER_FLAGS=${CMAKE_EXE_LINKER_FLAGS}"
      "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}" -DWINDOWS=${WIN32} -DVERSION=${PROJECT_VERSION})
  # The example hosts beside the module in the build tree, found by its
  # run-time name.
  foreach(host example_host example_host_c)
    add_test(NAME ${host}
             COMMAND ${CMAKE_COMMAND} -DHOST=$<TARGET_FILE:${host}> -DNAME=${host}
                     "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}" -P ${PROJECT_SOURCE_DIR}/tests/package/run_example_host.cmake)
  endforeach()

  add_test(NAME install COMMAND ${CMAKE_COMMAND} ${QEXML3_CONSUMER_ARGS} -DWORK_DIR=${PROJECT_BINARY_DIR}/test-install
                                -P ${PROJECT_SOURCE_DIR}/tests/package/check_install.cmake)
  set_tests_properties(install PROPERTIES RESOURCE_LOCK qexml3_install LABELS package)
  if(WIN32)
    add_test(NAME windows_zip
             COMMAND ${CMAKE_COMMAND} ${QEXML3_CONSUMER_ARGS} -DBITS=${QEXML3_BITS}
                     -DWORK_DIR=${PROJECT_BINARY_DIR}/test-windows-zip
                     -DOBJDUMP=${QEXML3_MINGW_PREFIX}objdump -P ${PROJECT_SOURCE_DIR}/tests/package/check_windows_zip.cmake)
    set_tests_properties(windows_zip PROPERTIES RESOURCE_LOCK qexml3_install LABELS package)
    # Reads a DLL's version resource as the system does.
    add_executable(dll_version tests/package/dll_version.c)
    target_link_libraries(dll_version PRIVATE version)
    target_link_options(dll_version PRIVATE -static -municode)
    qexml3_warnings(dll_version)
    add_test(NAME windows_dll
             COMMAND ${CMAKE_COMMAND} -DMODULE=$<TARGET_FILE:qexml3> -DOBJDUMP=${QEXML3_MINGW_PREFIX}objdump
                     -DVERSIONCHECK=$<TARGET_FILE:dll_version> "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}"
                     -DVERSION=${PROJECT_VERSION} -DBITS=${QEXML3_BITS}
                     -P ${PROJECT_SOURCE_DIR}/tests/package/check_windows_dll.cmake)
    set_tests_properties(windows_dll PROPERTIES LABELS package)
    add_test(NAME windows_reproducible
             COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DBUILD_DIR=${PROJECT_BINARY_DIR}
                     -DWORK_DIR=${PROJECT_BINARY_DIR}/test-reproducible "-DGENERATOR=${CMAKE_GENERATOR}"
                     -DMAKE_PROGRAM=${CMAKE_MAKE_PROGRAM} -DTOOLCHAIN=${CMAKE_TOOLCHAIN_FILE} -DMINGW_TRIPLET=${QEXML3_MINGW_TRIPLET}
                     -DBUILD_TYPE=${CMAKE_BUILD_TYPE} "-DFILES=qexml3.dll;qexml3.dll.debug;qexml3.lib;libqexml3.dll.a"
                     -P ${PROJECT_SOURCE_DIR}/tests/package/check_reproducible.cmake)
    set_tests_properties(windows_reproducible PROPERTIES LABELS package)
  else()
    add_test(NAME debian_package
             COMMAND ${CMAKE_COMMAND} ${QEXML3_CONSUMER_ARGS} -DWORK_DIR=${PROJECT_BINARY_DIR}/test-debian-package
                     -P ${PROJECT_SOURCE_DIR}/tests/package/check_debian_package.cmake)
    set_tests_properties(debian_package PROPERTIES RESOURCE_LOCK qexml3_install LABELS package)
  endif()
endif()
