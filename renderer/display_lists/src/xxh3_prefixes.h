#pragma once
// XXH3-64 digests of the prefixes of one run of bytes at many lengths, from one pass. The library's streaming state
// would hash its buffered tail again at every digest; here each 64-byte stripe is accumulated once, the state is
// kept wherever a listed length needs it, and a digest, asked for in any order, costs its closing stripe and the
// merge.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace PRISMO {

class Xxh3Prefixes {
public:
    // Takes the pass over `bytes` for `lengths`, ascending (kept until the next pass); bytes [0, lengths.back())
    // must be readable. The object can be reused: its storage is kept.
    void prepare(const uint8_t* bytes, const std::vector<uint32_t>& lengths);
    // The XXH3-64 (seed 0) of bytes [0, lengths[index]).
    uint64_t digest(size_t index) const;

private:
    using Accumulators = std::array<uint64_t, 8>;
    const uint8_t* bytes_ = nullptr;
    const std::vector<uint32_t>* lengths_ = nullptr;
    std::vector<uint32_t> stateOf_;     // per listed length, its entry in states_
    std::vector<Accumulators> states_;  // the state before a closing stripe, once per distinct stripe count
};

}  // namespace PRISMO
