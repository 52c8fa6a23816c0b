# Makes the Debian package of the build, as `cpack -G DEB` in it does, checks
# that it names the libraries it needs, and has lintian check it: no errors.
# cmake -DBUILD_DIR=... -DWORK_DIR=... -DLINTIAN=... -P debian_package.cmake
include(${CMAKE_CURRENT_LIST_DIR}/consumer/run.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
run(${CMAKE_CPACK_COMMAND} -G DEB --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK_DIR})
file(GLOB package ${WORK_DIR}/*.deb)

# cpack takes Depends from dpkg-shlibdeps, and without it leaves the field out, with no more than a warning.
find_program(DPKG_DEB dpkg-deb REQUIRED)
execute_process(COMMAND ${DPKG_DEB} --field ${package} Depends OUTPUT_VARIABLE depends COMMAND_ERROR_IS_FATAL ANY)
string(STRIP "${depends}" depends)
if(depends STREQUAL "")
  message(FATAL_ERROR "${package} has no Depends: install dpkg-dev, whose dpkg-shlibdeps cpack asks for them")
endif()
message("Depends: ${depends}")

execute_process(COMMAND ${LINTIAN} --fail-on error ${package} RESULT_VARIABLE result OUTPUT_VARIABLE output
                ERROR_VARIABLE output)
message("${output}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "lintian found errors in ${package}")
endif()
