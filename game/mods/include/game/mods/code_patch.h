#pragma once
// Overwriting the start of a host function with a jump to another (`movabs rax, target; jmp rax`) and putting the
// original bytes back. The pages are made read-write for the write and read+execute after it, never both at
// once, so no game thread may run meanwhile.
#include <array>
#include <cstdint>
#include <string>

namespace vantic::mods {

inline constexpr std::size_t patch_size = 16;

struct PatchData {
    std::array<std::uint8_t, patch_size> replaced_bytes{};
    std::string mod_id;
};

// False (nothing written) when `target` is not 16-byte aligned, so the 12-byte jump stays inside the function's
// own slot, or when the page protection cannot be changed.
bool patch_func(void* target, const void* replacement);
bool unpatch_func(void* target, const PatchData& data);

}  // namespace vantic::mods
