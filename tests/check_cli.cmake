# Runs orvo with ARGS (a ;-list) and compares its standard output with the
# file EXPECTED (empty when unset) and its exit status with STATUS (0 when
# unset), byte for byte; and, when EXPECTED_ERR is set, its standard error
# with that file.
if(NOT DEFINED STATUS)
  set(STATUS 0)
endif()
execute_process(COMMAND ${ORVO} ${ARGS} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL STATUS)
  message(FATAL_ERROR "orvo ${ARGS} exited with ${rc}, expected ${STATUS}\n${err}")
endif()
set(expected "")
if(DEFINED EXPECTED)
  file(READ ${EXPECTED} expected)
endif()
if(NOT out STREQUAL expected)
  message(FATAL_ERROR "orvo ${ARGS} printed:\n${out}\nexpected:\n${expected}")
endif()
if(DEFINED EXPECTED_ERR)
  file(READ ${EXPECTED_ERR} expected_err)
  if(NOT err STREQUAL expected_err)
    message(FATAL_ERROR "orvo ${ARGS} printed on standard error:\n${err}\nexpected:\n${expected_err}")
  endif()
endif()
