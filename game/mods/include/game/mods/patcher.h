#pragma once
// Applies a BPS patch ("BPS1") to a cartridge image.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vantic::patcher {

enum PatchResult : int {
    PatchGood = 0,
    PatchMalformed = 1,
    PatchWrongSource = 2,
};

// Largest image a patch may produce; a patch that would write more is malformed.
inline constexpr std::size_t max_patched_size = std::size_t{256} * 1024 * 1024;

// 0: the result has been moved into `patched_rom`; 1: malformed patch; 2: the patch is for a source of another
// size. On 1 and 2 `patched_rom` is untouched. The footer checksums are not verified.
int patch_rom(std::span<const std::uint8_t> rom, std::span<const std::uint8_t> patch,
              std::vector<std::uint8_t>& patched_rom);

// The same with a smaller output cap, so that fuzzing can reach the cap without huge allocations.
int patch_rom_capped(std::span<const std::uint8_t> rom, std::span<const std::uint8_t> patch,
                     std::vector<std::uint8_t>& patched_rom, std::size_t max_output);

}  // namespace vantic::patcher
