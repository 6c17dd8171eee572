# Run at build time (cmake -P) after a GoogleTest binary links: writes the
# CTest entries of the binary into OUTPUT, one per test suite, so that a suite's
# tests share one process (a sanitizer binary's start, and Mesa or fonts loaded
# once, cost more than most tests). A test named in the OWN_TESTS file (one
# name a line) gets an entry of its own under its full name, left out of its
# suite's, so that its properties (a label, a cost) are its own.
#   -D TEST_EXECUTABLE=path -D TEST_TARGET=name -D WORKING_DIRECTORY=dir
#   -D OWN_TESTS=file -D OUTPUT=file
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${TEST_EXECUTABLE} --gtest_list_tests
  WORKING_DIRECTORY ${WORKING_DIRECTORY}
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 600)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed (${result}):\n${listing}\n${errors}")
endif()
file(STRINGS ${OWN_TESTS} own_tests)

# Parameter comments ("  # GetParam() = ...") may hold any character.
string(REGEX REPLACE "  #[^\n]*" "" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")

set(suites "")
set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ ].*)\\.$")
    set(suite ${CMAKE_MATCH_1})
    list(APPEND suites ${suite})
    set(tests_${suite} "")
  elseif(suite AND line MATCHES "^  ([^ ]+)$")
    list(APPEND tests_${suite} ${CMAKE_MATCH_1})
  endif()
endforeach()

set(text "")
foreach(suite IN LISTS suites)
  set(left_out "")
  set(kept 0)
  foreach(test IN LISTS tests_${suite})
    set(name ${suite}.${test})
    if(name IN_LIST own_tests)
      list(APPEND left_out ${name})
      string(APPEND text
        "add_test([==[${name}]==] ${TEST_EXECUTABLE} [==[--gtest_filter=${name}]==])\n"
        "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY ${WORKING_DIRECTORY} TIMEOUT 1200 "
        "SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==])\n")
    else()
      math(EXPR kept "${kept} + 1")
    endif()
  endforeach()
  if(kept EQUAL 0)
    continue()
  endif()
  set(filter "${suite}.*")
  if(left_out)
    list(JOIN left_out ":" left_out)
    string(APPEND filter "-${left_out}")
  endif()
  # A limit that only ends a hang: a suite of minutes on a loaded machine must pass.
  # COST, in seconds: unknown until CTest has timed a run, the count is a start.
  string(APPEND text
    "add_test([==[${TEST_TARGET}/${suite}]==] ${TEST_EXECUTABLE} [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${TEST_TARGET}/${suite}]==] PROPERTIES WORKING_DIRECTORY ${WORKING_DIRECTORY} "
    "TIMEOUT 1800 COST ${kept})\n")
endforeach()
file(WRITE ${OUTPUT} "${text}")
