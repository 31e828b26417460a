# The man page and shell completions, written at build time from the command registry by
# vorn-docgen; their installation; and the Debian package.

add_library(vorn_docgen STATIC ${CMAKE_SOURCE_DIR}/tools/docgen/docgen.cpp)
target_include_directories(vorn_docgen PUBLIC ${CMAKE_SOURCE_DIR}/tools/docgen)
target_link_libraries(vorn_docgen PUBLIC vorn_core)

add_executable(vorn-docgen ${CMAKE_SOURCE_DIR}/tools/docgen/main.cpp)
target_link_libraries(vorn-docgen PRIVATE vorn_docgen)

set(VORN_DOCS_DIR ${CMAKE_BINARY_DIR}/docs)
set(VORN_DOC_FILES
  ${VORN_DOCS_DIR}/vorn.1 ${VORN_DOCS_DIR}/vorn.bash ${VORN_DOCS_DIR}/_vorn ${VORN_DOCS_DIR}/vorn.fish)
add_custom_command(
  OUTPUT ${VORN_DOC_FILES}
  COMMAND vorn-docgen ${VORN_DOCS_DIR}
  DEPENDS vorn-docgen
  COMMENT "Writing the man page and shell completions from the command registry"
  VERBATIM)
add_custom_target(vorn-docs ALL DEPENDS ${VORN_DOC_FILES})

install(FILES ${VORN_DOCS_DIR}/vorn.1 DESTINATION share/man/man1)
install(FILES ${VORN_DOCS_DIR}/vorn.bash DESTINATION share/bash-completion/completions RENAME vorn)
install(FILES ${VORN_DOCS_DIR}/vorn.fish DESTINATION share/fish/vendor_completions.d)
# zsh reads $prefix/share/zsh/site-functions for local installs, but Debian's zsh looks for
# packaged completions in vendor-completions only: the package takes the second component.
install(FILES ${VORN_DOCS_DIR}/_vorn DESTINATION share/zsh/site-functions COMPONENT zsh-site)
install(FILES ${VORN_DOCS_DIR}/_vorn DESTINATION share/zsh/vendor-completions
        COMPONENT zsh-vendor EXCLUDE_FROM_ALL)

# ---- Debian package -----------------------------------------------------------------------

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vorn)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "command-line client for a cloud-hosting provider's customer API")
set(CPACK_PACKAGE_CONTACT "vorn developers <vorn@vorn.example>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "vorn developers <vorn@vorn.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# One package made of the listed components, so that it takes zsh-vendor and not zsh-site.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL Unspecified zsh-vendor)
# Runtime libraries come from what the binary links, through dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# libcurl is opened by name at the first request (client.cpp), so dpkg-shlibdeps cannot see
# it: find the package that owns that library here, with the minimum version its shlibs file
# asks for, as dpkg-shlibdeps would. CPack adds this to the discovered dependencies.
set(VORN_CURL_SONAME libcurl.so.4)
find_program(VORN_DPKG_QUERY dpkg-query)
set(_vorn_curl_pkg "")
set(_vorn_curl_dep "")
if(NOT VORN_DPKG_QUERY)
  message(WARNING "dpkg-query not found: the Debian package will not depend on the package "
                  "providing ${VORN_CURL_SONAME}, which vorn needs for every request")
elseif(NOT EXISTS ${CURL_LIBDIR}/${VORN_CURL_SONAME})
  message(WARNING "${CURL_LIBDIR}/${VORN_CURL_SONAME} not found: the Debian package will not "
                  "depend on libcurl, which vorn needs for every request")
else()
  file(REAL_PATH ${CURL_LIBDIR}/${VORN_CURL_SONAME} _vorn_curl_real)
  foreach(path ${CURL_LIBDIR}/${VORN_CURL_SONAME} ${_vorn_curl_real})
    execute_process(COMMAND ${VORN_DPKG_QUERY} -S ${path}
                    OUTPUT_VARIABLE _vorn_owner RESULT_VARIABLE _vorn_rc ERROR_QUIET)
    if(_vorn_rc EQUAL 0)
      break()
    endif()
  endforeach()
  # "libcurl4:amd64: /usr/lib/..." names the package before the first colon.
  string(REGEX MATCH "^[^:, ]+" _vorn_curl_pkg "${_vorn_owner}")
  if(NOT _vorn_rc EQUAL 0 OR NOT _vorn_curl_pkg)
    message(WARNING "no Debian package owns ${CURL_LIBDIR}/${VORN_CURL_SONAME}: the Debian "
                    "package will not depend on libcurl, which vorn needs for every request")
  else()
    set(_vorn_curl_dep ${_vorn_curl_pkg})
    execute_process(COMMAND ${VORN_DPKG_QUERY} --control-show ${_vorn_curl_pkg} shlibs
                    OUTPUT_VARIABLE _vorn_shlibs RESULT_VARIABLE _vorn_rc ERROR_QUIET)
    # A shlibs line reads "libcurl 4 libcurl4 (>= 7.88.1)" for libcurl.so.4.
    string(REGEX MATCH "libcurl\\.so\\.([0-9]+)" _vorn_soname "${VORN_CURL_SONAME}")
    if(_vorn_rc EQUAL 0 AND _vorn_shlibs MATCHES "(^|\n)libcurl ${CMAKE_MATCH_1} ([^\n]+)")
      string(STRIP "${CMAKE_MATCH_2}" _vorn_curl_dep)
    endif()
  endif()
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${_vorn_curl_dep}")

include(CPack)

# ---- Tests ------------------------------------------------------------------------------

if(VORN_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
  add_executable(vorn_docgen_test ${CMAKE_SOURCE_DIR}/tests/pkg/docgen_test.cpp)
  target_link_libraries(vorn_docgen_test PRIVATE vorn_docgen GTest::gtest_main)
  gtest_discover_tests(vorn_docgen_test DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES LABELS pkg TIMEOUT 60)

  add_test(NAME packaging
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/pkg/packaging_test.sh
                   ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR} ${CMAKE_COMMAND} ${CMAKE_CPACK_COMMAND}
                   "${_vorn_curl_pkg}")
  set_tests_properties(packaging PROPERTIES LABELS pkg TIMEOUT 120)

  # Live ids in the three shells' completions, against the sandbox.
  add_test(NAME completion_live_ids
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/pkg/live_ids_test.sh
                   ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR} $<TARGET_FILE:vorn-sandbox>)
  set_tests_properties(completion_live_ids PROPERTIES LABELS pkg TIMEOUT 120)
endif()
