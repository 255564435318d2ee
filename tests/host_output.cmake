# check_host_output(PROGRAM WHAT): runs an example host (under ${EMULATOR}
# when set) with ${ARGS} and fails unless it exits with 0 and prints exactly
# the text of ${EXPECTED}; a differing output is kept in PROGRAM.out. WHAT
# names the host in the failure messages. Included by the check scripts of
# the host examples.
function(check_host_output program what)
  file(READ ${EXPECTED} expected)
  execute_process(COMMAND ${EMULATOR} ${program} ${ARGS}
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  string(REPLACE "\r\n" "\n" output "${output}")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} exited with ${status}:\n${output}${errors}")
  endif()
  if(NOT output STREQUAL expected)
    file(WRITE ${program}.out "${output}")
    message(FATAL_ERROR "${what} printed ${program}.out, not ${EXPECTED}")
  endif()
endfunction()
