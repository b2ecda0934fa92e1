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
      -DMAKE_PROGRAM=${CMAKE_MAKE_PROGRAM} -DCXX_COMPILER=${CMAKE_CXX_COMPILER} -DTOOLCHAIN=${CMAKE_TOOLCHAIN_FILE}
      "-DCXX_FLAGS=${CMAKE_CXX_FLAGS}" "-DLINKER_FLAGS=${CMAKE_EXE_LINKER_FLAGS}"
      "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}" -DWINDOWS=${WIN32} -DVERSION=${PROJECT_VERSION})
  add_test(NAME install COMMAND ${CMAKE_COMMAND} ${QEXML3_CONSUMER_ARGS} -DWORK_DIR=${PROJECT_BINARY_DIR}/test-install
                                -P ${PROJECT_SOURCE_DIR}/tests/package/check_install.cmake)
  set_tests_properties(install PROPERTIES RESOURCE_LOCK qexml3_install)
  if(NOT WIN32)
    add_test(NAME debian_package
             COMMAND ${CMAKE_COMMAND} ${QEXML3_CONSUMER_ARGS} -DWORK_DIR=${PROJECT_BINARY_DIR}/test-debian-package
                     -P ${PROJECT_SOURCE_DIR}/tests/package/check_debian_package.cmake)
    set_tests_properties(debian_package PROPERTIES RESOURCE_LOCK qexml3_install)
  endif()
endif()
