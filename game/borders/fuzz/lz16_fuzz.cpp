// Arbitrary LZ16 streams: the first two bytes choose the output size (up to 64 KiB); the output never exceeds it
// and a success without an end marker fills it exactly.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "game/borders/texels.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const std::uint64_t outSize = std::uint64_t(data[0]) << 8 | data[1];
    std::vector<std::uint8_t> out;
    const bool ok = qvcws::lz16Decompress(data + 2, size - 2, outSize, out);
    if (out.size() > outSize) std::abort();
    (void)ok;
    return 0;
}
