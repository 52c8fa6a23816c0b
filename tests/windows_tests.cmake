# The Windows build's tests, run by ctest under CMAKE_CROSSCOMPILING_EMULATOR
# (Wine): the engine's tests, with GoogleTest built from its sources, the
# installed library in a program of someone else's, and the tool against the
# Linux tool. What needs fork or the Debian tools stays out.
set(DOD2IZU_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest's sources (libgtest-dev), built for Windows")
set(DOD2IZU_NATIVE_TOOL "" CACHE FILEPATH "A DOD2IZU built for this machine: LibraryConsumer and WindowsTool check against it")

# The modules the tool's test converts.
add_executable(make_fixtures make_fixtures.cpp)
target_include_directories(make_fixtures PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/testkit)

if(NOT EXISTS ${DOD2IZU_GTEST_SOURCE_DIR}/CMakeLists.txt)
  message(STATUS "GoogleTest's sources not found (libgtest-dev, DOD2IZU_GTEST_SOURCE_DIR): EngineTests left out")
else()
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${DOD2IZU_GTEST_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  add_engine_tests()
  # One process for them all: each start of a program under Wine costs more than most of the tests.
  add_test(NAME EngineTests COMMAND dod2izu_engine_tests)
  # The driver's tests that run nothing: the options, which the tool reads itself.
  add_executable(dod2izu_driver_tests command_line_test.cpp)
  target_link_libraries(dod2izu_driver_tests PRIVATE dod2izu_driver GTest::gtest GTest::gtest_main)
  add_test(NAME DriverTests COMMAND dod2izu_driver_tests)
endif()

if(NOT DOD2IZU_NATIVE_TOOL)
  message(STATUS "DOD2IZU_NATIVE_TOOL not given: LibraryConsumer and WindowsTool left out")
else()
  add_test(NAME LibraryConsumer COMMAND ${CMAKE_COMMAND}
    -DSOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR}/consumer -DTOOL=${DOD2IZU_NATIVE_TOOL}
    -DMODULE=${PROJECT_SOURCE_DIR}/demo/DEMO.MOD -DTOOLCHAIN=${CMAKE_TOOLCHAIN_FILE}
    -DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR} -DEXE_SUFFIX=${CMAKE_EXECUTABLE_SUFFIX}
    -DBUILD_DIR=${PROJECT_BINARY_DIR} -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/consumer-work
    -P ${CMAKE_CURRENT_SOURCE_DIR}/consumer/run_consumer.cmake)
  add_test(NAME WindowsTool COMMAND ${CMAKE_COMMAND}
    -DTOOL=$<TARGET_FILE:DOD2IZU> -DNATIVE_TOOL=${DOD2IZU_NATIVE_TOOL} -DMAKER=$<TARGET_FILE:make_fixtures>
    -DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR} -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/windows-tool-work
    -P ${CMAKE_CURRENT_SOURCE_DIR}/windows_tool.cmake)
  # Wine takes the names' bytes as UTF-8 under a UTF-8 locale only; it asks
  # nothing and prints nothing of its own, so that the consoles compare.
  set_tests_properties(WindowsTool PROPERTIES ENVIRONMENT "LC_ALL=C.UTF-8;WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=")
endif()
