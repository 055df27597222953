/*
 * Redirects a function by overwriting its first bytes with a jump to a replacement, and puts back
 * bytes the caller must have saved beforehand, since patching hands none out. Both directions
 * share one writer, which refuses a target not aligned to the patch size.
 */
#include "game/mods/code_patch.h"

#include <cstring>

#include "base/platform/vmem.h"

namespace vantic::mods {
namespace {

// Writes `bytes` over the first 16 bytes at `target`, every touched page read-write only while writing.
bool write_code(void* target, const std::uint8_t* bytes) {
    const auto address = reinterpret_cast<std::uintptr_t>(target);
    if (address % patch_size != 0) return false;
    const std::uintptr_t page = platform::page_size();
    const std::uintptr_t first = address & ~(page - 1);
    // Rounds up to a page end: with 4096-byte pages, 0x1FF0 plus 16 gives 0x2000, so a single page
    // changes access.
    const std::uintptr_t end = (address + patch_size + page - 1) & ~(page - 1);
    void* pages = reinterpret_cast<void*>(first);
    if (!platform::protect_memory(pages, end - first, platform::PageAccess::ReadWrite)) return false;
    std::memcpy(target, bytes, patch_size);
    return platform::protect_memory(pages, end - first, platform::PageAccess::ReadExecute);
}

}  // namespace

bool patch_func(void* target, const void* replacement) {
    std::uint8_t bytes[patch_size];
    // The jump fills 12 bytes; starting from the target's own code leaves the bytes after it
    // unchanged.
    std::memcpy(bytes, target, patch_size);
    const auto address = reinterpret_cast<std::uint64_t>(replacement);
    bytes[0] = 0x48;  // movabs rax, imm64
    bytes[1] = 0xB8;
    for (int i = 0; i < 8; ++i) bytes[2 + i] = static_cast<std::uint8_t>(address >> (8 * i));
    bytes[10] = 0xFF;  // jmp rax
    bytes[11] = 0xE0;
    return write_code(target, bytes);
}

bool unpatch_func(void* target, const PatchData& data) { return write_code(target, data.replaced_bytes.data()); }

}  // namespace vantic::mods
