#pragma once
// A stand-in for the frame pipeline's side of the raster shaders: set 0 of the raster layout holding one frame's
// records (FrameParams, RDPParams, RenderIndices and the keys), written the way the frame renderer lays them out.
// The draw under test is render index 1, whose game call is index 2; the other records hold different values, so
// a shader reading the wrong index draws something else.
#include <memory>

#include "renderer/interface/render_interface.h"
#include "renderer/interop/rdp_records.h"
#include "renderer/raster/shader_description.h"
#include "renderer/shaders/descriptor_sets.h"

namespace prismo_test {

struct FakeFrameRecords {
    static constexpr uint32_t kRenderIndex = 1, kInstanceIndex = 2, kFirstTile = 1, kMaxTiles = 4;

    FakeFrameRecords(PRISMO::RenderDevice* device, const PRISMO::SamplerLibrary& samplers);

    // Replaces the records of the draw under test, its tiles `tiles` (at most kMaxTiles). Not while a draw
    // that reads them is in flight.
    void write(const PRISMO::ShaderDescription& key, const interop::RDPParams& rdp, uint32_t frameCount,
               float ditherNoiseStrength, const interop::RDPTile* tiles, const interop::GPUTile* gpuTiles,
               uint32_t tileCount);
    // The push constants of the draw under test.
    interop::RasterParams pushConstants() const;

    // What pushConstants gives besides the render index.
    interop::float2 halfPixelOffset{0, 0}, interpGridOffset{0, 0};
    // The target's scale over the console's resolution, in set 3's FramebufferParams.
    interop::float2 resolutionScale{1, 1};
    // The draws' targets are kTargetPixels square; FramebufferParams gives that size in console pixels.
    static constexpr float kTargetPixels = 32;
    interop::float2 resolution() const {
        return {kTargetPixels / resolutionScale.x, kTargetPixels / resolutionScale.y};
    }

    PRISMO::RenderDevice* device;
    PRISMO::FramebufferRendererDescriptorCommonSet common;
    // Set 1: the tile textures, in slots 0 and 1.
    PRISMO::FramebufferRendererDescriptorTextureSet textures;
    // Set 2: raw texture memory (4096 bytes as a one-dimensional R8_UINT texture) in slots 0 and 1, the same indices
    // as the textures of set 1.
    PRISMO::FramebufferRendererDescriptorTextureSet tmem;
    // Set 3: FramebufferParams.
    PRISMO::FramebufferRendererDescriptorFramebufferSet framebuffer;
    std::unique_ptr<PRISMO::RenderBuffer> fbParams, frameParams, rdpParams, renderIndices, renderParams, rdpTiles,
        gpuTiles;
};

// RDPParams with every colour opaque black and every constant zero.
interop::RDPParams blankRDPParams();

// A tile of `width` x `height` texels at the origin, shift factor 1, no mask, no clamp; its GPU record reads
// texture slot `slot` unscaled.
interop::RDPTile plainTile(uint32_t width, uint32_t height);
interop::GPUTile plainGPUTile(uint32_t slot, uint32_t width, uint32_t height);

}  // namespace prismo_test
