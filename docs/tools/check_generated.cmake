# Fails when PROGRAM ARGS writes something other than the committed EXPECTED.
execute_process(COMMAND ${PROGRAM} ${ARGS} OUTPUT_VARIABLE written RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} failed: ${status}")
endif()
file(READ ${EXPECTED} committed)
if(NOT written STREQUAL committed)
  get_filename_component(name ${EXPECTED} NAME)
  set(fresh ${CMAKE_CURRENT_BINARY_DIR}/${name})
  file(WRITE ${fresh} "${written}")
  message(FATAL_ERROR "${EXPECTED} is out of date with the code (the current one is ${fresh}); "
                      "write it again with: ninja -C <build> control-sequences-doc")
endif()
