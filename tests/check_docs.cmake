# The examples of the rule-pack guide: scripts/doc-cases turns the guide into
# a case table (and fails on a malformed or empty example block, or on an
# operation of the language without an example), then the case runner sends
# every request through the engine library (under Wine for the Windows DLL).
# Every example must give exactly the result the guide shows, and the runner
# must have run exactly as many examples as the guide holds.
#
#   cmake -DPYTHON=python3 -DEXTRACTOR=scripts/doc-cases -DGUIDE=docs/rule-packs.md
#         -DEXPR=engine/src/expr -DRUNNER=case_runner -DLIB=library [-DEMULATOR=wine]
#         -DWORK=dir -P check_docs.cmake
# EXPR is the folder of the evaluator, whose tables name the operations.
file(MAKE_DIRECTORY ${WORK})
set(table ${WORK}/rule-packs.jsonl)
execute_process(COMMAND ${PYTHON} ${EXTRACTOR} ${GUIDE} ${table} --operations ${EXPR}/evaluator.cpp ${EXPR}/builtins.cpp
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the examples of ${GUIDE} cannot be read:\n${output}${errors}")
endif()
if(NOT output MATCHES "^([0-9]+) examples")
  message(FATAL_ERROR "${EXTRACTOR} printed no count of examples:\n${output}")
endif()
set(count ${CMAKE_MATCH_1})
message(STATUS "${GUIDE}: ${output}")

execute_process(COMMAND ${EMULATOR} ${RUNNER} ${LIB} ${table}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
string(REPLACE "\r\n" "\n" output "${output}")
if(NOT status EQUAL 0 OR NOT output MATCHES "(^|\n)cases: ${count} passed, 0 failed\n")
  message(FATAL_ERROR "the engine does not give what ${GUIDE} shows (${count} examples):\n${output}${errors}")
endif()
message(STATUS "${output}")
