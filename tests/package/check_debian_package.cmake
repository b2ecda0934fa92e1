# The three Debian packages, built as cmake/debian_packages.cmake builds
# them, pass lintian without an error or a warning, hold what each should,
# and install: in a mount namespace of this test whose /usr, /etc and /var
# are overlays that vanish with it (debian_install.cmake), dpkg -i installs
# them into the running system, the example hosts build against the
# installed files through find_package and pkg-config and run, the tool runs,
# and dpkg --purge removes them again. Where the system allows no such
# namespace, the same happens in a private dpkg root. The machine itself is
# never changed.
#
# Variables: those of consumer.cmake, and VERSION.
include(${CMAKE_CURRENT_LIST_DIR}/consumer.cmake)

file(REMOVE_RECURSE "${WORK_DIR}")
set(debs_dir "${WORK_DIR}/debs")
qexml3_run("building the packages" ${CMAKE_COMMAND} -DSOURCE_DIR=${SOURCE_DIR} -DOUTPUT_DIR=${debs_dir}
           "-DGENERATOR=${GENERATOR}" -P ${SOURCE_DIR}/cmake/debian_packages.cmake)
set(debian_version "${VERSION}-1")
foreach(package libqexml3-1 libqexml3-dev qexml)
  file(GLOB deb_${package} "${debs_dir}/${package}_${debian_version}_*.deb")
  if(NOT deb_${package})
    message(FATAL_ERROR "no ${package}_${debian_version}_*.deb in ${debs_dir}")
  endif()
  list(APPEND debs "${deb_${package}}")
endforeach()

# No error or warning; what lintian shows besides (information, and the
# overrides with their reasons) goes to the test's log.
execute_process(COMMAND lintian --fail-on error,warning ${debs} RESULT_VARIABLE rc OUTPUT_VARIABLE lintian
                ERROR_VARIABLE lintian_err)
if(NOT rc EQUAL 0 OR lintian MATCHES "(^|\n)[EW]: ")
  message(FATAL_ERROR "lintian found errors or warnings (${rc}):\n${lintian}\n${lintian_err}")
endif()
execute_process(COMMAND lintian --info --show-overrides ${debs} OUTPUT_VARIABLE lintian ERROR_QUIET)
message(STATUS "lintian: no errors or warnings; with overrides and information:\n${lintian}")

# The control fields that Debian's policy asks for.
function(expect_fields deb)
  qexml3_run("dpkg-deb --field" dpkg-deb --field "${deb}")
  foreach(field IN LISTS ARGN)
    if(NOT qexml3_output MATCHES "(^|\n)${field}")
      message(FATAL_ERROR "${deb}: the control fields lack '${field}':\n${qexml3_output}")
    endif()
  endforeach()
endfunction()
expect_fields("${deb_libqexml3-1}" "Package: libqexml3-1\n" "Section: libs\n" "Version: ${debian_version}\n"
              "Depends: [^\n]*libc6" "Maintainer: qexml3 developers <")
expect_fields("${deb_libqexml3-dev}" "Section: libdevel\n" "Depends: libqexml3-1 \\(= ${debian_version}\\)\n")
expect_fields("${deb_qexml}" "Section: text\n" "Depends: libqexml3-1 \\(>= ${VERSION}\\), [^\n]*libc6")

set(control "${WORK_DIR}/control")
qexml3_run("dpkg-deb --control" dpkg-deb --control "${deb_libqexml3-1}" "${control}")
file(READ "${control}/shlibs" shlibs)
file(READ "${control}/triggers" triggers)
if(NOT shlibs STREQUAL "libqexml3 1 libqexml3-1 (>= ${VERSION})\n" OR NOT triggers STREQUAL "activate-noawait ldconfig\n"
   OR EXISTS "${control}/postinst")
  message(FATAL_ERROR "libqexml3-1: shlibs '${shlibs}', triggers '${triggers}'; ldconfig belongs in the trigger")
endif()

# What each package holds.
function(expect_contents deb)
  qexml3_run("dpkg-deb --contents" dpkg-deb --contents "${deb}")
  foreach(path IN LISTS ARGN)
    if(NOT qexml3_output MATCHES " \\./${path}( |\n)")
      message(FATAL_ERROR "${deb} lacks ${path}:\n${qexml3_output}")
    endif()
  endforeach()
endfunction()
set(libdir "usr/lib/[a-z0-9_]+-linux-gnu")
expect_contents("${deb_libqexml3-1}" "${libdir}/libqexml3\\.so\\.${VERSION}" "${libdir}/libqexml3\\.so\\.1"
                usr/share/doc/libqexml3-1/copyright usr/share/doc/libqexml3-1/changelog\\.Debian\\.gz
                usr/share/doc/libqexml3-1/LICENSE usr/share/doc/libqexml3-1/THIRD-PARTY-NOTICES)
expect_contents("${deb_libqexml3-dev}" "${libdir}/libqexml3\\.so" usr/include/qexml3/qexml3\\.h
                usr/include/qexml3/module\\.hpp "${libdir}/cmake/qexml3/qexml3Config\\.cmake"
                "${libdir}/pkgconfig/qexml3\\.pc" usr/share/doc/libqexml3-dev/copyright)
expect_contents("${deb_qexml}" usr/bin/qexml usr/share/man/man1/qexml\\.1\\.gz usr/share/doc/qexml/copyright)

# Stripped for the package, the module still defines exactly its five exports.
set(unpacked "${WORK_DIR}/unpacked")
qexml3_run("dpkg -x" dpkg -x "${deb_libqexml3-1}" "${unpacked}")
file(GLOB module "${unpacked}/usr/lib/*/libqexml3.so.${VERSION}")
qexml3_run("the packaged module's exports" ${CMAKE_COMMAND} -DMODULE=${module} -DNM=nm
           -P "${SOURCE_DIR}/tests/check_exports_linux.cmake")

# Installed, used and removed in a mount namespace of its own, where the
# system allows one with overlay mounts; elsewhere (or with
# QEXML3_TEST_DPKG_ROOT=1) in a private dpkg root of this test.
execute_process(COMMAND unshare --mount --propagation private sh -c
                        "mkdir -p '${WORK_DIR}/probe/changes' '${WORK_DIR}/probe/work' && mount -t overlay overlay -o 'lowerdir=/usr,upperdir=${WORK_DIR}/probe/changes,workdir=${WORK_DIR}/probe/work' /usr"
                RESULT_VARIABLE no_namespace OUTPUT_QUIET ERROR_VARIABLE namespace_error)
# A build folder below one of the overlaid folders would be hidden by its
# overlay: such a build takes the private root too.
set(below_overlay "")
foreach(folder usr etc var)
  string(FIND "${WORK_DIR}/" "/${folder}/" at)
  if(at EQUAL 0)
    set(below_overlay "/${folder}")
  endif()
endforeach()
if(NOT no_namespace AND NOT below_overlay AND NOT "$ENV{QEXML3_TEST_DPKG_ROOT}" STREQUAL "1")
  execute_process(
    COMMAND unshare --mount --propagation private
            ${CMAKE_COMMAND} "-DDEBS=${debs}" -DSOURCE_DIR=${SOURCE_DIR} -DWORK_DIR=${WORK_DIR}/installed
            "-DGENERATOR=${GENERATOR}" -DMAKE_PROGRAM=${MAKE_PROGRAM} -DC_COMPILER=${C_COMPILER}
            -DCXX_COMPILER=${CXX_COMPILER} "-DC_FLAGS=${C_FLAGS}" "-DCXX_FLAGS=${CXX_FLAGS}"
            "-DLINKER_FLAGS=${LINKER_FLAGS}" -P ${CMAKE_CURRENT_LIST_DIR}/debian_install.cmake
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "installing, using and removing the packages failed (${rc})")
  endif()
  return()
endif()

if(below_overlay)
  message(STATUS "the build folder is below ${below_overlay}, which the namespace overlays: installing into a private dpkg root")
elseif(no_namespace)
  message(STATUS "no mount namespace with overlays here (${namespace_error}): installing into a private dpkg root")
else()
  message(STATUS "QEXML3_TEST_DPKG_ROOT=1: installing into a private dpkg root")
endif()
set(root "${WORK_DIR}/dpkg-root")
file(MAKE_DIRECTORY "${root}/var/lib/dpkg/info" "${root}/var/lib/dpkg/updates" "${root}/var/lib/dpkg/triggers")
file(WRITE "${root}/var/lib/dpkg/status" "")
file(WRITE "${root}/var/lib/dpkg/available" "")
# The libraries that the packages depend on are the machine's, outside the
# root; the packages have no maintainer scripts.
set(dpkg dpkg "--root=${root}" --force-depends --force-script-chrootless --log=${WORK_DIR}/dpkg.log)
qexml3_run("dpkg -i (private root)" ${dpkg} -i ${debs})
qexml3_run("dpkg-query (private root)" dpkg-query "--root=${root}" -W "-f=\${Package} \${Status}\n")
foreach(package libqexml3-1 libqexml3-dev qexml)
  if(NOT qexml3_output MATCHES "(^|\n)${package} install ok installed\n")
    message(FATAL_ERROR "${package} is not installed in ${root}:\n${qexml3_output}")
  endif()
endforeach()
unset(ENV{LD_LIBRARY_PATH})
# The example hosts as libqexml3-dev installs them.
qexml3_use_installed_hosts("${root}/usr/share/doc/libqexml3-dev")
qexml3_build_consumer(find_package find_package "-DCMAKE_PREFIX_PATH=${root}/usr")
qexml3_run_consumer(find_package) # the module that the package names, below the root
file(GLOB pc_dir "${root}/usr/lib/*/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "${pc_dir}")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${root}")
unset(ENV{PKG_CONFIG_LIBDIR})
qexml3_build_consumer(pkg-config pkg-config)
file(GLOB module "${root}/usr/lib/*/libqexml3.so.1")
qexml3_run_consumer(pkg-config "${module}")
qexml3_run_tool("${root}/usr/bin/qexml")
qexml3_run("dpkg --purge (private root)" ${dpkg} --purge qexml libqexml3-dev libqexml3-1)
file(GLOB_RECURSE left LIST_DIRECTORIES false "${root}/usr/*")
if(left)
  message(FATAL_ERROR "dpkg --purge left files behind: ${left}")
endif()
