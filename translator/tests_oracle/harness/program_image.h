// What the C and live runners of the differential harness share: the program's sections and functions as a
// translator context, the guest address space they run in, and the register context built from a block.
#pragma once

#include <cfenv>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "block.h"
#include "mips_program.h"
#include "translator/context/context.h"
#include "vantic_abi.h"

namespace oracle {

struct LoadedSection {
    std::string name;
    uint32_t address = 0;
    uint32_t size = 0;
    bool contents = false;
    std::vector<uint8_t> bytes;  // guest byte order
};

// The program's allocated sections outside the window and its functions (all but the harness's own) as one
// translator section starting at .text, so jump tables in read-only data can be read.
struct ProgramImage {
    std::vector<LoadedSection> sections;
    N64Vantic::Context context;

    // Empty with the reason in `error` when the program has no .text.
    bool load(const MipsProgram& program, const std::filesystem::path& dir, std::string* error);
};

// The reserved guest address space with the program's sections and the window mapped.
class GuestMemory {
public:
    GuestMemory() = default;
    GuestMemory(const GuestMemory&) = delete;
    GuestMemory& operator=(const GuestMemory&) = delete;
    ~GuestMemory();

    bool reserve(const std::vector<LoadedSection>& sections, std::string* error);
    uint8_t* rdram() const { return rdram_; }

    // Guest bytes into the window's host layout and back: each aligned word in host order.
    void store_guest(uint32_t addr, const std::vector<uint8_t>& bytes);
    void load_guest(uint32_t addr, std::vector<uint8_t>& bytes) const;

private:
    bool map(uint32_t addr, uint32_t size);
    uint8_t* rdram_ = nullptr;
};

using FunctionTable = std::vector<std::pair<uint32_t, vantic_func_t>>;

// The function a block calls; throws when the program has none at its address.
vantic_func_t find_function(const FunctionTable& functions, uint32_t vram);

// Writes the sections' initial bytes and the block's window into the guest memory.
void load_block(GuestMemory& memory, const std::vector<LoadedSection>& sections, const Block& input);

// Fills `ctx` as the MIPS side started the block's function; `ra` is its return address. `ctx` stays where it
// is while the function runs: its odd-register pointer points into it.
void enter_context(const Block& input, Abi abi, uint32_t ra, vantic_context& ctx);

// The block the function left: registers from `ctx`, the window from guest memory.
Block leave_context(const Block& input, uint32_t ra, const vantic_context& ctx, const GuestMemory& memory);

// Runs `call` under the block's rounding mode and returns its result; `call_seconds`, when given, receives the
// time spent in `call` alone.
template <typename Call>
int call_rounded(uint32_t fcsr, double* call_seconds, Call&& call) {
    static const int modes[4] = {FE_TONEAREST, FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD};
    std::fesetround(modes[fcsr & 3]);
    const auto start = std::chrono::steady_clock::now();
    const int code = call();
    if (call_seconds) *call_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fesetround(FE_TONEAREST);
    return code;
}

}  // namespace oracle
