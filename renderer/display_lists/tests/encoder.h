/*
 * Turns calls such as matrix or triangle into eight-byte display-list commands written straight
 * into the test memory. Each call ends in put, which stores two words at the cursor and moves it
 * on, so the order of calls is the order of the list. Commands whose layout differs between
 * families branch on the family field. Coordinates, counts and indices are shifted in without
 * masking, so a value too wide for its field spills into the neighbouring one.
 */
#pragma once
// Hand encoding of the commands the tests use, per family.
#include <cstdint>
#include <vector>

#include "renderer/display_lists/gbi.h"
#include "test_support.h"

namespace PRISMO::test {

struct Encoder {
    uint32_t family;
    Rdram& rdram;
    uint32_t at;

    bool ex2() const { return family == GBIFamily::F3DEX2; }
    void put(uint32_t w0, uint32_t w1) {
        rdram.command(at, w0, w1);
        at += 8;
    }
    void image(uint8_t command, uint32_t fmt, uint32_t siz, uint32_t width, uint32_t address) {
        // The width is stored less one: a 16-bit image 320 wide gives 0xFF10013F. A width of 0
        // would wrap and set every bit of the word.
        put(uint32_t(command) << 24 | fmt << 21 | siz << 19 | (width - 1), address);
    }
    void colorImage(uint32_t address, uint32_t width) { image(0xFF, 0, 2, width, address); }
    void depthImage(uint32_t address) { put(0xFE000000, address); }
    void scissor(uint32_t ulx, uint32_t uly, uint32_t lrx, uint32_t lry) {
        put(0xED000000 | ulx << 12 | uly, lrx << 12 | lry);
    }
    void viewport(uint32_t address) {
        if (ex2())
            put(0xDC000000 | (16 / 8 - 1) << 19 | 8, address);
        else
            put(0x03800010, address);
    }
    // projection: load into the projection stack; otherwise load the model-view without push.
    void matrix(uint32_t address, bool projection, bool push = false) {
        const uint32_t load = 0x2;
        if (ex2()) {
            const uint32_t params = (projection ? 0x4 : 0) | load | (push ? 1 : 0);
            // F3DEX2 keeps the push bit inverted: a model-view load without push is 2 ^ 1, giving
            // 0xDA380003, and with push 0xDA380002.
            put(0xDA380000 | (params ^ 1), address);
        } else {
            const uint32_t params = (projection ? 0x1 : 0) | load | (push ? 0x4 : 0);
            put(0x01000040 | params << 16, address);
        }
    }
    // F3DEX2 stores the end index doubled instead of the first index, so one vertex at slot 0
    // gives 0x01001002. The other two layouts store the first index and a byte length, which F3DEX
    // reduces by one.
    void vertices(uint32_t address, uint32_t count, uint32_t first) {
        if (ex2())
            put(0x01000000 | count << 12 | (first + count) << 1, address);
        else if (family == GBIFamily::F3DEX)
            put(0x04000000 | first << 17 | count << 10 | (count * 16 - 1), address);
        else
            put(0x04000000 | (count - 1) << 20 | first << 16 | (count * 16), address);
    }
    void triangle(uint32_t a, uint32_t b, uint32_t c) {
        if (ex2())
            put(0x05000000 | (a * 2) << 16 | (b * 2) << 8 | c * 2, 0);
        else if (family == GBIFamily::F3DEX)
            put(0xBF000000, (a * 2) << 16 | (b * 2) << 8 | c * 2);
        else
            put(0xBF000000, (a * 10) << 16 | (b * 10) << 8 | c * 10);
    }
    void setGeometry(uint32_t bits) {
        if (ex2())
            put(0xD9FFFFFF, bits);
        else
            put(0xB7000000, bits);
    }
    void clearGeometry(uint32_t bits) {
        // F3DEX2 takes the bits to keep, not those to clear: clearing 0x200 gives 0xD9FFFDFF. The
        // older families take the cleared bits directly.
        if (ex2())
            put(0xD9000000 | (~bits & 0xFFFFFF), 0);
        else
            put(0xB6000000, bits);
    }
    void call(uint32_t address, bool jump = false) {
        put((ex2() ? 0xDE000000 : 0x06000000) | (jump ? 0x10000 : 0), address);
    }
    void end() { put(ex2() ? 0xDF000000 : 0xB8000000, 0); }
    void segment(uint32_t index, uint32_t base) {
        if (ex2())
            put(0xDB060000 | index * 4, base);
        else
            put(0xBC000006 | (index * 4) << 8, base);
    }
    void fillColor(uint32_t color) { put(0xF7000000, color); }
    void fullSync() { put(0xE9000000, 0); }
    void combine(uint32_t w0, uint32_t w1) { put(0xFC000000 | (w0 & 0xFFFFFF), w1); }
    // Cull constants of the family.
    uint32_t cullFront() const { return ex2() ? 0x200 : 0x1000; }
    uint32_t cullBack() const { return ex2() ? 0x400 : 0x2000; }
};

}  // namespace PRISMO::test
