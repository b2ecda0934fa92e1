# What the project gives its users beyond the module itself: the qexml tool,
# the reference documentation with its compiled examples, the install rules
# (headers, the library, a CMake package and a pkg-config file) and the
# packages.
include(GNUInstallDirs)

add_subdirectory(tools/qexml)
include(cmake/install.cmake)
include(cmake/package.cmake)
