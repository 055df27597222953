// Executable memory for generated code: the code pages are read+execute, the data pages behind them (call
// slots) read+write. No page is ever writable and executable at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace x64emit {

class CodeBlock {
public:
    CodeBlock() = default;
    // Copies `image` into fresh writable pages, then makes the first `code_size` bytes (rounded up to whole
    // pages) read+execute. The rest stays read+write. Null base on failure.
    static CodeBlock create(std::span<const uint8_t> image, size_t code_size);
    ~CodeBlock();
    CodeBlock(CodeBlock&& other) noexcept;
    CodeBlock& operator=(CodeBlock&& other) noexcept;
    CodeBlock(const CodeBlock&) = delete;
    CodeBlock& operator=(const CodeBlock&) = delete;

    uint8_t* base() const { return base_; }
    size_t code_size() const { return code_size_; }
    size_t mapped_size() const { return mapped_; }
    bool empty() const { return base_ == nullptr; }
    void reset();

private:
    uint8_t* base_ = nullptr;
    size_t code_size_ = 0;
    size_t mapped_ = 0;
};

// True when no mapping of this process is both writable and executable (read from /proc/self/maps).
bool no_writable_executable_mapping();

}  // namespace x64emit
