# Installs the build into a scratch prefix, builds the consumer against the
# installed package, and has it check the library against the tool.
# cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DTOOL=... -DMODULE=... -DCXX=... -DFLAGS=... -P run_consumer.cmake
include(${CMAKE_CURRENT_LIST_DIR}/run.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/tool)
set(prefix ${WORK_DIR}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/build -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_CXX_COMPILER=${CXX} "-DCMAKE_CXX_FLAGS=${FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
set(consumers ${WORK_DIR}/build/consumer)

file(COPY ${MODULE} DESTINATION ${WORK_DIR}/tool)
get_filename_component(name ${MODULE} NAME_WE)
# Straight into a file: the console's CR LF line ends must stay as they are.
execute_process(COMMAND ${TOOL} ${name} WORKING_DIRECTORY ${WORK_DIR}/tool RESULT_VARIABLE result
                OUTPUT_FILE ${WORK_DIR}/console.txt)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the tool failed (${result})")
endif()
foreach(consumer IN LISTS consumers)
  run(${consumer} ${WORK_DIR}/tool/${name}.MOD ${WORK_DIR}/tool/${name}.VRN ${WORK_DIR}/console.txt)
endforeach()
