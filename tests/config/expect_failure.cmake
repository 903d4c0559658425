# Runs COMMAND (a ;-list) and passes only if it fails with a message matching EXPECT.
execute_process(COMMAND ${COMMAND} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc EQUAL 0)
  message(FATAL_ERROR "expected a failure, the command succeeded:\n${out}${err}")
endif()
if(NOT err MATCHES "${EXPECT}")
  message(FATAL_ERROR "the failure message does not match '${EXPECT}':\n${err}")
endif()
message(STATUS "failed as expected: ${err}")
