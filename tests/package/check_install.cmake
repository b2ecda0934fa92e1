# cmake --install into a temporary prefix places the headers, the module
# with its SONAME and version, the CMake package, the pkg-config file, the
# notices and the tool; the example hosts build against the installed copy
# through find_package and through pkg-config, and run. On Linux the hosts
# built with find_package load the installed module by its full path, with
# no library search path: also after the prefix holds only the runtime
# component, and, built anew, after the whole prefix was moved; a host
# whose module is gone says why the loader failed.
#
# Variables: those of consumer.cmake, and BUILD_DIR, WINDOWS.
include(${CMAKE_CURRENT_LIST_DIR}/consumer.cmake)

file(REMOVE_RECURSE "${WORK_DIR}")
unset(ENV{LD_LIBRARY_PATH})
set(prefix "${WORK_DIR}/prefix")
qexml3_run("cmake --install" ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}")

qexml3_expect_files("${prefix}" include/qexml3/qexml3.h include/qexml3/module.hpp
                    lib/cmake/qexml3/qexml3Config.cmake lib/cmake/qexml3/qexml3ConfigVersion.cmake
                    lib/pkgconfig/qexml3.pc share/doc/qexml3/LICENSE share/doc/qexml3/THIRD-PARTY-NOTICES)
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
if(WINDOWS)
  # Relative to its own place, so that a copied install works too.
  set(pc_prefix "\${pcfiledir}/../..")
  qexml3_expect_files("${prefix}" lib/libqexml3.dll.a lib/qexml3.lib share/doc/qexml3/windows.md)
else()
  set(pc_prefix "${prefix}")
endif()
string(FIND "${pc}" "prefix=${pc_prefix}\n" at)
if(NOT at EQUAL 0)
  message(FATAL_ERROR "qexml3.pc does not begin with prefix=${pc_prefix}:\n${pc}")
endif()

# The example hosts as installed.
qexml3_use_installed_hosts("${prefix}/share/doc/qexml3")
if(TOOLCHAIN)
  # A cross build finds packages only below its root; point it at this one.
  qexml3_build_consumer(find_package find_package "-Dqexml3_DIR=${prefix}/lib/cmake/qexml3")
else()
  qexml3_build_consumer(find_package find_package "-DCMAKE_PREFIX_PATH=${prefix}")
endif()
if(WINDOWS)
  qexml3_run_consumer(find_package "${module}")
else()
  qexml3_run_consumer(find_package) # the module that the package names
endif()

set(ENV{PKG_CONFIG_PATH} "${prefix}/lib/pkgconfig")
unset(ENV{PKG_CONFIG_LIBDIR})
unset(ENV{PKG_CONFIG_SYSROOT_DIR})
qexml3_build_consumer(pkg-config pkg-config)
qexml3_run_consumer(pkg-config "${module}")

qexml3_run_tool("${tool}")

if(WINDOWS)
  return()
endif()

# Only the runtime component: the module under its run-time names and the
# notices. The host built against the full install still runs.
file(REMOVE_RECURSE "${prefix}")
qexml3_run("cmake --install --component runtime" ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}"
           --component runtime)
file(GLOB_RECURSE runtime_files LIST_DIRECTORIES false RELATIVE "${prefix}" "${prefix}/*")
list(SORT runtime_files)
set(expected lib/libqexml3.so.1 lib/libqexml3.so.1.0.0 share/doc/qexml3/LICENSE share/doc/qexml3/THIRD-PARTY-NOTICES)
if(NOT runtime_files STREQUAL expected)
  message(FATAL_ERROR "the runtime component holds ${runtime_files}, expected ${expected}")
endif()
qexml3_run_consumer(find_package)

# The whole prefix moved: the CMake package finds its new place, so a host
# built against it loads the module there.
file(REMOVE_RECURSE "${prefix}")
qexml3_run("cmake --install" ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}")
set(moved "${WORK_DIR}/moved prefix")
file(RENAME "${prefix}" "${moved}")
qexml3_use_installed_hosts("${moved}/share/doc/qexml3")
qexml3_build_consumer(relocated find_package "-DCMAKE_PREFIX_PATH=${moved}")
string(FIND "${qexml3_configure_output}" "module ${moved}/lib/libqexml3.so.1" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the moved package does not name its own module:\n${qexml3_configure_output}")
endif()
qexml3_run_consumer(relocated)

# The host built against the old place finds no module there or by its
# run-time name, and says why in the loader's words.
foreach(host example_host example_host_c)
  execute_process(COMMAND "${WORK_DIR}/find_package/${host}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(FIND "${err}" "${prefix}/lib/libqexml3.so.1: cannot open shared object file: No such file or directory" at)
  if(rc EQUAL 0 OR at EQUAL -1)
    message(FATAL_ERROR "${host} without its module: exit status ${rc}, message:\n${err}")
  endif()
endforeach()
