/*
 * Reserves, allocates, protects and releases whole pages through mmap and its relatives. A
 * reserved range cannot be touched until protect_memory opens it, while allocated memory is usable
 * at once with the given access. The caller keeps the size, which release_memory needs.
 */
#include <sys/mman.h>
#include <unistd.h>

#include "base/platform/vmem.h"

namespace platform {

void* reserve_memory(std::size_t size) {
    // No access and no swap reservation: a large range costs mainly address space until parts of
    // it are opened.
    void* p = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

namespace {

int protection(PageAccess access) {
    switch (access) {
        case PageAccess::None:
            return PROT_NONE;
        case PageAccess::Read:
            return PROT_READ;
        case PageAccess::ReadWrite:
            return PROT_READ | PROT_WRITE;
        case PageAccess::ReadExecute:
            return PROT_READ | PROT_EXEC;
        case PageAccess::ReadWriteExecute:
            return PROT_READ | PROT_WRITE | PROT_EXEC;
    }
    return PROT_NONE;
}

}  // namespace

void* allocate_memory(std::size_t size, PageAccess access) {
    // Populated at once: the caller is about to write every page, and one call is cheaper than a fault per page.
    void* p = mmap(nullptr, size, protection(access), MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

bool protect_memory(void* address, std::size_t size, PageAccess access) {
    // The address must be page-aligned, and the size is rounded up to whole pages: with 4096-byte
    // pages, 5000 changes 8192 bytes.
    return mprotect(address, size, protection(access)) == 0;
}

bool release_memory(void* address, std::size_t size) { return munmap(address, size) == 0; }

std::size_t page_size() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }

}  // namespace platform
