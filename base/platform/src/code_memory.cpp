#include "base/platform/code_memory.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "base/platform/log.h"
#include "base/platform/vmem.h"

namespace platform {

namespace {

// Address space is cheap and pages are only backed once written, so chunks are large: mapping one costs system
// calls and, in a virtual machine, TLB flushes that would otherwise come with every block.
constexpr std::size_t kChunkSize = std::size_t(8) << 20;

struct Chunk {
    CodeRange views;
    std::map<std::size_t, std::size_t> free;  // offset -> length, neighbours always merged
    bool holds(const std::uint8_t* executable) const {
        return executable >= views.executable && executable < views.executable + views.size;
    }
    bool unused() const { return free.size() == 1 && free.begin()->second == views.size; }
};

struct Pool {
    std::mutex mutex;
    std::vector<std::unique_ptr<Chunk>> chunks;
};

Pool& pool() {
    static Pool* p = new Pool;  // never destroyed: code may run until the process ends
    return *p;
}

CodeRange carve(Chunk& chunk, std::size_t size) {
    for (auto it = chunk.free.begin(); it != chunk.free.end(); ++it) {
        if (it->second < size) continue;
        const auto [offset, length] = *it;
        chunk.free.erase(it);
        if (length > size) chunk.free.emplace(offset + size, length - size);
        return {chunk.views.writable + offset, chunk.views.executable + offset, size};
    }
    return {};
}

void give_back(Chunk& chunk, std::size_t offset, std::size_t size) {
    auto next = chunk.free.lower_bound(offset);
    QVC_ASSERT(next == chunk.free.end() || next->first >= offset + size, "code range freed twice");
    if (next != chunk.free.end() && next->first == offset + size) {
        size += next->second;
        next = chunk.free.erase(next);
    }
    if (next != chunk.free.begin()) {
        auto previous = std::prev(next);
        QVC_ASSERT(previous->first + previous->second <= offset, "code range freed twice");
        if (previous->first + previous->second == offset) {
            previous->second += size;
            return;
        }
    }
    chunk.free.emplace(offset, size);
}

}  // namespace

CodeRange allocate_code(std::size_t size) {
    const std::size_t page = page_size();
    size = std::max<std::size_t>((size + page - 1) / page * page, page);
    Pool& p = pool();
    std::lock_guard lock(p.mutex);
    for (auto& chunk : p.chunks) {
        if (CodeRange range = carve(*chunk, size); !range.empty()) return range;
    }
    auto chunk = std::make_unique<Chunk>();
    chunk->views = map_code_views(std::max(size, kChunkSize));
    if (chunk->views.empty()) return {};
    chunk->free.emplace(0, chunk->views.size);
    const CodeRange range = carve(*chunk, size);
    p.chunks.push_back(std::move(chunk));
    return range;
}

void free_code(const CodeRange& range) {
    if (range.empty()) return;
    Pool& p = pool();
    std::lock_guard lock(p.mutex);
    auto it = std::find_if(p.chunks.begin(), p.chunks.end(), [&](const auto& c) { return c->holds(range.executable); });
    QVC_ASSERT(it != p.chunks.end(), "code range not from allocate_code");
    Chunk& chunk = **it;
    give_back(chunk, std::size_t(range.executable - chunk.views.executable), range.size);
    // One empty chunk stays for the next block; further empty ones go back to the system.
    if (chunk.unused() && p.chunks.size() > 1) {
        unmap_code_views(chunk.views);
        p.chunks.erase(it);
    }
}

}  // namespace platform
