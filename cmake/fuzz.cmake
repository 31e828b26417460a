# Fuzz targets for every parser of outside input, one fuzz/<name>.cpp each.
# Every build links them into vorn_fuzz_regress, which replays the committed inputs of
# fuzz/corpus/<name>/ as one ctest test per target (label "fuzz"). With VORN_FUZZ=ON (clang
# 16) each target is also built as a libFuzzer binary, vorn_fuzz_<name>.
option(VORN_FUZZ "Build the libFuzzer binaries (needs clang++-16)" OFF)

set(VORN_FUZZ_TARGETS args config escape history keys render reply scan scan_pieces)

set(VORN_FUZZ_CLANG_OPTIONS "")
if(VORN_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR CMAKE_CXX_COMPILER_VERSION VERSION_LESS 16)
    message(FATAL_ERROR "VORN_FUZZ needs clang 16 or later: configure with CXX=clang++-16")
  endif()
  # libstdc++ 12 offers std::expected only when __cpp_concepts reports complete C++20
  # concepts; clang 16 has the part it needs (constrained destructors) but reports 201907L.
  set(VORN_FUZZ_CLANG_OPTIONS -Wno-macro-redefined -D__cpp_concepts=202002L)
  set(VORN_FUZZ_SANITIZERS address,undefined)

  # The library again, with coverage instrumentation for the fuzzer to steer by.
  add_library(vorn_fuzz_core STATIC ${VORN_CORE_SOURCES})
  target_include_directories(vorn_fuzz_core PUBLIC src PRIVATE ${CURL_INCLUDE_DIRS})
  target_compile_definitions(vorn_fuzz_core PRIVATE VORN_DEFAULT_API_URL="${VORN_DEFAULT_API_URL}"
                             PUBLIC VORN_VERSION="${PROJECT_VERSION}")
  target_link_libraries(vorn_fuzz_core PUBLIC ${CMAKE_DL_LIBS})
  target_compile_options(vorn_fuzz_core PUBLIC ${VORN_FUZZ_CLANG_OPTIONS}
    -fsanitize=fuzzer-no-link,${VORN_FUZZ_SANITIZERS} -fno-sanitize-recover=all -fno-omit-frame-pointer)

  add_custom_target(vorn_fuzz)
  foreach(name IN LISTS VORN_FUZZ_TARGETS)
    add_executable(vorn_fuzz_${name} fuzz/${name}.cpp)
    target_compile_definitions(vorn_fuzz_${name} PRIVATE VORN_LIBFUZZER)
    target_compile_options(vorn_fuzz_${name} PRIVATE -fsanitize=fuzzer,${VORN_FUZZ_SANITIZERS})
    target_link_options(vorn_fuzz_${name} PRIVATE -fsanitize=fuzzer,${VORN_FUZZ_SANITIZERS})
    target_link_libraries(vorn_fuzz_${name} PRIVATE vorn_fuzz_core)
    add_dependencies(vorn_fuzz vorn_fuzz_${name})
  endforeach()
endif()

set(VORN_FUZZ_SOURCES fuzz/regress_main.cpp)
foreach(name IN LISTS VORN_FUZZ_TARGETS)
  list(APPEND VORN_FUZZ_SOURCES fuzz/${name}.cpp)
endforeach()
add_executable(vorn_fuzz_regress ${VORN_FUZZ_SOURCES})
target_compile_options(vorn_fuzz_regress PRIVATE ${VORN_FUZZ_CLANG_OPTIONS})
target_link_libraries(vorn_fuzz_regress PRIVATE vorn_core)
vorn_quick_build(vorn_fuzz_regress)

if(VORN_BUILD_TESTS)
  foreach(name IN LISTS VORN_FUZZ_TARGETS)
    add_test(NAME fuzz_${name}
             COMMAND vorn_fuzz_regress ${name} ${CMAKE_SOURCE_DIR}/fuzz/corpus/${name})
    set_tests_properties(fuzz_${name} PROPERTIES LABELS fuzz TIMEOUT 60)
  endforeach()
endif()
