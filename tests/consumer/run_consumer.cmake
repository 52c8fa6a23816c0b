# Installs the build into a scratch prefix, builds the consumer against the
# installed package, with CMake and (given PKG_CONFIG) with pkg-config as a
# user's command line would, and has each check the library against the tool.
# cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DTOOL=... -DMODULE=... -DCXX=... -DFLAGS=...
#       [-DPKG_CONFIG=...] [-DTOOLCHAIN=... -DEMULATOR=... -DEXE_SUFFIX=...] -P run_consumer.cmake
# A cross build's consumer is built with its toolchain file and run under its
# emulator, against the conversion of a TOOL built for this machine.
include(${CMAKE_CURRENT_LIST_DIR}/run.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/tool)
set(prefix ${WORK_DIR}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
if(TOOLCHAIN)
  set(compiler -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
else()
  set(compiler -DCMAKE_CXX_COMPILER=${CXX} "-DCMAKE_CXX_FLAGS=${FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}")
endif()
run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/build -DCMAKE_PREFIX_PATH=${prefix} ${compiler})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
set(consumers ${WORK_DIR}/build/consumer${EXE_SUFFIX})

# Below C++20 the header says so itself, before anything else goes wrong.
if(CXX)
  execute_process(COMMAND ${CXX} -std=c++17 -fsyntax-only -I${prefix}/include ${SOURCE_DIR}/consumer.cpp
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(result EQUAL 0 OR NOT output MATCHES "dod2izu.h needs C\\+\\+20")
    message(FATAL_ERROR "C++17 does not stop at the header's own message (${result}):\n${output}")
  endif()
endif()

if(PKG_CONFIG)
  # Only the scratch prefix's package, whatever else the machine has installed.
  file(GLOB_RECURSE pc_file ${prefix}/dod2izu.pc)
  get_filename_component(pc_dir "${pc_file}" DIRECTORY)
  set(ENV{PKG_CONFIG_LIBDIR} ${pc_dir})
  set(ENV{PKG_CONFIG_PATH} "")
  # A shared library is found there as a user's LD_LIBRARY_PATH would find it.
  get_filename_component(libdir ${pc_dir} DIRECTORY)
  set(ENV{LD_LIBRARY_PATH} ${libdir})
  set(program ${WORK_DIR}/consumer-pkg-config)
  run(sh -c "'${CXX}' -std=c++20 ${FLAGS} -o '${program}' '${SOURCE_DIR}/consumer.cpp' $('${PKG_CONFIG}' --cflags --libs dod2izu)")
  list(APPEND consumers ${program})
endif()

file(COPY ${MODULE} DESTINATION ${WORK_DIR}/tool)
get_filename_component(name ${MODULE} NAME_WE)
# Straight into a file: the console's CR LF line ends must stay as they are.
execute_process(COMMAND ${TOOL} ${name} WORKING_DIRECTORY ${WORK_DIR}/tool RESULT_VARIABLE result
                OUTPUT_FILE ${WORK_DIR}/console.txt)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the tool failed (${result})")
endif()
foreach(consumer IN LISTS consumers)
  run(${EMULATOR} ${consumer} ${WORK_DIR}/tool/${name}.MOD ${WORK_DIR}/tool/${name}.VRN ${WORK_DIR}/console.txt)
endforeach()
