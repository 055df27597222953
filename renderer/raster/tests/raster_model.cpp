#include "raster_model.h"

#include <algorithm>
#include <cmath>

namespace raster_model {
namespace {

uint32_t bits(uint32_t word, int shift, int count) { return (word >> shift) & ((1u << count) - 1u); }

struct Fields {
    uint32_t ca, cb, cc, cd, aa, ab, ac, ad;
};

Fields fields(const PRISMO::ShaderDescription& k, bool second) {
    if (!second) {
        return {bits(k.ccH, 20, 4), bits(k.ccL, 28, 4), bits(k.ccH, 15, 5), bits(k.ccL, 15, 3),
                bits(k.ccH, 12, 3), bits(k.ccL, 12, 3), bits(k.ccH, 9, 3),  bits(k.ccL, 9, 3)};
    }
    return {bits(k.ccH, 5, 4),  bits(k.ccL, 24, 4), bits(k.ccH, 0, 5),  bits(k.ccL, 6, 3),
            bits(k.ccL, 21, 3), bits(k.ccL, 3, 3),  bits(k.ccL, 18, 3), bits(k.ccL, 0, 3)};
}

// Colour of one input (raw field of slot a, b, c or d); only COMBINED, SHADE, ONE and the two alphas reach values.
int colorChannel(int slot, uint32_t raw, const Rgba& combined, const Rgba& shade, int channel) {
    if (raw == 0) return combined[channel];
    if (raw == 4) return shade[channel];
    if (raw <= 5) return 0;
    switch (slot) {
        case 0:
            return raw == 6 ? 255 : 0;
        case 1:
            return 0;
        case 2:
            return raw == 7 ? combined[3] : (raw == 11 ? shade[3] : 0);
        default:
            return raw == 6 ? 255 : 0;
    }
}

int alphaValue(int slot, uint32_t raw, const Rgba& combined, const Rgba& shade) {
    if (slot == 2) return raw == 4 ? shade[3] : 0;  // 0 is the LOD fraction here, not COMBINED
    if (raw == 0) return combined[3];
    if (raw == 4) return shade[3];
    return raw == 6 ? 255 : 0;
}

int combine(int a, int b, int c, int d) { return std::clamp((((a - b) * c + 0x80) >> 8) + d, 0, 255); }

Rgba cycle(const Fields& f, const Rgba& combined, const Rgba& shade) {
    Rgba out;
    for (int ch = 0; ch < 3; ++ch) {
        out[ch] = combine(colorChannel(0, f.ca, combined, shade, ch), colorChannel(1, f.cb, combined, shade, ch),
                          colorChannel(2, f.cc, combined, shade, ch), colorChannel(3, f.cd, combined, shade, ch));
    }
    out[3] = combine(alphaValue(0, f.aa, combined, shade), alphaValue(1, f.ab, combined, shade),
                     alphaValue(2, f.ac, combined, shade), alphaValue(3, f.ad, combined, shade));
    return out;
}

}  // namespace

Rgba pixel(const PRISMO::ShaderDescription& key, const Rgba& shade, const Rgba& memory, bool& blends) {
    const uint32_t cycleType = bits(key.omH, 20, 2);
    Rgba combined{0, 0, 0, 0};
    if (cycleType == 1) combined = cycle(fields(key, false), combined, shade);
    combined = cycle(fields(key, true), combined, shade);
    if (cycleType >= 2) combined = {0, 0, 0, 0};

    const int shift = cycleType == 1 ? 2 : 0;
    const uint32_t p = bits(key.omL, 30 - shift, 2), a = bits(key.omL, 26 - shift, 2);
    const uint32_t m = bits(key.omL, 22 - shift, 2), b = bits(key.omL, 18 - shift, 2);
    const bool force = (key.omL >> 14) & 1u;
    const int av = a == 0 ? combined[3] : (a == 2 ? shade[3] : 0);
    const int bv = b == 0 ? 255 - av : (b == 3 ? 0 : 255);
    const bool readsMemory = (p == 1 && a != 3) || (m == 1 && b != 3);
    blends = cycleType <= 1 && (force ? readsMemory : p == 1);
    auto pick = [&](uint32_t sel, int ch) { return sel == 0 ? combined[ch] : 0; };
    Rgba out = combined;
    for (int ch = 0; ch < 3; ++ch) {
        const int pc = pick(p, ch), mc = pick(m, ch);
        int color = pc;
        double weight = 1.0;
        const int total = av + bv;
        if (cycleType <= 1 && (blends || force)) {
            if (total == 0) {
                color = pc;
            } else if (p == 1 && m == 1) {
                weight = 0.0;
            } else if (m == 1) {
                weight = double(av) / total;
            } else if (p == 1) {
                color = mc;
                weight = double(bv) / total;
            } else {
                color = (pc * av + mc * bv) / total;
            }
        }
        if (!blends) weight = 1.0;
        out[ch] = blends ? int(std::lround(color * weight + memory[ch] * (1.0 - weight))) : color;
    }
    return out;
}

}  // namespace raster_model
