# orvo test on a copy of the example tests in WORK: the copies pass; an
# expectation changed on purpose fails with a diff that shows both values;
# --update restores the file byte for byte, after which it passes again.
file(REMOVE_RECURSE ${WORK})
foreach(folder rules devices options tests)
  file(COPY ${EXAMPLES}/${folder} DESTINATION ${WORK})
endforeach()
set(test ${WORK}/tests/plug_cz.test.jsonl)
file(READ ${test} original)

function(run_orvo expected_status)
  execute_process(COMMAND ${ORVO} test ${ARGN} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL expected_status)
    message(FATAL_ERROR "orvo test ${ARGN} exited with ${rc}, expected ${expected_status}\n${out}${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

run_orvo(0 ${WORK}/tests)

# The plug's first report turns its socket on; the changed test expects off.
set(right "{\"type\":\"value\",\"prop\":\"switch_1\",\"value\":true}")
set(wrong "{\"type\":\"value\",\"prop\":\"switch_1\",\"value\":false}")
string(FIND "${original}" "${right}" at)
if(at LESS 0)
  message(FATAL_ERROR "the plug's test no longer holds ${right}")
endif()
string(SUBSTRING "${original}" 0 ${at} head)
string(LENGTH "${right}" length)
math(EXPR rest "${at} + ${length}")
string(SUBSTRING "${original}" ${rest} -1 tail)
file(WRITE ${test} "${head}${wrong}${tail}")

run_orvo(1 ${test})
foreach(line "FAIL ${test}" "- ${wrong}" "+ ${right}" "0 passed, 1 failed")
  string(FIND "${out}" "${line}" found)
  if(found LESS 0)
    message(FATAL_ERROR "orvo test did not print '${line}':\n${out}")
  endif()
endforeach()

run_orvo(0 --update ${test})
file(READ ${test} updated)
if(NOT updated STREQUAL original)
  message(FATAL_ERROR "orvo test --update did not restore ${test}")
endif()
run_orvo(0 ${test})
message(STATUS "a changed expectation was caught and --update restored it")
