#pragma once
// Fixtures shared by the border tests: the synthetic cartridge and the pictures its assets must decode to,
// crafted cartridge images, and PNG files read back through zlib.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "game/borders/borders.h"
#include "game/borders/image.h"

namespace qvcws::testing {

// The synthetic cartridge made at build time (stand-in art at the built-in manifest's addresses).
const Rom& syntheticRom();
// What the generator says the asset must decode to; empty when it has no expectation for it.
Image expectedAsset(const std::string& name);
// A Borders holding the built-in manifest with `extra` lines appended.
void loadBuiltin(Borders& borders, const std::string& extra = "");

// A zero-filled big-endian image with a header carrying `code`, for crafted decoder cases.
struct CraftedRom {
    explicit CraftedRom(std::size_t size = 0x10000, const char* code = "NQVE");
    void put8(std::size_t at, std::uint8_t v) { rom.bytes.at(at) = v; }
    void put16(std::size_t at, std::uint16_t v);
    void put32(std::size_t at, std::uint32_t v);
    void put(std::size_t at, const std::vector<std::uint8_t>& data);
    Rom rom;
};

// RGBA8 pixel as the 32-bit value 0xAABBGGRR.
std::uint32_t pixel(const Image& image, int x, int y);
std::uint32_t rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255);

// Reads a PNG of 8-bit RGBA without interlacing (every filter type), through zlib. False when it is not one.
bool readPng(const std::filesystem::path& path, Image& image);
// Runs /usr/bin/python3 with the arguments; true when it exits with 0.
bool runPython(const std::vector<std::string>& args);
std::filesystem::path scratchDir(const std::string& name);

}  // namespace qvcws::testing
