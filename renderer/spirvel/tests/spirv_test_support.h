#pragma once

// Assembly, disassembly and validation through SPIRV-Tools (the library behind spirv-as, spirv-dis, spirv-val),
// and a capture of what the library under test prints.

#include <cstdint>
#include <string>
#include <vector>

#include "renderer/spirvel/spirvel.h"

namespace spirvel::test {

std::vector<uint32_t> assemble(const std::string& text);
// Without header and with raw ids: stable text for golden comparisons.
std::string disassemble(const std::vector<uint32_t>& words);
std::string disassemble(const std::vector<uint8_t>& bytes);
// Empty when the module is valid for Vulkan 1.0; otherwise the validator's messages.
std::string validate(const std::vector<uint8_t>& bytes);

struct ParseOutcome {
    bool ok = false;
    std::string messages;
};
ParseOutcome parseCapturing(Shader& shader, const std::vector<uint32_t>& words);

struct RunOutcome {
    bool ok = false;
    std::string messages;
    std::vector<uint8_t> output;
};
RunOutcome runCapturing(const Shader& shader, const std::vector<SpecConstant>& constants, bool removeDeadCode);

// Lines a module adds to fragmentHead(), each ending in a newline.
struct HeadExtras {
    std::string afterCapability;  // further capabilities and extended instruction set imports
    std::string debug;            // OpSource, OpName
    std::string decorations;      // after the SpecId decoration of %10
};
// The start of a fragment module whose "main" (%1) writes the uint output %2: %3 void, %4 its function type, %5 uint,
// %6 bool, %7 the output pointer. %10 is decorated SpecId 0; the module declares it.
std::string fragmentHead(const HeadExtras& extras = {});

// The function %1: block %20 runs `entry` (whole lines) and branches on `condition` to %22, storing `thenValue` to %2,
// or to %23, storing `elseValue`; both join at %24.
std::string storeBranchFunction(const std::string& entry, const std::string& condition, const std::string& thenValue,
                                const std::string& elseValue);

// The function %1 switching on %10: case 1 runs block %21, case 2 block %22 (their lines given whole), any other
// value the empty default %23; all join at %24.
std::string switchFunction(const std::string& caseOne, const std::string& caseTwo);

// A fragment module whose specialisation constants 0 (%10) and 1 (%11) steer an if/else that joins in a phi.
extern const std::string kIfElseModule;

}  // namespace spirvel::test
