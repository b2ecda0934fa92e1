# The public headers in each language standard they promise, with every
# common warning an error: qexml3.h as C99, C11, C++11, C++14 and C++17,
# module.hpp as C++14 and C++17; on Windows after <windows.h>, and (with
# MSVC_CLANG) also as clang compiles them for the MSVC ABI.
#
# Variables: SOURCE_DIR, C_COMPILER, CXX_COMPILER, WINDOWS, MSVC_CLANG, MSVC_TARGET, VERSION.
cmake_minimum_required(VERSION 3.25)
include(${SOURCE_DIR}/tests/package/consumer.cmake)

string(REPLACE "." ";" parts "${VERSION}")
list(GET parts 0 major)
list(GET parts 1 minor)
list(GET parts 2 patch)
set(here ${SOURCE_DIR}/tests/header)
set(common -fsyntax-only -Wall -Wextra -Wpedantic -Werror -I${SOURCE_DIR}/include -DEXPECTED_MAJOR=${major}
           -DEXPECTED_MINOR=${minor} -DEXPECTED_PATCH=${patch})
set(windows_h)
if(WINDOWS)
  set(windows_h -DWITH_WINDOWS_H)
endif()

function(check what)
  qexml3_run("${what}" ${ARGN})
  message(STATUS "clean: ${what}")
endfunction()

foreach(standard c99 c11)
  check("qexml3.h as ${standard}" ${C_COMPILER} -std=${standard} ${common} -x c ${here}/use_header.c)
endforeach()
foreach(standard c++11 c++14 c++17)
  check("qexml3.h as ${standard}" ${CXX_COMPILER} -std=${standard} ${common} ${windows_h} -x c++ ${here}/use_header.cpp)
endforeach()
foreach(standard c++14 c++17)
  check("module.hpp as ${standard}" ${CXX_COMPILER} -std=${standard} ${common} ${windows_h} -DWITH_MODULE_HPP -x c++
        ${here}/use_header.cpp)
endforeach()

if(MSVC_CLANG)
  # No C library or SDK: the header alone, as a freestanding MSVC-ABI host.
  set(msvc ${MSVC_CLANG} --target=${MSVC_TARGET} -ffreestanding ${common})
  foreach(standard c99 c11)
    check("qexml3.h as ${standard} for ${MSVC_TARGET}" ${msvc} -std=${standard} -x c ${here}/use_header.c)
  endforeach()
  foreach(standard c++11 c++14 c++17)
    check("qexml3.h as ${standard} for ${MSVC_TARGET}" ${msvc} -std=${standard} -x c++ ${here}/use_header.cpp)
  endforeach()
endif()
