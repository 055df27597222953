# qvc_add_test(NAME name SOURCES ... LIBS ... [LABELS ...] [ENV ...] [TIMEOUT s] [SERIAL])
# One GoogleTest executable; its cases are registered with CTest one by one. A TIMEOUT only stops a test that
# hangs: make it several times what the test takes on a loaded two-core machine under its slowest sanitizer.
# SERIAL runs the cases alone.
#
# The target "tsan_tests" builds what the tests labelled "tsan" run, and nothing else, so the thread-checked
# flavour compiles only that part of the tree. A test executable made by qvc_add_test with that label joins it on
# its own (and brings what it depends on through add_dependencies); a test added with plain add_test and that label
# names the targets it runs with qvc_tsan_test_needs(target...).
# Fuzz targets are built by clang with sanitizers of their own, the same whatever the flavour: they are built and
# run in the plain flavour only (QVC_BUILD_FUZZ), as a sanitized flavour would repeat the very same run.
if(QVC_BUILD_TESTS AND NOT QVC_SANITIZE AND NOT QVC_TSAN)
    set(QVC_BUILD_FUZZ ON)
else()
    set(QVC_BUILD_FUZZ OFF)
endif()

if(QVC_BUILD_TESTS)
    enable_testing()
    find_package(GTest REQUIRED)
    include(GoogleTest)
endif()

function(qvc_tsan_test_needs)
    set_property(GLOBAL APPEND PROPERTY QVC_TSAN_TEST_TARGETS ${ARGN})
endfunction()

# Runs once the whole tree has been read, when every test has been declared.
function(qvc_add_tsan_tests_target)
    add_custom_target(tsan_tests)
    get_property(targets GLOBAL PROPERTY QVC_TSAN_TEST_TARGETS)
    if(targets)
        add_dependencies(tsan_tests ${targets})
    endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL qvc_add_tsan_tests_target)

# Definitions that name a file of the source or build tree ("NAME=\"/abs/path\"", or "NAME=\"$<TARGET_FILE:t>\"")
# would make every compilation that reads them differ between clones, and the compiler cache could not serve them
# to another folder. Once the tree is read they become NAME=qvc_source_path("relative") or qvc_binary_path(...),
# which yield the same path (a const char*) at run time from the roots written into the build folder
# (base/platform/testing/test_paths.h); the target is given that header and its library.
function(qvc_relocated_path out value)
    set(${out} "" PARENT_SCOPE)
    if(value MATCHES "^\\$<TARGET_FILE:([^>]+)>$")
        set(${out} "qvc_binary_path(\"$<PATH:RELATIVE_PATH,${value},${CMAKE_BINARY_DIR}>\")" PARENT_SCOPE)
        return()
    endif()
    if(NOT IS_ABSOLUTE "${value}")
        return()
    endif()
    cmake_path(NORMAL_PATH value)
    foreach(root IN ITEMS binary source)
        if(root STREQUAL "binary")
            set(dir ${CMAKE_BINARY_DIR})
        else()
            set(dir ${PROJECT_SOURCE_DIR})
        endif()
        cmake_path(IS_PREFIX dir "${value}" NORMALIZE inside)
        if(inside)
            file(RELATIVE_PATH relative ${dir} ${value})
            set(${out} "qvc_${root}_path(\"${relative}\")" PARENT_SCOPE)
            return()
        endif()
    endforeach()
endfunction()

function(qvc_relocate_path_definitions)
    qvc_all_targets(targets)
    foreach(target IN LISTS targets)
        foreach(property IN ITEMS COMPILE_DEFINITIONS INTERFACE_COMPILE_DEFINITIONS)
            get_target_property(definitions ${target} ${property})
            if(NOT definitions)
                continue()
            endif()
            set(relocated)
            set(changed FALSE)
            foreach(definition IN LISTS definitions)
                if(definition MATCHES "^([A-Za-z_][A-Za-z0-9_]*)=\"(.*)\"$")
                    set(name ${CMAKE_MATCH_1})
                    qvc_relocated_path(path "${CMAKE_MATCH_2}")
                    if(path)
                        set(definition "${name}=${path}")
                        set(changed TRUE)
                    endif()
                endif()
                list(APPEND relocated "${definition}")
            endforeach()
            if(changed)
                set_property(TARGET ${target} PROPERTY ${property} "${relocated}")
                if(property STREQUAL "COMPILE_DEFINITIONS")
                    target_link_libraries(${target} PRIVATE qvc_test_paths)
                else()
                    target_link_libraries(${target} INTERFACE qvc_test_paths)
                endif()
            endif()
        endforeach()
    endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL qvc_relocate_path_definitions)

function(qvc_add_test)
    if(NOT QVC_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(T "SERIAL" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
    set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    set(props TIMEOUT ${T_TIMEOUT})
    if(T_SERIAL)
        # Tests that watch a running program's timing run alone, not beside a full machine of others.
        list(APPEND props RUN_SERIAL TRUE)
    endif()
    if("tsan" IN_LIST T_LABELS)
        qvc_tsan_test_needs(${T_NAME})
    endif()
    # Listing the cases runs the test program after its link; a sanitized program on a machine full of compilers
    # can take minutes to start, and a listing cut short fails the build.
    gtest_discover_tests(${T_NAME}
        WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests
        DISCOVERY_TIMEOUT 600
        PROPERTIES ${props})
    if(T_ENV OR T_LABELS)
        # Discovery keeps only the first element of a list property, so the environment and the labels are set on
        # the discovered tests afterwards, from a file CTest includes after the discovered list.
        set(after "")
        if(T_ENV)
            string(APPEND after " ENVIRONMENT [==[${T_ENV}]==]")
        endif()
        if(T_LABELS)
            string(APPEND after " LABELS [==[${T_LABELS}]==]")
        endif()
        set(properties_file ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_properties.cmake)
        file(WRITE ${properties_file} "foreach(test IN LISTS ${T_NAME}_TESTS)\n"
            "    set_tests_properties(\"\${test}\" PROPERTIES${after})\nendforeach()\n")
        set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${properties_file})
    endif()
endfunction()

# qvc_add_cartridge_test(NAME name SOURCES ... [INCLUDES ...] [DEFINES ...] [DEPENDS ...] and qvc_add_test's LIBS,
#                        LABELS, ENV, TIMEOUT and SERIAL)
# A test that boots the test cartridge: built with the cartridge's list builder and identity, told the image's path
# (QVC_TEST_CARTRIDGE_IMAGE), and run beside the program's tools, compiler and inputs, so that it prepares the game
# module the way the program does. Call it only where the cartridge is built.
function(qvc_add_cartridge_test)
    cmake_parse_arguments(C "SERIAL" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;ENV;INCLUDES;DEFINES;DEPENDS" ${ARGN})
    foreach(part IMAGE IDENTITY SOURCE_DIR BINARY_DIR)
        get_directory_property(cart_${part} DIRECTORY ${PROJECT_SOURCE_DIR}
            DEFINITION QVC_TEST_CARTRIDGE_${part})
    endforeach()
    set(options)
    if(C_SERIAL)
        list(APPEND options SERIAL)
    endif()
    if(C_TIMEOUT)
        list(APPEND options TIMEOUT ${C_TIMEOUT})
    endif()
    qvc_add_test(NAME ${C_NAME} SOURCES ${C_SOURCES} ${cart_SOURCE_DIR}/display_list.c ${cart_IDENTITY}
        LIBS ${C_LIBS} LABELS ${C_LABELS} ENV "${C_ENV}" ${options})
    if(NOT TARGET ${C_NAME})
        return()
    endif()
    set_source_files_properties(${cart_IDENTITY} PROPERTIES GENERATED TRUE)
    set_target_properties(${C_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${QVC_RUNTIME_DIR})
    add_dependencies(${C_NAME} qvc_test_cartridge qvc_test_cartridge_symbols qvc_gamecode_inputs ${C_DEPENDS})
    target_include_directories(${C_NAME} PRIVATE ${cart_SOURCE_DIR} ${cart_BINARY_DIR} ${C_INCLUDES})
    target_compile_definitions(${C_NAME} PRIVATE QVC_TEST_CARTRIDGE_IMAGE="${cart_IMAGE}" ${C_DEFINES})
endfunction()

# qvc_add_fuzz_target(NAME name SOURCES ... [INCLUDES ...] [LIBS ...] [DEPENDS ...] [DEFINES ...] [ARGS ...]
#                     [TIMEOUT s] [LABELS ...] [COMMENT text] [NO_TEST])
# A libFuzzer target built by clang with its own sanitizers whatever compiler builds the rest, and run by ctest for
# a fixed number of inputs from a fixed seed (ARGS), in the plain flavour only. LIBS are linker flags (-lfmt).
# Each source is compiled on its own through the compiler cache, with line tables for the reports; fuzz targets of
# one folder that compile a source with the same definitions and include folders share its object. NO_TEST builds
# the program only, for a test that runs it itself.
find_program(QVC_CLANGXX NAMES clang++-14 clang++)
function(qvc_add_fuzz_target)
    if(NOT QVC_BUILD_FUZZ OR NOT QVC_CLANGXX)
        return()
    endif()
    cmake_parse_arguments(F "NO_TEST" "NAME;TIMEOUT;COMMENT" "SOURCES;INCLUDES;LIBS;DEPENDS;DEFINES;ARGS;LABELS"
        ${ARGN})
    set(bin ${CMAKE_BINARY_DIR}/tests/${F_NAME})
    list(TRANSFORM F_INCLUDES PREPEND -I OUTPUT_VARIABLE include_flags)
    list(TRANSFORM F_DEFINES PREPEND -D OUTPUT_VARIABLE define_flags)
    if(NOT F_COMMENT)
        set(F_COMMENT "Building ${F_NAME} with libFuzzer")
    endif()
    set(flags -std=c++20 -O1 -gline-tables-only -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
    string(SHA1 key "${define_flags};${include_flags};${F_DEPENDS}")
    string(SUBSTRING ${key} 0 12 key)
    get_directory_property(compiled QVC_FUZZ_OBJECTS)
    set(objects)
    foreach(source IN LISTS F_SOURCES)
        cmake_path(ABSOLUTE_PATH source NORMALIZE)
        file(RELATIVE_PATH name ${PROJECT_SOURCE_DIR} ${source})
        set(object ${CMAKE_CURRENT_BINARY_DIR}/fuzz_objects/${key}/${name}.o)
        list(APPEND objects ${object})
        if(object IN_LIST compiled)
            continue()
        endif()
        set_property(DIRECTORY APPEND PROPERTY QVC_FUZZ_OBJECTS ${object})
        add_custom_command(OUTPUT ${object}
            COMMAND ${CMAKE_CXX_COMPILER_LAUNCHER} ${QVC_CLANGXX} ${flags} -ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
                ${define_flags} ${include_flags} -MD -MF ${object}.d -c ${source} -o ${object}
            DEPFILE ${object}.d
            DEPENDS ${source} ${F_DEPENDS}
            COMMENT "Compiling ${name} for fuzzing"
            VERBATIM)
    endforeach()
    set(link_flags)
    if(QVC_LLD)
        set(link_flags -fuse-ld=lld)
    endif()
    add_custom_command(OUTPUT ${bin}
        COMMAND ${QVC_CLANGXX} ${flags} ${link_flags} ${objects} ${F_LIBS} -o ${bin}
        DEPENDS ${objects} ${F_DEPENDS}
        COMMENT "${F_COMMENT}"
        VERBATIM)
    add_custom_target(${F_NAME} ALL DEPENDS ${bin})
    if(F_NO_TEST)
        return()
    endif()
    add_test(NAME ${F_NAME} COMMAND ${bin} ${F_ARGS})
    if(NOT F_TIMEOUT)
        set(F_TIMEOUT 900)
    endif()
    set_tests_properties(${F_NAME} PROPERTIES TIMEOUT ${F_TIMEOUT})
    if(F_LABELS)
        set_tests_properties(${F_NAME} PROPERTIES LABELS "${F_LABELS}")
    endif()
endfunction()

# Test code (targets whose sources lie in tests, testing and tests_oracle folders) is compiled for a short compile, not a fast
# run: -O1 with line tables costs about 40 % less compiler time than -O2 with full debug information, and tests
# spend their time in the code under test, which keeps the flavour's level. Failures still point at file and line.
function(qvc_tests_compile_lightly)
    if(NOT CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
        return()
    endif()
    qvc_all_targets(targets)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|OBJECT_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY)$")
            continue()
        endif()
        # A target is test code when every source it compiles lies in such a folder (some folders declare their
        # tests in their own list file).
        get_target_property(dir ${target} SOURCE_DIR)
        get_target_property(sources ${target} SOURCES)
        list(FILTER sources INCLUDE REGEX "\\.(c|cc|cpp|cxx)$")
        set(test_code FALSE)
        foreach(source IN LISTS sources)
            cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir})
            cmake_path(RELATIVE_PATH source BASE_DIRECTORY ${PROJECT_SOURCE_DIR})
            if("/${source}" MATCHES "/(tests|testing|tests_oracle)/")
                set(test_code TRUE)
            else()
                set(test_code FALSE)
                break()
            endif()
        endforeach()
        if(test_code)
            target_compile_options(${target} PRIVATE -O1 -g1)
        endif()
    endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL qvc_tests_compile_lightly)
