# Builds the plug-ins a second time against GNU Octave's own headers and
# libraries, as Octave's .mex files, when Octave is installed.
#
#   add_octave_plugin(<name> SOURCES <gateway sources> [LINK <libraries>])
#
# Output: ${CMAKE_BINARY_DIR}/octave/<name>.mex
#
# A missing Octave leaves them out, or fails with PROX_REQUIRE_ALL.

find_program(MKOCTFILE_EXECUTABLE mkoctfile)
find_program(OCTAVE_CLI_EXECUTABLE octave-cli)

set(OCTAVE_FOUND FALSE)
if(MKOCTFILE_EXECUTABLE AND OCTAVE_CLI_EXECUTABLE)
  execute_process(COMMAND ${MKOCTFILE_EXECUTABLE} -p OCTINCLUDEDIR
                  OUTPUT_VARIABLE OCTAVE_INCLUDE_DIR OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${MKOCTFILE_EXECUTABLE} -p OCTLIBDIR
                  OUTPUT_VARIABLE OCTAVE_LIBRARY_DIR OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(EXISTS "${OCTAVE_INCLUDE_DIR}/mex.h")
    set(OCTAVE_FOUND TRUE)
  endif()
endif()

if(NOT OCTAVE_FOUND)
  if(PROX_REQUIRE_ALL)
    message(FATAL_ERROR "GNU Octave (octave-cli, mkoctfile, mex.h) is required but was not found")
  endif()
  message(STATUS "GNU Octave not found: the Octave plug-ins and their tests are skipped")
endif()

function(add_octave_plugin name)
  cmake_parse_arguments(PLUGIN "" "" "SOURCES;LINK" ${ARGN})
  if(NOT OCTAVE_FOUND)
    return()
  endif()
  set(target octave_${name})
  add_library(${target} MODULE ${PLUGIN_SOURCES})
  target_include_directories(${target} PRIVATE ${OCTAVE_INCLUDE_DIR})
  target_link_directories(${target} PRIVATE ${OCTAVE_LIBRARY_DIR})
  target_link_libraries(${target} PRIVATE ${PLUGIN_LINK} octinterp octave)
  target_link_options(${target} PRIVATE
    "LINKER:--version-script=${PROJECT_SOURCE_DIR}/cmake/mex_exports.map"
    "LINKER:-rpath,${OCTAVE_LIBRARY_DIR}")
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${name} PREFIX "" SUFFIX ".mex"
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/octave)
endfunction()
