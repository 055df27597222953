/*
 * Reserves the console's whole address range but opens just the window at its start for reading
 * and writing. RdramWindow ties that reservation to its own lifetime and throws when it cannot be
 * had, so a constructed one has a non-null base.
 */
#include "console/os/rdram.h"

#include <stdexcept>

#include "base/platform/vmem.h"
#include "vantic_abi.h"

namespace palimon {

std::uint8_t* reserve_rdram() {
    void* base = platform::reserve_memory(VANTIC_RESERVATION_SIZE);
    if (base == nullptr) {
        return nullptr;
    }
    if (!platform::protect_memory(base, VANTIC_WINDOW_SIZE, platform::PageAccess::ReadWrite)) {
        platform::release_memory(base, VANTIC_RESERVATION_SIZE);
        return nullptr;
    }
    return static_cast<std::uint8_t*>(base);
}

bool release_rdram(std::uint8_t* rdram) { return platform::release_memory(rdram, VANTIC_RESERVATION_SIZE); }

RdramWindow::RdramWindow() : base_(reserve_rdram()) {
    if (base_ == nullptr) {
        throw std::runtime_error("Failed to allocate memory!");
    }
}

RdramWindow::~RdramWindow() { release_rdram(base_); }

}  // namespace palimon
