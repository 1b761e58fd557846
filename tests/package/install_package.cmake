# cmake -DBUILD_DIR=... -DPREFIX=... -DCONSUMER_BUILD=... -DLIBDIR=... -DINCLUDEDIR=...
#       [-DCONFIG=...] -P install_package.cmake
#
# Installs BUILD_DIR into a fresh PREFIX, starts the consumer's build afresh,
# and fails unless exactly the package was installed: the public headers, the
# archive and the package files; nothing of the host, the plug-ins, the
# tests or the benchmarks.
cmake_minimum_required(VERSION 3.20)
file(REMOVE_RECURSE ${PREFIX} ${CONSUMER_BUILD})

set(config_option)
if(CONFIG)
  set(config_option --config ${CONFIG})
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX} ${config_option}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()

set(package_dir ${LIBDIR}/cmake/DegreeProx)
set(required ${INCLUDEDIR}/degree_prox.h ${INCLUDEDIR}/seed_and_errors.h
             ${LIBDIR}/libdegree_prox.a
             ${package_dir}/DegreeProxConfig.cmake ${package_dir}/DegreeProxConfigVersion.cmake
             ${package_dir}/DegreeProxTargets.cmake)
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${PREFIX} ${PREFIX}/*)
foreach(file IN LISTS required)
  if(NOT file IN_LIST installed)
    message(SEND_ERROR "not installed: ${file}")
  endif()
endforeach()
foreach(file IN LISTS installed)
  # The per-configuration half of the exported targets, whatever the build type.
  if(NOT file IN_LIST required AND NOT file MATCHES "^${package_dir}/DegreeProxTargets-[a-z]*\\.cmake$")
    message(SEND_ERROR "installed but not part of the package: ${file}")
  endif()
endforeach()
