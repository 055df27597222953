# qvc_add_test(NAME name SOURCES ... LIBS ... [LABELS ...] [ENV ...] [TIMEOUT s])
# One GoogleTest executable; its cases are registered with CTest one by one.
if(QVC_BUILD_TESTS)
    enable_testing()
    find_package(GTest REQUIRED)
    include(GoogleTest)
endif()

function(qvc_add_test)
    if(NOT QVC_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
    set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    set(props TIMEOUT ${T_TIMEOUT})
    if(T_LABELS)
        list(APPEND props LABELS "${T_LABELS}")
    endif()
    gtest_discover_tests(${T_NAME}
        WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests
        DISCOVERY_TIMEOUT 60
        PROPERTIES ${props})
    if(T_ENV)
        # Discovery keeps only the first element of a list property, so the environment is set on the discovered
        # tests afterwards, from a file CTest includes after the discovered list.
        set(env_file ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_env.cmake)
        file(WRITE ${env_file} "foreach(test IN LISTS ${T_NAME}_TESTS)\n"
            "    set_tests_properties(\"\${test}\" PROPERTIES ENVIRONMENT [==[${T_ENV}]==])\nendforeach()\n")
        set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${env_file})
    endif()
endfunction()
