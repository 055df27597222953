# Writes one SPIR-V module as a C++ header: cmake -DINPUT=x.spv -DOUTPUT=x.h -DSYMBOL=name -DWORDS=ON|OFF -P this.
# WORDS=ON: `inline constexpr uint32_t name[]` (the module's 32-bit words); otherwise a 4-byte aligned byte array
# `inline constexpr unsigned char name[]` whose sizeof is the module's exact length.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hexLength)
math(EXPR byteCount "${hexLength} / 2")
if(WORDS)
    math(EXPR remainder "${byteCount} % 4")
    if(NOT remainder EQUAL 0)
        message(FATAL_ERROR "${INPUT}: ${byteCount} bytes is not a whole number of words")
    endif()
    # Little-endian words: bytes b0 b1 b2 b3 become 0xb3b2b1b0.
    string(REGEX REPLACE "([0-9a-f][0-9a-f])([0-9a-f][0-9a-f])([0-9a-f][0-9a-f])([0-9a-f][0-9a-f])"
        "0x\\4\\3\\2\\1u," body "${hex}")
    set(type "uint32_t")
else()
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
    set(type "unsigned char")
endif()
string(REGEX REPLACE "((0x[0-9a-fu]+,)(0x[0-9a-fu]+,)(0x[0-9a-fu]+,)(0x[0-9a-fu]+,)(0x[0-9a-fu]+,)(0x[0-9a-fu]+,)(0x[0-9a-fu]+,)(0x[0-9a-fu]+,))" "\\1\n    " body "${body}")
# The header names its module without the folder, so that it is the same in every build folder.
get_filename_component(input_name ${INPUT} NAME)
file(WRITE ${OUTPUT} "// Generated from ${input_name}; do not edit.\n#pragma once\n#include <cstdint>\n\n"
    "alignas(4) inline constexpr ${type} ${SYMBOL}[] = {\n    ${body}\n};\n")
