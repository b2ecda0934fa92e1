# The Windows ZIP (cpack -G ZIP), unpacked as a user unpacks it: it holds
# the module, the tool, the headers, both import libraries, a CMake package,
# a pkg-config file that finds its prefix from its own place, the licence,
# the notices and the documentation. The example hosts build against the
# unpacked copy through find_package and pkg-config and run under the
# emulator; a host linked through each import library runs; the tool runs.
#
# The binaries are stripped; a README at the top says what is where; the
# example hosts built are the ZIP's own copies.
#
# Variables: those of consumer.cmake, and BUILD_DIR, VERSION, BITS, OBJDUMP.
include(${CMAKE_CURRENT_LIST_DIR}/consumer.cmake)

file(REMOVE_RECURSE "${WORK_DIR}")
qexml3_run("cpack -G ZIP" cpack -G ZIP --config "${BUILD_DIR}/CPackConfig.cmake" -B "${WORK_DIR}")
set(name qexml3-${VERSION}-win${BITS})
set(zip "${WORK_DIR}/${name}.zip")
if(NOT EXISTS "${zip}")
  message(FATAL_ERROR "cpack made no ${name}.zip in ${WORK_DIR}")
endif()
# Unpacked elsewhere than the build staged it.
set(unpacked "${WORK_DIR}/unpacked here")
file(MAKE_DIRECTORY "${unpacked}")
qexml3_run("unpacking the ZIP" ${CMAKE_COMMAND} -E tar xf "${zip}" WORKING_DIRECTORY "${unpacked}")
set(top "${unpacked}/${name}")
qexml3_expect_files("${top}" README.md bin/qexml3.dll bin/qexml.exe include/qexml3/qexml3.h include/qexml3/module.hpp
                    lib/qexml3.lib lib/libqexml3.dll.a lib/cmake/qexml3/qexml3Config.cmake lib/pkgconfig/qexml3.pc
                    share/doc/qexml3/LICENSE share/doc/qexml3/THIRD-PARTY-NOTICES share/doc/qexml3/windows.md
                    share/doc/qexml3/reference.md share/doc/qexml3/qexml.md)
file(READ "${top}/README.md" readme)
if(NOT readme MATCHES "^# qexml3 ${VERSION} for ${BITS}-bit Windows\n")
  message(FATAL_ERROR "the ZIP's README.md does not name its version and bitness:\n${readme}")
endif()
foreach(binary qexml3.dll qexml.exe)
  if(EXISTS "${top}/bin/${binary}.debug")
    message(FATAL_ERROR "the ZIP holds the debug information of ${binary}, which stays in the build")
  endif()
  qexml3_run("objdump -h ${binary}" ${OBJDUMP} -h "${top}/bin/${binary}")
  if(qexml3_output MATCHES "\\.debug_")
    message(FATAL_ERROR "the ZIP's ${binary} is not stripped:\n${qexml3_output}")
  endif()
endforeach()
file(READ "${top}/lib/pkgconfig/qexml3.pc" pc)
string(FIND "${pc}" "prefix=\${pcfiledir}/../..\n" at)
if(NOT at EQUAL 0)
  message(FATAL_ERROR "the ZIP's qexml3.pc names a fixed prefix:\n${pc}")
endif()
set(module "${top}/bin/qexml3.dll")

# The example hosts as the ZIP holds them, built as docs/windows.md says:
# the cross compilers named, no toolchain file.
qexml3_use_installed_hosts("${top}/share/doc/qexml3")
set(TOOLCHAIN "")
qexml3_build_consumer(find_package find_package -DCMAKE_SYSTEM_NAME=Windows "-Dqexml3_DIR=${top}/lib/cmake/qexml3")
qexml3_run_consumer(find_package "${module}")
# A module that is not there: the hosts fail with the system's reason.
qexml3_target_path("${WORK_DIR}/missing/qexml3.dll" missing)
foreach(host example_host example_host_c)
  execute_process(COMMAND ${EMULATOR} "${WORK_DIR}/find_package/${host}.exe" "${missing}" RESULT_VARIABLE rc
                  OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(FIND "${err}" "${missing}: " named)
  if(rc EQUAL 0 OR named EQUAL -1 OR NOT err MATCHES "\\(error 126\\)")
    message(FATAL_ERROR "${host} without its module: exit status ${rc}, message:\n${err}")
  endif()
endforeach()

unset(ENV{PKG_CONFIG_PATH})
unset(ENV{PKG_CONFIG_SYSROOT_DIR})
set(ENV{PKG_CONFIG_LIBDIR} "${top}/lib/pkgconfig")
qexml3_build_consumer(pkg-config pkg-config -DCMAKE_SYSTEM_NAME=Windows)
string(FIND "${qexml3_configure_output}" "module ${top}/lib/pkgconfig/../../bin/qexml3.dll" at)
if(at EQUAL -1)
  message(FATAL_ERROR "pkg-config does not name the unpacked module:\n${qexml3_configure_output}")
endif()
qexml3_run_consumer(pkg-config "${module}")

# The import libraries are the build's, which the MSVC-ABI hosts link with
# lld-link's default flags (test msvc_hosts).
foreach(library qexml3.lib libqexml3.dll.a)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${top}/lib/${library}" "${BUILD_DIR}/bin/${library}"
                  RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    message(FATAL_ERROR "the ZIP's lib/${library} is not the build's bin/${library}")
  endif()
endforeach()

# Linked at build time, through MSVC's name for the import library and
# through mingw's.
foreach(library qexml3.lib libqexml3.dll.a)
  set(folder "${WORK_DIR}/linked-${library}")
  file(MAKE_DIRECTORY "${folder}")
  qexml3_run("linking through ${library}" ${C_COMPILER} -std=c11 -Wall -Werror -I "${top}/include"
             "${SOURCE_DIR}/tests/package/linked_host.c" "${top}/lib/${library}" -static -o "${folder}/linked_host.exe")
  file(COPY "${module}" DESTINATION "${folder}")
  qexml3_run("the host linked through ${library}" ${EMULATOR} "${folder}/linked_host.exe")
  if(NOT qexml3_output MATCHES "LoadFromString -> 1, answer 42")
    message(FATAL_ERROR "the host linked through ${library} printed:\n${qexml3_output}")
  endif()
endforeach()

qexml3_run_tool("${top}/bin/qexml.exe")
