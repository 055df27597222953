#pragma once
// What the colour combiner reads: whether either cycle's equation takes texel 0 or texel 1.
#include <cstdint>

namespace PRISMO {

struct TexelUse {
    bool texel0 = false;
    bool texel1 = false;
};

// combine: w0 of the combine command in the low half, w1 in the high half. otherModeH decides the cycle type:
// fill reads no texel, copy reads texel 0, one and two cycles read what the equations name.
TexelUse combinerTexelUse(uint64_t combine, uint32_t otherModeH);

}  // namespace PRISMO
