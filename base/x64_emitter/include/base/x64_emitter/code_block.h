// Executable memory for generated code: the code pages are read+execute, the data pages behind them (call
// slots) are written after creation. No page is ever writable and executable at once: blocks come from the
// process's code memory, whose pages have a separate writable view, or, where the system refuses that, from
// pages of their own whose code part is made read+execute.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/platform/code_memory.h"

namespace x64emit {

class CodeBlock {
public:
    CodeBlock() = default;
    // Copies `image` into code memory; the first `code_size` bytes (rounded up to whole pages) are code, the rest
    // data. Null base on failure.
    static CodeBlock create(std::span<const uint8_t> image, size_t code_size);
    ~CodeBlock();
    CodeBlock(CodeBlock&& other) noexcept;
    CodeBlock& operator=(CodeBlock&& other) noexcept;
    CodeBlock(const CodeBlock&) = delete;
    CodeBlock& operator=(const CodeBlock&) = delete;

    // The block as it runs.
    uint8_t* base() const { return range_.executable; }
    // Where the data byte at `offset` (past the code pages) is written.
    uint8_t* data_at(size_t offset) const;
    // Executable address minus writable address of the same byte (0 without a separate writable view).
    intptr_t executable_offset() const { return range_.executable - range_.writable; }
    size_t code_size() const { return code_size_; }
    size_t mapped_size() const { return range_.size; }
    bool empty() const { return range_.executable == nullptr; }
    // Gives the memory back; code memory is reused by later blocks.
    void reset();

private:
    platform::CodeRange range_;
    size_t code_size_ = 0;
    size_t code_pages_ = 0;  // bytes of code pages at the start
    bool pooled_ = false;
};

// True when no mapping of this process is both writable and executable (read from /proc/self/maps).
bool no_writable_executable_mapping();

}  // namespace x64emit
