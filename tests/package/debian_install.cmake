# Run by check_debian_package.cmake inside a mount namespace of its own
# (unshare --mount): overlays on /usr, /etc and /var, whose changes live in
# WORK_DIR and vanish with the namespace, let dpkg install the packages
# into the running system as a user's dpkg would. The example hosts build
# against the installed files and run without any search path, the tool
# runs, and dpkg --purge removes everything again.
#
# Variables: those of consumer.cmake, and DEBS (the three .deb files).
include(${CMAKE_CURRENT_LIST_DIR}/consumer.cmake)

file(REMOVE_RECURSE "${WORK_DIR}")
foreach(folder usr etc var)
  string(FIND "${WORK_DIR}/" "/${folder}/" at)
  if(at EQUAL 0)
    message(FATAL_ERROR "the build folder ${WORK_DIR} is below /${folder}, which this test overlays")
  endif()
  set(layer "${WORK_DIR}/overlay/${folder}")
  file(MAKE_DIRECTORY "${layer}/changes" "${layer}/work")
  qexml3_run("an overlay on /${folder}" mount -t overlay overlay
             -o "lowerdir=/${folder},upperdir=${layer}/changes,workdir=${layer}/work" "/${folder}")
endforeach()

unset(ENV{LD_LIBRARY_PATH})
unset(ENV{PKG_CONFIG_PATH})
unset(ENV{PKG_CONFIG_LIBDIR})
unset(ENV{PKG_CONFIG_SYSROOT_DIR})
unset(ENV{CMAKE_PREFIX_PATH})

qexml3_run("dpkg -i" dpkg -i ${DEBS})
message(STATUS "dpkg -i:\n${qexml3_output}")
foreach(package libqexml3-1 libqexml3-dev qexml)
  qexml3_run("dpkg-query" dpkg-query -W "-f=\${Status}" ${package})
  if(NOT qexml3_output STREQUAL "install ok installed")
    message(FATAL_ERROR "${package} is '${qexml3_output}' after dpkg -i")
  endif()
endforeach()
# The trigger ran ldconfig: the loader's cache knows the module.
qexml3_run("ldconfig -p" ldconfig -p)
if(NOT qexml3_output MATCHES "libqexml3\\.so\\.1 ")
  message(FATAL_ERROR "after dpkg -i the loader's cache lacks libqexml3.so.1:\n${qexml3_output}")
endif()

# find_package finds the system's copy with no hint; the hosts load the
# module by the path that the package names. pkg-config's hosts load it by
# its run-time name, through the loader's cache.
qexml3_use_installed_hosts(/usr/share/doc/libqexml3-dev)
qexml3_build_consumer(find_package find_package)
if(NOT qexml3_configure_output MATCHES "module /usr/lib/[^\n]*/libqexml3\\.so\\.1\n")
  message(FATAL_ERROR "find_package did not find the installed module:\n${qexml3_configure_output}")
endif()
qexml3_run_consumer(find_package)
qexml3_build_consumer(pkg-config pkg-config)
qexml3_run_consumer(pkg-config)
qexml3_run_tool(/usr/bin/qexml)

qexml3_run("dpkg --purge" dpkg --purge qexml libqexml3-dev libqexml3-1)
message(STATUS "dpkg --purge:\n${qexml3_output}")
file(GLOB_RECURSE left /usr/lib/*/libqexml3* /usr/include/qexml3/* /usr/bin/qexml /usr/share/doc/libqexml3-1/*)
qexml3_run("ldconfig -p" ldconfig -p)
if(left OR qexml3_output MATCHES "libqexml3")
  message(FATAL_ERROR "dpkg --purge left files or cache entries behind: ${left}")
endif()
message(STATUS "installed, used and removed: ${DEBS}")
