/*
 * Checks the code allocator, which hands out each range as two views of the same bytes, one
 * writable and one executable. The tests write tiny x86 functions through the first view and call
 * them through the second, while the kernel's list of mappings shows that no page is both writable
 * and executable. Further tests fill, free and ask again to see that ranges stay apart, merge and
 * are reused.
 */
#include "base/platform/code_memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/platform/vmem.h"

namespace {

// The mappings of this process whose permissions are both writable and executable.
std::vector<std::string> writable_executable_mappings() {
    std::vector<std::string> found;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        const size_t space = line.find(' ');
        // In "7f00-7f01 rwxp" the space is at 9, so w is at 11 and x at 12; the length check comes
        // first to keep both inside the line.
        if (space != std::string::npos && space + 3 < line.size() && line[space + 2] == 'w' && line[space + 3] == 'x') {
            found.push_back(line);
        }
    }
    return found;
}

// The permissions of the mapping that holds `address` ("r-xs", ...), empty when none does.
std::string permissions_at(const void* address) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    const auto at = reinterpret_cast<uintptr_t>(address);
    while (std::getline(maps, line)) {
        uintptr_t begin = 0, end = 0;
        char perms[5] = {};
        // The end address is exclusive, so an address equal to it belongs to the next mapping, if
        // one starts there.
        if (std::sscanf(line.c_str(), "%lx-%lx %4s", &begin, &end, perms) == 3 && at >= begin && at < end) return perms;
    }
    return {};
}

// mov eax, value; ret
void write_return(uint8_t* at, int32_t value) {
    const uint8_t code[] = {0xB8, 0, 0, 0, 0, 0xC3};
    std::memcpy(at, code, sizeof code);
    // The value replaces the four zero bytes after the opcode: 42 gives B8 2A 00 00 00 C3.
    std::memcpy(at + 1, &value, 4);
}

int run(const platform::CodeRange& range, size_t offset) {
    return reinterpret_cast<int (*)()>(range.executable + offset)();
}

TEST(CodeMemory, BytesWrittenThroughTheWritableViewRunFromTheExecutableView) {
    const platform::CodeRange range = platform::allocate_code(100);
    ASSERT_FALSE(range.empty());
    // The 100 bytes asked for are rounded up to one whole page.
    EXPECT_EQ(range.size, platform::page_size());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(range.executable) % platform::page_size(), 0u);
    EXPECT_NE(range.writable, range.executable);
    write_return(range.writable, 42);
    write_return(range.writable + 64, -7);
    EXPECT_EQ(run(range, 0), 42);
    EXPECT_EQ(run(range, 64), -7);
    // The views share their bytes: a rewrite is what runs next.
    write_return(range.writable, 1234);
    EXPECT_EQ(run(range, 0), 1234);
    EXPECT_EQ(permissions_at(range.writable).substr(0, 3), "rw-");
    EXPECT_EQ(permissions_at(range.executable).substr(0, 3), "r-x");
    EXPECT_TRUE(writable_executable_mappings().empty()) << writable_executable_mappings().front();
    platform::free_code(range);
}

TEST(CodeMemory, RangesDoNotOverlapAndFreedRangesAreReused) {
    const size_t page = platform::page_size();
    std::vector<platform::CodeRange> ranges;
    for (size_t pages : {1, 3, 2, 5, 1}) ranges.push_back(platform::allocate_code(pages * page - 10));
    for (size_t i = 0; i < ranges.size(); ++i) {
        ASSERT_FALSE(ranges[i].empty());
        // All ranges are filled before any is checked, so an overlap shows as a later range's
        // number in an earlier one.
        std::memset(ranges[i].writable, int(i + 1), ranges[i].size);
    }
    for (size_t i = 0; i < ranges.size(); ++i) {
        for (size_t b = 0; b < ranges[i].size; b += 97) ASSERT_EQ(ranges[i].executable[b], i + 1) << i << " " << b;
    }
    // The same size freed and asked for again gets the same bytes.
    const uint8_t* fourth = ranges[3].executable;
    platform::free_code(ranges[3]);
    // The first request was ten bytes short of five pages and this one is exact; both need five
    // pages, so the freed range fits.
    const platform::CodeRange reused = platform::allocate_code(5 * page);
    EXPECT_EQ(reused.executable, fourth);
    platform::free_code(reused);
    // Two neighbours freed merge into one range that a block of both their sizes fits.
    ASSERT_EQ(ranges[2].executable, ranges[1].executable + ranges[1].size);
    platform::free_code(ranges[1]);
    platform::free_code(ranges[2]);
    // Three and two pages make the five asked for. The block freed above is free as well, so it is
    // the address, not mere success, that shows the merge.
    const platform::CodeRange merged = platform::allocate_code(5 * page);
    EXPECT_EQ(merged.executable, ranges[1].executable);
    platform::free_code(merged);
    // The three ranges in the middle were given back above; only the first and the last are still
    // held.
    for (size_t i : {0, 4}) platform::free_code(ranges[i]);
}

TEST(CodeMemory, BlocksLargerThanAChunkAndManySmallOnesGetMemory) {
    const platform::CodeRange large = platform::allocate_code(size_t(20) << 20);
    ASSERT_FALSE(large.empty());
    // A lone ret in the very last byte shows that the 20 MiB range is mapped and executable to its
    // end.
    large.writable[large.size - 1] = 0xC3;
    reinterpret_cast<void (*)()>(large.executable + large.size - 1)();
    std::vector<platform::CodeRange> small;
    for (int i = 0; i < 3000; ++i) {
        small.push_back(platform::allocate_code(1));
        ASSERT_FALSE(small.back().empty());
        write_return(small.back().writable, i);
    }
    for (int i = 0; i < 3000; i += 499) EXPECT_EQ(run(small[i], 0), i);
    EXPECT_TRUE(writable_executable_mappings().empty());
    for (const auto& r : small) platform::free_code(r);
    platform::free_code(large);
}

}  // namespace
