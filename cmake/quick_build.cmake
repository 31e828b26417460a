# Test programs, the sandbox and the fuzz regression runner are compiled for a quick build
# rather than a fast run: they spend their time waiting on processes and sockets, and at -O2
# or -O3 with full debug information they took three quarters of every stage's compiling. The
# product (vorn_core, vorn) keeps the build type's flags; a sanitizer build keeps its
# sanitizers on both. The benchmark's build turns this off, so that its sandbox serves at full
# speed.
option(VORN_QUICK_TEST_BUILD "Compile tests, the sandbox and the fuzz runner with -Og and little debug information" ON)

# The headers nearly every test file includes, precompiled once per build (about a second of
# each test file's compiling). nlohmann/json and gmock are left out: few files use them, and a
# larger header costs every file that loads it.
set(VORN_TEST_PRECOMPILED_HEADERS
  <gtest/gtest.h> <algorithm> <chrono> <filesystem> <functional> <map> <memory> <optional>
  <sstream> <string> <string_view> <vector>)

# vorn_quick_build(TARGET): the quick flags for TARGET's own sources.
function(vorn_quick_build target)
  if(VORN_QUICK_TEST_BUILD)
    # Debug information stays as line tables where the build type asks for any (stack traces
    # of a failing test, a sanitizer's report); a Release build gets none, as before.
    target_compile_options(${target} PRIVATE -Og $<$<NOT:$<CONFIG:Release,MinSizeRel>>:-g1>)
  endif()
endfunction()

# vorn_test_precompiled_headers(TARGET [REUSE_FROM OTHER]): the headers above precompiled for
# TARGET, or the precompiled headers of OTHER reused (same flags: the quick ones on both).
function(vorn_test_precompiled_headers target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "REUSE_FROM" "")
  if(arg_REUSE_FROM)
    target_precompile_headers(${target} REUSE_FROM ${arg_REUSE_FROM})
  else()
    target_precompile_headers(${target} PRIVATE ${VORN_TEST_PRECOMPILED_HEADERS})
  endif()
  # A precompiled header the compiler cannot use is a warning, not a silent slow build.
  target_compile_options(${target} PRIVATE -Winvalid-pch)
endfunction()
