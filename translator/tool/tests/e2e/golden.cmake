# Compares the translator's C for the test program with the reviewed copy in golden/, byte for byte, so that a
# change to the generator's text is seen in review. On a difference a unified diff is saved beside the build's copy
# (ACTUAL.diff). Regenerate: QVC_UPDATE_GOLDEN=1 ctest -R n64vantic_generated_c_golden
if(DEFINED ENV{QVC_UPDATE_GOLDEN})
    configure_file(${ACTUAL} ${GOLDEN} COPYONLY)
    message(STATUS "Updated ${GOLDEN}")
    return()
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${GOLDEN} ${ACTUAL} RESULT_VARIABLE differs)
if(differs)
    execute_process(COMMAND diff -u ${GOLDEN} ${ACTUAL} OUTPUT_FILE ${ACTUAL}.diff)
    message(FATAL_ERROR "The generated C differs from ${GOLDEN}; see ${ACTUAL}.diff")
endif()
