#pragma once
// The display list the test cartridge means to send for a frame's values, built by its own list builder with the
// addresses its symbols give (each frame draws into the framebuffer and vertex arrays of its slot).
#include <cstdint>
#include <vector>

#include "cartridge_symbols.h"

extern "C" {
#include "display_list.h"
}

namespace qvc::gamecode::testing {

inline std::vector<std::uint32_t> expected_list(const DlFrameValues& values) {
    const std::uint32_t slot = values.frame & 1u;
    DlAddresses addresses{};
    addresses.framebuffer = CARTRIDGE_SYMBOL_framebuffers + slot * DL_SCREEN_WIDTH * DL_SCREEN_HEIGHT * 2u;
    addresses.matrix = CARTRIDGE_SYMBOL_projection;
    addresses.shaded_vertices = CARTRIDGE_SYMBOL_shaded_vertices + slot * 6u * 16u;
    addresses.textured_vertices = CARTRIDGE_SYMBOL_textured_vertices + slot * 4u * 16u;
    addresses.texture = CARTRIDGE_SYMBOL_texture;
    std::vector<std::uint32_t> words(DL_MAX_WORDS);
    words.resize(build_display_list(words.data(), &values, &addresses));
    return words;
}

}  // namespace qvc::gamecode::testing
