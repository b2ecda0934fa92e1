# cpack: a Debian package on Linux (a ZIP archive for Windows) holding every
# install component: the module, the headers, the CMake and pkg-config
# files, the qexml tool and the documentation.
set(CPACK_PACKAGE_NAME qexml3)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "qexml3 developers")
set(CPACK_PACKAGE_CONTACT "qexml3 developers <qexml3@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
    "qexml3 is an in-process component module that gives its host programs an editable XML document behind\
 a small binary interface. The package holds the module, its headers with a CMake package and a pkg-config\
 file, and the qexml command-line tool.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY qexml3)
# Debug information stays in the build tree.
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION libs)
  # Depends from the libraries that the binaries link; a shlibs file and the
  # ldconfig trigger for the module.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
endif()

include(CPack)
