# What the Windows cross build (cmake/mingw-w64-x86_64.cmake) uses in place of pkg-config's
# Linux libraries: the host's header-only nlohmann/json, WinHTTP from the system, and a zip.

# Only nlohmann/ of the host's /usr/include may reach the cross compiler: the rest of that
# directory is glibc's and would shadow mingw's own headers.
find_path(VORN_NLOHMANN_INCLUDE nlohmann/json.hpp PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT VORN_NLOHMANN_INCLUDE)
  message(FATAL_ERROR "nlohmann/json.hpp not found: run scripts/install-deps.sh windows")
endif()
set(VORN_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-include)
file(MAKE_DIRECTORY ${VORN_HOST_HEADERS})
file(CREATE_LINK ${VORN_NLOHMANN_INCLUDE}/nlohmann ${VORN_HOST_HEADERS}/nlohmann SYMBOLIC)
add_library(vorn_nlohmann_json INTERFACE)
target_include_directories(vorn_nlohmann_json SYSTEM INTERFACE ${VORN_HOST_HEADERS})
add_library(nlohmann_json::nlohmann_json ALIAS vorn_nlohmann_json)

# Windows system libraries vorn_core calls into.
set(VORN_WINDOWS_LIBRARIES winhttp advapi32 shell32)

# ---- vorn-1.0.0-windows-x86_64.zip: vorn.exe and the README, made by cpack ------------------

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME vorn)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME vorn-${PROJECT_VERSION}-windows-x86_64)
set(CPACK_STRIP_FILES ON)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION .)
include(CPack)
