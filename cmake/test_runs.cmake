# How ctest runs a GoogleTest program's tests.
#
# By default each test is a ctest test of its own, to be picked by name (ctest -R). A process
# start costs little natively but much under a sanitizer, wine or qemu, and a unit test takes
# a few milliseconds: there the starts were most of the unit suite's time. VORN_TEST_SHARDS=N
# runs each unit program as N ctest tests instead, each one of GoogleTest's shards of its
# tests (about every Nth test), which ctest still runs side by side; a failing shard prints the
# failing tests alone. The test script sets it for its sanitizer, Windows and arm64 stages.
set(VORN_TEST_SHARDS 0 CACHE STRING "Run each unit test program as this many shards (0: a ctest test per test)")

# vorn_gtest_runs(TARGET LABEL label TIMEOUT seconds [SHARDED] [PREFIX prefix]
#                 [PROPERTIES name value...])
function(vorn_gtest_runs target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "SHARDED" "LABEL;TIMEOUT;PREFIX" "PROPERTIES")
  if(arg_SHARDED AND VORN_TEST_SHARDS GREATER 0)
    foreach(index RANGE 1 ${VORN_TEST_SHARDS})
      math(EXPR shard "${index} - 1")
      set(name ${arg_PREFIX}${target}.shard${index}of${VORN_TEST_SHARDS})
      add_test(NAME ${name} COMMAND ${target} --gtest_brief=1)
      set_tests_properties(${name} PROPERTIES LABELS ${arg_LABEL} TIMEOUT ${arg_TIMEOUT}
        ENVIRONMENT "GTEST_TOTAL_SHARDS=${VORN_TEST_SHARDS};GTEST_SHARD_INDEX=${shard}"
        ${arg_PROPERTIES})
    endforeach()
  else()
    gtest_discover_tests(${target} TEST_PREFIX "${arg_PREFIX}" DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                         PROPERTIES LABELS ${arg_LABEL} TIMEOUT ${arg_TIMEOUT} ${arg_PROPERTIES})
  endif()
endfunction()
