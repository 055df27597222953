// Finds small regions of a function that a back end can compute without branches: a conditional branch whose
// paths run only pure register arithmetic (with their delay slots) and all meet again at one instruction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "translator/decoder/decoder.h"

namespace N64Vantic {

// One way through a region: the instructions it runs in order (branches and the delay slots that run included)
// and the branch outcomes that choose it.
struct SelectPath {
    struct Decision {
        size_t branch = 0;
        bool taken = false;
    };
    std::vector<size_t> steps;
    std::vector<Decision> decisions;
};

struct SelectRegion {
    size_t entry = 0;  // the first branch
    size_t merge = 0;  // the instruction every path reaches, outside the region
    std::vector<SelectPath> paths;
    std::vector<size_t> members;  // every instruction of the region, in address order (the entry included)
};

enum class SelectRefusal {
    None,
    NotConditionalBranch,  // the entry is no conditional branch, or one that links
    InDelaySlot,           // the entry is itself a delay slot
    UnsafeInstruction,     // a path runs something other than pure register arithmetic before the paths meet
    LeavesFunction,        // a path branches out of the function before the paths meet
    Loop,                  // a path comes back to an instruction it already ran
    TooLarge,              // too many paths, or a path too long
    NoMerge,               // the paths never meet
    EnteredFromOutside,    // code outside the region reaches an instruction inside it other than the entry
    OneSided,              // no register is computed on every path by work the paths do not share
};

struct SelectVerdict {
    std::optional<SelectRegion> region;
    SelectRefusal refusal = SelectRefusal::None;
    size_t at = 0;  // the instruction the refusal names
};

// The region starting at `entry` of the function's instructions, or why there is none. `outside_entries` are
// addresses reached from outside the instruction stream (jump table entries).
SelectVerdict find_select_region(std::span<const rabbitizer::InstructionCpu> instrs, size_t entry,
                                 std::span<const uint32_t> outside_entries);

// Whether an instruction only computes a general register from general registers and immediates, without
// trapping: what a region may run on paths that a back end then evaluates whatever the branch outcomes.
bool is_pure_register_op(rabbitizer::InstrId::UniqueId id);

}  // namespace N64Vantic
