/*
 * Pulls the operand selectors of both combiner cycles out of the combine value and ORs together
 * which texels they name. Fill and copy cycles are settled first, since the equations play no part
 * there.
 */
#include "combiner.h"

namespace PRISMO {
namespace {

uint32_t field(uint64_t value, int pos, int bits) { return uint32_t(value >> pos) & ((1u << bits) - 1u); }

void addColor(TexelUse& use, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    // In the third colour operand, selectors 8 and 9 name the alpha of texel 0 and texel 1, which
    // also needs the texel fetched.
    use.texel0 |= a == 1 || b == 1 || c == 1 || c == 8 || d == 1;
    use.texel1 |= a == 2 || b == 2 || c == 2 || c == 9 || d == 2;
}

void addAlpha(TexelUse& use, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    use.texel0 |= a == 1 || b == 1 || c == 1 || d == 1;
    use.texel1 |= a == 2 || b == 2 || c == 2 || d == 2;
}

}  // namespace

TexelUse combinerTexelUse(uint64_t combine, uint32_t otherModeH) {
    TexelUse use;
    const uint32_t cycleType = (otherModeH >> 20) & 3;
    if (cycleType == 3) return use;
    if (cycleType == 2) {
        use.texel0 = true;
        return use;
    }
    const uint64_t hi = combine >> 32;
    addColor(use, field(combine, 20, 4), field(hi, 28, 4), field(combine, 15, 5), field(hi, 15, 3));
    addAlpha(use, field(combine, 12, 3), field(hi, 12, 3), field(combine, 9, 3), field(hi, 9, 3));
    // The second cycle's selectors count in one-cycle mode too.
    addColor(use, field(combine, 5, 4), field(hi, 24, 4), field(combine, 0, 5), field(hi, 6, 3));
    addAlpha(use, field(hi, 21, 3), field(hi, 3, 3), field(hi, 18, 3), field(hi, 0, 3));
    return use;
}

}  // namespace PRISMO
