# The module's code is one static library per layer, each linking only the
# layers below it (docs/architecture.md). The module, the tool, the tests,
# the fuzz targets and the benchmark link these libraries; nothing is
# compiled twice.
# qexml3_layer(name [OBJECT] sources...): a STATIC library unless OBJECT.
function(qexml3_layer name)
  set(kind STATIC)
  if(ARGV1 STREQUAL "OBJECT")
    set(kind OBJECT)
    list(REMOVE_AT ARGN 0)
  endif()
  add_library(${name} ${kind} ${ARGN})
  target_include_directories(${name} PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
                                            $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>)
  # Only the module's exports are visible outside it.
  set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  qexml3_warnings(${name})
endfunction()
