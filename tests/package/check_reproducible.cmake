# The DLL, its debug information and the import libraries come out byte for
# byte the same from the same sources in another folder: the sources are
# copied elsewhere, built there with the build tree's toolchain and build
# type, and the files compared with the build tree's own.
#
# Variables: SOURCE_DIR, BUILD_DIR, WORK_DIR, GENERATOR, MAKE_PROGRAM, TOOLCHAIN, MINGW_TRIPLET, BUILD_TYPE, FILES (names in
# BUILD_DIR/bin).
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/consumer.cmake)

file(REMOVE_RECURSE "${WORK_DIR}")
set(copy "${WORK_DIR}/another source")
set(build "${WORK_DIR}/another build")
file(MAKE_DIRECTORY "${copy}")

# The files that the repository tracks, or else everything but build folders.
find_program(GIT git)
set(list "${WORK_DIR}/files.txt")
if(GIT AND EXISTS "${SOURCE_DIR}/.git")
  qexml3_run("git ls-files" ${GIT} -C "${SOURCE_DIR}" ls-files --cached --others --exclude-standard)
  string(REGEX REPLACE "(^|\n)build/[^\n]*" "" files "${qexml3_output}")
  file(WRITE "${list}" "${files}")
else()
  file(GLOB entries RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*")
  list(FILTER entries EXCLUDE REGEX "^(build.*|[.]git)$")
  list(JOIN entries "\n" files)
  file(WRITE "${list}" "${files}\n")
endif()
qexml3_run("packing the sources" ${CMAKE_COMMAND} -E tar cf "${WORK_DIR}/sources.tar" "--files-from=${list}"
           WORKING_DIRECTORY "${SOURCE_DIR}")
qexml3_run("unpacking the sources" ${CMAKE_COMMAND} -E tar xf "${WORK_DIR}/sources.tar" WORKING_DIRECTORY "${copy}")

set(options -G "${GENERATOR}" "-DCMAKE_BUILD_TYPE=${BUILD_TYPE}" -DQEXML3_BUILD_TESTS=OFF -DQEXML3_WERROR=ON)
if(MAKE_PROGRAM)
  list(APPEND options "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}")
endif()
if(TOOLCHAIN)
  # The copy's own toolchain file, as a build of that folder would use.
  file(RELATIVE_PATH toolchain "${SOURCE_DIR}" "${TOOLCHAIN}")
  list(APPEND options "-DCMAKE_TOOLCHAIN_FILE=${copy}/${toolchain}" "-DQEXML3_MINGW_TRIPLET=${MINGW_TRIPLET}")
endif()
qexml3_run("configuring the other build" ${CMAKE_COMMAND} -S "${copy}" -B "${build}" ${options})
qexml3_run("the other build" ${CMAKE_COMMAND} --build "${build}" --target qexml3 qexml3_import_libraries)

foreach(name IN LISTS FILES)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${BUILD_DIR}/bin/${name}" "${build}/bin/${name}"
                  RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    message(FATAL_ERROR "${name} differs when built in another folder:\n${BUILD_DIR}/bin/${name}\n${build}/bin/${name}")
  endif()
  file(SIZE "${BUILD_DIR}/bin/${name}" size)
  message(STATUS "${name}: the same ${size} bytes from both folders")
endforeach()
