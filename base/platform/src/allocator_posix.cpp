#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "base/platform/allocator.h"

namespace platform {

void limit_heap_arenas(int count) {
    // A cap that the allocator refuses leaves its default: only memory is at stake, not correctness.
    mallopt(M_ARENA_MAX, count);
}

void release_free_heap() { malloc_trim(0); }

int heap_arena_count() {
    char* text = nullptr;
    size_t size = 0;
    FILE* report = open_memstream(&text, &size);
    if (report == nullptr) return 0;
    const bool reported = malloc_info(0, report) == 0;
    std::fclose(report);
    int count = 0;
    // The report holds one element per arena, <heap nr="N">, then the process's totals.
    for (size_t at = std::string_view(text, size).find("<heap nr="); reported && at != std::string_view::npos;
         at = std::string_view(text, size).find("<heap nr=", at + 1)) {
        ++count;
    }
    std::free(text);
    return count;
}

}  // namespace platform
