#pragma once
// A C++ model of the raster pixel logic, written from raster_design.md (not from the shader text): the combiner,
// alpha compare and blender of a key for one pixel over a framebuffer colour, all channels 8-bit.
#include <array>
#include <cstdint>
#include <vector>

#include "PRISMO/interop/rdp_records.h"
#include "PRISMO/raster/shader_description.h"

namespace raster_model {

using Rgba = std::array<int, 4>;

// The values one pixel's inputs take.
struct Inputs {
    Rgba shade{}, prim{}, env{}, blend{}, fog{}, keyCenter{}, keyScale{}, texel0{}, texel1{};
    int primLodFrac = 0, k4 = 0, k5 = 0;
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

// The texel a tile gives at texture coordinate (u, v), point sampled or bilinear; tiles whose GPU record has flag
// bit 3 read `tmem` through the texture decoder's reference, point sampled.
Rgba sampleTile(const Texture& texture, const Tmem& tmem, const interop::RDPTile& tile, const interop::GPUTile& gpu,
                float u, float v, bool bilinear);

// The texels the combiner sees after the key's texture convert mode (texel0/texel1 of `in` as sampled).
void convertTexels(const PRISMO::ShaderDescription& key, Inputs& in);

// The colour the key writes over `memory`, or `memory` when alpha compare drops the pixel; weights of dual-source
// blending are applied in floating point as the blend unit does (compare with a tolerance of 1 where it blends).
Rgba pixel(const PRISMO::ShaderDescription& key, const Inputs& sampled, const Rgba& memory, bool& blends);

}  // namespace raster_model
