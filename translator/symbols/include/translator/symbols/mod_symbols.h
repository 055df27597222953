// Reader and writer of the version-1 mod symbol file ("mod_syms.bin") that describes a code mod's sections,
// functions, relocations and its links to the game and to other mods.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "translator/context/context.h"

namespace N64Vantic {

enum class ModSymbolsResult : uint32_t {
    Ok = 0,
    NotASymbolFile = 1,
    WrongVersion = 2,
    Corrupt = 3,
    FunctionOutOfBounds = 4,
};

// Fills `out` from a symbol file and the code image; on any result but Ok, `out` is a default context.
// `base_sections_by_rom` maps the ROM address of each base-game code section to its index.
ModSymbolsResult parse_mod_symbols(std::span<const uint8_t> syms, std::span<const uint8_t> binary,
                                   const std::unordered_map<uint32_t, uint16_t>& base_sections_by_rom, Context& out);

// A version-1 symbol file for the context, or an empty vector after printing why it cannot be written.
std::vector<uint8_t> symbols_to_bin_v1(const Context& context);

}  // namespace N64Vantic
