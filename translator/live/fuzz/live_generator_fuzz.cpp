// Fuzzes the live generator with arbitrary instruction words and relocations: translation never crashes and
// either fails cleanly or gives a consistent block (which is not run).
#include <algorithm>
#include <sstream>

#include "words_context.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    N64Vantic::Context ctx;
    live_fuzz::build_context({data, std::min<size_t>(size, 4096)}, ctx);
    if (!live_fuzz::translate_checked(ctx)) __builtin_trap();
    return 0;
}
