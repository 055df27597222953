#pragma once

// A small SPIR-V library: Shader parses a module in place into flat index tables (instructions, result definers,
// specialisation constants, a dependency graph and an evaluation order); Optimizer bakes specialisation constants
// into a copy of the module and removes what their values make dead. Messages go to standard error.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace spirvel {

inline constexpr uint32_t kNone = UINT32_MAX;

struct Instruction {
    uint32_t wordIndex = kNone;
    uint32_t adjacentListIndex = kNone;
};

struct Result {
    uint32_t instructionIndex = kNone;
};

struct Specialization {
    uint32_t constantInstructionIndex = kNone;
    uint32_t decorationInstructionIndex = kNone;
};

struct Decoration {
    uint32_t instructionIndex = kNone;
};

struct Phi {
    uint32_t instructionIndex = kNone;
};

struct ListNode {
    uint32_t instructionIndex = kNone;
    uint32_t nextListIndex = kNone;
};

struct InstructionSort {
    uint32_t instructionIndex = 0;
    uint32_t instructionLevel = 0;

    bool operator<(const InstructionSort& other) const {
        return instructionLevel != other.instructionLevel ? instructionLevel < other.instructionLevel
                                                          : instructionIndex < other.instructionIndex;
    }
};

// The module's words must be 4-byte aligned and outlive the shader.
struct Shader {
    const uint32_t* spirvWords = nullptr;
    size_t spirvWordCount = 0;
    std::vector<Instruction> instructions;
    std::vector<uint32_t> instructionInDegrees;
    std::vector<uint32_t> instructionOutDegrees;
    std::vector<uint32_t> instructionOrder;
    std::vector<Result> results;
    std::vector<Specialization> specializations;
    std::vector<Decoration> decorations;
    std::vector<Phi> phis;
    std::vector<ListNode> listNodes;
    uint32_t defaultSwitchOpConstantInt = kNone;

    Shader() = default;
    Shader(const void* data, size_t size);
    bool parse(const void* data, size_t size);
    void clear();
    bool empty() const { return spirvWords == nullptr; }

    // Opcode and word count of an instruction as the module holds them.
    uint32_t opcodeOf(uint32_t instructionIndex) const;
    uint32_t wordCountOf(uint32_t instructionIndex) const;

private:
    bool parseWords();
    bool buildGraph();
    bool sort();
    void addEdge(uint32_t from, uint32_t to);
    bool addOperandEdges(uint32_t instructionIndex);
    bool addLabelEdges(uint32_t instructionIndex);
    bool addPhiEdges(uint32_t instructionIndex);
    bool addSpecIdDecoration(uint32_t instructionIndex);
    bool checkedDefiner(uint32_t id, const char* role, uint32_t& definer) const;
};

struct SpecConstant {
    uint32_t specId = 0;
    std::vector<uint32_t> values;
};

struct Options {
    // Off: only the constants are patched. On: expressions are folded and dead code removed as well.
    bool removeDeadCode = true;
};

enum class ResolutionType : uint32_t { Unsolved = 0, Constant = 1, Variable = 2 };

struct Resolution {
    ResolutionType type = ResolutionType::Unsolved;
    uint32_t value = 0;

    static Resolution constant(uint32_t v) { return {ResolutionType::Constant, v}; }
    static Resolution variable() { return {ResolutionType::Variable, 0}; }
};

struct Optimizer {
    // Writes the specialised module to optimizedData (a multiple of 4 bytes). On failure a message is printed,
    // false returned and optimizedData holds the copy as far as it was rewritten: callers must not use it.
    static bool run(const Shader& shader, const SpecConstant* specConstants, uint32_t specConstantsCount,
                    std::vector<uint8_t>& optimizedData, Options options);
};

// The grammar's name of an opcode ("OpIAdd"); "OpUnknown" for numbers the grammar does not list.
const char* opcodeName(uint32_t opcode);

}  // namespace spirvel
