# Shaders compiled to SPIR-V at build time with glslang, checked by spirv-val (an invalid module fails the build)
# and embedded as C++ arrays.
find_program(GLSLANG_VALIDATOR glslangValidator REQUIRED)
find_program(SPIRV_VAL spirv-val REQUIRED)
set(QVC_EMBED_SPIRV_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/QvcEmbedSpirv.cmake)

# qvc_spirv_shader(SOURCE file OUTPUT_DIR dir SYMBOL name [STAGE vert|frag|comp|...] [ENTRY name]
#                  [DEFINES A B=1 ...] [INCLUDE_DIRS dir ...] [TARGET_ENV vulkan1.0] [WORDS]
#                  [HEADER_VAR var] [BINARY_VAR var])
# HLSL sources (.hlsl) are compiled with their entry point, one module per entry, debug info stripped, storage
# images without a declared format, and vertex stages with y negated, so they match the Direct3D convention the
# renderer draws in. Other sources are GLSL, their stage taken from the extension unless STAGE is given.
# The header <OUTPUT_DIR>/<SYMBOL>.h holds the array <SYMBOL>: bytes, or 32-bit words with WORDS.
function(qvc_spirv_shader)
    cmake_parse_arguments(S "WORDS" "SOURCE;OUTPUT_DIR;SYMBOL;STAGE;ENTRY;TARGET_ENV;HEADER_VAR;BINARY_VAR"
        "DEFINES;INCLUDE_DIRS" ${ARGN})
    if(NOT S_TARGET_ENV)
        set(S_TARGET_ENV vulkan1.0)
    endif()
    get_filename_component(source ${S_SOURCE} ABSOLUTE)
    get_filename_component(extension ${source} LAST_EXT)
    set(header ${S_OUTPUT_DIR}/${S_SYMBOL}.h)
    set(binary ${S_OUTPUT_DIR}/${S_SYMBOL}.spv)
    set(args --quiet -V --target-env ${S_TARGET_ENV})
    if(extension STREQUAL ".hlsl")
        list(APPEND args -D -g0 --no-storage-format -S ${S_STAGE} -e ${S_ENTRY})
        if(S_STAGE STREQUAL "vert")
            list(APPEND args --invert-y)
        endif()
    elseif(S_STAGE)
        list(APPEND args -S ${S_STAGE})
    endif()
    set(includes)
    foreach(dir IN LISTS S_INCLUDE_DIRS)
        list(APPEND args -I${dir})
        file(GLOB_RECURSE dirHeaders ${dir}/*.h)
        list(APPEND includes ${dirHeaders})
    endforeach()
    foreach(define IN LISTS S_DEFINES)
        list(APPEND args -D${define})
    endforeach()
    set(words OFF)
    if(S_WORDS)
        set(words ON)
    endif()
    # Headers the source includes (same folder) are dependencies too.
    get_filename_component(sourceDir ${source} DIRECTORY)
    file(GLOB sourceHeaders CONFIGURE_DEPENDS ${sourceDir}/*.hlsli ${sourceDir}/*.glsl)
    list(APPEND includes ${sourceHeaders})
    add_custom_command(OUTPUT ${header} ${binary}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${S_OUTPUT_DIR}
        COMMAND ${GLSLANG_VALIDATOR} ${args} -o ${binary} ${source}
        COMMAND ${SPIRV_VAL} --target-env ${S_TARGET_ENV} ${binary}
        COMMAND ${CMAKE_COMMAND} -DINPUT=${binary} -DOUTPUT=${header} -DSYMBOL=${S_SYMBOL} -DWORDS=${words}
            -P ${QVC_EMBED_SPIRV_SCRIPT}
        DEPENDS ${source} ${includes} ${QVC_EMBED_SPIRV_SCRIPT}
        COMMENT "SPIR-V ${S_SYMBOL}"
        VERBATIM)
    if(S_HEADER_VAR)
        set(${S_HEADER_VAR} ${header} PARENT_SCOPE)
    endif()
    if(S_BINARY_VAR)
        set(${S_BINARY_VAR} ${binary} PARENT_SCOPE)
    endif()
endfunction()

# qvc_embedded_shader_table(OUTPUT file.inc OUTPUT_DIR dir SHADERS "Name|source|stage|DEF1,DEF2" ...
#                           [SOURCE_DIR dir] [INCLUDE_DIRS dir ...] HEADERS_VAR var)
# Compiles each HLSL program (byte arrays <Name>BlobSPIRV) and writes the table `EmbeddedShaderTable` of
# PRISMO::EmbeddedShader entries (name, stage, SPIR-V, empty DXIL) that includes their headers.
function(qvc_embedded_shader_table)
    cmake_parse_arguments(T "" "OUTPUT;OUTPUT_DIR;SOURCE_DIR;HEADERS_VAR" "SHADERS;INCLUDE_DIRS" ${ARGN})
    set(headers)
    set(includeLines)
    set(entryLines)
    foreach(entry IN LISTS T_SHADERS)
        string(REPLACE "|" ";" fields "${entry}")
        list(GET fields 0 name)
        list(GET fields 1 source)
        list(GET fields 2 stage)
        list(LENGTH fields fieldCount)
        set(defines)
        if(fieldCount GREATER 3)
            list(GET fields 3 defineText)
            string(REPLACE "," ";" defines "${defineText}")
        endif()
        if(stage STREQUAL "vert")
            set(entryPoint VSMain)
            set(stageName VERTEX)
        elseif(stage STREQUAL "frag")
            set(entryPoint PSMain)
            set(stageName PIXEL)
        else()
            set(entryPoint CSMain)
            set(stageName COMPUTE)
        endif()
        qvc_spirv_shader(SOURCE ${T_SOURCE_DIR}/${source} OUTPUT_DIR ${T_OUTPUT_DIR} SYMBOL ${name}BlobSPIRV
            STAGE ${stage} ENTRY ${entryPoint} DEFINES ${defines} INCLUDE_DIRS ${T_INCLUDE_DIRS} HEADER_VAR header)
        list(APPEND headers ${header})
        string(APPEND includeLines "#include \"${name}BlobSPIRV.h\"\n")
        string(APPEND entryLines "    {\"${name}\", PRISMO::EmbeddedShaderStage::${stageName}, ${name}BlobSPIRV, "
            "sizeof(${name}BlobSPIRV), nullptr, 0},\n")
    endforeach()
    set(content "// Generated; do not edit.\n#pragma once\n${includeLines}\n")
    string(APPEND content "inline constexpr PRISMO::EmbeddedShader EmbeddedShaderTable[] = {\n${entryLines}};\n")
    file(CONFIGURE OUTPUT ${T_OUTPUT} CONTENT "${content}" @ONLY)
    set(${T_HEADERS_VAR} ${headers} PARENT_SCOPE)
endfunction()
