/*
 * Gives each section of a code mod a guest address, copies it into RDRAM and adjusts the words
 * that hold addresses. place_sections plans all the addresses before it writes, then copies, then
 * relocates, and the three steps share one address table indexed like context.sections.
 * sections_fit_image must have accepted the same context and image size beforehand, because the
 * copy and relocation steps do not check their offsets again.
 */
#include "mod_placement.h"

#include <cstring>

namespace vantic::mods {
namespace {

constexpr std::uint8_t reloc_mips_32 = 2;
constexpr std::uint32_t section_gap = 0x400;

// The first test keeps the difference from being negative, so the cast cannot wrap. An empty range
// right at the end of the window is accepted.
bool in_window(const GuestWindow& window, std::int64_t address, std::uint64_t length) {
    return address >= window.base && static_cast<std::uint64_t>(address - window.base) + length <= window.size;
}

std::uint8_t* guest_byte(std::uint8_t* rdram, const GuestWindow& window, std::int64_t address) {
    // Guest bytes lie reversed within each four-byte word, so byte 0 is held at offset 3 and byte
    // 1 at offset 2. `rdram` corresponds to the window's base, which must be a multiple of 4 for
    // this to hold.
    return rdram + ((address ^ 3) - window.base);
}

bool plan_sections(const N64Vantic::Context& context, std::int32_t load_address, const GuestWindow& window,
                   std::vector<std::uint32_t>& out, std::int64_t& end) {
    // Going through uint32 avoids sign extension: a load address of 0x80400000 is negative as an
    // int32 but stays 0x80400000 here.
    std::int64_t cur = static_cast<std::uint32_t>(load_address);
    out.assign(context.sections.size(), 0);
    for (std::size_t i = 0; i < context.sections.size(); ++i) {
        const N64Vantic::Section& section = context.sections[i];
        const std::uint64_t length = std::uint64_t{section.size} + section.bss_size;
        // A fixed section is checked at its own address and takes no room in the running layout.
        if (section.fixed_address) {
            if (!in_window(window, section.ram_addr, length)) return false;
            out[i] = section.ram_addr;
            continue;
        }
        if (!in_window(window, cur, length)) return false;
        out[i] = static_cast<std::uint32_t>(cur);
        // From 0x80400000 a length of 0x123 rounds up to 0x80400130, and the gap makes the next
        // start 0x80400530. `end` is this same value, so it includes the last rounding and gap.
        cur = ((cur + static_cast<std::int64_t>(length) + 15) & ~std::int64_t{15}) + section_gap;
    }
    end = cur;
    return true;
}

void copy_sections(std::uint8_t* rdram, const GuestWindow& window, const N64Vantic::Context& context,
                   std::span<const std::uint8_t> image, const std::vector<std::uint32_t>& load) {
    for (std::size_t i = 0; i < context.sections.size(); ++i) {
        const N64Vantic::Section& section = context.sections[i];
        if (section.fixed_address) continue;
        for (std::uint32_t b = 0; b < section.size; ++b) {
            *guest_byte(rdram, window, std::int64_t{load[i]} + b) = image[section.rom_addr + b];
        }
        // The bss follows directly after the section's data, as the plan's combined length
        // assumes.
        for (std::uint32_t b = 0; b < section.bss_size; ++b) {
            *guest_byte(rdram, window, std::int64_t{load[i]} + section.size + b) = 0;
        }
    }
}

// A word is relocated byte by byte through the guest byte order, so a section at an address that is not
// word-aligned (a fixed one) still gets exactly its own four bytes changed.
bool relocate_data(std::uint8_t* rdram, const GuestWindow& window, const N64Vantic::Context& context,
                   const std::vector<std::uint32_t>& load) {
    for (std::size_t i = 0; i < context.sections.size(); ++i) {
        const N64Vantic::Section& section = context.sections[i];
        for (const N64Vantic::Reloc& reloc : section.relocs) {
            // Other relocation types, and those that refer to a reference symbol, leave their word
            // as it was copied.
            if (reloc.type != reloc_mips_32 || reloc.reference_symbol) continue;
            // Found only after the copy, so a BadSymbols result can leave sections already written
            // to RDRAM.
            if (reloc.target_section >= context.sections.size()) return false;
            const N64Vantic::Section& target = context.sections[reloc.target_section];
            const std::int64_t address = std::int64_t{load[i]} + (reloc.address - section.ram_addr);
            std::uint32_t value = 0;
            for (int b = 0; b < 4; ++b) value = (value << 8) | *guest_byte(rdram, window, address + b);
            // Adds the distance the target section moved, modulo 2^32. A target linked at
            // 0x80800000 and loaded at 0x80400000 turns the word 0x80800010 into 0x80400010. A
            // fixed target has distance zero.
            value += load[reloc.target_section] - target.ram_addr;
            for (int b = 0; b < 4; ++b) *guest_byte(rdram, window, address + b) = std::uint8_t(value >> (24 - 8 * b));
        }
    }
    return true;
}

}  // namespace

bool sections_fit_image(const N64Vantic::Context& context, std::size_t image_size) {
    for (const N64Vantic::Section& section : context.sections) {
        // The sum is made in 64 bits, so a large rom_addr and size cannot wrap round to a small
        // value.
        if (std::uint64_t{section.rom_addr} + section.size > image_size) return false;
        for (const N64Vantic::Reloc& reloc : section.relocs) {
            const std::int64_t offset = std::int64_t{reloc.address} - section.ram_addr;
            // The offset is counted from the section's start and must leave room for the whole
            // word: in a section of size 8, offset 4 passes and 8 does not. Since `size` leaves
            // out the bss, a relocation there is refused.
            if (offset < 0 || offset % 4 != 0 || std::uint64_t(offset) + 4 > section.size) return false;
        }
    }
    return true;
}

PlacementResult place_sections(std::uint8_t* rdram, const N64Vantic::Context& context,
                               std::span<const std::uint8_t> image, std::int32_t load_address,
                               std::vector<std::uint32_t>& load_addresses, std::int64_t& end,
                               const GuestWindow& window) {
    if (!plan_sections(context, load_address, window, load_addresses, end)) return PlacementResult::DoesNotFit;
    copy_sections(rdram, window, context, image, load_addresses);
    if (!relocate_data(rdram, window, context, load_addresses)) return PlacementResult::BadSymbols;
    return PlacementResult::Placed;
}

}  // namespace vantic::mods
