# libFuzzer targets over the manifest reader, the LZ16 decoder and the asset decoders (on the synthetic
# cartridge), each run by ctest for a fixed number of inputs from seed 1; each run starts from an empty corpus.
set(borders_dir ${CMAKE_CURRENT_SOURCE_DIR})
list(TRANSFORM QVC_BORDERS_CORE_SOURCES PREPEND ${borders_dir}/ OUTPUT_VARIABLE borders_fuzz_sources)
set(borders_fuzz_includes ${borders_dir}/include ${borders_dir}/src ${CMAKE_CURRENT_BINARY_DIR}/generated)
file(GLOB borders_fuzz_headers ${borders_dir}/include/game/borders/*.h ${borders_dir}/src/*.h)

function(qvc_borders_fuzz name max_len runs)
    set(corpus ${CMAKE_CURRENT_BINARY_DIR}/fuzz_corpus/${name})
    qvc_add_fuzz_target(NAME borders_${name}_fuzz
        SOURCES ${borders_dir}/fuzz/${name}_fuzz.cpp ${borders_fuzz_sources}
        INCLUDES ${borders_fuzz_includes}
        DEFINES QVC_BORDER_CARTRIDGE="${QVC_BORDER_CARTRIDGE}"
        DEPENDS ${borders_fuzz_headers} ${CMAKE_CURRENT_BINARY_DIR}/generated/builtin_manifest.inc ${ARGN}
        ARGS -runs=${runs} -seed=1 -max_len=${max_len} -timeout=300 ${corpus} ${borders_dir}/fuzz/seeds/${name}
        TIMEOUT 900
        COMMENT "Building the border ${name} fuzz target with libFuzzer")
    if(TEST borders_${name}_fuzz)
        add_test(NAME borders_${name}_fuzz_corpus COMMAND /bin/sh -c "rm -rf \"$1\" && mkdir -p \"$1\"" sh ${corpus})
        set_tests_properties(borders_${name}_fuzz_corpus PROPERTIES FIXTURES_SETUP borders_${name}_corpus)
        set_tests_properties(borders_${name}_fuzz PROPERTIES FIXTURES_REQUIRED borders_${name}_corpus)
    endif()
endfunction()

qvc_borders_fuzz(manifest 4096 20000)
qvc_borders_fuzz(lz16 4096 50000)
qvc_borders_fuzz(asset 1024 10000 ${QVC_BORDER_CARTRIDGE})
