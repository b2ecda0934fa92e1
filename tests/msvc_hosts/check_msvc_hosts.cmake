# Hosts built for the MSVC ABI, as Microsoft's compiler builds them: clang for
# the *-pc-windows-msvc target, no C library, linked by lld-link with its
# default flags (so /safeseh on 32-bit) against the module's own import
# library and a kernel32 import library made here. The same source is built
# as C (the C view's tables) and as C++14, the MSVC compiler's default (the
# class view); both run under the emulator beside the module and call every
# slot of every interface with a check of the stack pointer around each call.
#
# Variables: SOURCE_DIR, WORK_DIR, MODULE, IMPORT_LIBRARY, BITS, CLANG, LLD_LINK, DLLTOOL, EMULATOR.
cmake_minimum_required(VERSION 3.25)
include(${SOURCE_DIR}/tests/package/consumer.cmake)

set(here ${SOURCE_DIR}/tests/msvc_hosts)
if(BITS EQUAL 64)
  set(target x86_64-pc-windows-msvc)
  set(machine i386:x86-64)
else()
  set(target i686-pc-windows-msvc)
  set(machine i386)
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

file(READ ${here}/kernel32.def def)
if(BITS EQUAL 64)
  string(REGEX REPLACE "@[0-9]+" "" def "${def}")
endif()
file(WRITE "${WORK_DIR}/kernel32.def" "${def}")
qexml3_run("the kernel32 import library" ${DLLTOOL} -m ${machine} -k -d "${WORK_DIR}/kernel32.def"
           -l "${WORK_DIR}/kernel32.lib")

set(flags --target=${target} -ffreestanding -fno-builtin -fno-stack-protector -O2 -Wall -Wextra -Werror
          -I${SOURCE_DIR}/include)
qexml3_run("compiling the runtime" ${CLANG} ${flags} -std=c11 -c ${here}/freestanding.c
           -o "${WORK_DIR}/freestanding.obj")
qexml3_run("compiling the C host" ${CLANG} ${flags} -std=c11 -c ${here}/every_slot.c -o "${WORK_DIR}/c_view.obj")
qexml3_run("compiling the C++ host" ${CLANG} ${flags} -x c++ -std=c++14 -fno-exceptions -fno-rtti -c
           ${here}/every_slot.c -o "${WORK_DIR}/cpp_view.obj")

file(COPY "${MODULE}" DESTINATION "${WORK_DIR}")
foreach(view c_view cpp_view)
  qexml3_run("linking the ${view} host" ${LLD_LINK} /nologo /entry:host_entry /subsystem:console /nodefaultlib
             "/out:${WORK_DIR}/${view}.exe" "${WORK_DIR}/${view}.obj" "${WORK_DIR}/freestanding.obj"
             "${WORK_DIR}/kernel32.lib" "${IMPORT_LIBRARY}")
  execute_process(COMMAND ${EMULATOR} "${WORK_DIR}/${view}.exe" WORKING_DIRECTORY "${WORK_DIR}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "-bit MSVC ABI: [0-9]+ calls with a balanced stack, every result as expected")
    message(FATAL_ERROR "the ${view} host (exit status ${rc}):\n${out}\n${err}")
  endif()
  message(STATUS "${out}")
endforeach()
