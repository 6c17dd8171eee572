# Two trees of modules share these functions: the engine's (engine/, headers
# included from engine/ as "terminal/page.h", the C interface from
# engine/include) and the application's (src/, as "db/db.h"). A tree's tests
# link its own helpers; the engine's never the application's.
function(dovrin_module_tree out_includes out_test_support)
  cmake_path(IS_PREFIX DOVRIN_ENGINE_DIR ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE in_engine)
  if(in_engine)
    set(${out_includes} ${DOVRIN_ENGINE_DIR} ${DOVRIN_ENGINE_DIR}/include PARENT_SCOPE)
    set(${out_test_support} halvane_test_support dovrin_test_paths dovrin_test_wait PARENT_SCOPE)
  else()
    set(${out_includes} ${PROJECT_SOURCE_DIR}/src PARENT_SCOPE)
    set(${out_test_support} dovrin_test_support PARENT_SCOPE)
  endif()
endfunction()
set(DOVRIN_ENGINE_DIR ${PROJECT_SOURCE_DIR}/engine)

# dovrin_module(NAME SOURCES ... [DEPS ...] [OPTIONS ...])
# One static library per module; OPTIONS are extra compile options of its own.
function(dovrin_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS;OPTIONS" ${ARGN})
  dovrin_module_tree(includes test_support)
  add_library(${name} STATIC ${M_SOURCES})
  target_include_directories(${name} PUBLIC ${includes})
  target_compile_options(${name} PRIVATE -Wall -Wextra ${M_OPTIONS})
  target_link_libraries(${name} PUBLIC ${M_DEPS})
endfunction()

# dovrin_test(NAME SOURCES ... [DEPS ...])
# One GoogleTest binary per module, registered suite by suite with CTest.
function(dovrin_test name)
  if(NOT DOVRIN_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;DEPS" ${ARGN})
  dovrin_module_tree(includes test_support)
  add_executable(${name} ${T_SOURCES})
  target_compile_options(${name} PRIVATE -Wall -Wextra)
  target_link_libraries(${name} PRIVATE ${T_DEPS} ${test_support} GTest::gtest GTest::gtest_main GTest::gmock
                                        Threads::Threads)
  dovrin_test_suites(${name})
endfunction()

# dovrin_libc_regex_first(TARGET): for every program that loads Mesa (the app's
# desktop half, the tests that draw with OpenGL or open GTK). Oniguruma, the
# engine's regex library, exports POSIX regcomp and regexec of its own. Linking
# the C library first makes the C library's pair the one found, by Mesa's
# driver configuration and by the sanitizers' interceptors alike; with one of
# each a regexec runs on the other's structure and hangs.
function(dovrin_libc_regex_first target)
  target_link_options(${target} PRIVATE "LINKER:--push-state,--no-as-needed,-lc,--pop-state")
endfunction()

# The tests that dovrin_test_properties names, one a line, written once every
# folder has named its own (see gtest_suites.cmake).
set(DOVRIN_OWN_TESTS_FILE ${CMAKE_BINARY_DIR}/own_tests.txt)
function(dovrin_write_own_tests)
  get_property(names GLOBAL PROPERTY DOVRIN_OWN_TESTS)
  list(JOIN names "\n" text)
  # Rewritten only when it changes, so that no binary's tests are listed again for nothing.
  file(CONFIGURE OUTPUT ${DOVRIN_OWN_TESTS_FILE} CONTENT "${text}\n" @ONLY)
endfunction()
if(DOVRIN_TESTS)
  cmake_language(DEFER CALL dovrin_write_own_tests)
endif()

# dovrin_test_suites(TARGET): registers a GoogleTest binary with CTest, one
# entry per test suite, listed when the binary is built.
function(dovrin_test_suites target)
  set(suites ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  add_custom_command(OUTPUT ${suites}
    COMMAND ${CMAKE_COMMAND} -D TEST_EXECUTABLE=$<TARGET_FILE:${target}> -D TEST_TARGET=${target}
            -D WORKING_DIRECTORY=${CMAKE_CURRENT_BINARY_DIR} -D OWN_TESTS=${DOVRIN_OWN_TESTS_FILE}
            -D OUTPUT=${suites} -P ${PROJECT_SOURCE_DIR}/cmake/gtest_suites.cmake
    DEPENDS ${target} ${DOVRIN_OWN_TESTS_FILE} ${PROJECT_SOURCE_DIR}/cmake/gtest_suites.cmake
    COMMENT "Listing the test suites of ${target}"
    VERBATIM)
  add_custom_target(${target}_suites ALL DEPENDS ${suites})
  set(include ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake)
  file(WRITE ${include} "if(EXISTS \"${suites}\")\n  include(\"${suites}\")\n"
                        "else()\n  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
endfunction()

# dovrin_test_properties(TESTS name ... PROPERTIES key value ...)
# Properties of single tests of a GoogleTest binary: each named test gets a
# CTest entry of its own (under its full name, out of its suite's entry), and
# these properties in a file CTest reads after the folder's entries. Names
# that are not found are passed over.
function(dovrin_test_properties)
  if(NOT DOVRIN_TESTS)
    return()
  endif()
  cmake_parse_arguments(P "" "" "TESTS;PROPERTIES" ${ARGN})
  set_property(GLOBAL APPEND PROPERTY DOVRIN_OWN_TESTS ${P_TESTS})
  dovrin_entry_properties(ENTRIES ${P_TESTS} PROPERTIES ${P_PROPERTIES})
endfunction()

# dovrin_suite_properties(TARGET binary SUITES suite ... PROPERTIES key value ...)
# Properties of the CTest entries of whole suites of a GoogleTest binary (a
# suite of minutes gets its COST, so that a fresh build's run starts it first).
function(dovrin_suite_properties)
  if(NOT DOVRIN_TESTS)
    return()
  endif()
  cmake_parse_arguments(P "" "TARGET" "SUITES;PROPERTIES" ${ARGN})
  list(TRANSFORM P_SUITES PREPEND ${P_TARGET}/)
  dovrin_entry_properties(ENTRIES ${P_SUITES} PROPERTIES ${P_PROPERTIES})
endfunction()

# The properties of CTest entries listed when their binary is built, in a
# file CTest reads after the folder's entries.
function(dovrin_entry_properties)
  cmake_parse_arguments(P "" "" "ENTRIES;PROPERTIES" ${ARGN})
  get_property(count DIRECTORY PROPERTY DOVRIN_TEST_PROPERTY_FILES)
  if(NOT count)
    set(count 0)
  endif()
  math(EXPR count "${count} + 1")
  set_property(DIRECTORY PROPERTY DOVRIN_TEST_PROPERTY_FILES ${count})
  set(file ${CMAKE_CURRENT_BINARY_DIR}/test_properties_${count}.cmake)
  list(JOIN P_ENTRIES "]=] [=[" names)
  list(JOIN P_PROPERTIES " " properties)
  file(WRITE ${file} "set_tests_properties([=[${names}]=] PROPERTIES ${properties})\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()
