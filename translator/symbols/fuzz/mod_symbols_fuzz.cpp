// Fuzzes the symbol-file reader. The first input byte picks how the rest is used, so that most inputs get past
// the magic and version check and reach the record parsing.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "translator/symbols/mod_symbols.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const uint8_t mode = data[0];
    std::vector<uint8_t> syms;
    if (mode & 1) {
        const uint8_t header[12] = {'N', '6', '4', 'V', 'S', 'Y', 'M', 'S', 1, 0, 0, 0};
        syms.assign(header, header + sizeof(header));
    }
    syms.insert(syms.end(), data + 1, data + size);
    std::vector<uint8_t> image((mode >> 1) * 16, 0x5A);
    static const std::unordered_map<uint32_t, uint16_t> base = {{0x1000, 0}, {0x2000, 1}};
    N64Vantic::Context ctx;
    N64Vantic::parse_mod_symbols(syms, image, base, ctx);
    for (const auto& func : ctx.functions) {
        if (func.section_index >= ctx.sections.size()) {
            __builtin_trap();
        }
    }
    for (const auto& hook : ctx.hooks) {
        if (hook.func_index >= ctx.functions.size()) {
            __builtin_trap();
        }
    }
    return 0;
}
