# Cross build for Windows with mingw-w64; tests run under Wine. The triplet
# chooses the target: QEXML3_MINGW_TRIPLET=i686-w64-mingw32 for 32-bit
# Windows, x86_64-w64-mingw32 for 64-bit Windows (64-bit Wine).
if(NOT QEXML3_MINGW_TRIPLET)
  message(FATAL_ERROR "Set QEXML3_MINGW_TRIPLET to i686-w64-mingw32 or x86_64-w64-mingw32")
endif()
# The compiler checks' own projects read this file again and need it too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QEXML3_MINGW_TRIPLET)
string(REGEX MATCH "^[^-]+" QEXML3_MINGW_PROCESSOR "${QEXML3_MINGW_TRIPLET}")

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${QEXML3_MINGW_PROCESSOR})
set(CMAKE_C_COMPILER ${QEXML3_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QEXML3_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${QEXML3_MINGW_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${QEXML3_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
find_program(QEXML3_WINE NAMES wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QEXML3_WINE})
if(QEXML3_MINGW_PROCESSOR STREQUAL "i686")
  # SSE2 for all code, as the platform's own compiler has done by default for
  # 32-bit code since 2012 and as every Windows since 8 requires of the
  # processor; the transcoder chooses SSE4.1 or AVX2 paths at run time.
  set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
  set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
endif()
