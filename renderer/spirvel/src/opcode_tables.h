#pragma once

// Per-opcode data shared by the parser and the optimizer: which words are ids, which name labels, which opcodes
// are accepted, and which are folded when their operands are constants.

#include <cstdint>

namespace spirvel {

inline constexpr uint32_t kUnbounded = UINT32_MAX;
// Words of the module header before the first instruction.
inline constexpr uint32_t kHeaderWords = 5;

enum Op : uint32_t {
    OpUndef = 1,
    OpSource = 3,
    OpName = 5,
    OpMemberName = 6,
    OpTypeBool = 20,
    OpTypeInt = 21,
    OpConstantTrue = 41,
    OpConstantFalse = 42,
    OpConstant = 43,
    OpSpecConstantTrue = 48,
    OpSpecConstantFalse = 49,
    OpSpecConstant = 50,
    OpSpecConstantOp = 52,
    OpDecorate = 71,
    OpMemberDecorate = 72,
    OpBitcast = 124,
    OpSelect = 169,
    OpPhi = 245,
    OpLoopMerge = 246,
    OpSelectionMerge = 247,
    OpLabel = 248,
    OpBranch = 249,
    OpBranchConditional = 250,
    OpSwitch = 251,
    OpUnreachable = 255,
};

inline constexpr uint32_t kDecorationSpecId = 1;

struct OperandLayout {
    uint32_t firstWord = 0;
    uint32_t slots = 0;  // 0: the opcode has no id operands.
    uint32_t stride = 1;
    uint32_t skippedSlot = kUnbounded;
    bool skippedIsString = false;
};

struct LabelLayout {
    uint32_t firstWord = 0;
    uint32_t count = 0;  // 0: the opcode names no labels.
    uint32_t stride = 1;
};

const OperandLayout& operandLayout(uint32_t opcode);
const LabelLayout& labelLayout(uint32_t opcode);
bool isAcceptedOpcode(uint32_t opcode);
// Opcodes an OpSpecConstantOp may wrap: those the optimizer evaluates over constant operands.
bool isFoldableSpecConstantOp(uint32_t innerOpcode);
void resultAndType(uint32_t opcode, bool& hasResult, bool& hasResultType);

inline bool isTerminator(uint32_t opcode) { return opcode >= OpBranch && opcode <= OpUnreachable; }

// Calls visit(wordIndex) for every id operand of the instruction at w with wordCount words; string slots are
// measured within the instruction only.
template <typename Visit>
void forEachOperandWord(const uint32_t* words, uint32_t w, uint32_t wordCount, Visit&& visit) {
    uint32_t opcode = words[w] & 0xFFFFu;
    OperandLayout layout = operandLayout(opcode);
    if (opcode == OpSpecConstantOp) layout = OperandLayout{4, kUnbounded, 1};
    if (layout.slots == 0) return;
    uint32_t pos = layout.firstWord;
    for (uint32_t slot = 0; layout.slots == kUnbounded || slot < layout.slots; ++slot) {
        if (pos >= wordCount) break;
        if (slot == layout.skippedSlot) {
            if (layout.skippedIsString) {
                const char* bytes = reinterpret_cast<const char*>(words + w + pos);
                uint32_t available = (wordCount - pos) * 4, length = 0;
                while (length < available && bytes[length] != '\0') ++length;
                pos += (length + 4) / 4;
            } else {
                pos += 1;
            }
            continue;
        }
        visit(w + pos);
        pos += layout.stride;
    }
}

template <typename Visit>
void forEachLabelWord(const uint32_t* words, uint32_t w, uint32_t wordCount, Visit&& visit) {
    const LabelLayout& layout = labelLayout(words[w] & 0xFFFFu);
    if (layout.count == 0) return;
    uint32_t pos = layout.firstWord;
    for (uint32_t n = 0; layout.count == kUnbounded || n < layout.count; ++n, pos += layout.stride) {
        if (pos >= wordCount) break;
        visit(w + pos);
    }
}

}  // namespace spirvel
