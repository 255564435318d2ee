cmake_policy(SET CMP0057 NEW)
# Checks the shipped Windows DLL: exactly the four exports, named without
# decoration, with ordinals 1 to 4 in order, and imports only from Windows'
# own DLLs (no C++ runtime, no libgcc, no winpthread beside it).
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${DLL}")
endif()

string(REGEX MATCH "Ordinal Base ([0-9]+)" _ "${dump}")
if(NOT CMAKE_MATCH_1 STREQUAL "1")
  message(FATAL_ERROR "ordinal base is not 1")
endif()
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n(\t\\[[^\n]*\n)+" table "${dump}")
string(REGEX MATCHALL "\\[ *[0-9]+\\] [A-Za-z0-9_@?]+" entries "${table}")
set(expected "[   0] orvo_engine_alloc;[   1] orvo_engine_dealloc;[   2] orvo_engine_eval;[   3] orvo_engine_free")
if(NOT "${entries}" STREQUAL "${expected}")
  message(FATAL_ERROR "exports are not the four functions with ordinals 1 to 4:\n${entries}")
endif()

set(allowed "KERNEL32.dll;msvcrt.dll;api-ms-win-core-synch-l1-2-0.dll")
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
foreach(line IN LISTS imports)
  string(REPLACE "DLL Name: " "" name "${line}")
  if(NOT name IN_LIST allowed)
    message(FATAL_ERROR "the DLL imports from ${name}, which Windows does not provide")
  endif()
endforeach()
message(STATUS "exports and imports of ${DLL} are as shipped: ${entries}; imports ${imports}")
