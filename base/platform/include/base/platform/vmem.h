#pragma once
// Address-space reservation and page protection.
#include <cstddef>

namespace platform {

enum class PageAccess { None, Read, ReadWrite, ReadExecute, ReadWriteExecute };

// Reserves `size` bytes of address space with no access and no backing store; nullptr on failure.
void* reserve_memory(std::size_t size);
// Maps `size` bytes of committed memory with the given access in one call (reserving and then protecting takes
// two); nullptr on failure. Released with release_memory.
void* allocate_memory(std::size_t size, PageAccess access);
// Changes the access of [address, address + size); both must be page aligned.
bool protect_memory(void* address, std::size_t size, PageAccess access);
// Releases memory from reserve_memory or allocate_memory.
bool release_memory(void* address, std::size_t size);
std::size_t page_size();

}  // namespace platform
