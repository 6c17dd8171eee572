# dovrin_module(NAME SOURCES ... [DEPS ...])
# One static library per module; its folder's parent (src/) is the include root,
# so headers are included as "db/db.h", "common/app_error.h".
function(dovrin_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${M_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE -Wall -Wextra)
  target_link_libraries(${name} PUBLIC ${M_DEPS})
endfunction()

# dovrin_test(NAME SOURCES ... [DEPS ...])
# One GoogleTest binary per module, registered test by test with CTest.
function(dovrin_test name)
  if(NOT DOVRIN_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_compile_options(${name} PRIVATE -Wall -Wextra)
  target_link_libraries(${name} PRIVATE ${T_DEPS} dovrin_test_support GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    DOVRIN_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    DOVRIN_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

# dovrin_test_properties(TESTS name ... PROPERTIES key value ...)
# Properties of tests that gtest_discover_tests finds, which CTest learns only
# when it runs: a file it reads after this folder's discovered tests. Names
# that are not found are passed over.
function(dovrin_test_properties)
  if(NOT DOVRIN_TESTS)
    return()
  endif()
  cmake_parse_arguments(P "" "" "TESTS;PROPERTIES" ${ARGN})
  get_property(count DIRECTORY PROPERTY DOVRIN_TEST_PROPERTY_FILES)
  if(NOT count)
    set(count 0)
  endif()
  math(EXPR count "${count} + 1")
  set_property(DIRECTORY PROPERTY DOVRIN_TEST_PROPERTY_FILES ${count})
  set(file ${CMAKE_CURRENT_BINARY_DIR}/test_properties_${count}.cmake)
  list(JOIN P_TESTS "]=] [=[" names)
  list(JOIN P_PROPERTIES " " properties)
  file(WRITE ${file} "set_tests_properties([=[${names}]=] PROPERTIES ${properties})\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()
