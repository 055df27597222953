#include "base/x64_emitter/emitter.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "base/platform/log.h"
#include "base/platform/vmem.h"

namespace x64emit {

// The assembler's buffer is plain writable memory: its protection is never changed, the finished image is
// copied into a separate block.
class Emitter::Allocator : public Xbyak::Allocator {
public:
    bool useProtect() const override { return false; }
};

namespace {

// The assembler with a fill of many equal bytes at once (xbyak writes them one by one, checking the room for each).
class Assembler : public Xbyak::CodeGenerator {
public:
    using Xbyak::CodeGenerator::CodeGenerator;
    void fill(uint8_t byte, size_t count) {
        while (size_ + count > maxSize_) growMemory();
        std::memset(top_ + size_, byte, count);
        size_ += count;
    }
    // Writes all eight bytes (a fixed-size copy is one store) and keeps `count` of them.
    void append(uint64_t bytes, size_t count) {
        while (size_ + sizeof bytes > maxSize_) growMemory();
        std::memcpy(top_ + size_, &bytes, sizeof bytes);
        size_ += count;
    }
};

}  // namespace

void append_bytes(Xbyak::CodeGenerator& a, uint64_t bytes, size_t count) {
    QVC_ASSERT(count <= sizeof bytes, "at most eight bytes at once");
    static_cast<Assembler&>(a).append(bytes, count);
}

Emitter::Emitter(size_t capacity) : alloc_(std::make_unique<Allocator>()) {
    gen_ = std::make_unique<Assembler>(capacity, Xbyak::AutoGrow, alloc_.get());
    // Forward jumps are near unless asked otherwise: their distance is unknown when they are emitted.
    gen_->setDefaultJmpNEAR(true);
}

Emitter::~Emitter() = default;

Label& Emitter::new_label() { return labels_.emplace_back(); }

void Emitter::bind(Label& label) {
    if (label.bound()) throw Xbyak::Error(Xbyak::ERR_LABEL_IS_REDEFINED);
    label.offset_ = int64_t(gen_->getSize());
}

void Emitter::distance_to(Label& target) {
    const size_t at = gen_->getSize();
    uint32_t distance = 0;
    if (target.bound()) {
        distance = uint32_t(target.offset_ - int64_t(at + 4));
    } else {
        fixups_.push_back({at, &target, 0});
    }
    append_bytes(*gen_, distance, 4);
}

void Emitter::jmp(Label& target) {
    gen_->db(0xE9);
    distance_to(target);
}

void Emitter::jcc(Cond cond, Label& target) {
    append_bytes(*gen_, 0x800F | (uint64_t(cond) << 8), 2);
    distance_to(target);
}

void Emitter::enter() {
    auto& a = *gen_;
    a.push(Regs::s0);
    a.push(Regs::s1);
    a.push(Regs::s2);
    a.push(Regs::s3);
    a.push(Regs::s4);
    a.mov(Regs::s0, Regs::arg0);
    a.mov(Regs::s1, Regs::arg1);
}

void Emitter::leave_return() {
    auto& a = *gen_;
    a.pop(Regs::s4);
    a.pop(Regs::s3);
    a.pop(Regs::s2);
    a.pop(Regs::s1);
    a.pop(Regs::s0);
    a.ret();
}

void Emitter::call_host(const void* fn) {
    gen_->mov(Regs::r0, reinterpret_cast<uint64_t>(fn));
    gen_->call(Regs::r0);
}

void Emitter::tail_jump_host(const void* fn) {
    gen_->mov(Regs::r0, reinterpret_cast<uint64_t>(fn));
    gen_->jmp(Regs::r0);
}

size_t Emitter::call_label(Label& target) {
    const size_t at = gen_->getSize();
    gen_->db(0xE8);
    distance_to(target);
    return at;
}

size_t Emitter::call_slot(size_t slot) {
    // call qword [rip + distance to the slot]
    const size_t at = gen_->getSize();
    gen_->db(0xFF);
    gen_->db(0x15);
    fixups_.push_back({at + 2, nullptr, slot});
    gen_->dd(0);
    return at;
}

size_t Emitter::add_slot(Label& initial) {
    slot_initial_.push_back(&initial);
    return slot_initial_.size() - 1;
}

void Emitter::jump_through_table(const void* table, const Reg64& index) {
    const Reg64& base = index.getIdx() == Regs::r0.getIdx() ? Regs::r1 : Regs::r0;
    gen_->mov(base, reinterpret_cast<uint64_t>(table));
    gen_->jmp(gen_->qword[base + index * 8]);
}

size_t Emitter::offset() const { return gen_->getSize(); }

bool Emitter::finish() {
    if (finished()) return false;
    try {
        auto& a = static_cast<Assembler&>(*gen_);
        // The slots start on a page of their own, so that page can stay writable while the code is not.
        const size_t page = platform::page_size();
        a.fill(0xCC, (page - a.getSize() % page) % page);
        slots_offset_ = a.getSize();
        a.fill(0, 8 * std::max<size_t>(slot_initial_.size(), 1));
        for (const Fixup& f : fixups_) {
            if (f.label != nullptr && !f.label->bound()) return false;
            const int64_t to = f.label != nullptr ? f.label->offset_ : int64_t(slots_offset_ + f.slot * 8);
            a.rewrite(f.at, uint32_t(to - int64_t(f.at + 4)), 4);
        }
        a.ready(Xbyak::CodeGenerator::PROTECT_RW);
        block_ = CodeBlock::create(std::span<const uint8_t>(a.getCode(), a.getSize()), slots_offset_);
        if (block_.empty()) return false;
        for (size_t i = 0; i < slot_initial_.size(); ++i) *slot_address(i) = uint64_t(address_of(*slot_initial_[i]));
    } catch (const Xbyak::Error&) {
        block_.reset();
        return false;
    }
    return true;
}

void* Emitter::address_of(const Label& label) const {
    if (!label.bound() || block_.empty()) return nullptr;
    return block_.base() + label.offset_;
}

void* Emitter::address_at(size_t offset) const { return block_.empty() ? nullptr : block_.base() + offset; }

uint64_t* Emitter::slot_address(size_t slot) const {
    return reinterpret_cast<uint64_t*>(block_.data_at(slots_offset_ + slot * 8));
}

}  // namespace x64emit
