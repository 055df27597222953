#pragma once
// Applies a BPS patch ("BPS1") to a cartridge image, checking the CRC-32s of its footer.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vantic::patcher {

enum PatchResult : int {
    PatchGood = 0,
    PatchMalformed = 1,
    PatchWrongSource = 2,
    PatchDamaged = 3,      // the patch's own checksum does not match its bytes
    PatchWrongTarget = 4,  // the result is not the image the patch was made to produce
};

// Largest image a patch may produce; a patch that would write more is malformed.
inline constexpr std::size_t max_patched_size = std::size_t{256} * 1024 * 1024;

// PatchGood: the result has been moved into `patched_rom`. Otherwise `patched_rom` is untouched: the patch is
// malformed, made for another source (its size or CRC-32 differs), damaged (the patch's CRC-32 differs), or its
// result differs from the target's CRC-32.
int patch_rom(std::span<const std::uint8_t> rom, std::span<const std::uint8_t> patch,
              std::vector<std::uint8_t>& patched_rom);

// The same with a smaller output cap, so that fuzzing can reach the cap without huge allocations.
int patch_rom_capped(std::span<const std::uint8_t> rom, std::span<const std::uint8_t> patch,
                     std::vector<std::uint8_t>& patched_rom, std::size_t max_output);

}  // namespace vantic::patcher
