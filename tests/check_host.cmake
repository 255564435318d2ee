# The host author's road: install the build into a folder, compile the C
# host example against the installed header and library only, run it (under
# Wine for the Windows DLL) and compare what it prints with the expected
# text.
#
#   cmake -DBUILD=dir -DCC=compiler -DLIBS=lib,... [-DEMULATOR=wine]
#         [-DCXX=compiler [-DCXX_LINK_FLAGS=flags,...]]
#         -DARGS="pack;device;options;inputs" -DEXPECTED=file -DWORK=dir
#         -P check_host.cmake
# LIBS names the installed files to link (separated by commas), relative to
# the install prefix; each one gives a program of its own, which must print
# the same. With CXX the C++ host (host.cpp, over the installed wrapper
# header) is built against the first of them too, as C++17, and must print
# the same again.
string(REPLACE "," ";" LIBS "${LIBS}")
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${WORK}/dist
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "install failed")
endif()
foreach(required include/orvo_rule_engine.h include/orvo_rule_engine.hpp ${LIBS})
  if(NOT EXISTS ${WORK}/dist/${required})
    message(FATAL_ERROR "the install step did not give ${required}")
  endif()
endforeach()
include(${CMAKE_CURRENT_LIST_DIR}/host_output.cmake)
set(programs "")
set(index 0)
foreach(lib ${LIBS})
  math(EXPR index "${index} + 1")
  set(program ${WORK}/dist/bin/host${index}${SUFFIX})
  execute_process(COMMAND ${CC} -std=c99 -Wall -Wextra -Werror -O2 ${CMAKE_CURRENT_LIST_DIR}/../examples/host/host.c
                          -I${WORK}/dist/include ${WORK}/dist/${lib} -o ${program} ${LINK_FLAGS}
                  RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the host example does not build against ${lib}:\n${errors}")
  endif()
  list(APPEND programs "${program}|${lib}")
endforeach()
if(DEFINED CXX)
  list(GET LIBS 0 lib)
  string(REPLACE "," ";" CXX_LINK_FLAGS "${CXX_LINK_FLAGS}")
  set(program ${WORK}/dist/bin/host_cpp${SUFFIX})
  execute_process(COMMAND ${CXX} -std=c++17 -Wall -Wextra -Werror -O2 ${CMAKE_CURRENT_LIST_DIR}/../examples/host/host.cpp
                          -I${WORK}/dist/include ${WORK}/dist/${lib} -o ${program} ${LINK_FLAGS} ${CXX_LINK_FLAGS}
                  RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the C++ host example does not build against ${lib}:\n${errors}")
  endif()
  list(APPEND programs "${program}|${lib}")
endif()
foreach(entry ${programs})
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 program)
  list(GET entry 1 lib)
  check_host_output(${program} "the host built against ${lib}")
endforeach()
