#pragma once
// The RDRAM window: 4 GiB of address space with no access, of which the first 512 MiB are read-write, so that any
// 32-bit console address lands inside the reservation and stray accesses fault.
#include <cstdint>

namespace palimon {

// nullptr when the reservation or the protection change fails (nothing is left reserved then).
std::uint8_t* reserve_rdram();
bool release_rdram(std::uint8_t* rdram);

// Owns one window for its lifetime (tests and tools).
class RdramWindow {
public:
    RdramWindow();
    ~RdramWindow();
    RdramWindow(const RdramWindow&) = delete;
    RdramWindow& operator=(const RdramWindow&) = delete;
    std::uint8_t* get() const { return base_; }

private:
    std::uint8_t* base_;
};

}  // namespace palimon
