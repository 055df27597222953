#pragma once
// A C++ model of the raster pixel logic, written from raster_design.md (not from the shader text): the combiner,
// alpha compare and blender of a key for one pixel over a framebuffer colour, all channels 8-bit.
#include <array>
#include <cstdint>
#include <vector>

#include "renderer/interop/rdp_records.h"
#include "renderer/raster/shader_description.h"

namespace raster_model {

using Rgba = std::array<int, 4>;

// The values one pixel's inputs take.
struct Inputs {
    Rgba shade{}, prim{}, env{}, blend{}, fog{}, keyCenter{}, keyScale{}, texel0{}, texel1{};
    int primLodFrac = 0, lodFrac = 0, k4 = 0, k5 = 0;
    std::array<int, 4> convertK{};  // K0-K3 of the texture convert
    uint32_t noise = 0;             // the pixel's hash for stream frame * 4 + 3
};

// The inputs of a pixel at (x, y) of frame `frame` with shade colour `shade`, from the draw call's RDPParams.
Inputs inputsFrom(const Rgba& shade, const interop::RDPParams& rdp, uint32_t x, uint32_t y, uint32_t frame);
uint32_t pixelNoise(uint32_t x, uint32_t y, uint32_t stream);

// An RGBA8 texture, rows tightly packed.
struct Texture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> texels;
};

// Raw texture memory (4096 bytes; null when the key's flags do not say a tile reads it) and the key's TLUT mode
// (other-mode high bits 14-15, in place).
struct Tmem {
    const uint8_t* bytes = nullptr;
    uint32_t tlut = 0;
};

// How a key filters tile texels: other-mode high bit 13 filters, with the console's three-point filter unless flag
// bit 4 asks for four-tap linear filtering.
enum class Filter { Point, ThreePoint, Bilinear };
Filter filterOf(const PRISMO::ShaderDescription& key);

// The texel a tile gives at texture coordinate (u, v); tiles whose GPU record has flag bit 3 read `tmem` through the
// texture decoder's reference, point sampled.
Rgba sampleTile(const Texture& texture, const Tmem& tmem, const interop::RDPTile& tile, const interop::GPUTile& gpu,
                float u, float v, Filter filter);

// What a hardware sampler gives for a tile marked with native sampler n (1-9: 1 + 3 x class S + class T, class 0
// wrap, 1 mirror, 2 clamp) at texture coordinate (u, v), nearest or linear, level 0, as 8-bit values.
Rgba sampleNative(const Texture& texture, const interop::RDPTile& tile, const interop::GPUTile& gpu, uint32_t n,
                  float u, float v, bool linear);

// The tiles (offsets from the call's first tile) texel 0 and texel 1 read under texture LOD, and the LOD fraction,
// for `lod` texels per pixel and the call's tile count.
struct Levels {
    uint32_t tile0 = 0, tile1 = 1;
    int fraction = 0;
};
Levels lodSelect(uint32_t omH, float lod, uint32_t tileCount);

// The texels the combiner sees after the key's texture convert mode (texel0/texel1 of `in` as sampled).
void convertTexels(const PRISMO::ShaderDescription& key, Inputs& in);

// The colour the key writes over `memory`, or `memory` when alpha compare drops the pixel; weights of dual-source
// blending are applied in floating point as the blend unit does (compare with a tolerance of 1 where it blends).
Rgba pixel(const PRISMO::ShaderDescription& key, const Inputs& sampled, const Rgba& memory, bool& blends);

}  // namespace raster_model
