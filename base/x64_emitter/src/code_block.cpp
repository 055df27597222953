/*
 * Turns a finished image into runnable memory and gives that memory back. `create` sizes the image
 * in whole pages, asks the platform's code memory for a range and copies through its writable
 * view; when that yields nothing, `map_alone` builds a mapping for this block. `pooled_` remembers
 * which of the two it was, so `reset` can return the range the matching way. The destructor and
 * move assignment both go through `reset`, and a moved-from block is left empty.
 */
#include "base/x64_emitter/code_block.h"

#include <cstring>
#include <fstream>
#include <string>
#include <utility>

#include "base/platform/log.h"
#include "base/platform/vmem.h"

namespace x64emit {

namespace {
// With 4096-byte pages, 1 gives 4096 and 4097 gives 8192, but 0 gives 0, so `create` passes at
// least 1.
size_t round_up(size_t n, size_t page) { return (n + page - 1) / page * page; }

// Pages of the block's own, where the system refuses two views: written first, then the code part protected.
platform::CodeRange map_alone(std::span<const uint8_t> image, size_t total, size_t exec) {
    auto* p = static_cast<uint8_t*>(platform::allocate_memory(total, platform::PageAccess::ReadWrite));
    if (p == nullptr) return {};
    std::memcpy(p, image.data(), image.size());
    // Only the first `exec` bytes change protection; the data pages behind them stay writable for
    // the slots.
    if (!platform::protect_memory(p, exec, platform::PageAccess::ReadExecute)) {
        platform::release_memory(p, total);
        return {};
    }
    // One address serves as both views, so `executable_offset` is 0.
    return {p, p, total};
}
}  // namespace

CodeBlock CodeBlock::create(std::span<const uint8_t> image, size_t code_size) {
    CodeBlock block;
    const size_t page = platform::page_size();
    const size_t total = round_up(image.empty() ? 1 : image.size(), page);
    const size_t exec = round_up(code_size == 0 ? 1 : code_size, page);
    // Code reaching past the image's last page yields an empty block before anything is allocated.
    if (exec > total) return block;
    block.range_ = platform::allocate_code(total);
    block.pooled_ = !block.range_.empty();
    if (block.pooled_) {
        std::memcpy(block.range_.writable, image.data(), image.size());
    } else {
        block.range_ = map_alone(image, total, exec);
        if (block.empty()) return block;
    }
    block.code_size_ = code_size;
    block.code_pages_ = exec;
    return block;
}

CodeBlock::~CodeBlock() { reset(); }

uint8_t* CodeBlock::data_at(size_t offset) const {
    QVC_ASSERT(offset >= code_pages_ && offset < range_.size, "only the data pages of a code block are written");
    return range_.writable + offset;
}

void CodeBlock::reset() {
    if (pooled_) {
        platform::free_code(range_);
    } else if (!empty()) {
        platform::release_memory(range_.executable, range_.size);
    }
    range_ = {};
    code_size_ = 0;
    code_pages_ = 0;
    pooled_ = false;
}

CodeBlock::CodeBlock(CodeBlock&& other) noexcept
    : range_(std::exchange(other.range_, {})),
      code_size_(std::exchange(other.code_size_, 0)),
      code_pages_(std::exchange(other.code_pages_, 0)),
      pooled_(std::exchange(other.pooled_, false)) {}

CodeBlock& CodeBlock::operator=(CodeBlock&& other) noexcept {
    if (this != &other) {
        // The old range goes back first; on a self-move this would free the range being kept,
        // hence the check.
        reset();
        range_ = std::exchange(other.range_, {});
        code_size_ = std::exchange(other.code_size_, 0);
        code_pages_ = std::exchange(other.code_pages_, 0);
        pooled_ = std::exchange(other.pooled_, false);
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
