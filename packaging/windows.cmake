# cpack (a ZIP) of the Windows tool: DOD2IZU.exe, the README, the LICENSE
# and the manual rendered as HTML by mandoc where the build machine has it.
install(TARGETS DOD2IZU RUNTIME DESTINATION . COMPONENT tool)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . COMPONENT tool)
find_program(DOD2IZU_MANDOC_RENDER mandoc)
if(DOD2IZU_MANDOC_RENDER)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/DOD2IZU.html
    COMMAND ${DOD2IZU_MANDOC_RENDER} -T html ${PROJECT_BINARY_DIR}/DOD2IZU.1 > ${PROJECT_BINARY_DIR}/DOD2IZU.html
    DEPENDS ${PROJECT_BINARY_DIR}/DOD2IZU.1 VERBATIM)
  add_custom_target(dod2izu_manual_html ALL DEPENDS ${PROJECT_BINARY_DIR}/DOD2IZU.html)
  install(FILES ${PROJECT_BINARY_DIR}/DOD2IZU.html DESTINATION . COMPONENT tool)
else()
  message(STATUS "mandoc not found: the ZIP leaves out the manual's HTML")
endif()

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME DOD2IZU)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_SYSTEM_NAME win64)
# The tool's files alone: the library and its header are for builds from the sources.
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL tool)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
include(CPack)
