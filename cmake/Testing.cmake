# kestrion_add_gtest(<target> [PER_CASE] [TIMEOUT <seconds>] [LABELS <label>...]
#                    [<gtest_discover_tests option>...])
# registers the GoogleTest executable <target> with CTest. By default each test case is a
# CTest test of its own (gtest_discover_tests, with the options given), run in a process of
# its own. With KESTRION_TEST_SHARDS set to a positive number, the executable is registered
# as that many shards instead, each running its share of the cases in one process (a
# sanitized test process costs about half a second to start and end, and a display test
# process starts its own Xvfb): scripts/test.sh does so. PER_CASE keeps one process per case
# for a suite whose cases do not all pass one after another in one process (the GTK
# backend's display tests: there a web process of a later case could not open the display).
# TIMEOUT is per case; a shard gets KESTRION_SHARD_TIMEOUT.
set(KESTRION_TEST_SHARDS 0 CACHE STRING
    "Register each test executable as this many CTest shards (0: one CTest test per test case)")
set(KESTRION_SHARD_TIMEOUT 900)

function(kestrion_add_gtest target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "PER_CASE" "TIMEOUT" "LABELS")
  set(properties)
  if(arg_LABELS)
    list(APPEND properties LABELS "${arg_LABELS}")
  endif()
  if(KESTRION_TEST_SHARDS GREATER 0 AND NOT arg_PER_CASE)
    math(EXPR last "${KESTRION_TEST_SHARDS} - 1")
    foreach(index RANGE ${last})
      set(name ${target}.shard${index})
      add_test(NAME ${name} COMMAND ${target})
      set_tests_properties(${name} PROPERTIES TIMEOUT ${KESTRION_SHARD_TIMEOUT}
        ENVIRONMENT "GTEST_TOTAL_SHARDS=${KESTRION_TEST_SHARDS};GTEST_SHARD_INDEX=${index}" ${properties})
    endforeach()
    return()
  endif()
  if(arg_TIMEOUT)
    list(APPEND properties TIMEOUT ${arg_TIMEOUT})
  endif()
  if(properties)
    gtest_discover_tests(${target} ${arg_UNPARSED_ARGUMENTS} PROPERTIES ${properties})
  else()
    gtest_discover_tests(${target} ${arg_UNPARSED_ARGUMENTS})
  endif()
endfunction()
