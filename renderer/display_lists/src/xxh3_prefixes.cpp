// Built on the library's own stripe, scramble and merge steps (inlined from its header), so that the digests are
// XXH3's by construction; the tests compare them with the library's one-shot hash at every length.
#include "xxh3_prefixes.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <cassert>
#include <cstring>

namespace PRISMO {

namespace {
constexpr size_t kSecretSize = sizeof(XXH3_kSecret);
constexpr size_t kStripesPerBlock = (kSecretSize - XXH_STRIPE_LEN) / XXH_SECRET_CONSUME_RATE;
// Up to this length XXH3 takes its short-input paths, which hash the bytes whole.
constexpr size_t kShortMax = XXH3_MIDSIZE_MAX;
}  // namespace

void Xxh3Prefixes::prepare(const uint8_t* bytes, const std::vector<uint32_t>& lengths) {
    bytes_ = bytes;
    lengths_ = &lengths;
    stateOf_.resize(lengths.size());
    states_.clear();
    alignas(64) uint64_t acc[8] = XXH3_INIT_ACC;
    size_t accumulated = 0;
    for (size_t i = 0; i < lengths.size(); i++) {
        assert(i == 0 || lengths[i - 1] <= lengths[i]);
        if (lengths[i] <= kShortMax) continue;
        // The full stripes before the closing one; every finished block of stripes is scrambled, as the one-shot
        // hash does. Lengths that share those stripes share the state.
        const size_t stripes = (lengths[i] - 1) / XXH_STRIPE_LEN;
        if (stripes != accumulated || states_.empty()) {
            for (; accumulated < stripes; accumulated++) {
                XXH3_accumulate_512(acc, bytes_ + accumulated * XXH_STRIPE_LEN,
                                    XXH3_kSecret + (accumulated % kStripesPerBlock) * XXH_SECRET_CONSUME_RATE);
                if ((accumulated + 1) % kStripesPerBlock == 0)
                    XXH3_scrambleAcc(acc, XXH3_kSecret + kSecretSize - XXH_STRIPE_LEN);
            }
            states_.emplace_back();
            std::memcpy(states_.back().data(), acc, sizeof(acc));
        }
        stateOf_[i] = uint32_t(states_.size() - 1);
    }
}

uint64_t Xxh3Prefixes::digest(size_t index) const {
    const size_t length = lengths_->at(index);
    if (length <= kShortMax) return XXH3_64bits(bytes_, length);
    alignas(64) uint64_t closed[8];
    std::memcpy(closed, states_[stateOf_[index]].data(), sizeof(closed));
    XXH3_accumulate_512(closed, bytes_ + length - XXH_STRIPE_LEN,
                        XXH3_kSecret + kSecretSize - XXH_STRIPE_LEN - XXH_SECRET_LASTACC_START);
    return XXH3_mergeAccs(closed, XXH3_kSecret + XXH_SECRET_MERGEACCS_START, uint64_t(length) * XXH_PRIME64_1);
}

}  // namespace PRISMO
