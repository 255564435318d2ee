# Same answers on two platforms: the fuzz targets' seeds (made by the native
# build's seed_corpus from the case tables), and optionally a grown corpus,
# replayed through the native library and through the Windows DLL under
# Wine; the two records must be equal byte for byte.
#
#   cmake -DNATIVE=dir -DREPLAY=corpus_replay.exe -DLIB=dll -DEMULATOR=wine
#         -DCASES=dir -DEXPR_SEEDS=dir -DFAMILIES="eval;expr;..." -DSAMPLE=n
#         [-DCORPUS=dir] -DWORK=dir -P check_platforms.cmake
# CORPUS holds a folder per family (as scripts/fuzz grows them).
set(native_replay ${NATIVE}/bin/corpus_replay)
set(native_lib ${NATIVE}/bin/liborvo_rule_engine.so)
foreach(required ${NATIVE}/bin/seed_corpus ${native_replay} ${native_lib})
  if(NOT EXISTS ${required})
    message(FATAL_ERROR "the native build lacks ${required}: build it first (ninja -C ${NATIVE})")
  endif()
endforeach()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${NATIVE}/bin/seed_corpus ${WORK}/seeds ${CASES}
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "seed_corpus failed:\n${errors}")
endif()

set(dirs)
foreach(family ${FAMILIES})
  # The request-text target's seeds are every request as it is sent ("any").
  if(family STREQUAL "eval")
    list(APPEND dirs eval=${WORK}/seeds/any)
  else()
    list(APPEND dirs ${family}=${WORK}/seeds/${family})
  endif()
  if(family STREQUAL "expr")
    list(APPEND dirs expr=${EXPR_SEEDS})
  endif()
  if(CORPUS)
    list(APPEND dirs ${family}=${CORPUS}/${family})
  endif()
endforeach()

execute_process(COMMAND ${native_replay} ${native_lib} ${WORK}/native.txt --sample ${SAMPLE} ${dirs}
                RESULT_VARIABLE status OUTPUT_VARIABLE native_summary ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the native replay failed (${status}):\n${native_summary}${errors}")
endif()
execute_process(COMMAND ${EMULATOR} ${REPLAY} ${LIB} ${WORK}/windows.txt --sample ${SAMPLE} ${dirs}
                RESULT_VARIABLE status OUTPUT_VARIABLE windows_summary ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the Windows replay failed (${status}):\n${windows_summary}${errors}")
endif()
message(STATUS "native replay:\n${native_summary}")

execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/native.txt ${WORK}/windows.txt
                RESULT_VARIABLE different)
if(different)
  execute_process(COMMAND diff ${WORK}/native.txt ${WORK}/windows.txt OUTPUT_VARIABLE delta)
  string(SUBSTRING "${delta}" 0 4000 delta)
  message(FATAL_ERROR "the Windows build answers differently from the native library "
                      "(${WORK}/native.txt against ${WORK}/windows.txt):\n${delta}")
endif()
message(STATUS "the Windows build and the native library gave the same answers, byte for byte")
