# cmake --install into a temporary prefix places the headers, the module
# with its SONAME and version, the CMake package, the pkg-config file and
# the tool; the example host builds against the installed copy through
# find_package and through pkg-config, and runs.
#
# Variables: those of consumer.cmake, and BUILD_DIR, WINDOWS.
include(${CMAKE_CURRENT_LIST_DIR}/consumer.cmake)

file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")
qexml3_run("cmake --install" ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}")

qexml3_expect_files("${prefix}" include/qexml3/qexml3.h include/qexml3/module.hpp
                    lib/cmake/qexml3/qexml3Config.cmake lib/cmake/qexml3/qexml3ConfigVersion.cmake
                    lib/pkgconfig/qexml3.pc)
if(WINDOWS)
  qexml3_expect_files("${prefix}" bin/qexml3.dll bin/qexml.exe)
  set(module "${prefix}/bin/qexml3.dll")
  set(tool "${prefix}/bin/qexml.exe")
else()
  qexml3_expect_files("${prefix}" lib/libqexml3.so.1.0.0 bin/qexml)
  file(READ_SYMLINK "${prefix}/lib/libqexml3.so.1" soname_link)
  file(READ_SYMLINK "${prefix}/lib/libqexml3.so" dev_link)
  if(NOT soname_link STREQUAL "libqexml3.so.1.0.0" OR NOT dev_link STREQUAL "libqexml3.so.1")
    message(FATAL_ERROR "library links: libqexml3.so.1 -> ${soname_link}, libqexml3.so -> ${dev_link}")
  endif()
  qexml3_run("objdump" objdump -p "${prefix}/lib/libqexml3.so.1.0.0")
  if(NOT qexml3_output MATCHES "SONAME +libqexml3\\.so\\.1\n")
    message(FATAL_ERROR "the installed module's SONAME is not libqexml3.so.1:\n${qexml3_output}")
  endif()
  set(module "${prefix}/lib/libqexml3.so.1")
  set(tool "${prefix}/bin/qexml")
endif()

file(READ "${prefix}/lib/pkgconfig/qexml3.pc" pc)
if(NOT pc MATCHES "prefix=${prefix}\n")
  message(FATAL_ERROR "qexml3.pc does not name the install prefix ${prefix}:\n${pc}")
endif()

if(TOOLCHAIN)
  # A cross build finds packages only below its root; point it at this one.
  qexml3_build_consumer(find_package find_package "-Dqexml3_DIR=${prefix}/lib/cmake/qexml3")
else()
  qexml3_build_consumer(find_package find_package "-DCMAKE_PREFIX_PATH=${prefix}")
endif()
qexml3_run_consumer(find_package "${module}")

set(ENV{PKG_CONFIG_PATH} "${prefix}/lib/pkgconfig")
unset(ENV{PKG_CONFIG_LIBDIR})
unset(ENV{PKG_CONFIG_SYSROOT_DIR})
qexml3_build_consumer(pkg-config pkg-config)
qexml3_run_consumer(pkg-config "${module}")

qexml3_run_tool("${tool}")
