# Runs orvo with ARGS (a ;-list) and compares its standard output with the
# file EXPECTED (empty when unset) and its exit status with STATUS (0 when
# unset), byte for byte. With EXPECTED_STDERR its standard error is compared
# too; WORKDIR runs it there, so that the messages name files as given.
if(NOT DEFINED STATUS)
  set(STATUS 0)
endif()
if(NOT DEFINED WORKDIR)
  set(WORKDIR .)
endif()
execute_process(COMMAND ${ORVO} ${ARGS} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc
                WORKING_DIRECTORY ${WORKDIR})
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
if(DEFINED EXPECTED_STDERR)
  file(READ ${EXPECTED_STDERR} expected)
  if(NOT err STREQUAL expected)
    message(FATAL_ERROR "orvo ${ARGS} printed on standard error:\n${err}\nexpected:\n${expected}")
  endif()
endif()
