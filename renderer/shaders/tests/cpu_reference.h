#pragma once
// Test-only CPU reference of the library's programs, written from their formulas. It is the oracle the GPU results
// are compared with; it shares nothing with the programs but the initRand key words.
#include <array>
#include <cstdint>
#include <vector>

#include "renderer/shaders/shader_records.h"

namespace reference {

using Color = std::array<float, 4>;

uint32_t initRand(uint32_t val0, uint32_t val1, uint32_t rounds = 16);
uint32_t ditherPatternValue(uint32_t pattern, uint32_t x, uint32_t y, uint32_t seed);
uint32_t endianSwap(uint32_t w, uint32_t siz);
float roundEven(float v);
uint32_t floatToUINT8(float v);
uint32_t float4ToRGBA16(const Color& c, uint32_t dither, bool usesHDR);
uint32_t float4ToRGBA32(const Color& c);
Color rgba16ToFloat4(uint32_t w);
Color rgba32ToFloat4(uint32_t w);
Color ia16ToFloat4(uint32_t w);
uint32_t float4ToUINT(const Color& c, uint32_t siz, uint32_t fmt, bool oddColumn, uint32_t dither, bool usesHDR);
Color uintToFloat4(uint32_t w, uint32_t siz, uint32_t fmt);
uint32_t floatToDepth16(float depth);
float depth16ToFloat(uint32_t w);

// Unorm bytes of a colour as an R8G8B8A8_UNORM target stores it.
std::array<uint8_t, 4> toUnorm8(const Color& c);

// One texel of TextureDecodeCS at (x, y) from 4096 bytes of texture memory.
Color textureDecode(const uint8_t* tmem, const interop::TextureDecodeCB& cb, uint32_t x, uint32_t y);
// One texel of FbReinterpretCS; `input` is read with (sx, y), zero outside.
Color fbReinterpret(const interop::FbReinterpretCB& cb, const uint8_t* tlut, uint32_t x, uint32_t y,
                    Color (*input)(void* context, int32_t x, int32_t y), void* context);

struct RSPInputs {
    std::vector<int32_t> pos, vel, norm;
    std::vector<float> tc;
    std::vector<uint32_t> col, viewProjIndices, worldIndices, fogIndices, lightIndices, lightCounts, lookAtIndices;
    std::vector<interop::RSPViewport> viewports;
    std::vector<interop::RSPFog> fogs;
    std::vector<interop::RSPLight> lights;
    std::vector<interop::RSPLookAt> lookAts;
    std::vector<interop::float4x4> viewProj, world;
};

struct RSPVertex {
    interop::float4 pos;
    interop::float2 tc;
    interop::float4 col;
};

RSPVertex rspProcess(const RSPInputs& in, const interop::RSPProcessCB& cb, uint32_t v);
// x as a row vector times M.
interop::float4 rowTimes(const interop::float4& x, const interop::float4x4& m);
// M times x as a column vector.
interop::float4 timesColumn(const interop::float4x4& m, const interop::float4& x);

}  // namespace reference
