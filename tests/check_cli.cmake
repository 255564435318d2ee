# Runs `orvo eval INPUT` and compares its output with EXPECTED, byte for byte.
execute_process(COMMAND ${ORVO} eval ${INPUT} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "orvo eval exited with ${rc}")
endif()
file(READ ${EXPECTED} expected)
if(NOT out STREQUAL expected)
  message(FATAL_ERROR "orvo eval printed:\n${out}\nexpected:\n${expected}")
endif()
