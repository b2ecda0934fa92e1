# Builds the Debian packages from the source tree, the way Debian's own
# helpers build and lay them out: a build of its own with prefix /usr (so
# the multiarch library folder) and dpkg-buildflags' flags, hardening
# included; then
#
#   libqexml3-1    the module (section libs), with its shlibs file and the
#                  ldconfig trigger
#   libqexml3-dev  the headers, the libqexml3.so link, the CMake package, the
#                  pkg-config file and the documentation (section libdevel)
#   qexml          the tool and its manual page qexml(1) (section text)
#
# each with its DEP-5 copyright file and changelog.Debian.gz, stripped, with
# md5sums and the dependencies that dpkg-shlibdeps finds.
#
#   cmake -DSOURCE_DIR=<source> -DOUTPUT_DIR=<folder> [-DGENERATOR=Ninja] -P cmake/debian_packages.cmake
#
# (cmake --build <build> --target debian-packages does this into
# <build>/debian.) Prints the paths of the three .deb files.
cmake_minimum_required(VERSION 3.25)

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${ARGN}\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

# The flags that Debian's packages are built with.
set(ENV{DEB_BUILD_MAINT_OPTIONS} hardening=+all)
foreach(flag CFLAGS CXXFLAGS CPPFLAGS LDFLAGS)
  run("dpkg-buildflags" dpkg-buildflags --get ${flag})
  string(STRIP "${run_output}" ${flag})
endforeach()

file(REMOVE_RECURSE "${OUTPUT_DIR}")
set(build "${OUTPUT_DIR}/build")
set(generator)
if(GENERATOR)
  set(generator -G "${GENERATOR}")
endif()
run("configuring the package build" ${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${build}" ${generator}
    -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr -DQEXML3_BUILD_TESTS=OFF -DQEXML3_WERROR=ON
    "-DCMAKE_C_FLAGS=${CFLAGS} ${CPPFLAGS}" "-DCMAKE_CXX_FLAGS=${CXXFLAGS} ${CPPFLAGS}"
    "-DCMAKE_SHARED_LINKER_FLAGS=${LDFLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LDFLAGS}")
run("the package build" ${CMAKE_COMMAND} --build "${build}" --target qexml3 qexml)
include("${build}/package/debian_settings.cmake")

run("dpkg --print-architecture" dpkg --print-architecture)
string(STRIP "${run_output}" architecture)

set(stage "${OUTPUT_DIR}/stage")
set(roots "${OUTPUT_DIR}/roots")

# Each install component into a staging folder of its own.
foreach(component runtime development tool documentation)
  set(ENV{DESTDIR} "${stage}/${component}")
  run("cmake --install (${component})" ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix /usr
      --component ${component})
endforeach()
unset(ENV{DESTDIR})

set(lib "usr/${CMAKE_INSTALL_LIBDIR}")
set(docs "${stage}/documentation/usr/${CMAKE_INSTALL_DOCDIR}")

# ---- What each package holds ---------------------------------------------------

set(package_libqexml3-1 "${roots}/libqexml3-1")
file(COPY "${stage}/runtime/${lib}/" DESTINATION "${package_libqexml3-1}/${lib}")

set(package_libqexml3-dev "${roots}/libqexml3-dev")
file(COPY "${stage}/development/usr/" DESTINATION "${package_libqexml3-dev}/usr")
file(COPY "${docs}/" DESTINATION "${package_libqexml3-dev}/usr/share/doc/libqexml3-dev" PATTERN qexml.md EXCLUDE)

set(package_qexml "${roots}/qexml")
file(COPY "${stage}/tool/usr/" DESTINATION "${package_qexml}/usr")
file(COPY "${docs}/qexml.md" DESTINATION "${package_qexml}/usr/share/doc/qexml")
set(tool "${package_qexml}/usr/${CMAKE_INSTALL_BINDIR}/qexml")
set(man "${package_qexml}/usr/share/man/man1")
file(MAKE_DIRECTORY "${man}")
run("the manual page" ${CMAKE_COMMAND} -DTOOL=${BUILD_DIR}/bin/qexml -DOUTPUT=${man}/qexml.1 -DVERSION=${PROJECT_VERSION}
    -DDATE=${QEXML3_RELEASE_DATE} -P ${CMAKE_CURRENT_LIST_DIR}/qexml_manpage.cmake)
run("gzip qexml.1" gzip -9n "${man}/qexml.1")

# As dh_strip leaves them; the debug information stays in the build.
set(module "${package_libqexml3-1}/${lib}/libqexml3.so.${PROJECT_VERSION}")
run("strip the module" strip --strip-unneeded --remove-section=.comment --remove-section=.note "${module}")
run("strip the tool" strip --remove-section=.comment --remove-section=.note "${tool}")
# A shared library is not a program.
file(CHMOD "${module}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# ---- Dependencies from the libraries that the binaries link ----------------------

# dpkg-shlibdeps reads the source's control file; a minimal one will do.
set(shlibdeps_dir "${OUTPUT_DIR}/shlibdeps")
file(WRITE "${shlibdeps_dir}/debian/control" "Source: qexml3\n\nPackage: libqexml3-1\nArchitecture: any\n")
function(shlib_depends binary out)
  execute_process(COMMAND dpkg-shlibdeps -O -e "${binary}" WORKING_DIRECTORY "${shlibdeps_dir}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT text MATCHES "shlibs:Depends=([^\n]+)")
    message(FATAL_ERROR "dpkg-shlibdeps failed on ${binary} (${rc}):\n${text}\n${err}")
  endif()
  set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()
shlib_depends("${module}" depends_libqexml3-1)
shlib_depends("${tool}" tool_depends)

set(depends_libqexml3-dev "libqexml3-1 (= ${QEXML3_DEBIAN_VERSION})")
set(depends_qexml "libqexml3-1 (>= ${PROJECT_VERSION}), ${tool_depends}")

set(section_libqexml3-1 libs)
set(section_libqexml3-dev libdevel)
set(section_qexml text)

# ---- Descriptions ------------------------------------------------------------------

set(about
" qexml3 is an in-process component module that gives its host programs an
 editable XML document behind a small, fixed binary interface. A host loads
 the module at run time, makes tree objects through its class factory or its
 GetDLLObject export, and loads, walks, edits and saves documents through
 the numbered slots of the tree's interfaces.
 .
")
set(description_libqexml3-1 "XML document component with a fixed binary interface
${about} This package holds the module, libqexml3.so.${PROJECT_VERSION_MAJOR}.")
set(description_libqexml3-dev "XML document component with a fixed binary interface - development files
${about} This package holds the headers for C and C++ hosts, the CMake package
 (find_package(qexml3)), the pkg-config file and the reference documentation.")
set(description_qexml "command-line tool to query and edit XML documents with qexml3
${about} This package holds qexml, which prints, queries, edits and checks XML
 documents through the module, as a host like any other.")

# ---- Control files, documentation and the packages -------------------------------------

configure_file("${CMAKE_CURRENT_LIST_DIR}/debian/copyright.in" "${OUTPUT_DIR}/copyright" @ONLY)
configure_file("${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in" "${OUTPUT_DIR}/changelog.Debian" @ONLY)

set(debs)
foreach(package libqexml3-1 libqexml3-dev qexml)
  set(root "${package_${package}}")
  set(doc "${root}/usr/share/doc/${package}")
  file(COPY "${OUTPUT_DIR}/copyright" DESTINATION "${doc}")
  # The licence and the notices, beside the copyright file that holds them too.
  file(COPY "${stage}/runtime/usr/${CMAKE_INSTALL_DOCDIR}/" DESTINATION "${doc}")
  file(COPY "${OUTPUT_DIR}/changelog.Debian" DESTINATION "${doc}")
  run("gzip changelog.Debian" gzip -9nf "${doc}/changelog.Debian")
  # These packages are made outside Debian's archive: no ITP bug to close.
  file(WRITE "${root}/usr/share/lintian/overrides/${package}"
       "# Built outside Debian's archive: there is no ITP bug for the first changelog entry to close.\n"
       "${package}: initial-upload-closes-no-bugs\n")

  # Every folder 0755, every file 0644 but programs, owned by root (dpkg-deb
  # --root-owner-group).
  run("chmod" chmod -R u+rwX,go+rX,go-w "${root}")

  # md5sums and Installed-Size (KiB, as du counts them) over what the
  # package installs.
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${root}" "${root}/*")
  list(SORT files)
  set(md5sums "")
  set(kib 0)
  foreach(file IN LISTS files)
    if(IS_SYMLINK "${root}/${file}")
      math(EXPR kib "${kib} + 1")
      continue()
    endif()
    file(MD5 "${root}/${file}" sum)
    string(APPEND md5sums "${sum}  ${file}\n")
    file(SIZE "${root}/${file}" bytes)
    math(EXPR kib "${kib} + (${bytes} + 1023) / 1024")
  endforeach()
  file(GLOB_RECURSE folders LIST_DIRECTORIES true "${root}/*")
  list(LENGTH folders entries)
  list(LENGTH files file_count)
  math(EXPR kib "${kib} + ${entries} - ${file_count}")

  set(control "${root}/DEBIAN")
  file(MAKE_DIRECTORY "${control}")
  file(WRITE "${control}/md5sums" "${md5sums}")
  file(WRITE "${control}/control" "Package: ${package}
Source: qexml3
Version: ${QEXML3_DEBIAN_VERSION}
Architecture: ${architecture}
Maintainer: ${QEXML3_MAINTAINER}
Installed-Size: ${kib}
Depends: ${depends_${package}}
Section: ${section_${package}}
Priority: optional
Description: ${description_${package}}
")
  if(package STREQUAL "libqexml3-1")
    # Hosts built against this version need at least it; the SONAME's major
    # version names the package.
    file(WRITE "${control}/shlibs"
         "libqexml3 ${PROJECT_VERSION_MAJOR} libqexml3-${PROJECT_VERSION_MAJOR} (>= ${PROJECT_VERSION})\n")
    file(WRITE "${control}/triggers" "activate-noawait ldconfig\n")
  endif()
  run("chmod control" chmod -R u+rwX,go+rX,go-w "${control}")

  set(deb "${OUTPUT_DIR}/${package}_${QEXML3_DEBIAN_VERSION}_${architecture}.deb")
  run("dpkg-deb --build ${package}" dpkg-deb --root-owner-group -Zxz --build "${root}" "${deb}")
  list(APPEND debs "${deb}")
endforeach()
file(REMOVE_RECURSE "${stage}" "${shlibdeps_dir}" "${build}")
string(REPLACE ";" "\n" debs "${debs}")
message("${debs}")
