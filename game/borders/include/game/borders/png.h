#pragma once
// A small PNG writer for RGBA8 images: stored (uncompressed) deflate blocks, no filtering.
#include <cstdint>
#include <string>
#include <vector>

#include "game/borders/image.h"

namespace qvcws {

// Appends the value big-endian.
void put32(std::vector<std::uint8_t>& bytes, std::uint32_t value);
// Appends one chunk: length, type, data, CRC-32 of type and data.
void chunk(std::vector<std::uint8_t>& bytes, const char (&type)[5], const std::vector<std::uint8_t>& data);
// The whole file in memory.
std::vector<std::uint8_t> encodePng(const Image& image);
bool writePng(const std::string& path, const Image& image, std::string& error);

}  // namespace qvcws
