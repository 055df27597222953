#include <sys/mman.h>
#include <unistd.h>

#include "base/platform/code_memory.h"

namespace platform {

CodeRange map_code_views(std::size_t size) {
    // One anonymous shared file mapped twice: the views share its pages, and neither needs a protection change.
    const int fd = memfd_create("qvc-code", MFD_CLOEXEC);
    if (fd < 0) return {};
    CodeRange views;
    if (ftruncate(fd, off_t(size)) == 0) {
        void* w = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        void* x = w == MAP_FAILED ? MAP_FAILED : mmap(nullptr, size, PROT_READ | PROT_EXEC, MAP_SHARED, fd, 0);
        if (x != MAP_FAILED) {
            views = {static_cast<std::uint8_t*>(w), static_cast<std::uint8_t*>(x), size};
        } else if (w != MAP_FAILED) {
            munmap(w, size);
        }
    }
    close(fd);
    return views;
}

void unmap_code_views(const CodeRange& views) {
    munmap(views.writable, views.size);
    munmap(views.executable, views.size);
}

}  // namespace platform
