#pragma once
// Placing a parsed code mod's sections in RDRAM. The symbol file's extents are not trusted: everything placement
// writes is checked against the code image and the window of guest addresses first.
#include <cstdint>
#include <span>
#include <vector>

#include "translator/context/context.h"
#include "vantic_abi.h"

namespace vantic::mods {

// Guest addresses [base, base + size), held by `rdram` in guest byte order.
struct GuestWindow {
    std::int64_t base = VANTIC_RDRAM_VRAM_BASE;
    std::uint64_t size = VANTIC_WINDOW_SIZE;
};

enum class PlacementResult { Placed, BadSymbols, DoesNotFit };

// Sections inside the image, relocations 4-aligned with their word inside their section.
bool sections_fit_image(const N64Vantic::Context& context, std::size_t image_size);

// Copies the sections from `load_address` on (16-byte rounding and a gap between them; fixed sections stay where
// they are and are not copied), zeroes bss and relocates the R_MIPS_32 words. `load_addresses` gets each
// section's address and `end` the first address after the last moved section. Nothing is written when a section
// would leave the window.
PlacementResult place_sections(std::uint8_t* rdram, const N64Vantic::Context& context,
                               std::span<const std::uint8_t> image, std::int32_t load_address,
                               std::vector<std::uint32_t>& load_addresses, std::int64_t& end,
                               const GuestWindow& window = {});

}  // namespace vantic::mods
