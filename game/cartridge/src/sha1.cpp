#include "game/cartridge/sha1.h"

#include <cpuid.h>
#include <immintrin.h>

#include <array>
#include <bit>
#include <cstdio>

namespace qvc {

namespace {

using State = std::array<std::uint32_t, 5>;

void compress(State& h, const std::uint8_t* block) {
    std::uint32_t w[80];
    for (int t = 0; t < 16; ++t) {
        w[t] = std::uint32_t{block[4 * t]} << 24 | std::uint32_t{block[4 * t + 1]} << 16 |
               std::uint32_t{block[4 * t + 2]} << 8 | std::uint32_t{block[4 * t + 3]};
    }
    for (int t = 16; t < 80; ++t) {
        w[t] = std::rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    }
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int t = 0; t < 80; ++t) {
        std::uint32_t f, k;
        if (t < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (t < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (t < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        const std::uint32_t temp = std::rotl(a, 5) + f + e + k + w[t];
        e = d;
        d = c;
        c = std::rotl(b, 30);
        b = a;
        a = temp;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}

void compress_portable(State& h, const std::uint8_t* blocks, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        compress(h, blocks + 64 * i);
    }
}

// Four rounds with the SHA extensions: `e` holds the rounds' E plus their message words, `f` the round function.
template <int F>
__attribute__((target("sha,sse4.1"))) inline void four_rounds(__m128i& abcd, __m128i e) {
    abcd = _mm_sha1rnds4_epu32(abcd, e, F);
}

// W[16..19]-style schedule step: the next four message words from the four before them.
__attribute__((target("sha,sse4.1"))) inline __m128i next_words(__m128i w0, __m128i w1, __m128i w2, __m128i w3) {
    return _mm_sha1msg2_epu32(_mm_xor_si128(_mm_sha1msg1_epu32(w0, w1), w2), w3);
}

// Twenty groups of four rounds; group g uses W[4g..4g+3], kept in a ring of four registers.
template <int F>
__attribute__((target("sha,sse4.1"))) inline void five_groups(__m128i& abcd, __m128i& e_source, __m128i (&w)[4],
                                                              int& group) {
    for (int i = 0; i < 5; ++i, ++group) {
        __m128i& words = w[group & 3];
        const __m128i e = _mm_sha1nexte_epu32(e_source, words);
        e_source = abcd;
        four_rounds<F>(abcd, e);
        if (group < 16) {
            words = next_words(words, w[(group + 1) & 3], w[(group + 2) & 3], w[(group + 3) & 3]);
        }
    }
}

// The same compression with the x86 SHA extensions, about twenty times the speed: the stored image is hashed on
// every start before the game can run.
__attribute__((target("sha,sse4.1"))) void compress_sha_extensions(State& h, const std::uint8_t* blocks,
                                                                   std::size_t count) {
    const __m128i byte_swap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h.data())), 0x1B);
    __m128i e0 = _mm_set_epi32(static_cast<int>(h[4]), 0, 0, 0);
    for (std::size_t b = 0; b < count; ++b) {
        const std::uint8_t* block = blocks + 64 * b;
        const __m128i abcd_saved = abcd;
        const __m128i e_saved = e0;
        __m128i w[4];
        for (int i = 0; i < 4; ++i) {
            w[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i)), byte_swap);
        }
        // The first group adds E directly; every later one derives it from the A of four rounds before.
        __m128i e_source = abcd;
        four_rounds<0>(abcd, _mm_add_epi32(e0, w[0]));
        w[0] = next_words(w[0], w[1], w[2], w[3]);
        int group = 1;
        // Groups 1-4 finish the first twenty rounds (function 0).
        for (int i = 0; i < 4; ++i, ++group) {
            __m128i& words = w[group & 3];
            const __m128i e = _mm_sha1nexte_epu32(e_source, words);
            e_source = abcd;
            four_rounds<0>(abcd, e);
            words = next_words(words, w[(group + 1) & 3], w[(group + 2) & 3], w[(group + 3) & 3]);
        }
        five_groups<1>(abcd, e_source, w, group);
        five_groups<2>(abcd, e_source, w, group);
        five_groups<3>(abcd, e_source, w, group);
        e0 = _mm_sha1nexte_epu32(e_source, e_saved);
        abcd = _mm_add_epi32(abcd, abcd_saved);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(h.data()), _mm_shuffle_epi32(abcd, 0x1B));
    h[4] = static_cast<std::uint32_t>(_mm_extract_epi32(e0, 3));
}

using CompressBlocks = void (*)(State&, const std::uint8_t*, std::size_t);

std::string digest(std::span<const std::uint8_t> data, CompressBlocks compress_blocks) {
    State h = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    const std::size_t offset = data.size() / 64 * 64;
    compress_blocks(h, data.data(), offset / 64);
    // The tail, the 0x80 marker and the bit length fill one or two final blocks.
    std::uint8_t tail[128] = {};
    const std::size_t rest = data.size() - offset;
    for (std::size_t i = 0; i < rest; ++i) {
        tail[i] = data[offset + i];
    }
    tail[rest] = 0x80;
    const std::size_t tail_size = rest < 56 ? 64 : 128;
    const std::uint64_t bits = static_cast<std::uint64_t>(data.size()) * 8;
    for (int i = 0; i < 8; ++i) {
        tail[tail_size - 1 - i] = static_cast<std::uint8_t>(bits >> (8 * i));
    }
    compress_blocks(h, tail, tail_size / 64);
    std::string hex(40, '0');
    for (int i = 0; i < 5; ++i) {
        std::snprintf(&hex[8 * i], 9, "%08x", h[i]);
    }
    return hex;
}

}  // namespace

// Asked of the processor itself: not every compiler knows "sha" as a feature name.
bool sha1_extensions_available() {
    constexpr unsigned kSse41 = 1u << 19, kSha = 1u << 29;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 || (ecx & kSse41) == 0) return false;
    return __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0 && (ebx & kSha) != 0;
}

std::string sha1_hex(std::span<const std::uint8_t> data) {
    static const bool extensions = sha1_extensions_available();
    return digest(data, extensions ? compress_sha_extensions : compress_portable);
}

std::string sha1_hex_portable(std::span<const std::uint8_t> data) { return digest(data, compress_portable); }

}  // namespace qvc
