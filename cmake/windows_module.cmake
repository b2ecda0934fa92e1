# The Windows module's own parts: its export table from the
# module-definition file, a version resource, the debug information in a
# file of its own beside the stripped DLL, and import libraries for hosts
# that link the module at build time instead of loading it.
set(QEXML3_DEF_SOURCE ${PROJECT_SOURCE_DIR}/module/qexml3.def)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QEXML3_DEF_SOURCE})
file(READ ${QEXML3_DEF_SOURCE} QEXML3_DEF_TEXT)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  # x64 has one calling convention, whose names carry no decoration.
  string(REGEX REPLACE " = [A-Za-z_]+@[0-9]+" "" QEXML3_DEF_TEXT "${QEXML3_DEF_TEXT}")
  set(QEXML3_DEF ${CMAKE_BINARY_DIR}/windows/qexml3.def)
  file(CONFIGURE OUTPUT ${QEXML3_DEF} CONTENT "${QEXML3_DEF_TEXT}" @ONLY)
  set(QEXML3_LLVM_MACHINE i386:x86-64)
  set(QEXML3_BITS 64)
else()
  set(QEXML3_DEF ${QEXML3_DEF_SOURCE})
  set(QEXML3_LLVM_MACHINE i386)
  set(QEXML3_BITS 32)
endif()

configure_file(${PROJECT_SOURCE_DIR}/cmake/qexml3_version.rc.in ${CMAKE_BINARY_DIR}/windows/qexml3_version.rc @ONLY)
target_sources(qexml3 PRIVATE ${QEXML3_DEF} ${CMAKE_BINARY_DIR}/windows/qexml3_version.rc)

# The binutils of the same cross toolchain as the compiler.
string(REGEX REPLACE "gcc(-posix|-win32)?$" "" QEXML3_MINGW_PREFIX "${CMAKE_C_COMPILER}")
find_program(QEXML3_OBJCOPY NAMES ${QEXML3_MINGW_PREFIX}objcopy REQUIRED)

# Stripped like release binaries; debuggers find <name>.debug, which stays
# in the build folder, through the debug link. objcopy stamps the PE header
# with the time unless SOURCE_DATE_EPOCH names one: 0, as the link
# (--no-insert-timestamp) left it.
function(qexml3_strip_windows_binary target)
  set(objcopy ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0 ${QEXML3_OBJCOPY})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${objcopy} --only-keep-debug $<TARGET_FILE_NAME:${target}> $<TARGET_FILE_NAME:${target}>.debug
    COMMAND ${objcopy} --strip-all --add-gnu-debuglink=$<TARGET_FILE_NAME:${target}>.debug
            $<TARGET_FILE_NAME:${target}>
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
    VERBATIM)
endfunction()
qexml3_strip_windows_binary(qexml3)

# Import libraries name only the export that is not PRIVATE, GetDLLObject.
# On 32-bit Windows a host's declaration refers to the decorated __stdcall
# name (_GetDLLObject@0); -k maps it to the DLL's plain export name. LLVM's
# dlltool writes short import members, which mingw's ld and lld-link both
# read: they carry the SEH-safe mark that lld-link's default /safeseh asks
# of 32-bit members, and name nothing but qexml3.dll, so the archive is the
# same from whatever folder it is built.
find_program(QEXML3_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED)
string(REGEX REPLACE "([A-Za-z_]+) = ([A-Za-z_]+@[0-9]+)" "\\2" QEXML3_IMPORT_DEF_TEXT "${QEXML3_DEF_TEXT}")
set(QEXML3_IMPORT_DEF ${CMAKE_BINARY_DIR}/windows/qexml3-import.def)
file(CONFIGURE OUTPUT ${QEXML3_IMPORT_DEF} CONTENT "${QEXML3_IMPORT_DEF_TEXT}" @ONLY)
set(QEXML3_IMPORT_LIBRARY ${CMAKE_BINARY_DIR}/bin/libqexml3.dll.a)
set(QEXML3_MSVC_IMPORT_LIBRARY ${CMAKE_BINARY_DIR}/bin/qexml3.lib)
add_custom_command(OUTPUT ${QEXML3_IMPORT_LIBRARY} ${QEXML3_MSVC_IMPORT_LIBRARY}
  COMMAND ${QEXML3_LLVM_DLLTOOL} -m ${QEXML3_LLVM_MACHINE} -k -d ${QEXML3_IMPORT_DEF} -D qexml3.dll
          -l ${QEXML3_MSVC_IMPORT_LIBRARY}
  # The same archive under mingw's name.
  COMMAND ${CMAKE_COMMAND} -E copy ${QEXML3_MSVC_IMPORT_LIBRARY} ${QEXML3_IMPORT_LIBRARY}
  DEPENDS ${QEXML3_IMPORT_DEF}
  VERBATIM)
add_custom_target(qexml3_import_libraries ALL DEPENDS ${QEXML3_IMPORT_LIBRARY} ${QEXML3_MSVC_IMPORT_LIBRARY})
