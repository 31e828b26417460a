# Tests of the Windows build (cross-compiled, run through CMAKE_CROSSCOMPILING_EMULATOR, wine):
# the portable unit suites, and the Windows platform layer (tests/windows). The end-to-end
# tests of vorn.exe are Linux programs (tests/cross) built by the Linux build.

# The host's header-only nlohmann/json, for the tests' expectations. Only nlohmann/ of the
# host's /usr/include may reach the cross compiler: the rest of that directory is glibc's and
# would shadow mingw's own headers.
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

# GoogleTest from Debian's source package, built with the cross compiler.
set(VORN_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for the Windows build")
if(NOT EXISTS ${VORN_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "${VORN_GOOGLETEST_SOURCE} not found: run scripts/install-deps.sh windows")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
# GoogleTest's sources are not ours to batch.
set(vorn_unity ${CMAKE_UNITY_BUILD})
set(CMAKE_UNITY_BUILD OFF)
add_subdirectory(${VORN_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
set(CMAKE_UNITY_BUILD ${vorn_unity})
include(GoogleTest)
# GoogleTest's own sources, like the tests, for a quick build rather than a fast run.
foreach(target gtest gtest_main gmock gmock_main)
  vorn_quick_build(${target})
endforeach()

# Unit suites that need a POSIX host (loopback servers, child processes, HOME and permission
# bits) are left out, and so are the parts of others split off into *_posix_test.cpp files;
# tests/windows covers the platform, tests/cross the commands as run by vorn.exe. The command
# suites run here in process against the fake API (tests/support).
file(GLOB unit_sources CONFIGURE_DEPENDS unit/*.cpp)
list(FILTER unit_sources EXCLUDE REGEX "/(client|config|history|platform_files|[a-z_]+_posix)_test\\.cpp$")
file(GLOB windows_sources CONFIGURE_DEPENDS windows/*.cpp)
set(support_sources command_store fake_api in_process request_case scripted_reply temp_home temp_home_win32)
list(TRANSFORM support_sources PREPEND support/)
list(TRANSFORM support_sources APPEND .cpp)
add_executable(vorn_unit ${unit_sources} ${windows_sources} ${support_sources})
target_include_directories(vorn_unit PRIVATE ${CMAKE_SOURCE_DIR}/src support)
target_compile_definitions(vorn_unit PRIVATE VORN_DEFAULT_API_URL="${VORN_DEFAULT_API_URL}"
                           VORN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
# GCC 12 wrongly reports -Wrestrict for `"literal" + std::string` once such test code is inlined
# in this optimised build (GCC bug 105651); the product's sources are not affected.
target_compile_options(vorn_unit PRIVATE -Wno-restrict)
target_link_libraries(vorn_unit PRIVATE vorn_core nlohmann_json::nlohmann_json GTest::gtest_main GTest::gmock)
vorn_quick_build(vorn_unit)
vorn_test_precompiled_headers(vorn_unit)
vorn_gtest_runs(vorn_unit LABEL unit TIMEOUT 120 SHARDED)

add_test(NAME layers COMMAND ${CMAKE_COMMAND} -DSRC=${CMAKE_SOURCE_DIR}/src -P ${CMAKE_SOURCE_DIR}/cmake/check_layers.cmake)
set_tests_properties(layers PROPERTIES LABELS unit)

# The Windows side of the real-console tests (tests/console, run from the Linux build): runs
# vorn.exe in wine's console window and reads that console's screen back for the test.
add_executable(vorn_console_probe console/console_probe.cpp)
target_link_libraries(vorn_console_probe PRIVATE shell32)
