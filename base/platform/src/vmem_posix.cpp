#include <sys/mman.h>
#include <unistd.h>

#include "base/platform/vmem.h"

namespace platform {

void* reserve_memory(std::size_t size) {
    void* p = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

bool protect_memory(void* address, std::size_t size, PageAccess access) {
    int prot = PROT_NONE;
    switch (access) {
        case PageAccess::None:
            prot = PROT_NONE;
            break;
        case PageAccess::Read:
            prot = PROT_READ;
            break;
        case PageAccess::ReadWrite:
            prot = PROT_READ | PROT_WRITE;
            break;
        case PageAccess::ReadExecute:
            prot = PROT_READ | PROT_EXEC;
            break;
        case PageAccess::ReadWriteExecute:
            prot = PROT_READ | PROT_WRITE | PROT_EXEC;
            break;
    }
    return mprotect(address, size, prot) == 0;
}

bool release_memory(void* address, std::size_t size) { return munmap(address, size) == 0; }

std::size_t page_size() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }

}  // namespace platform
