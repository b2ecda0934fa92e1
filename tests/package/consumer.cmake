# Shared steps of the packaging tests: build the example host as a project of
# its own against an installed qexml3, run it, and run an installed qexml.
#
# Variables: SOURCE_DIR, WORK_DIR, GENERATOR, MAKE_PROGRAM, C_COMPILER,
# CXX_COMPILER, TOOLCHAIN and MINGW_TRIPLET (cross builds), C_FLAGS, CXX_FLAGS and LINKER_FLAGS
# (the build's own, so that sanitizer builds meet their runtime), EMULATOR
# (runs target programs).
cmake_minimum_required(VERSION 3.25)

# Runs a command; stops the test with its output when it fails.
# Wine's launcher now and then fails to start a program that it starts at
# once when asked again, and says so on standard output (no program of ours
# does): such a command is run once more.
function(qexml3_run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(rc EQUAL 1 AND out MATCHES "^Application could not be started")
    message(STATUS "the runner could not start ${what}; started again")
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  endif()
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${ARGN}\n${out}\n${err}")
  endif()
  set(qexml3_output "${out}" PARENT_SCOPE)
endfunction()

function(qexml3_expect_files root)
  foreach(file IN LISTS ARGN)
    if(NOT EXISTS "${root}/${file}")
      message(FATAL_ERROR "missing from ${root}: ${file}")
    endif()
  endforeach()
endfunction()

# A path that a program of the target can open.
function(qexml3_target_path path out)
  if(EMULATOR)
    string(REPLACE "/" "\\" path "Z:${path}")
  endif()
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

# Where the example hosts' project is: the installed copy that a check names
# with qexml3_use_installed_hosts, else the source tree's.
set(QEXML3_CONSUMER_DIR "${SOURCE_DIR}/examples/consumer")
macro(qexml3_use_installed_hosts docdir)
  qexml3_expect_files("${docdir}" hosts/example_host.cpp hosts/example_host.c hosts/consumer/CMakeLists.txt)
  set(QEXML3_CONSUMER_DIR "${docdir}/hosts/consumer")
endmacro()

# Configures and builds the example hosts' project (both hosts) in
# WORK_DIR/<name>, finding qexml3
# the way given (find_package or pkg-config); extra arguments go to cmake.
function(qexml3_build_consumer name way)
  set(build "${WORK_DIR}/${name}")
  set(options -G "${GENERATOR}" -DQEXML3_FIND_WITH=${way} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
              "-DCMAKE_C_FLAGS=${C_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}")
  if(MAKE_PROGRAM)
    list(APPEND options "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}")
  endif()
  if(TOOLCHAIN)
    list(APPEND options "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}" "-DQEXML3_MINGW_TRIPLET=${MINGW_TRIPLET}")
  else()
    list(APPEND options "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}" "-DCMAKE_C_COMPILER=${C_COMPILER}")
  endif()
  qexml3_run("configuring the example host (${way})"
             ${CMAKE_COMMAND} -S "${QEXML3_CONSUMER_DIR}" -B "${build}" ${options} ${ARGN})
  if(NOT qexml3_output MATCHES "qexml3 1\\.0\\.[0-9]+, module ")
    message(FATAL_ERROR "the example host did not find qexml3 through ${way}:\n${qexml3_output}")
  endif()
  set(qexml3_configure_output "${qexml3_output}" PARENT_SCOPE)
  qexml3_run("building the example host (${way})" ${CMAKE_COMMAND} --build "${build}")
endfunction()

# What each example host prints when all went well.
set(QEXML3_HOST_LINES_example_host "a bad document: line 2, column 16: expected " "host example.org, port 8080"
                                   "<!-- production -->" "port=\"9090\"")
set(QEXML3_HOST_LINES_example_host_c "port 8080" "<!-- production -->" "port=\"9090\"")

# Runs both example hosts that qexml3_build_consumer built: on the module
# named, or with no argument (they then load the module that the CMake
# package names).
function(qexml3_run_consumer name)
  set(arguments)
  if(ARGC GREATER 1)
    qexml3_target_path("${ARGV1}" module)
    set(arguments "${module}")
  endif()
  foreach(host example_host example_host_c)
    file(GLOB program "${WORK_DIR}/${name}/${host}" "${WORK_DIR}/${name}/${host}.exe")
    if(NOT program)
      message(FATAL_ERROR "no ${host} was built in ${WORK_DIR}/${name}")
    endif()
    qexml3_run("the example host ${host} (${name})" ${EMULATOR} ${program} ${arguments})
    foreach(line IN LISTS QEXML3_HOST_LINES_${host})
      string(FIND "${qexml3_output}" "${line}" at)
      if(at EQUAL -1)
        message(FATAL_ERROR "the example host ${host} (${name}) did not print '${line}':\n${qexml3_output}")
      endif()
    endforeach()
  endforeach()
endfunction()

# Runs an installed qexml, which finds the installed module by itself.
function(qexml3_run_tool tool)
  set(probe "${WORK_DIR}/probe.xml")
  file(WRITE "${probe}" "<probe><found>yes</found></probe>")
  qexml3_target_path("${probe}" target_probe)
  qexml3_run("the installed qexml" ${EMULATOR} "${tool}" get "${target_probe}" "probe\\found")
  if(NOT qexml3_output STREQUAL "yes\n")
    message(FATAL_ERROR "the installed qexml printed '${qexml3_output}', expected 'yes'")
  endif()
endfunction()
