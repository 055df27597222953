// Emits x86-64 code for the System V ABI into one block: functions with a fixed frame, host calls, direct calls
// between functions of the block, calls through 8-byte slots that can be rebound after the block is finished,
// jump arrays and labels whose addresses are known once the block is finished. Instructions themselves are
// written through xbyak's assembler (`as()`); jumps and calls to labels through the emitter, which keeps its own
// label table (xbyak's keeps hash maps per label and jump, which took much of a translation's time).
#pragma once

#include <xbyak/xbyak.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "base/x64_emitter/code_block.h"

namespace x64emit {

using Xbyak::Reg64;

// A position in the block, bound once. Jumps and calls to it carry a 32-bit distance, written when they are
// emitted if the label is bound already and otherwise when the block is finished.
class Label {
public:
    bool bound() const { return offset_ >= 0; }

private:
    friend class Emitter;
    int64_t offset_ = -1;
};

// Jump conditions, numbered as x86 encodes them.
enum class Cond : uint8_t { O, NO, B, AE, E, NE, BE, A, S, NS, P, NP, L, GE, LE, G };

// Register roles. The saved registers keep their values across every call the code makes; the scratch ones do
// not. Arguments arrive in rdi and rsi and are moved to s0 and s1 by `enter`.
struct Regs {
    static inline const Reg64 s0 = Xbyak::util::r12;
    static inline const Reg64 s1 = Xbyak::util::rbx;
    static inline const Reg64 s2 = Xbyak::util::r13;
    static inline const Reg64 s3 = Xbyak::util::r14;
    static inline const Reg64 s4 = Xbyak::util::r15;
    static inline const Reg64 r0 = Xbyak::util::rax;
    static inline const Reg64 r1 = Xbyak::util::rcx;
    static inline const Reg64 r2 = Xbyak::util::rdx;
    static inline const Reg64 r3 = Xbyak::util::r8;
    static inline const Reg64 arg0 = Xbyak::util::rdi;
    static inline const Reg64 arg1 = Xbyak::util::rsi;
    static inline const Reg64 arg2 = Xbyak::util::rdx;
    static inline const Reg64 arg3 = Xbyak::util::rcx;
    static inline const Xbyak::Xmm f0 = Xbyak::util::xmm0;
};

// Appends the first `count` (at most 8) bytes of `bytes`, lowest first, at once to the assembler of an Emitter
// (`Emitter::as`, and no other): xbyak writes them one by one, checking the room for each.
void append_bytes(Xbyak::CodeGenerator& a, uint64_t bytes, size_t count);

class Emitter {
public:
    // `capacity`: the bytes the assembler's buffer starts with; it grows (by copying) past them.
    explicit Emitter(size_t capacity = 4096);
    ~Emitter();
    Emitter(const Emitter&) = delete;
    Emitter& operator=(const Emitter&) = delete;

    // The assembler for single instructions. It throws Xbyak::Error on a form it cannot encode.
    Xbyak::CodeGenerator& as() { return *gen_; }

    // A label owned by the emitter, valid until it is destroyed.
    Label& new_label();
    // Binds the label at the next instruction; a label is bound once.
    void bind(Label& label);
    // Jumps to a label of this block (always with a 32-bit distance).
    void jmp(Label& target);
    void jcc(Cond cond, Label& target);

    // Function frame: saves s0..s4 (which leaves the stack 16-byte aligned for calls) and moves the two
    // pointer arguments into s0 and s1. `leave_return` restores them and returns.
    void enter();
    void leave_return();

    // Calls a host routine at an absolute address (through r0); `tail_jump_host` jumps to it instead, so that
    // it returns straight to this code's caller (only without a frame).
    void call_host(const void* fn);
    void tail_jump_host(const void* fn);

    // A direct call to a label of this block; returns the call instruction's offset in the block.
    size_t call_label(Label& target);

    // A rewritable call: the target is read from slot `slot` (see add_slot) each time the call runs. Returns the
    // call instruction's offset.
    size_t call_slot(size_t slot);
    // Adds an 8-byte slot in the block's data page; it starts at the address of `initial` (a label of the block).
    size_t add_slot(Label& initial);

    // Jumps to entry `index` of an array of code addresses at `table` (absolute host address).
    void jump_through_table(const void* table, const Reg64& index);

    // Offset of the next instruction.
    size_t offset() const;

    // Lays out the slots, fills in the distances of jumps and calls, and copies the block into executable memory.
    // False on failure, such as a jump to a label never bound (then nothing is executable). After this, nothing
    // more can be emitted.
    bool finish();

    bool finished() const { return !block_.empty(); }
    CodeBlock take_block() { return std::move(block_); }
    const CodeBlock& block() const { return block_; }
    // Addresses in the finished block, as it runs.
    void* address_of(const Label& label) const;
    void* address_at(size_t offset) const;
    // Where slot `slot` is written (the code reads the same bytes at their executable address).
    uint64_t* slot_address(size_t slot) const;

private:
    // A 32-bit distance at `at` (measured from the end of those four bytes) to be filled in at `finish`: to the
    // label, or with `label` null, to slot `slot`.
    struct Fixup {
        size_t at = 0;
        const Label* label = nullptr;
        size_t slot = 0;
    };
    // Writes a 32-bit distance to the label, or leaves one to fill in.
    void distance_to(Label& target);

    class Allocator;
    std::unique_ptr<Allocator> alloc_;
    std::unique_ptr<Xbyak::CodeGenerator> gen_;
    std::deque<Label> labels_;
    std::vector<Fixup> fixups_;
    std::vector<Label*> slot_initial_;
    size_t slots_offset_ = 0;
    CodeBlock block_;
};

}  // namespace x64emit
