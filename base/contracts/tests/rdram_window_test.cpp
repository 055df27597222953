// The one bounds check for guest ranges that reach host services.
#include <gtest/gtest.h>

#include <cstdint>

#include "vantic_abi.h"

namespace {

struct WindowCase {
    std::uint32_t address;
    std::uint64_t length;
    bool inside;
};

TEST(RdramWindow, RangesInsideTheReadWritePartOnly) {
    const WindowCase cases[] = {
        {0x80000000u, 0, true},
        {0x80000000u, 0x20000000u, true},
        {0x80000000u, 0x20000001u, false},
        {0x7FFFFFFFu, 1, false},
        {0x7FFFFFFFu, 2, false},
        {0x9FFFFFFFu, 1, true},
        {0x9FFFFFFFu, 2, false},
        {0x9FFFFFC0u, 64, true},
        {0x9FFFFFC4u, 64, false},
        {0xA0000000u, 0, true},
        {0xA0000000u, 1, false},
        {0x00001000u, 4, false},
        // A length that would wrap a 32-bit sum back into the window.
        {0x90000000u, 0x80000000u, false},
        {0xFFFFFFFFu, UINT64_MAX - 0x7FFFFFFFu, false},
    };
    for (const WindowCase& c : cases) {
        EXPECT_EQ(vantic_in_window(c.address, c.length) != 0, c.inside)
            << std::hex << "address 0x" << c.address << " length 0x" << c.length;
    }
}

}  // namespace
