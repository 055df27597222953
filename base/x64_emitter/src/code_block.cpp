#include "base/x64_emitter/code_block.h"

#include <cstring>
#include <fstream>
#include <string>
#include <utility>

#include "base/platform/vmem.h"

namespace x64emit {

namespace {
size_t round_up(size_t n, size_t page) { return (n + page - 1) / page * page; }
}  // namespace

CodeBlock CodeBlock::create(std::span<const uint8_t> image, size_t code_size) {
    CodeBlock block;
    const size_t page = platform::page_size();
    const size_t total = round_up(image.empty() ? 1 : image.size(), page);
    const size_t exec = round_up(code_size == 0 ? 1 : code_size, page);
    if (exec > total) return block;
    auto* p = static_cast<uint8_t*>(platform::allocate_memory(total, platform::PageAccess::ReadWrite));
    if (p == nullptr) return block;
    std::memcpy(p, image.data(), image.size());
    if (!platform::protect_memory(p, exec, platform::PageAccess::ReadExecute)) {
        platform::release_memory(p, total);
        return block;
    }
    block.base_ = p;
    block.code_size_ = code_size;
    block.mapped_ = total;
    return block;
}

CodeBlock::~CodeBlock() { reset(); }

void CodeBlock::reset() {
    if (base_ != nullptr) platform::release_memory(base_, mapped_);
    base_ = nullptr;
    code_size_ = 0;
    mapped_ = 0;
}

CodeBlock::CodeBlock(CodeBlock&& other) noexcept
    : base_(std::exchange(other.base_, nullptr)),
      code_size_(std::exchange(other.code_size_, 0)),
      mapped_(std::exchange(other.mapped_, 0)) {}

CodeBlock& CodeBlock::operator=(CodeBlock&& other) noexcept {
    if (this != &other) {
        reset();
        base_ = std::exchange(other.base_, nullptr);
        code_size_ = std::exchange(other.code_size_, 0);
        mapped_ = std::exchange(other.mapped_, 0);
    }
    return *this;
}

bool no_writable_executable_mapping() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        // "start-end perms ...": perms is rwxp.
        const size_t space = line.find(' ');
        if (space == std::string::npos || space + 4 >= line.size()) continue;
        if (line[space + 2] == 'w' && line[space + 3] == 'x') return false;
    }
    return true;
}

}  // namespace x64emit
