# Builds the project with -DBUILD_SHARED_LIBS=ON in a folder of its own, runs
# the consumers of run_consumer.cmake against its install, and checks the
# library's files, its SONAME, that it exports only the public API, and that
# the consumers load it.
# cmake -DPROJECT_DIR=... -DVERSION=... -DSOVERSION=... -DNM=... -DREADELF=... and those of run_consumer.cmake -P run_shared.cmake
include(${CMAKE_CURRENT_LIST_DIR}/run.cmake)

# What a program may call: every other function of the engine stays hidden.
set(public_api "^dod2izu::convert\\(")

file(REMOVE_RECURSE ${BUILD_DIR})
run(${CMAKE_COMMAND} -S ${PROJECT_DIR} -B ${BUILD_DIR} -DBUILD_SHARED_LIBS=ON -DDOD2IZU_TESTS=OFF
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=${CXX})
run(${CMAKE_COMMAND} --build ${BUILD_DIR} --target dod2izu DOD2IZU --parallel 4)
include(${CMAKE_CURRENT_LIST_DIR}/run_consumer.cmake)

file(GLOB_RECURSE library ${WORK_DIR}/prefix/libdod2izu.so.${VERSION})
if(NOT library OR IS_SYMLINK ${library})
  message(FATAL_ERROR "no libdod2izu.so.${VERSION} installed")
endif()
get_filename_component(libdir ${library} DIRECTORY)
file(READ_SYMLINK ${libdir}/libdod2izu.so.${SOVERSION} soname_link)
file(READ_SYMLINK ${libdir}/libdod2izu.so link)
if(NOT soname_link STREQUAL "libdod2izu.so.${VERSION}" OR NOT link STREQUAL "libdod2izu.so.${SOVERSION}")
  message(FATAL_ERROR "libdod2izu.so.${SOVERSION} -> ${soname_link}, libdod2izu.so -> ${link}")
endif()
if(EXISTS ${libdir}/libdod2izu.a)
  message(FATAL_ERROR "a shared build installs libdod2izu.a too")
endif()

execute_process(COMMAND ${READELF} -d ${library} OUTPUT_VARIABLE dynamic COMMAND_ERROR_IS_FATAL ANY)
if(NOT dynamic MATCHES "Library soname: \\[libdod2izu\\.so\\.${SOVERSION}\\]")
  message(FATAL_ERROR "the SONAME is not libdod2izu.so.${SOVERSION}:\n${dynamic}")
endif()

execute_process(COMMAND ${NM} -D --defined-only -C ${library} OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
string(REGEX REPLACE "\n$" "" symbols "${symbols}")
string(REPLACE "\n" ";" symbols "${symbols}")
set(public_found FALSE)
foreach(line IN LISTS symbols)
  string(REGEX REPLACE "^[0-9a-f]* *[A-Za-z] " "" symbol "${line}")
  if(symbol MATCHES "${public_api}")
    set(public_found TRUE)
  else()
    message(SEND_ERROR "exported, but not public: ${symbol}")
  endif()
endforeach()
if(NOT public_found)
  message(FATAL_ERROR "dod2izu::convert is not exported")
endif()

foreach(consumer IN LISTS consumers)
  execute_process(COMMAND ${READELF} -d ${consumer} OUTPUT_VARIABLE dynamic COMMAND_ERROR_IS_FATAL ANY)
  if(NOT dynamic MATCHES "Shared library: \\[libdod2izu\\.so\\.${SOVERSION}\\]")
    message(FATAL_ERROR "${consumer} does not load libdod2izu.so.${SOVERSION}")
  endif()
endforeach()
