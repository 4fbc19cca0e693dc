# hexpeek_discover_tests: GoogleTest's discovery with a label for the tests a quick run leaves out.
#
#   hexpeek_discover_tests(TARGET PREFIX "core."
#     [LABEL slow "*Pattern*:*Other*"] [LABEL root "..."] ...
#     [DISCOVERY_TIMEOUT seconds] [PROPERTIES <for every test>])
#
# Each LABEL names a label and a GoogleTest filter (patterns joined by ":"); the tests that match it
# are discovered with that label, the rest without one. A test matching two LABELs gets the first:
# one test is one ctest test. The labels in use: slow (seconds each), bigfile (files of several GiB),
# x11 (a real X server), root (needs root, to act as another user or mount a file system).
include(GoogleTest)

function(hexpeek_discover_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "PREFIX;DISCOVERY_TIMEOUT" "LABEL;PROPERTIES")
  set(common TEST_PREFIX "${arg_PREFIX}")
  if(arg_DISCOVERY_TIMEOUT)
    list(APPEND common DISCOVERY_TIMEOUT ${arg_DISCOVERY_TIMEOUT})
  endif()
  set(every "")
  if(arg_PROPERTIES)
    set(every PROPERTIES ${arg_PROPERTIES})
  endif()
  set(taken "")
  list(LENGTH arg_LABEL count)
  set(i 0)
  while(i LESS count)
    list(GET arg_LABEL ${i} label)
    math(EXPR j "${i} + 1")
    list(GET arg_LABEL ${j} filter)
    set(filter_now "${filter}")
    if(taken)
      set(filter_now "${filter}-${taken}")
    endif()
    gtest_discover_tests(${target} ${common} TEST_FILTER "${filter_now}"
      PROPERTIES ${arg_PROPERTIES} LABELS ${label})
    if(taken)
      set(taken "${taken}:${filter}")
    else()
      set(taken "${filter}")
    endif()
    math(EXPR i "${i} + 2")
  endwhile()
  if(taken)
    gtest_discover_tests(${target} ${common} TEST_FILTER "-${taken}" ${every})
  else()
    gtest_discover_tests(${target} ${common} ${every})
  endif()
endfunction()
