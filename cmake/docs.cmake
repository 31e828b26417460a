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

# Plain here; the Debian package gzips it (packaging/deb/stage.cmake).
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
# CPack puts the summary above this and indents it as a Debian extended description.
set(CPACK_PACKAGE_DESCRIPTION [=[
vorn talks to the provider's customer REST API: sign in, then list and
manage virtual machines, browse regions, plans, templates, networks,
volumes, snapshots, backups, Kubernetes clusters, SSH keys, IP addresses
and notifications, read billing data and work support tickets.

Commands run one at a time or in an interactive shell with history and
Tab completion. Output is an aligned table, JSON, key=value lines or CSV,
coloured only on a terminal. A manual page and completion scripts for
bash, zsh and fish are included.]=])
set(CPACK_PACKAGE_CONTACT "vorn developers <vorn@vorn.example>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "vorn developers <vorn@vorn.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# One package made of the listed components, so that it takes zsh-vendor and not zsh-site,
# and the Debian-only files of deb-doc.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL Unspecified zsh-vendor deb-doc)
# Strips the binaries, compresses the manual page and changelog and sets the directories to
# 0755 in the staged tree, as a Debian package build does; it also stops a package whose
# changelog names another version.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/packaging/deb/stage.cmake)
set(CPACK_VORN_STRIP ${CMAKE_STRIP})
# Runtime libraries come from what the binary links, through dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A cross build (arm64) is packaged for the architecture it builds for, not the build machine's.
find_program(VORN_DPKG_ARCHITECTURE dpkg-architecture)
if(CMAKE_CROSSCOMPILING AND VORN_DPKG_ARCHITECTURE)
  execute_process(COMMAND ${VORN_DPKG_ARCHITECTURE} -t ${CMAKE_LIBRARY_ARCHITECTURE} -q DEB_HOST_ARCH
                  OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()

# libcurl is opened by name at the first request, so dpkg-shlibdeps cannot see it: find the
# package that owns the library here, with the minimum version its shlibs file asks for, as
# dpkg-shlibdeps would. CPack adds it to the discovered dependencies.
find_program(VORN_DPKG_QUERY dpkg-query)

# vorn_runtime_dependency(SONAME LIBDIR WHAT PKG_VAR DEP_VAR): the owning package's name in
# PKG_VAR and the dependency ("libcurl4 (>= 7.88.1)") in DEP_VAR, both empty with a warning
# when they cannot be found.
function(vorn_runtime_dependency soname libdir what pkg_var dep_var)
  set(pkg "")
  set(dep "")
  if(NOT VORN_DPKG_QUERY)
    message(WARNING "dpkg-query not found: the Debian package will not depend on the package "
                    "providing ${soname}, which vorn needs ${what}")
  elseif(NOT EXISTS ${libdir}/${soname})
    message(WARNING "${libdir}/${soname} not found: the Debian package will not depend on it, "
                    "which vorn needs ${what}")
  else()
    file(REAL_PATH ${libdir}/${soname} real)
    foreach(path ${libdir}/${soname} ${real})
      execute_process(COMMAND ${VORN_DPKG_QUERY} -S ${path}
                      OUTPUT_VARIABLE owner RESULT_VARIABLE rc ERROR_QUIET)
      if(rc EQUAL 0)
        break()
      endif()
    endforeach()
    # "libcurl4:amd64: /usr/lib/..." names the package before the first colon, and its
    # architecture: with two installed (multiarch), only "libcurl4:arm64" says which is meant.
    string(REGEX MATCH "^([^:, ]+)(:[^:, ]+)?" instance "${owner}")
    set(pkg "${CMAKE_MATCH_1}")
    if(NOT rc EQUAL 0 OR NOT pkg)
      message(WARNING "no Debian package owns ${libdir}/${soname}: the Debian package will not "
                      "depend on it, which vorn needs ${what}")
      set(pkg "")
    else()
      set(dep ${pkg})
      execute_process(COMMAND ${VORN_DPKG_QUERY} --control-show ${instance} shlibs
                      OUTPUT_VARIABLE shlibs RESULT_VARIABLE rc ERROR_QUIET)
      # A shlibs line reads "libcurl 4 libcurl4 (>= 7.88.1)" for libcurl.so.4.
      string(REGEX MATCH "^(.+)\\.so\\.([0-9]+)$" ignored "${soname}")
      set(library "${CMAKE_MATCH_1} ${CMAKE_MATCH_2}")
      if(rc EQUAL 0 AND shlibs MATCHES "(^|\n)${library} ([^\n]+)")
        string(STRIP "${CMAKE_MATCH_2}" dep)
      endif()
    endif()
  endif()
  set(${pkg_var} "${pkg}" PARENT_SCOPE)
  set(${dep_var} "${dep}" PARENT_SCOPE)
endfunction()

vorn_runtime_dependency(libcurl.so.4 "${CURL_LIBDIR}" "for every request" _vorn_curl_pkg _vorn_curl_dep)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${_vorn_curl_dep}")

# The machine-readable copyright file, its licence text taken from LICENSE so the two agree.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/LICENSE)
file(READ ${CMAKE_SOURCE_DIR}/LICENSE _vorn_license)
string(REGEX MATCH "\nCopyright \\(c\\) ([^\n]+)\n\n(Permission .*)" _vorn_match "${_vorn_license}")
if(NOT _vorn_match)
  message(FATAL_ERROR "LICENSE: no \"Copyright (c) ...\" line followed by the permission text")
endif()
set(VORN_COPYRIGHT "${CMAKE_MATCH_1}")
# Indented one blank, an empty line written as " .".
string(STRIP "${CMAKE_MATCH_2}" _vorn_license)
string(REPLACE "\n\n" "\n.\n" _vorn_license "${_vorn_license}")
string(REPLACE "\n" "\n " VORN_LICENSE_TEXT " ${_vorn_license}")
configure_file(${CMAKE_SOURCE_DIR}/packaging/deb/copyright.in ${CMAKE_BINARY_DIR}/deb/copyright @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/deb/copyright ${CMAKE_SOURCE_DIR}/packaging/deb/changelog
        DESTINATION share/doc/vorn COMPONENT deb-doc EXCLUDE_FROM_ALL)

include(CPack)

# ---- Tests ------------------------------------------------------------------------------

if(VORN_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
  add_executable(vorn_docgen_test ${CMAKE_SOURCE_DIR}/tests/pkg/docgen_test.cpp
                 ${CMAKE_SOURCE_DIR}/tests/support/command_store.cpp)
  target_include_directories(vorn_docgen_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  target_link_libraries(vorn_docgen_test PRIVATE vorn_docgen GTest::gtest_main)
  vorn_quick_build(vorn_docgen_test)
  gtest_discover_tests(vorn_docgen_test DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES LABELS pkg TIMEOUT 60)

  # The package's architecture and library folder, and how to run the binary: under the
  # emulator in a cross build.
  if(CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
    set(_vorn_deb_arch ${CPACK_DEBIAN_PACKAGE_ARCHITECTURE})
  else()
    execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE _vorn_deb_arch
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  # Nobody ships a sanitizer build: the package is made and checked from the others.
  if(NOT VORN_SANITIZE)
    add_test(NAME packaging
             COMMAND bash ${CMAKE_SOURCE_DIR}/tests/pkg/packaging_test.sh
                     ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR} ${CMAKE_COMMAND} ${CMAKE_CPACK_COMMAND}
                     "${_vorn_curl_pkg}" "${_vorn_deb_arch}" "${CMAKE_LIBRARY_ARCHITECTURE}"
                     ${CMAKE_CROSSCOMPILING_EMULATOR})
    set_tests_properties(packaging PROPERTIES LABELS pkg TIMEOUT 300)
  endif()

  # Live ids in the three shells' completions, against the sandbox (not in a cross build).
  if(TARGET vorn-sandbox)
    add_test(NAME completion_live_ids
             COMMAND bash ${CMAKE_SOURCE_DIR}/tests/pkg/live_ids_test.sh
                     ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR} $<TARGET_FILE:vorn-sandbox>)
    set_tests_properties(completion_live_ids PROPERTIES LABELS pkg TIMEOUT 120)
  endif()
endif()
