#pragma once
// Memory for generated code, seen through two views of the same pages: a read+write one where code and data are
// written and a read+execute one where they run. No mapping is ever writable and executable at once.
#include <cstddef>
#include <cstdint>

namespace platform {

// Bytes of code memory: `writable[i]` and `executable[i]` are the same byte.
struct CodeRange {
    std::uint8_t* writable = nullptr;
    std::uint8_t* executable = nullptr;
    std::size_t size = 0;
    bool empty() const { return writable == nullptr; }
};

// Carves `size` bytes, rounded up to whole pages and page aligned, from the process's code memory, which grows in
// large chunks mapped once. Thread-safe; empty on failure (the system refuses the two views).
CodeRange allocate_code(std::size_t size);
// Gives a range from allocate_code back; later allocations reuse its bytes.
void free_code(const CodeRange& range);

// The operating system's part: `size` bytes (page multiple) mapped as the two views; empty on failure.
CodeRange map_code_views(std::size_t size);
void unmap_code_views(const CodeRange& views);

}  // namespace platform
