// Decodes a tile of texture memory (one texel per byte) into 32-bit RGBA texels, one texture or many at once.
#include "common.hlsli"

struct TextureDecodeCB {
    uint2 Resolution;
    uint fmt;
    uint siz;
    uint address;
    uint stride;
    uint tlut;
    uint palette;
};

#ifdef BATCH
// Many textures in one dispatch: workgroup z picks the texture (slot `first` + z), whose parameters come from a
// buffer. The slot is the same across a workgroup, so the arrays need no non-uniform indexing.
struct TextureDecodeBatchCB {
    uint first;
};
[[vk::push_constant]] ConstantBuffer<TextureDecodeBatchCB> gBatch;

// The array sizes are TextureDecodeBatchSize on the host.
[[vk::binding(0, 0)]] StructuredBuffer<TextureDecodeCB> gDecodes;
[[vk::binding(1, 0)]] Texture1D<uint> TMEMs[256];
[[vk::binding(0, 1)]] RWTexture2D<float4> RGBA32s[256];

static uint gSlot;
static TextureDecodeCB gConstants;

uint TMEMByte(uint address) {
    return TMEMs[gSlot].Load(int2(address & 4095u, 0));
}
#else
[[vk::push_constant]] ConstantBuffer<TextureDecodeCB> gConstants;

[[vk::binding(1, 0)]] Texture1D<uint> TMEM;
[[vk::binding(2, 0)]] RWTexture2D<float4> RGBA32;

uint TMEMByte(uint address) {
    return TMEM.Load(int2(address & 4095u, 0));
}
#endif

// Odd rows hold their 4-byte words swapped in pairs.
uint FetchByte(uint o, uint upperHalf, bool oddRow, uint mask) {
    uint a;
    if (oddRow) {
        uint stride = gConstants.stride;
        uint rowStart = (stride == 0u) ? 0u : (o / stride) * stride;
        a = gConstants.address + rowStart + ((((o - rowStart) / 4u) ^ 1u) * 4u) + (o & 3u);
    } else {
        a = gConstants.address + o;
    }
    return TMEMByte((a & mask) | upperHalf);
}

float4 Decode(uint2 p) {
    uint fmt = gConstants.fmt;
    uint siz = gConstants.siz;
    bool rgba32 = (fmt == 0u && siz == 3u);
    bool paletted = gConstants.tlut > 0u;
    uint mask = (rgba32 || paletted) ? 2047u : 4095u;
    uint shift = rgba32 ? 2u : siz;
    bool oddRow = (p.y & 1u) != 0u;
    bool oddColumn = (p.x & 1u) != 0u;
    uint o0 = p.y * gConstants.stride + ((p.x << shift) >> 1);
    uint b0 = FetchByte(o0, 0u, oddRow, mask);
    uint b1 = FetchByte(o0 + 1u, 0u, oddRow, mask);
    uint n = oddColumn ? (b0 & 15u) : (b0 >> 4);
    if (paletted) {
        uint pa = (siz == 0u) ? (2048u + (gConstants.palette << 7) + (n << 3)) : (2048u + (b0 << 3));
        uint entry = TMEMByte(pa + 1u) | (TMEMByte(pa) << 8);
        if (gConstants.tlut == 0x8000u) {
            return RGBA16ToFloat4(entry);
        }
        if (gConstants.tlut == 0xC000u) {
            return IA16ToFloat4(entry);
        }
        return float4(0.0, 0.0, 0.0, 1.0);
    }
    uint o2 = rgba32 ? o0 : (o0 + 2u);
    uint upperHalf2 = rgba32 ? 2048u : 0u;
    uint b2 = FetchByte(o2, upperHalf2, oddRow, mask);
    uint b3 = FetchByte(o2 + 1u, upperHalf2, oddRow, mask);
    if (siz == 3u) {
        if (fmt == 0u) {
            return float4(b0, b1, b2, b3) / 255.0;
        }
        if (fmt >= 2u && fmt <= 4u) {
            return (oddColumn ? float4(b0, b1, b0, b1) : float4(b2, b3, b2, b3)) / 255.0;
        }
    } else if (siz == 2u) {
        if (fmt == 0u) {
            return RGBA16ToFloat4((b0 << 8) | b1);
        }
        if (fmt == 3u) {
            return float4(b0, b0, b0, b1) / 255.0;
        }
        if (fmt == 2u || fmt == 4u) {
            return float4(b0, b1, b0, b1) / 255.0;
        }
    } else if (siz == 1u) {
        if (fmt == 0u || fmt == 2u || fmt == 4u) {
            return float4(b0, b0, b0, b0) / 255.0;
        }
        if (fmt == 3u) {
            uint i = b0 >> 4;
            uint a = b0 & 15u;
            float fi = float((i << 4) | i);
            return float4(fi, fi, fi, float((a << 4) | a)) / 255.0;
        }
    } else if (siz == 0u) {
        if (fmt == 0u || fmt == 4u) {
            float v = float((n << 4) | n) / 255.0;
            return float4(v, v, v, v);
        }
        if (fmt == 3u) {
            uint i3 = n & 14u;
            float v = float((i3 << 4) | (i3 << 1) | (i3 >> 2)) / 255.0;
            return float4(v, v, v, float(n & 1u));
        }
        if (fmt == 2u) {
            float v = float((gConstants.palette << 4) | n) / 255.0;
            return float4(v, v, v, v);
        }
    }
    return float4(0.0, 0.0, 0.0, 1.0);
}

#ifdef BATCH
[numthreads(8, 8, 1)] void CSMain(uint3 id : SV_DispatchThreadID) {
    gSlot = gBatch.first + id.z;
    gConstants = gDecodes[gSlot];
    uint w, h;
    RGBA32s[gSlot].GetDimensions(w, h);
    if (id.x >= gConstants.Resolution.x || id.y >= gConstants.Resolution.y || id.x >= w || id.y >= h) {
        return;
    }
    RGBA32s[gSlot][id.xy] = Decode(id.xy);
}
#else
[numthreads(8, 8, 1)] void CSMain(uint2 id : SV_DispatchThreadID) {
    if (id.x >= gConstants.Resolution.x || id.y >= gConstants.Resolution.y || !InsideImage(RGBA32, id)) {
        return;
    }
    RGBA32[id] = Decode(id);
}
#endif
