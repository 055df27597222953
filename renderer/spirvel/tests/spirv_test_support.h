#pragma once

// Assembly, disassembly and validation through SPIRV-Tools (the library behind spirv-as, spirv-dis, spirv-val),
// and a capture of what the library under test prints.

#include <cstdint>
#include <string>
#include <vector>

#include "spirvel/spirvel.h"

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

// A fragment module whose spec constants 0 (%sc0) and 1 (%sc1) steer an if/else that joins in a phi.
extern const char* const kIfElseModule;

}  // namespace spirvel::test
