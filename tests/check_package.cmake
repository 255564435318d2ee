# The CMake package: the build installed into a folder, the example hosts
# (examples/host/CMakeLists.txt) configured against it with find_package and
# orvo::rule_engine only, built, run (under the emulator for Windows) and
# compared with the expected text. A version of the package that is not
# compatible is refused.
#
#   cmake -DBUILD=dir -DSOURCE=dir -DWORK=dir -DGENERATOR=Ninja
#         -DC_COMPILER=cc -DCXX_COMPILER=c++ [-DTOOLCHAIN=file] [-DEMULATOR=wine]
#         -DARGS="pack;device;options;inputs" -DEXPECTED=file -P check_package.cmake
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${WORK}/dist
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "install failed")
endif()
foreach(required orvo_rule_engineConfig.cmake orvo_rule_engineConfigVersion.cmake orvo_rule_engineTargets.cmake)
  if(NOT EXISTS ${WORK}/dist/lib/cmake/orvo_rule_engine/${required})
    message(FATAL_ERROR "the install step did not give lib/cmake/orvo_rule_engine/${required}")
  endif()
endforeach()

set(configure -G ${GENERATOR} -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH=${WORK}/dist
    -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER})
if(TOOLCHAIN)
  list(APPEND configure -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE}/examples/host -B ${WORK}/hosts ${configure}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the example hosts do not configure against the installed package:\n${out}${err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK}/hosts RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the example hosts do not build against the installed package:\n${out}${err}")
endif()
# The DLL beside the programs, where Windows looks first.
file(GLOB dlls ${WORK}/dist/bin/*.dll)
if(dlls)
  file(COPY ${dlls} DESTINATION ${WORK}/hosts)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/host_output.cmake)
foreach(name host host_cpp)
  file(GLOB program ${WORK}/hosts/${name} ${WORK}/hosts/${name}.exe)
  if(NOT program)
    message(FATAL_ERROR "the build of the example hosts gave no ${name}")
  endif()
  check_host_output(${program} ${name})
endforeach()

# A host that asks for a release this package does not promise to be
# compatible with is refused at configure time.
file(WRITE ${WORK}/newer/CMakeLists.txt
     "cmake_minimum_required(VERSION 3.20)\nproject(newer LANGUAGES NONE)\nfind_package(orvo_rule_engine 99.0 CONFIG REQUIRED)\n")
execute_process(COMMAND ${CMAKE_COMMAND} -S ${WORK}/newer -B ${WORK}/newer/build -DCMAKE_PREFIX_PATH=${WORK}/dist
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE err)
if(status EQUAL 0 OR NOT err MATCHES "orvo_rule_engine")
  message(FATAL_ERROR "find_package(orvo_rule_engine 99.0) was not refused:\n${err}")
endif()
message(STATUS "the example hosts built with find_package(orvo_rule_engine) print ${EXPECTED}")
