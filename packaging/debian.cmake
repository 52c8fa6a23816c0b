# cpack -G DEB: a Debian package of the tool, the manual page and the library.
# Debian wants its programs linked dynamically, its manual pages and
# changelogs compressed and a copyright file of its own format, so the
# package takes those from the component "debian" in place of "tool".
if(DOD2IZU_STATIC_TOOL AND NOT DOD2IZU_SANITIZE)
  add_executable(DOD2IZU_dynamic src/driver/main.cpp)
  target_link_libraries(DOD2IZU_dynamic PRIVATE dod2izu_driver)
  set_target_properties(DOD2IZU_dynamic PROPERTIES OUTPUT_NAME DOD2IZU RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/dynamic)
  set(DOD2IZU_PACKAGED_TOOL DOD2IZU_dynamic)
else()
  set(DOD2IZU_PACKAGED_TOOL DOD2IZU)
endif()
install(TARGETS ${DOD2IZU_PACKAGED_TOOL} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT debian EXCLUDE_FROM_ALL)

set(DOD2IZU_DEBIAN ${PROJECT_BINARY_DIR}/debian)
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/changelog DOD2IZU_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT DOD2IZU_CHANGELOG_TOP MATCHES "^dod2izu \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog: the first entry is not version ${PROJECT_VERSION}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/changelog ${PROJECT_SOURCE_DIR}/LICENSE)
# The licence's terms, after its copyright line, as a paragraph of the copyright file.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE DOD2IZU_LICENSE_TERMS)
string(REGEX REPLACE "^.*Copyright[^\n]*\n\n" "" DOD2IZU_LICENSE_TERMS "${DOD2IZU_LICENSE_TERMS}")
string(REGEX REPLACE "\n+$" "" DOD2IZU_LICENSE_TERMS "${DOD2IZU_LICENSE_TERMS}")
string(REPLACE "\n\n" "\n.\n" DOD2IZU_LICENSE_TERMS "${DOD2IZU_LICENSE_TERMS}")
string(REPLACE "\n" "\n " DOD2IZU_LICENSE_TERMS " ${DOD2IZU_LICENSE_TERMS}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/copyright.in ${DOD2IZU_DEBIAN}/copyright @ONLY)
find_program(DOD2IZU_GZIP gzip)
if(DOD2IZU_GZIP)
  add_custom_command(OUTPUT ${DOD2IZU_DEBIAN}/DOD2IZU.1.gz ${DOD2IZU_DEBIAN}/changelog.gz
    COMMAND ${DOD2IZU_GZIP} -9n -c ${PROJECT_BINARY_DIR}/DOD2IZU.1 > ${DOD2IZU_DEBIAN}/DOD2IZU.1.gz
    COMMAND ${DOD2IZU_GZIP} -9n -c ${CMAKE_CURRENT_LIST_DIR}/changelog > ${DOD2IZU_DEBIAN}/changelog.gz
    DEPENDS ${PROJECT_BINARY_DIR}/DOD2IZU.1 ${CMAKE_CURRENT_LIST_DIR}/changelog VERBATIM)
  add_custom_target(dod2izu_debian_docs ALL DEPENDS ${DOD2IZU_DEBIAN}/DOD2IZU.1.gz ${DOD2IZU_DEBIAN}/changelog.gz)
  install(FILES ${DOD2IZU_DEBIAN}/DOD2IZU.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT debian EXCLUDE_FROM_ALL)
  install(FILES ${DOD2IZU_DEBIAN}/changelog.gz ${DOD2IZU_DEBIAN}/copyright
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/dod2izu COMPONENT debian EXCLUDE_FROM_ALL)
else()
  message(STATUS "gzip not found: the Debian package is left without its manual page and changelog")
  install(FILES ${DOD2IZU_DEBIAN}/copyright DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/dod2izu COMPONENT debian EXCLUDE_FROM_ALL)
endif()

set(CPACK_PACKAGE_NAME dod2izu)
set(CPACK_PACKAGE_VENDOR "DOD2IZU")
set(CPACK_PACKAGE_CONTACT "DOD2IZU maintainers <maintainers@dod2izu.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# Each line of it becomes a line of the package's description.
set(CPACK_PACKAGE_DESCRIPTION "DOD2IZU converts modules of the ProTracker MOD layout, of 1 to 8 channels,
into VornTracker modules (.VRN). Patterns are widened to eight channels with
their effects mapped to Vorn commands, pattern breaks move into the header,
sample finetune is baked into the sample data by resampling, and unused loop
tails are dropped. It can also unroll a song into the order it plays.

The package also holds the conversion engine as a library, with its header,
a CMake package and a pkg-config file.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};DOD2IZU;Unspecified;/;${PROJECT_BINARY_DIR};DOD2IZU;debian;/")
include(CPack)
