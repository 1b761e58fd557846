# Builds a MEX plug-in against the stand-in host (host/).
#
#   add_mex_plugin(<name> SOURCES <sources> [LINK <libraries>])
#
# Output: ${CMAKE_BINARY_DIR}/<name>.mexa64, exporting mexFunction alone
# (symbol version MEX) and needing libmx, libmex and libmat at load time.
#
#   add_mex_export_test(<name>)
#
# Registers a test that fails unless plug-in <name> exports exactly that
# and needs those three libraries.

function(add_mex_plugin name)
  cmake_parse_arguments(PLUGIN "" "" "SOURCES;LINK" ${ARGN})
  set(exports_map ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/mex_exports.map)
  add_library(${name} MODULE ${PLUGIN_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/host/include)
  # The host libraries are needed at load time even when no symbol of one is
  # used, as a real host's plug-ins need them.
  target_link_libraries(${name} PRIVATE ${PLUGIN_LINK} -Wl,--no-as-needed mx mex mat)
  target_link_options(${name} PRIVATE "LINKER:--no-undefined"
                      "LINKER:--version-script=${exports_map}")
  set_target_properties(${name} PROPERTIES
    PREFIX "" SUFFIX ".mexa64"
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
    LINK_DEPENDS ${exports_map})
endfunction()

function(add_mex_export_test name)
  set(check ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../tests/host/check_exports.sh)
  add_test(NAME ${name}.exports COMMAND sh ${check} $<TARGET_FILE:${name}>)
endfunction()
