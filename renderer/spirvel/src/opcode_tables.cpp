/*
 * Answers, for a SPIR-V opcode, which words hold ids or labels, whether the opcode is accepted or
 * foldable, and what it is called. Compact range rows are expanded once into arrays indexed by
 * opcode, so most queries are a bounds check and a load. Names are instead binary searched in a
 * sorted list, and result information comes from the SPIR-V header's own utility.
 */
#include "opcode_tables.h"

#define SPV_ENABLE_UTILITY_CODE
#include <algorithm>
#include <array>
#include <iterator>
#include <spirv/unified1/spirv.hpp>

#include "renderer/spirvel/spirvel.h"

namespace spirvel {
namespace {

// One past the highest opcode in the rows, 400. A row with a larger opcode needs this raised
// first, because the constructor indexes the arrays without a check.
constexpr uint32_t kTableSize = 401;

// Both ends are inclusive. Slots count from zero: for opcodes 87 and 88 operands start at word 3,
// so skipped slot 2 is word 5, the literal image operands mask.
struct OperandRow {
    uint32_t firstOpcode, lastOpcode;
    OperandLayout layout;
};

// Which words of an instruction are ids: first word, slot count, stride, skipped literal slot.
constexpr OperandRow kOperandRows[] = {
    {12, 12, {3, kUnbounded, 1, 1}},
    {15, 15, {2, kUnbounded, 1, 1, true}},
    {16, 16, {1, 1, 1}},
    {71, 72, {1, 1, 1}},
    {250, 251, {1, 1, 1}},
    {254, 254, {1, 1, 1}},
    {23, 23, {2, 1, 1}},
    {25, 25, {2, 1, 1}},
    {27, 27, {2, 1, 1}},
    {29, 29, {2, 1, 1}},
    {28, 28, {2, 2, 1}},
    {30, 30, {2, kUnbounded, 1}},
    {33, 33, {2, kUnbounded, 1}},
    {32, 32, {3, 1, 1}},
    {61, 61, {3, 1, 1}},
    {81, 81, {3, 1, 1}},
    {83, 84, {3, 1, 1}},
    {100, 100, {3, 1, 1}},
    {106, 106, {3, 1, 1}},
    {109, 112, {3, 1, 1}},
    {124, 124, {3, 1, 1}},
    {126, 127, {3, 1, 1}},
    {154, 155, {3, 1, 1}},
    {168, 168, {3, 1, 1}},
    {200, 200, {3, 1, 1}},
    {204, 205, {3, 1, 1}},
    {207, 209, {3, 1, 1}},
    {400, 400, {3, 1, 1}},
    {44, 44, {3, kUnbounded, 1}},
    {57, 57, {3, kUnbounded, 1}},
    {65, 65, {3, kUnbounded, 1}},
    {80, 80, {3, kUnbounded, 1}},
    {54, 54, {4, 1, 1}},
    {59, 59, {4, 1, 1}},
    {62, 62, {1, 2, 1}},
    {79, 79, {3, 2, 1}},
    {82, 82, {3, 2, 1}},
    {86, 86, {3, 2, 1}},
    {103, 103, {3, 2, 1}},
    {128, 152, {3, 2, 1}},
    {164, 167, {3, 2, 1}},
    {170, 191, {3, 2, 1}},
    {194, 199, {3, 2, 1}},
    {87, 88, {3, kUnbounded, 1, 2}},
    {91, 92, {3, kUnbounded, 1, 2}},
    {95, 95, {3, kUnbounded, 1, 2}},
    {98, 98, {3, kUnbounded, 1, 2}},
    {89, 90, {3, kUnbounded, 1, 3}},
    {93, 94, {3, kUnbounded, 1, 3}},
    {96, 97, {3, kUnbounded, 1, 3}},
    {99, 99, {1, kUnbounded, 1, 3}},
    {169, 169, {3, 3, 1}},
    {202, 203, {3, 3, 1}},
    {201, 201, {3, 4, 1}},
    {245, 245, {3, kUnbounded, 2}},
};

struct LabelRow {
    uint32_t opcode;
    LabelLayout layout;
};

// Opcode 251 is a switch: stride 2 from word 2 visits the default label, then words 4, 6 and so
// on, stepping over the case literals between them.
constexpr LabelRow kLabelRows[] = {
    {246, {1, 2, 1}}, {247, {1, 1, 1}}, {249, {1, 1, 1}}, {250, {2, 2, 1}}, {251, {2, kUnbounded, 2}},
};

constexpr std::pair<uint32_t, uint32_t> kAcceptedRanges[] = {
    {1, 1},     {3, 3},     {5, 6},     {10, 12},   {14, 17},   {19, 30},   {32, 33},
    {41, 44},   {46, 46},   {50, 50},   {54, 57},   {59, 59},   {61, 62},   {65, 65},
    {71, 72},   {79, 84},   {86, 100},  {103, 103}, {106, 106}, {109, 112}, {124, 124},
    {126, 152}, {154, 155}, {164, 191}, {194, 205}, {207, 209}, {245, 255}, {400, 400},
};

// Integer, logical and bit operations; the gaps at 129, 131 and 133 are floating-point arithmetic.
constexpr std::pair<uint32_t, uint32_t> kFoldableRanges[] = {
    {124, 124}, {128, 128}, {130, 130}, {132, 132}, {134, 135}, {164, 179}, {194, 200},
};

struct Tables {
    std::array<OperandLayout, kTableSize> operands{};
    std::array<LabelLayout, kTableSize> labels{};
    std::array<bool, kTableSize> accepted{};
    std::array<bool, kTableSize> foldable{};

    Tables() {
        for (const OperandRow& row : kOperandRows) {
            for (uint32_t op = row.firstOpcode; op <= row.lastOpcode; ++op) operands[op] = row.layout;
        }
        for (const LabelRow& row : kLabelRows) labels[row.opcode] = row.layout;
        // The ranges are inclusive, hence the + 1 on the pointer; indexing last + 1 instead would
        // leave the array when last is 400.
        for (auto [first, last] : kAcceptedRanges) std::fill(&accepted[first], &accepted[last] + 1, true);
        for (auto [first, last] : kFoldableRanges) std::fill(&foldable[first], &foldable[last] + 1, true);
    }
};

// Built on the first call, which C++ makes thread-safe, and only read afterwards.
const Tables& tables() {
    static const Tables instance;
    return instance;
}

struct OpcodeNameRow {
    uint32_t opcode;
    const char* name;
};

constexpr OpcodeNameRow kOpcodeNames[] = {
#include "opcode_names.inc"
};

}  // namespace

// The reference stays valid for the rest of the program. An opcode past the table and one without
// a row both give a default layout.
const OperandLayout& operandLayout(uint32_t opcode) {
    static const OperandLayout none{};
    return opcode < kTableSize ? tables().operands[opcode] : none;
}

const LabelLayout& labelLayout(uint32_t opcode) {
    static const LabelLayout none{};
    return opcode < kTableSize ? tables().labels[opcode] : none;
}

bool isAcceptedOpcode(uint32_t opcode) { return opcode < kTableSize && tables().accepted[opcode]; }

bool isFoldableSpecConstantOp(uint32_t innerOpcode) {
    return innerOpcode < kTableSize && tables().foldable[innerOpcode];
}

void resultAndType(uint32_t opcode, bool& hasResult, bool& hasResultType) {
    hasResult = hasResultType = false;
    spv::HasResultAndType(static_cast<spv::Op>(opcode), &hasResult, &hasResultType);
}

// The search needs the included rows in ascending opcode order. It stops at the first row not
// below the opcode, so the equality test is what turns gaps into OpUnknown.
const char* opcodeName(uint32_t opcode) {
    auto it = std::lower_bound(std::begin(kOpcodeNames), std::end(kOpcodeNames), opcode,
                               [](const OpcodeNameRow& row, uint32_t op) { return row.opcode < op; });
    return (it != std::end(kOpcodeNames) && it->opcode == opcode) ? it->name : "OpUnknown";
}

}  // namespace spirvel
