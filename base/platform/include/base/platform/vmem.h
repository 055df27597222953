#pragma once
// Address-space reservation and page protection.
#include <cstddef>

namespace platform {

enum class PageAccess { None, Read, ReadWrite, ReadExecute, ReadWriteExecute };

// Reserves `size` bytes of address space with no access and no backing store; nullptr on failure.
void* reserve_memory(std::size_t size);
// Changes the access of [address, address + size); both must be page aligned.
bool protect_memory(void* address, std::size_t size, PageAccess access);
// Releases a reservation made by reserve_memory.
bool release_memory(void* address, std::size_t size);
std::size_t page_size();

}  // namespace platform
