/*
 * Checks a SPIR-V module and builds the tables the optimizer works from. parse runs three stages,
 * each needing the one before: parseWords splits the stream into instructions and notes which one
 * defines each result id, buildGraph links them by edges, and sort counts the edges and puts
 * instructions after those they depend on. The edge lists are index chains through one shared node
 * vector. The words stay in the caller's buffer, and the first problem found is logged and ends
 * the parse.
 */
#include <algorithm>
#include <cstdio>

#include "base/platform/log.h"
#include "opcode_tables.h"
#include "renderer/spirvel/spirvel.h"

namespace spirvel {
namespace {

// Compared as a host-order word, so a module in the opposite byte order is refused too.
constexpr uint32_t kMagic = 0x07230203;
constexpr uint32_t kMaxVersion = 0x10600;
// The largest id bound every consumer must accept; a larger header value is not a module we can hold tables for.
constexpr uint32_t kMaxIdBound = 0x400000;
// Specialisation ids index a table; this keeps a hostile id from sizing it to gigabytes.
constexpr uint32_t kMaxSpecId = 0xFFFF;

}  // namespace

Shader::Shader(const void* data, size_t size) { parse(data, size); }

// Reads the module as it was parsed, whatever an optimizer run has since changed in its own copy.
uint32_t Shader::opcodeOf(uint32_t instructionIndex) const {
    return spirvWords[instructions[instructionIndex].wordIndex] & 0xFFFFu;
}

uint32_t Shader::wordCountOf(uint32_t instructionIndex) const {
    return spirvWords[instructions[instructionIndex].wordIndex] >> 16;
}

void Shader::clear() {
    spirvWords = nullptr;
    spirvWordCount = 0;
    instructions.clear();
    instructionInDegrees.clear();
    instructionOutDegrees.clear();
    instructionOrder.clear();
    results.clear();
    specializations.clear();
    decorations.clear();
    phis.clear();
    listNodes.clear();
    defaultSwitchOpConstantInt = kNone;
}

// Keeps a pointer and copies nothing: data must be aligned for 32-bit words and outlive both this
// Shader and its optimizer runs. Bytes after the last full word are ignored, so 23 bytes count as
// five words.
bool Shader::parse(const void* data, size_t size) {
    clear();
    spirvWords = static_cast<const uint32_t*>(data);
    spirvWordCount = size / 4;
    return parseWords() && buildGraph() && sort();
}

// Fills results for the whole module before any reference is followed, which lets buildGraph
// resolve ids defined further on, such as the target of a forward branch.
bool Shader::parseWords() {
    if (spirvWordCount < kHeaderWords) {
        platform::log::print(platform::log::Area::Untagged, "Not enough words in SPIR-V.");
        return false;
    }
    if (spirvWords[0] != kMagic) {
        platform::log::print(platform::log::Area::Untagged, "Invalid SPIR-V Magic Number on header.");
        return false;
    }
    if (spirvWords[1] > kMaxVersion) {
        platform::log::print(platform::log::Area::Untagged,
                             "SPIR-V Version is too new for the library. Max version for the library is 0x%X.",
                             kMaxVersion);
        return false;
    }
    const uint32_t bound = spirvWords[3];
    if (bound > kMaxIdBound) {
        platform::log::print(platform::log::Area::Untagged, "SPIR-V Parsing error. Id bound %u is too large.", bound);
        return false;
    }
    // Reserve no more than the module could hold.
    const size_t reserve = std::min<size_t>(bound, spirvWordCount);
    instructions.reserve(reserve);
    listNodes.reserve(reserve);
    // The bound is exclusive: with a bound of 10, ids 0 to 9 have an entry.
    results.assign(bound, Result{});
    for (size_t w = kHeaderWords; w < spirvWordCount;) {
        const uint32_t opcode = spirvWords[w] & 0xFFFFu, wordCount = spirvWords[w] >> 16;
        // A count of 0 would leave w where it is and loop forever.
        if (wordCount == 0) {
            platform::log::print(platform::log::Area::Untagged,
                                 "SPIR-V Parsing error. Instruction at word %zu has a word count of 0.", w);
            return false;
        }
        // Subtracting avoids an overflow in w + wordCount, and can't wrap because w is below
        // spirvWordCount. Later stages rely on this check when they read an instruction's words.
        if (wordCount > spirvWordCount - w) {
            platform::log::print(platform::log::Area::Untagged,
                                 "SPIR-V Parsing error. Instruction at word %zu runs past the end of the module.", w);
            return false;
        }
        bool hasResult, hasResultType;
        resultAndType(opcode, hasResult, hasResultType);
        const uint32_t index = static_cast<uint32_t>(instructions.size());
        if (hasResult) {
            const uint32_t resultWord = hasResultType ? 2 : 1;
            // With a result type the id is in word 2, so at least three words are needed;
            // buildGraph then reads words 1 and 2 without checking again.
            if (resultWord >= wordCount) {
                platform::log::print(platform::log::Area::Untagged,
                                     "SPIR-V Parsing error. %s at word %zu is too short for its result.",
                                     opcodeName(opcode), w);
                return false;
            }
            const uint32_t id = spirvWords[w + resultWord];
            if (id >= bound) {
                platform::log::print(platform::log::Area::Untagged, "SPIR-V Parsing error. Invalid Result ID: %u.", id);
                return false;
            }
            results[id].instructionIndex = index;
        }
        if (opcode == OpDecorate || opcode == OpMemberDecorate) decorations.push_back({index});
        if (opcode == OpPhi) phis.push_back({index});
        instructions.push_back({static_cast<uint32_t>(w), kNone});
        w += wordCount;
    }
    return true;
}

// Puts the new node at the head of the list, so edges are walked newest first. Repeated edges are
// kept: an instruction using one id twice adds two, matching the two releases made when it is
// deleted. Links are indexes because the vector may move as it grows.
void Shader::addEdge(uint32_t from, uint32_t to) {
    listNodes.push_back({to, instructions[from].adjacentListIndex});
    instructions[from].adjacentListIndex = static_cast<uint32_t>(listNodes.size() - 1);
}

// definer is usable only when this returns true. role only serves the log message.
bool Shader::checkedDefiner(uint32_t id, const char* role, uint32_t& definer) const {
    if (id >= results.size()) {
        platform::log::print(platform::log::Area::Untagged, "SPIR-V Parsing error. Invalid %s ID: %u.", role, id);
        return false;
    }
    definer = results[id].instructionIndex;
    if (definer == kNone) {
        platform::log::print(platform::log::Area::Untagged, "SPIR-V Parsing error. Result %u is not valid.", id);
        return false;
    }
    return true;
}

// Edges run from definer to user, so a definer's out-degree is its number of uses.
bool Shader::addOperandEdges(uint32_t i) {
    const uint32_t w = instructions[i].wordIndex, wordCount = wordCountOf(i);
    bool ok = true;
    forEachOperandWord(spirvWords, w, wordCount, [&](uint32_t word) {
        uint32_t definer;
        // The walk can't be stopped from inside the visitor, so after a failure the remaining
        // words are skipped and only one error is logged.
        if (!ok) return;
        if (!checkedDefiner(spirvWords[word], "Operand", definer)) {
            ok = false;
            return;
        }
        addEdge(definer, i);
    });
    return ok;
}

// Here the edge runs the other way, from the naming instruction to the label. A label's in-degree
// thus counts the references that keep its block alive, and it is sorted after the branches
// leading to it.
bool Shader::addLabelEdges(uint32_t i) {
    const uint32_t w = instructions[i].wordIndex, wordCount = wordCountOf(i);
    bool ok = true;
    forEachLabelWord(spirvWords, w, wordCount, [&](uint32_t word) {
        uint32_t definer;
        if (!ok) return;
        if (!checkedDefiner(spirvWords[word], "Operand", definer)) {
            ok = false;
            return;
        }
        addEdge(i, definer);
    });
    return ok;
}

// Covers only the parent labels, at words 4, 6 and so on. The edge makes the phi come after the
// labels of its parents.
bool Shader::addPhiEdges(uint32_t i) {
    const uint32_t w = instructions[i].wordIndex, wordCount = wordCountOf(i);
    for (uint32_t pos = 4; pos < wordCount; pos += 2) {
        uint32_t definer;
        if (!checkedDefiner(spirvWords[w + pos], "Parent", definer)) {
            return false;
        }
        addEdge(definer, i);
    }
    return true;
}

// Links a specialization id to the constant it decorates and to the decoration, which patch
// deletes once a value is set.
bool Shader::addSpecIdDecoration(uint32_t i) {
    const uint32_t w = instructions[i].wordIndex;
    if (wordCountOf(i) < 4) return true;
    uint32_t definer;
    if (!checkedDefiner(spirvWords[w + 1], "Operand", definer)) return false;
    const uint32_t specId = spirvWords[w + 3];
    if (specId > kMaxSpecId) {
        platform::log::print(platform::log::Area::Untagged, "SPIR-V Parsing error. SpecId %u is too large.", specId);
        return false;
    }
    // Ids may be sparse: SpecId 7 alone gives eight entries, and patch skips those without a
    // constant.
    if (specializations.size() <= specId) specializations.resize(specId + 1);
    specializations[specId] = {definer, i};
    return true;
}

bool Shader::buildGraph() {
    bool hasSwitch = false;
    for (uint32_t i = 0; i < instructions.size(); ++i) {
        const uint32_t w = instructions[i].wordIndex, opcode = opcodeOf(i);
        // The word count is tested first, since the inner opcode is in word 3 and a shorter
        // instruction doesn't have one.
        if (!isAcceptedOpcode(opcode) &&
            !(opcode == OpSpecConstantOp && wordCountOf(i) > 3 && isFoldableSpecConstantOp(spirvWords[w + 3]))) {
            platform::log::print(platform::log::Area::Untagged, "%s is not supported yet.", opcodeName(opcode));
            return false;
        }
        bool hasResult, hasResultType;
        resultAndType(opcode, hasResult, hasResultType);
        if (hasResultType) {
            uint32_t typeDefiner;
            if (!checkedDefiner(spirvWords[w + 1], "Type", typeDefiner)) {
                return false;
            }
            addEdge(typeDefiner, i);
            // Remembers the result id of the first plain integer constant. A folded switch needs
            // some selector, and since the pass adds no instructions it has to borrow an existing
            // one.
            if (opcode == OpConstant && defaultSwitchOpConstantInt == kNone && opcodeOf(typeDefiner) == OpTypeInt) {
                defaultSwitchOpConstantInt = spirvWords[w + 2];
            }
        }
        if (!addOperandEdges(i)) return false;
        if (opcode == OpDecorate && wordCountOf(i) >= 3 && spirvWords[w + 2] == kDecorationSpecId) {
            if (!addSpecIdDecoration(i)) return false;
        } else if (opcode == OpPhi) {
            if (!addPhiEdges(i)) return false;
        } else if (labelLayout(opcode).count != 0) {
            if (!addLabelEdges(i)) return false;
            hasSwitch = hasSwitch || opcode == OpSwitch;
        }
    }
    // Only a module with a switch needs the constant; others parse without it.
    if (hasSwitch && defaultSwitchOpConstantInt == kNone) {
        platform::log::print(
            platform::log::Area::Untagged,
            "Unable to find an OpConstantInt to use as replacement for switches. Adding this instruction "
            "automatically is not supported yet.");
        return false;
    }
    return true;
}

// Leaves the degree counts the optimizer copies and the order it evaluates in. A module with a
// header and no instructions passes with empty tables.
bool Shader::sort() {
    const uint32_t count = static_cast<uint32_t>(instructions.size());
    instructionInDegrees.assign(count, 0);
    instructionOutDegrees.assign(count, 0);
    for (uint32_t i = 0; i < count; ++i) {
        for (uint32_t n = instructions[i].adjacentListIndex; n != kNone; n = listNodes[n].nextListIndex) {
            ++instructionOutDegrees[i];
            ++instructionInDegrees[listNodes[n].instructionIndex];
        }
    }
    // The countdown works on a copy because instructionInDegrees must keep the full counts.
    std::vector<uint32_t> remaining(instructionInDegrees), stack;
    for (uint32_t i = 0; i < count; ++i) {
        if (remaining[i] == 0) stack.push_back(i);
    }
    // Kahn pops from the top of the stack, so the lowest index pushed first is visited last.
    instructionOrder.reserve(count);
    while (!stack.empty()) {
        const uint32_t i = stack.back();
        stack.pop_back();
        instructionOrder.push_back(i);
        for (uint32_t n = instructions[i].adjacentListIndex; n != kNone; n = listNodes[n].nextListIndex) {
            if (--remaining[listNodes[n].instructionIndex] == 0) stack.push_back(listNodes[n].instructionIndex);
        }
    }
    // Instructions on a cycle, or behind one, never reach zero and are missing from the order.
    if (instructionOrder.size() < count) {
        platform::log::print(
            platform::log::Area::Untagged,
            "Sorting shader failed, possibly due to a cyclic dependency in the instruction graph (possibly "
            "from loop operations).");
        return false;
    }
    // Gives each instruction the length of its longest dependency chain: if B uses A, and C uses
    // both, their levels are 0, 1 and 2. The topological order is needed here, because a level
    // must be final before it is passed on.
    std::vector<InstructionSort> levels(count);
    for (uint32_t i = 0; i < count; ++i) levels[i].instructionIndex = i;
    for (uint32_t i : instructionOrder) {
        for (uint32_t n = instructions[i].adjacentListIndex; n != kNone; n = listNodes[n].nextListIndex) {
            uint32_t& level = levels[listNodes[n].instructionIndex].instructionLevel;
            level = std::max(level, levels[i].instructionLevel + 1);
        }
    }
    std::sort(levels.begin(), levels.end());
    // Every edge leads to a higher level, so ordering by level still puts definers before their
    // users.
    for (uint32_t i = 0; i < count; ++i) instructionOrder[i] = levels[i].instructionIndex;
    return true;
}

}  // namespace spirvel
