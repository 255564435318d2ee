# Before the fuzz tests: the seeds made again from the case tables, and one
# corpus folder per target, emptied first when the tests start afresh.
#   cmake -DSEED_CORPUS=... -DSEEDS=DIR -DCASES=DIR -DCORPUS=DIR -DFRESH=ON|OFF
#         -DFAMILIES=a;b;... -P prepare_corpus.cmake
execute_process(COMMAND ${SEED_CORPUS} ${SEEDS} ${CASES} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "seed_corpus failed")
endif()
if(FRESH)
  file(REMOVE_RECURSE ${CORPUS})
endif()
foreach(family IN LISTS FAMILIES)
  file(MAKE_DIRECTORY ${CORPUS}/${family})
endforeach()
