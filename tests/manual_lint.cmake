# The manual page has nothing that mandoc warns about: cmake -DMANDOC=... -DPAGE=... -P manual_lint.cmake
execute_process(COMMAND ${MANDOC} -Tlint -W warning ${PAGE} RESULT_VARIABLE result OUTPUT_VARIABLE output
                ERROR_VARIABLE output)
if(NOT result EQUAL 0 OR NOT output STREQUAL "")
  message(FATAL_ERROR "mandoc -Tlint (${result}):\n${output}")
endif()
