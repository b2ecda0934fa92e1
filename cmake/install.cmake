# cmake --install: the headers, the module, a CMake package (find_package
# gives qexml3::qexml3) and a pkg-config file, split into the components
# runtime, development, tool and documentation.
include(CMakePackageConfigHelpers)

# Hosts load the module at run time by the name that carries its major
# version; the plain name in the build tree stays loadable for the tests.
if(WIN32)
  set(QEXML3_MODULE_FILE qexml3.dll)
  set(QEXML3_MODULE_DIR ${CMAKE_INSTALL_BINDIR})
  install(FILES $<TARGET_FILE:qexml3> DESTINATION ${QEXML3_MODULE_DIR} COMPONENT runtime)
  # Most hosts load the module at run time; the import libraries (mingw's
  # and MSVC's name for the same archive) serve hosts that link it.
  install(FILES ${QEXML3_IMPORT_LIBRARY} ${QEXML3_MSVC_IMPORT_LIBRARY} DESTINATION ${CMAKE_INSTALL_LIBDIR}
          COMPONENT development)
else()
  set_target_properties(qexml3 PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  set(QEXML3_MODULE_FILE libqexml3.so.${PROJECT_VERSION_MAJOR})
  set(QEXML3_MODULE_DIR ${CMAKE_INSTALL_LIBDIR})
  install(TARGETS qexml3
          LIBRARY DESTINATION ${QEXML3_MODULE_DIR} COMPONENT runtime NAMELINK_COMPONENT development)
endif()
set(QEXML3_MODULE_PATH ${QEXML3_MODULE_DIR}/${QEXML3_MODULE_FILE})
# Linux hosts built with the CMake package load the module by its full path.
if(WIN32)
  set(QEXML3_PATH_DEFINITION OFF)
else()
  set(QEXML3_PATH_DEFINITION ON)
endif()

install(DIRECTORY include/qexml3 DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)

# The CMake package, relocatable: it finds its prefix from its own place.
set(QEXML3_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/qexml3)
configure_package_config_file(cmake/qexml3Config.cmake.in ${CMAKE_BINARY_DIR}/package/qexml3Config.cmake
                              INSTALL_DESTINATION ${QEXML3_CMAKE_DIR}
                              PATH_VARS CMAKE_INSTALL_INCLUDEDIR QEXML3_MODULE_PATH)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/qexml3ConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/qexml3Config.cmake ${CMAKE_BINARY_DIR}/package/qexml3ConfigVersion.cmake
        DESTINATION ${QEXML3_CMAKE_DIR} COMPONENT development)

# The pkg-config file names the prefix that the install actually uses
# (cmake --install --prefix, or the package's), so it is written then.
if(WIN32)
  set(QEXML3_PC_LIBS "")
else()
  set(QEXML3_PC_LIBS "-l${CMAKE_DL_LIBS}")
endif()
# On Windows the file finds its prefix from its own place, so that an
# unpacked ZIP works wherever it is.
if(WIN32)
  set(QEXML3_PC_RELOCATABLE ON)
else()
  set(QEXML3_PC_RELOCATABLE OFF)
endif()
configure_file(cmake/install_pkgconfig.cmake.in ${CMAKE_BINARY_DIR}/package/install_pkgconfig.cmake @ONLY)
install(SCRIPT ${CMAKE_BINARY_DIR}/package/install_pkgconfig.cmake COMPONENT development)

# The licence and the notices of the code that the binaries hold travel
# with the module.
install(FILES LICENSE THIRD-PARTY-NOTICES DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime)

# The guide for Windows hosts, beside the rest of the documentation; a
# Windows install (the ZIP) says at its top what it holds.
install(FILES docs/windows.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT documentation)
if(WIN32)
  configure_file(cmake/windows/README.md.in ${CMAKE_BINARY_DIR}/package/README.md @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/package/README.md DESTINATION . COMPONENT documentation)
endif()

# The example hosts, with the CMake project that builds them against an
# installed copy (cmake -S <docdir>/hosts/consumer -B build).
install(FILES examples/example_host.cpp examples/example_host.c DESTINATION ${CMAKE_INSTALL_DOCDIR}/hosts
        COMPONENT documentation)
install(FILES examples/consumer/CMakeLists.txt DESTINATION ${CMAKE_INSTALL_DOCDIR}/hosts/consumer
        COMPONENT documentation)

# The sample document of the tour, beside the documentation.
install(FILES examples/sample.xml DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT documentation)
