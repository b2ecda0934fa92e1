# Packages. On Linux three Debian packages, made by
# cmake/debian_packages.cmake (cmake --build <build> --target
# debian-packages, into <build>/debian); for Windows a ZIP archive of every
# install component (cpack -G ZIP).

# Who makes the packages: the Maintainer of the Debian packages and of their
# changelog, named here alone.
set(QEXML3_MAINTAINER "qexml3 developers <qexml3@example.org>"
    CACHE STRING "Maintainer of the Debian packages: name <address>")
set(QEXML3_DEBIAN_VERSION ${PROJECT_VERSION}-1)
set(QEXML3_RELEASE_DATE 2026-12-24)
set(QEXML3_RELEASE_DATE_RFC2822 "Thu, 24 Dec 2026 12:00:00 +0000")

if(WIN32)
  set(CPACK_PACKAGE_NAME qexml3)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_VENDOR "The qexml3 developers")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win${QEXML3_BITS})
  set(CPACK_PACKAGE_FILE_NAME qexml3-${PROJECT_VERSION}-win${QEXML3_BITS})
  # The module is stripped when it is built; its debug information stays in
  # the build tree.
  set(CPACK_STRIP_FILES OFF)
  include(CPack)
else()
  configure_file(cmake/debian/settings.cmake.in ${CMAKE_BINARY_DIR}/package/debian_settings.cmake @ONLY)
  add_custom_target(debian-packages
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DOUTPUT_DIR=${CMAKE_BINARY_DIR}/debian
            "-DGENERATOR=${CMAKE_GENERATOR}" -P ${PROJECT_SOURCE_DIR}/cmake/debian_packages.cmake
    COMMENT "Debian packages in ${CMAKE_BINARY_DIR}/debian"
    VERBATIM)
endif()
