# The standard rule pack: packs/standard/tests/make-table writes its case table
# (the committed pack against its sources, and the golden cases of every
# fixture device), then the case runner sends every request through the
# engine library (under Wine for the Windows DLL). Every case must pass, and
# the runner must have run exactly as many cases as the table holds.
#
#   cmake -DPYTHON=python3 -DMAKER=packs/standard/tests/make-table -DPACK=packs/standard
#         -DRUNNER=case_runner -DLIB=library [-DEMULATOR=wine] -DWORK=dir -P check_standard_pack.cmake
file(MAKE_DIRECTORY ${WORK})
set(table ${WORK}/standard.jsonl)
execute_process(COMMAND ${PYTHON} ${MAKER} ${PACK} ${table}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status EQUAL 0 OR NOT output MATCHES "^([0-9]+) cases")
  message(FATAL_ERROR "the case table of ${PACK} cannot be made:\n${output}${errors}")
endif()
set(count ${CMAKE_MATCH_1})

execute_process(COMMAND ${EMULATOR} ${RUNNER} ${LIB} ${table}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
string(REPLACE "\r\n" "\n" output "${output}")
if(NOT status EQUAL 0 OR NOT output MATCHES "(^|\n)cases: ${count} passed, 0 failed\n")
  message(FATAL_ERROR "the standard pack does not give what its cases expect (${count} cases):\n${output}${errors}")
endif()
message(STATUS "${output}")
