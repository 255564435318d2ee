# Runs orvo with ARGS (a ;-list) and compares its standard output with the
# file EXPECTED (empty when unset) and its exit status with STATUS (0 when
# unset), byte for byte.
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
