/*
 * Turns a parsed Shader and a set of specialization values into a specialized SPIR-V module. The
 * words are copied to the output and the given constants patched there; with removeDeadCode set,
 * values are then propagated in the Shader's dependency order, so that branches and switches with
 * a known selector collapse. Each collapse takes references from labels and results, and what
 * drops to zero is deleted in place by overwriting its words with kNone, which can release more.
 * Phis are trimmed to the parents that still branch to their block, and pack closes the gaps. The
 * Shader itself is only read.
 */
#include <climits>
#include <cstdio>
#include <cstring>

#include "base/platform/log.h"
#include "opcode_tables.h"
#include "renderer/spirvel/spirvel.h"

namespace spirvel {
namespace {

// Working lists kept per thread so that specialising many keys allocates nothing once they have grown.
struct Scratch {
    // Working copies of the Shader's edge counts, indexed by instruction. For a label the
    // in-degree counts the words that name it as a target; for a value the out-degree counts its
    // uses. Folding counts them down, so each run starts from fresh copies.
    std::vector<uint32_t> inDegrees, outDegrees;
    // Indexed by result id, not by instruction index.
    std::vector<Resolution> resolutions;
    // Ids that are each about to lose one reference. An id is pushed once per vanished use, so a
    // value used twice by a deleted instruction has to appear twice.
    std::vector<uint32_t> labelStack, resultStack;
};

// Shared by all runs on a thread, so one run must finish before the next starts there; runs on
// different threads do not meet.
thread_local Scratch tScratch;

// Works on 32-bit patterns, with sa and sb as the signed view of the same bits; comparisons and
// logic give 1 or 0. Sums and products stay unsigned so that overflow wraps instead of being
// undefined. known is written only by the divisions and the default case, so the caller must set
// it to true beforehand.
uint32_t evaluateBinary(uint32_t opcode, uint32_t a, uint32_t b, bool& known) {
    const int32_t sa = static_cast<int32_t>(a), sb = static_cast<int32_t>(b);
    switch (opcode) {
        case 128:
            return a + b;
        case 130:
            return a - b;
        case 132:
            return a * b;
        case 134:
            known = b != 0;
            return known ? a / b : 0;
        case 135:
            // Division by zero and INT_MIN / -1 trap on x86: such results stay run-time values.
            known = b != 0 && !(sa == INT_MIN && sb == -1);
            return known ? static_cast<uint32_t>(sa / sb) : 0;
        case 164:
            return (a != 0) == (b != 0);
        case 165:
            return (a != 0) != (b != 0);
        case 166:
            return a != 0 || b != 0;
        case 167:
            return a != 0 && b != 0;
        case 170:
            return a == b;
        case 171:
            return a != b;
        case 172:
            return a > b;
        case 173:
            return sa > sb;
        case 174:
            return a >= b;
        case 175:
            return sa >= sb;
        case 176:
            return a < b;
        case 177:
            return sa < sb;
        case 178:
            return a <= b;
        case 179:
            return sa <= sb;
        case 194:
            // The mask keeps the count within 0..31, as shifting by 32 or more is undefined in
            // C++: a count of 33 shifts by 1.
            return a >> (b & 31);
        case 195:
            // Shifting the signed view copies the sign bit: 0xFFFFFFF8 by 1 gives 0xFFFFFFFC here,
            // but 0x7FFFFFFC in the case above.
            return static_cast<uint32_t>(sa >> (b & 31));
        case 196:
            return a << (b & 31);
        case 197:
            return a | b;
        case 198:
            return a ^ b;
        case 199:
            return a & b;
        default:
            // An opcode not listed is no error; its result is simply left to run time.
            known = false;
            return 0;
    }
}

// Holds one optimization from copy to pack. Until pack, no instruction moves: it shrinks or
// vanishes where it stands, so the Shader's instruction indexes and word positions stay usable
// throughout.
class Run {
public:
    Run(const Shader& shader, std::vector<uint8_t>& output, Options options, Scratch& scratch)
        : shader(shader), output(output), options(options), s(scratch) {}

    bool execute(const SpecConstant* specConstants, uint32_t count);

private:
    const Shader& shader;
    std::vector<uint8_t>& output;
    Options options;
    Scratch& s;
    // Points into output, so output must not be resized while a step still reads or writes through
    // it.
    uint32_t* words = nullptr;

    uint32_t wordIndex(uint32_t i) const { return shader.instructions[i].wordIndex; }
    // Only the first word is tested. Check this before opcode or wordCount, which return nonsense
    // for an erased instruction.
    bool deleted(uint32_t i) const { return words[wordIndex(i)] == kNone; }
    uint32_t opcode(uint32_t i) const { return words[wordIndex(i)] & 0xFFFFu; }
    uint32_t wordCount(uint32_t i) const { return words[wordIndex(i)] >> 16; }
    uint32_t definer(uint32_t id) const {
        return id < shader.results.size() ? shader.results[id].instructionIndex : kNone;
    }
    // Unchecked, for an instruction's own result id, which parseWords has already held below the
    // bound.
    Resolution& resolution(uint32_t id) { return s.resolutions[id]; }
    // Reads of ids taken from operand words; a malformed module may name any number there.
    Resolution get(uint32_t id) const { return id < s.resolutions.size() ? s.resolutions[id] : Resolution::variable(); }

    void eraseWords(uint32_t from, uint32_t to) {
        for (uint32_t w = from; w < to; ++w) words[w] = kNone;
    }
    // Does not release the operands: a caller that wants that must call pushOperands first, while
    // the words can still be read.
    void deleteInstruction(uint32_t i) {
        if (!deleted(i)) eraseWords(wordIndex(i), wordIndex(i) + wordCount(i));
    }
    void pushOperands(uint32_t i) {
        forEachOperandWord(words, wordIndex(i), wordCount(i), [&](uint32_t w) { s.resultStack.push_back(words[w]); });
    }

    bool patch(const SpecConstant& constant);
    bool evaluateAndFold();
    bool evaluate(uint32_t i, uint32_t resultId);
    Resolution evaluateOperation(uint32_t i, uint32_t opcode, uint32_t firstOperand);
    void foldSpecConstantOp(uint32_t i, Resolution value);
    void foldBranchConditional(uint32_t i);
    void foldSwitch(uint32_t i);
    bool compactPhi(uint32_t i);
    bool terminatorNames(uint32_t labelInstruction, uint32_t label) const;
    void reduceLabels();
    void reduceResults();
    void dropOrphanedDecorations();
    void pack();
};

// The order is fixed: patching precedes evaluation, which treats only plain constants as known,
// and packing comes last because it breaks the link between an instruction and its word position.
// On false the output holds a half-edited, unpacked copy and must be discarded.
bool Run::execute(const SpecConstant* specConstants, uint32_t count) {
    s.resolutions.assign(shader.results.size(), Resolution{});
    s.inDegrees.assign(shader.instructionInDegrees.begin(), shader.instructionInDegrees.end());
    s.outDegrees.assign(shader.instructionOutDegrees.begin(), shader.instructionOutDegrees.end());
    s.labelStack.clear();
    s.resultStack.clear();
    output.resize(shader.spirvWordCount * 4);
    words = reinterpret_cast<uint32_t*>(output.data());
    if (shader.spirvWordCount != 0) memcpy(words, shader.spirvWords, shader.spirvWordCount * 4);

    for (uint32_t c = 0; c < count; ++c) {
        if (!patch(specConstants[c])) return false;
    }
    if (options.removeDeadCode) {
        if (!evaluateAndFold()) return false;
        dropOrphanedDecorations();
    }
    // A second pass is needed even after evaluation: nothing orders a parent's terminator before
    // the phi, so a branch folded later may have cut off a parent the phi still lists.
    for (const Phi& phi : shader.phis) {
        if (!deleted(phi.instructionIndex) && !compactPhi(phi.instructionIndex)) return false;
    }
    pack();
    return true;
}

// Turns a specialization constant into a plain one of the same length. An id the module doesn't
// use is ignored, so one set of values can serve several shaders. Passing the same id twice fails,
// because the second call finds an opcode that is already plain.
bool Run::patch(const SpecConstant& constant) {
    if (constant.specId >= shader.specializations.size()) return true;
    const Specialization& spec = shader.specializations[constant.specId];
    if (spec.constantInstructionIndex == kNone) return true;
    const uint32_t w = wordIndex(spec.constantInstructionIndex);
    const uint32_t op = words[w] & 0xFFFFu, count = words[w] >> 16;
    if (op == OpSpecConstantTrue || op == OpSpecConstantFalse) {
        // A boolean given without values counts as false.
        const bool value = !constant.values.empty() && constant.values[0] != 0;
        words[w] = (count << 16) | (value ? OpConstantTrue : OpConstantFalse);
    } else if (op == OpSpecConstant) {
        if (count < 4) {
            platform::log::print(platform::log::Area::Untagged,
                                 "Optimization error. Specialization constant has less words than expected.");
            return false;
        }
        // The value takes up everything after the opcode, type and result words: a 4-word constant
        // needs one value, a 5-word one needs two.
        if (constant.values.size() != count - 3) {
            platform::log::print(platform::log::Area::Untagged,
                                 "Optimization error. Value count for specialization constant %u differs from the "
                                 "expected size.",
                                 constant.specId);
            return false;
        }
        words[w] = (count << 16) | OpConstant;
        memcpy(&words[w + 3], constant.values.data(), constant.values.size() * 4);
    } else {
        platform::log::print(platform::log::Area::Untagged, "Optimization error. Can't patch opCode %u.", op);
        return false;
    }
    // SpecId may only decorate a specialization constant, and this one has just stopped being one.
    deleteInstruction(spec.decorationInstructionIndex);
    return true;
}

// Relies on instructionOrder placing definers before users, so operands are resolved when an
// instruction is reached.
bool Run::evaluateAndFold() {
    for (uint32_t i : shader.instructionOrder) {
        // An earlier fold may have deleted this instruction together with its block.
        if (deleted(i)) continue;
        const uint32_t w = wordIndex(i), op = opcode(i);
        bool hasResult, hasResultType;
        resultAndType(op, hasResult, hasResultType);
        if (hasResult) {
            if (!evaluate(i, words[w + (hasResultType ? 2 : 1)])) return false;
        } else if ((op == OpBranchConditional || op == OpSwitch) && wordCount(i) >= 3 &&
                   get(words[w + 1]).type == ResolutionType::Constant) {
            if (op == OpBranchConditional) {
                foldBranchConditional(i);
            } else {
                foldSwitch(i);
            }
        }
    }
    return true;
}

// Records whether a result is a known constant or a run-time value. Results that only lead to a
// branch matter too: an ordinary operation is never rewritten here, but its resolution can decide
// a later fold.
bool Run::evaluate(uint32_t i, uint32_t resultId) {
    const uint32_t w = wordIndex(i), op = opcode(i);
    if (op == OpPhi) {
        if (!compactPhi(i)) return false;
        const uint32_t count = wordCount(i);
        // Five words mean a single value and parent pair, so the phi equals that value. With two
        // pairs (7 words) it stays variable, even if both values are the same constant.
        Resolution result = count == 5 ? get(words[w + 3]) : Resolution::variable();
        for (uint32_t pos = 3; pos < count; pos += 2) {
            if (get(words[w + pos]).type == ResolutionType::Variable) result = Resolution::variable();
        }
        resolution(resultId) = result;
        return true;
    }
    bool unsolved = false, variable = false;
    uint32_t unsolvedId = 0;
    // The first operand that isn't constant decides. After a variable one the result is variable
    // whatever follows; an unsolved one met first is an error, since the order should have
    // resolved it.
    forEachOperandWord(words, w, wordCount(i), [&](uint32_t word) {
        const ResolutionType type = get(words[word]).type;
        if (type == ResolutionType::Unsolved && !unsolved && !variable) {
            unsolved = true;
            unsolvedId = words[word];
        }
        if (type == ResolutionType::Variable && !unsolved) variable = true;
    });
    if (unsolved) {
        platform::log::print(platform::log::Area::Untagged,
                             "Error in resolution of the operations. Operand %u was not solved.", unsolvedId);
        return false;
    }
    if (variable) {
        resolution(resultId) = Resolution::variable();
        return true;
    }
    if (op == OpSpecConstantOp) {
        const Resolution value = evaluateOperation(i, words[w + 3], 4);
        resolution(resultId) = value;
        if (value.type == ResolutionType::Constant) foldSpecConstantOp(i, value);
    } else {
        resolution(resultId) = evaluateOperation(i, op, 3);
    }
    return true;
}

// The operands must already be constant. firstOperand is 3 for a plain instruction and 4 inside
// OpSpecConstantOp, where word 3 holds the inner opcode. Specialization constants that got no
// value match no case and come out variable, which keeps them open for the driver.
Resolution Run::evaluateOperation(uint32_t i, uint32_t op, uint32_t firstOperand) {
    const uint32_t w = wordIndex(i), count = wordCount(i);
    auto operand = [&](uint32_t n) { return words[w + firstOperand + n]; };
    // True if the first n operands fit: a binary operation with firstOperand 3 needs 3 + 2 = 5
    // words.
    auto available = [&](uint32_t n) { return firstOperand + n <= count; };
    switch (op) {
        case OpConstantTrue:
            return Resolution::constant(1);
        case OpConstantFalse:
            return Resolution::constant(0);
        case OpConstant: {
            // Only 32-bit integers are tracked, because a Resolution value is computed as one
            // 32-bit word; floats and other widths stay variable.
            const uint32_t type = definer(words[w + 1]);
            const bool int32 = type != kNone && opcode(type) == OpTypeInt && wordCount(type) >= 3 &&
                               words[wordIndex(type) + 2] == 32 && count >= 4;
            return int32 ? Resolution::constant(words[w + 3]) : Resolution::variable();
        }
        case OpBitcast:
            return available(1) ? Resolution::constant(get(operand(0)).value) : Resolution::variable();
        case 168:
            return available(1) ? Resolution::constant(get(operand(0)).value == 0) : Resolution::variable();
        case 200:
            return available(1) ? Resolution::constant(~get(operand(0)).value) : Resolution::variable();
        case OpSelect:
            if (!available(3)) return Resolution::variable();
            // Passes on the resolution of the chosen operand; the other one has no influence.
            return get(get(operand(0)).value != 0 ? operand(1) : operand(2));
        default:
            break;
    }
    if (!available(2)) return Resolution::variable();
    bool known = true;
    const uint32_t value = evaluateBinary(op, get(operand(0)).value, get(operand(1)).value, known);
    return known ? Resolution::constant(value) : Resolution::variable();
}

// A folded OpSpecConstantOp becomes a plain constant of its type; its operands lose a user.
void Run::foldSpecConstantOp(uint32_t i, Resolution value) {
    const uint32_t w = wordIndex(i), count = wordCount(i);
    const uint32_t type = definer(words[w + 1]);
    if (type == kNone) return;
    uint32_t newCount;
    if (opcode(type) == OpTypeBool) {
        // A boolean constant carries its value in the opcode, so there is no value word.
        newCount = 3;
        words[w] = (newCount << 16) | (value.value != 0 ? OpConstantTrue : OpConstantFalse);
    } else if (opcode(type) == OpTypeInt && wordCount(type) >= 3 && words[wordIndex(type) + 2] == 32) {
        // For 2 + 3 the six words become four, ending in the value 5, and the last two are erased.
        newCount = 4;
        words[w] = (newCount << 16) | OpConstant;
    } else {
        // Other types keep the operation as written; evaluate has recorded the value, so later
        // folds can still use it.
        return;
    }
    s.resultStack.clear();
    pushOperands(i);
    if (newCount == 4) words[w + 3] = value.value;
    eraseWords(w + newCount, w + count);
    reduceResults();
}

// Replaces the branch by a jump to the taken label. That label keeps the reference it had, while
// the other label and a merge label each lose one.
void Run::foldBranchConditional(uint32_t i) {
    const uint32_t w = wordIndex(i), end = w + wordCount(i);
    if (end - w < 4) return;
    const uint32_t selector = words[w + 1];
    const bool condition = get(selector).value != 0;
    const uint32_t taken = words[condition ? w + 2 : w + 3], other = words[condition ? w + 3 : w + 2];
    uint32_t start = w, mergeLabel = kNone;
    // A selection merge must be followed by a conditional branch or switch, so it can't stay in
    // front of a plain jump. The jump is written over its first words, which makes instruction i -
    // 1 the block's terminator and erases i. A loop merge stays.
    if (i > 0 && !deleted(i - 1) && opcode(i - 1) == OpSelectionMerge && wordIndex(i - 1) + 3 == w) {
        start = w - 3;
        mergeLabel = words[w - 2];
    }
    words[start] = (2u << 16) | OpBranch;
    words[start + 1] = taken;
    eraseWords(start + 2, end);
    s.labelStack.push_back(other);
    if (mergeLabel != kNone) s.labelStack.push_back(mergeLabel);
    reduceLabels();
    s.resultStack.clear();
    // Pushed only now because reduceLabels empties resultStack when it starts.
    s.resultStack.push_back(selector);
    reduceResults();
}

// Keeps an OpSwitch, but one with just a default target, so a merge instruction before it remains
// valid. With value 2, default D and cases 1: A and 2: B, the default becomes B, and A and D lose
// a reference.
void Run::foldSwitch(uint32_t i) {
    const uint32_t w = wordIndex(i), end = w + wordCount(i);
    const uint32_t replacement = definer(shader.defaultSwitchOpConstantInt);
    // The replacement selector must still exist: without it the switch stays as it is.
    if (replacement == kNone || deleted(replacement)) return;
    const uint32_t selector = words[w + 1], value = get(selector).value;
    uint32_t taken = kNone;
    s.labelStack.clear();
    for (uint32_t pos = w + 3; pos + 1 < end; pos += 2) {
        if (words[pos] == value) {
            taken = words[pos + 1];
        } else {
            s.labelStack.push_back(words[pos + 1]);
        }
    }
    // No case matched: the default is taken, and all case labels are already on the stack.
    if (taken == kNone) {
        taken = words[w + 2];
    } else {
        s.labelStack.push_back(words[w + 2]);
    }
    words[w] = (3u << 16) | OpSwitch;
    words[w + 1] = shader.defaultSwitchOpConstantInt;
    words[w + 2] = taken;
    eraseWords(w + 3, end);
    // Counted before anything is released, so the replacement survives even if it is also the old
    // selector.
    ++s.outDegrees[replacement];
    reduceLabels();
    s.resultStack.clear();
    s.resultStack.push_back(selector);
    reduceResults();
}

// Tells whether the block starting at labelInstruction still jumps to label. It looks at the first
// surviving terminator only; merge instructions name labels too, but they are not control flow
// edges.
bool Run::terminatorNames(uint32_t labelInstruction, uint32_t label) const {
    for (uint32_t j = labelInstruction; j < shader.instructions.size(); ++j) {
        if (deleted(j) || !isTerminator(opcode(j))) continue;
        bool names = false;
        forEachLabelWord(words, wordIndex(j), wordCount(j), [&](uint32_t w) { names = names || words[w] == label; });
        return names;
    }
    return false;
}

// Keeps the pairs whose parent block exists and still branches here, and releases the values of
// the others. With two parents and one cut off, 7 words become 5.
bool Run::compactPhi(uint32_t i) {
    uint32_t labelInstruction = kNone;
    for (uint32_t j = i; j-- > 0;) {
        // Reads the original opcode, so an erased label still ends the search. Using the edited
        // words would run on into the previous block.
        if (shader.opcodeOf(j) == OpLabel) {
            labelInstruction = j;
            break;
        }
    }
    if (labelInstruction == kNone || deleted(labelInstruction)) {
        platform::log::print(platform::log::Area::Untagged, "Unable to find a label before OpPhi.");
        return false;
    }
    const uint32_t blockLabel = words[wordIndex(labelInstruction) + 1];
    const uint32_t w = wordIndex(i), count = wordCount(i);
    s.resultStack.clear();
    uint32_t kept = 0;
    for (uint32_t pos = 3; pos + 1 < count; pos += 2) {
        const uint32_t value = words[w + pos], parent = words[w + pos + 1], parentLabel = definer(parent);
        if (parentLabel != kNone && !deleted(parentLabel) && terminatorNames(parentLabel, blockLabel)) {
            // kept never passes the pair being read, so moving pairs down overwrites nothing
            // unread.
            words[w + 3 + 2 * kept] = value;
            words[w + 4 + 2 * kept] = parent;
            ++kept;
        } else {
            s.resultStack.push_back(value);
        }
    }
    const uint32_t newCount = 3 + 2 * kept;
    if (newCount < count) {
        words[w] = (newCount << 16) | OpPhi;
        eraseWords(w + newCount, w + count);
    }
    reduceResults();
    return true;
}

// Takes one reference from each label on the stack and removes blocks that nobody names any more,
// which can cascade through the labels they name. It clears resultStack first, so other results
// must be pushed after it returns.
void Run::reduceLabels() {
    s.resultStack.clear();
    while (!s.labelStack.empty()) {
        const uint32_t label = s.labelStack.back();
        s.labelStack.pop_back();
        const uint32_t start = definer(label);
        if (start == kNone || s.inDegrees[start] == 0) continue;
        if (--s.inDegrees[start] != 0) continue;
        // No branch reaches the block any more: delete it up to its terminator.
        for (uint32_t j = start; j < shader.instructions.size(); ++j) {
            if (deleted(j)) continue;
            const uint32_t op = opcode(j);
            // Labels and operands must be collected before the deletion overwrites them.
            forEachLabelWord(words, wordIndex(j), wordCount(j), [&](uint32_t w) { s.labelStack.push_back(words[w]); });
            pushOperands(j);
            deleteInstruction(j);
            if (isTerminator(op)) break;
        }
    }
    reduceResults();
}

// Takes one use from each id on the stack. An instruction without users goes away and releases its
// own operands, so a whole chain of computations can unwind from one dropped selector.
void Run::reduceResults() {
    while (!s.resultStack.empty()) {
        const uint32_t id = s.resultStack.back();
        s.resultStack.pop_back();
        const uint32_t d = definer(id);
        if (d == kNone || deleted(d) || s.outDegrees[d] == 0) continue;
        // A function is only removed with its body, which this pass never does.
        if (--s.outDegrees[d] == 0 && opcode(d) != 54) {
            pushOperands(d);
            deleteInstruction(d);
        }
    }
}

// A decoration on an id that is no longer defined would make the module invalid.
void Run::dropOrphanedDecorations() {
    for (const Decoration& decoration : shader.decorations) {
        const uint32_t i = decoration.instructionIndex;
        if (deleted(i) || wordCount(i) < 2) continue;
        const uint32_t target = definer(words[wordIndex(i) + 1]);
        if (target != kNone && deleted(target)) deleteInstruction(i);
    }
}

// Slides the surviving instructions down behind the header, which stays as it was: ids are not
// renumbered, so the old bound still holds.
void Run::pack() {
    uint32_t out = kHeaderWords;
    for (uint32_t i = 0; i < shader.instructions.size(); ++i) {
        if (deleted(i)) continue;
        const uint32_t op = opcode(i), count = wordCount(i);
        if (count == 0) continue;
        // Dropping the names also means that none can refer to a deleted id.
        if (options.removeDeadCode && (op == OpSource || op == OpName || op == OpMemberName)) continue;
        // Source and target may overlap, hence memmove; out never passes the current instruction,
        // so those still to come are intact.
        memmove(words + out, words + wordIndex(i), count * 4);
        out += count;
    }
    output.resize(static_cast<size_t>(out) * 4);
}

}  // namespace

// optimizedData must not be the buffer the Shader was parsed from, because the original words are
// still read during the run.
bool Optimizer::run(const Shader& shader, const SpecConstant* specConstants, uint32_t specConstantsCount,
                    std::vector<uint8_t>& optimizedData, Options options) {
    if (shader.spirvWordCount < kHeaderWords) {
        platform::log::print(platform::log::Area::Untagged, "Optimization error. The shader holds no parsed module.");
        return false;
    }
    Run run(shader, optimizedData, options, tScratch);
    return run.execute(specConstants, specConstantsCount);
}

}  // namespace spirvel
