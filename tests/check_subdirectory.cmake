# The project inside another one: an outer project that brings this source
# tree in with add_subdirectory() configures, keeps its own build type and
# test settings, finds the engine's targets, and builds a layer of the engine
# in its own build folder. With -DFULL=ON it also builds a C host against
# orvo_rule_engine and runs one request through it (the whole engine: slow,
# so the test leaves it out).
#
#   cmake -DSOURCE=dir -DWORK=dir -DGENERATOR=Ninja -DC_COMPILER=cc
#         -DCXX_COMPILER=c++ [-DFULL=ON] -P check_subdirectory.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/outer)
file(WRITE ${WORK}/outer/CMakeLists.txt "cmake_minimum_required(VERSION 3.20)
project(outer_host LANGUAGES C CXX)
add_subdirectory(\"${SOURCE}\" orvo_rule_engine)
# The embedded project chooses no build type for its parent and builds no
# tests of its own unless asked.
if(CMAKE_BUILD_TYPE)
  message(FATAL_ERROR \"the embedded project set the build type to \${CMAKE_BUILD_TYPE}\")
endif()
if(TARGET unit_tests OR TARGET case_runner)
  message(FATAL_ERROR \"the embedded project built its tests without being asked\")
endif()
foreach(target orvo::rule_engine orvo_engine_core orvo)
  if(NOT TARGET \${target})
    message(FATAL_ERROR \"no target \${target}\")
  endif()
endforeach()
add_executable(outer_host EXCLUDE_FROM_ALL host.c)
target_link_libraries(outer_host PRIVATE orvo::rule_engine)
")
file(WRITE ${WORK}/outer/host.c [=[
#include <stdio.h>

#include "orvo_rule_engine.h"

int main(void) {
  const char request[] = "{\"version\":1,\"value\":215,\"ops\":[{\"op\":\"scale\",\"scale\":1}]}";
  char* response = orvo_engine_eval(request);
  puts(response);
  orvo_engine_free(response);
  return 0;
}
]=])

execute_process(COMMAND ${CMAKE_COMMAND} -S ${WORK}/outer -B ${WORK}/build -G ${GENERATOR}
                        -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the outer project does not configure:\n${out}${err}")
endif()
# The generated files and the layers' include roots land in the embedded
# project's own build folder, not in the outer one's.
if(NOT IS_SYMLINK ${WORK}/build/orvo_rule_engine/layer_includes/expr/data)
  message(FATAL_ERROR "no include root for the expr layer in the embedded build folder")
endif()
set(targets orvo_engine_json)
if(FULL)
  set(targets outer_host)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK}/build --target ${targets}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the outer project does not build ${targets}:\n${out}${err}")
endif()
message(STATUS "built ${targets} inside the outer project")
if(FULL)
  execute_process(COMMAND ${WORK}/build/outer_host RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the outer host failed (${status}):\n${out}${err}")
  endif()
  if(NOT out STREQUAL "{\"ok\":true,\"value\":21.5}\n")
    message(FATAL_ERROR "the outer host got: ${out}")
  endif()
  message(STATUS "the outer host answered: ${out}")
endif()
