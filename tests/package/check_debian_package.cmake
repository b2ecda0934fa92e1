# cpack builds a Debian package that unpacks (dpkg -x, which needs no root
# and leaves the machine as it is) into a folder below /usr, with its
# metadata; the example host builds against the unpacked copy through
# find_package and pkg-config, and runs; the packaged tool runs.
#
# Variables: those of consumer.cmake, and BUILD_DIR, VERSION.
include(${CMAKE_CURRENT_LIST_DIR}/consumer.cmake)

file(REMOVE_RECURSE "${WORK_DIR}")
qexml3_run("cpack" cpack -G DEB --config "${BUILD_DIR}/CPackConfig.cmake" -B "${WORK_DIR}")
file(GLOB deb "${WORK_DIR}/qexml3_${VERSION}_*.deb")
if(NOT deb)
  message(FATAL_ERROR "cpack made no qexml3_${VERSION}_*.deb in ${WORK_DIR}")
endif()

qexml3_run("dpkg-deb --field" dpkg-deb --field "${deb}" Package Version Depends)
foreach(field "Package: qexml3" "Version: ${VERSION}" "Depends: [^\n]*libc6")
  if(NOT qexml3_output MATCHES "${field}")
    message(FATAL_ERROR "the package's control fields lack '${field}':\n${qexml3_output}")
  endif()
endforeach()
qexml3_run("dpkg-deb --info" dpkg-deb --info "${deb}")
if(NOT qexml3_output MATCHES "shlibs" OR NOT qexml3_output MATCHES "postinst")
  message(FATAL_ERROR "the package has no shlibs file or ldconfig call:\n${qexml3_output}")
endif()

set(root "${WORK_DIR}/root")
qexml3_run("dpkg -x" dpkg -x "${deb}" "${root}")
qexml3_expect_files("${root}/usr" lib/libqexml3.so.1.0.0 lib/libqexml3.so.1 lib/libqexml3.so
                    include/qexml3/qexml3.h include/qexml3/module.hpp lib/cmake/qexml3/qexml3Config.cmake
                    lib/pkgconfig/qexml3.pc bin/qexml share/doc/qexml3/reference.md)
# Stripped for the package, the module still defines exactly its five exports.
qexml3_run("the packaged module's exports" ${CMAKE_COMMAND} -DMODULE=${root}/usr/lib/libqexml3.so.1.0.0 -DNM=nm
           -P "${SOURCE_DIR}/tests/check_exports_linux.cmake")
file(READ "${root}/usr/lib/pkgconfig/qexml3.pc" pc)
if(NOT pc MATCHES "prefix=/usr\n")
  message(FATAL_ERROR "the packaged qexml3.pc does not name /usr:\n${pc}")
endif()

qexml3_build_consumer(find_package find_package "-DCMAKE_PREFIX_PATH=${root}/usr")
qexml3_run_consumer(find_package "${root}/usr/lib/libqexml3.so.1")

# The package's pkg-config file names /usr; the unpacked copy is a sysroot.
set(ENV{PKG_CONFIG_PATH} "${root}/usr/lib/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${root}")
unset(ENV{PKG_CONFIG_LIBDIR})
qexml3_build_consumer(pkg-config pkg-config)
qexml3_run_consumer(pkg-config "${root}/usr/lib/libqexml3.so.1")

qexml3_run_tool("${root}/usr/bin/qexml")
