// A small loader stand-in for the live generator's tests: builds a translator context from encoded functions,
// translates it as the mod loader does, and runs the block on a RAM window and a register context.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <string>
#include <vector>

#include "translator/live/live_generator.h"

namespace live_test {

constexpr uint32_t kCodeBase = 0x80001000;

struct FuncWords {
    std::string name;
    std::vector<uint32_t> code;  // instruction words in host order
};

// What the runtime services saw; the last one that ends the guest program leaves its text here.
struct Calls {
    std::vector<uint64_t> hooks;
    std::vector<uint64_t> shim_args;
    std::string stop_message;
    int import_calls = 0;
};
extern Calls calls;

class Rig {
public:
    Rig();
    ~Rig();

    // One section at kCodeBase holding the functions back to back, then `data` words (jump tables).
    N64Vantic::Context& build(const std::vector<FuncWords>& funcs, const std::vector<uint32_t>& data = {},
                              bool relocatable = false);
    N64Vantic::LiveGeneratorInputs inputs();
    // Translates the listed functions (all when empty) and finishes; checks W^X after each step.
    N64Vantic::LiveGeneratorOutput translate(std::vector<size_t> only = {});

    // Runs a translated function; returns 0, or the code of the runtime service that stopped it.
    int run(vantic_func_t fn);

    vantic_context ctx{};
    uint8_t* rdram = nullptr;
    N64Vantic::Context context;
    int32_t section_addresses[4] = {int32_t(kCodeBase), 0, 0, 0};
    int32_t reference_addresses[4] = {0, 0, 0, 0};
    N64Vantic::LiveGeneratorInputs base_inputs;
    uint32_t guest_word(uint32_t addr) const;
    void set_guest_word(uint32_t addr, uint32_t value);
};

// Guest register n of a register context.
inline gpr& r(vantic_context& c, int n) { return (&c.r0)[n]; }

}  // namespace live_test
