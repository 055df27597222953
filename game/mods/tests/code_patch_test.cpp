// Patching a host function with a jump and putting it back, checked by running it and by disassembling the
// patch with capstone.
#include "game/mods/code_patch.h"

#include <capstone/capstone.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/platform/vmem.h"

namespace {

using vantic::mods::PatchData;

// Returns something other than the 7 of the page's own code, so the result of a call tells which
// function ran.
int replacement() { return 42; }

// A page of its own holding `mov eax, 7; ret` at offsets 0 and 16 (the second one is for misaligned targets).
class CodePage {
public:
    // The page is filled while writable and then switched to executable. The 0xCC filler is the
    // x86 breakpoint instruction, so running off the written code traps instead of continuing.
    CodePage() : size_(platform::page_size()) {
        base_ = static_cast<std::uint8_t*>(platform::reserve_memory(size_));
        platform::protect_memory(base_, size_, platform::PageAccess::ReadWrite);
        std::memset(base_, 0xCC, size_);
        const std::uint8_t code[] = {0xB8, 7, 0, 0, 0, 0xC3};
        std::memcpy(base_, code, sizeof(code));
        // Offset 17 is one past a 16-byte boundary, which makes this copy the misaligned target.
        std::memcpy(base_ + 17, code, sizeof(code));
        platform::protect_memory(base_, size_, platform::PageAccess::ReadExecute);
    }
    ~CodePage() { platform::release_memory(base_, size_); }
    std::uint8_t* at(std::size_t offset) const { return base_ + offset; }
    int run(std::size_t offset) const { return reinterpret_cast<int (*)()>(base_ + offset)(); }

private:
    std::size_t size_;
    std::uint8_t* base_;
};

// Joins the instructions as "mnemonic operands; " text. Capstone stops at bytes it cannot decode,
// so bad code shows up as a shorter string.
std::string disassemble(const std::uint8_t* code, std::size_t size) {
    csh handle;
    EXPECT_EQ(cs_open(CS_ARCH_X86, CS_MODE_64, &handle), CS_ERR_OK);
    cs_insn* insn = nullptr;
    const std::size_t count = cs_disasm(handle, code, size, 0, 0, &insn);
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += std::string(insn[i].mnemonic) + " " + insn[i].op_str + "; ";
    cs_free(insn, count);
    cs_close(&handle);
    return text;
}

TEST(CodePatch, AJumpReplacesTheFunctionAndTheSavedBytesComeBack) {
    CodePage page;
    ASSERT_EQ(page.run(0), 7);
    PatchData saved;
    // The original bytes have to be copied before patching, because unpatch_func gets them from
    // this structure.
    std::memcpy(saved.replaced_bytes.data(), page.at(0), saved.replaced_bytes.size());
    ASSERT_TRUE(vantic::mods::patch_func(page.at(0), reinterpret_cast<const void*>(&replacement)));
    char expected[64];
    // The jump is a 10-byte movabs with a 64-bit address followed by a 2-byte jmp rax, hence the
    // 12 bytes disassembled below.
    std::snprintf(expected, sizeof(expected), "movabs rax, 0x%llx; jmp rax; ",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(&replacement)));
    EXPECT_EQ(disassemble(page.at(0), 12), expected);
    EXPECT_EQ(page.run(0), 42);
    EXPECT_EQ(std::memcmp(page.at(12), saved.replaced_bytes.data() + 12, 4), 0);  // the slot's tail is untouched
    ASSERT_TRUE(vantic::mods::unpatch_func(page.at(0), saved));
    // The whole 16-byte slot is compared, not just the 12 bytes that the jump covered.
    EXPECT_EQ(std::memcmp(page.at(0), saved.replaced_bytes.data(), saved.replaced_bytes.size()), 0);
    EXPECT_EQ(page.run(0), 7);
}

// The refusal must come before any write: the bytes are compared as well as the return value, and
// the function still gives 7.
TEST(CodePatch, AMisalignedTargetIsLeftAlone) {
    CodePage page;
    std::uint8_t before[16];
    std::memcpy(before, page.at(17), sizeof(before));
    EXPECT_FALSE(vantic::mods::patch_func(page.at(17), reinterpret_cast<const void*>(&replacement)));
    EXPECT_EQ(std::memcmp(page.at(17), before, sizeof(before)), 0);
    EXPECT_EQ(page.run(17), 7);
}

}  // namespace
