#pragma once
// Every fixed pipeline the renderer draws or dispatches besides the raster pipelines, made from the embedded
// programs, and the common sampler sets. Built once after the device exists; the multisampling records are rebuilt
// when the sample count changes, while no frame work is in flight. Readers use the records directly.
#include <memory>

#include "renderer/interface/render_interface.h"
#include "renderer/shaders/sampler_library.h"

namespace PRISMO {

// A pipeline and the layout callers bind with it; both null until its setup has run. The layout is released first.
struct ShaderRecord {
    std::unique_ptr<RenderPipeline> pipeline;
    std::unique_ptr<RenderPipelineLayout> pipelineLayout;

    bool empty() const { return pipeline == nullptr && pipelineLayout == nullptr; }
};

class ShaderLibrary {
public:
    SamplerLibrary samplerLibrary;
    bool usesHDR = false;
    bool hardwareResolve = false;

    // Filled by setupCommonShaders.
    ShaderRecord bicubicScaling;
    ShaderRecord boxFilter;
    ShaderRecord compose;
    ShaderRecord idle;
    ShaderRecord fbChangesClear;
    ShaderRecord fbReadAnyChanges;
    ShaderRecord fbReadAnyFull;
    ShaderRecord fbReinterpret;
    ShaderRecord fbWriteColor;
    ShaderRecord fbWriteDepth;
    ShaderRecord fbWriteDepthMS;
    ShaderRecord gaussianFilterRGB3x3;
    ShaderRecord histogramAverage;
    ShaderRecord histogramClear;
    ShaderRecord histogramSet;
    ShaderRecord luminanceHistogram;
    ShaderRecord rspModify;
    ShaderRecord rspProcess;
    ShaderRecord rspSmoothNormal;
    ShaderRecord rspWorld;
    ShaderRecord textureCopy;
    ShaderRecord textureDecode;
    ShaderRecord textureDecodeBatch;
    ShaderRecord videoInterfaceNearest;
    ShaderRecord videoInterfaceLinear;
    ShaderRecord videoInterfacePixel;

    // Filled by setupMultisamplingShaders.
    ShaderRecord fbChangesDrawColor;
    ShaderRecord fbChangesDrawDepth;
    ShaderRecord rtCopyDepthToColor;
    ShaderRecord rtCopyDepthToColorMS;
    ShaderRecord rtCopyColorToDepth;
    ShaderRecord rtCopyColorToDepthMS;
    ShaderRecord postProcess;
    ShaderRecord debug;
    ShaderRecord rspVertexTestZ;
    ShaderRecord rspVertexTestZMS;
    ShaderRecord textureResolve;

    ShaderLibrary(bool usesHDR, bool hardwareResolve);
    ShaderLibrary(const ShaderLibrary&) = delete;
    ShaderLibrary& operator=(const ShaderLibrary&) = delete;
    ~ShaderLibrary();

    // Both setups check everything they create and the device features the programs need. On failure they print
    // what failed on standard error, return false and leave the library as it was; the caller stops.
    bool setupCommonShaders(RenderInterface* renderInterface, RenderDevice* device);
    // Sample counts 2, 4 and 8 add the multisampled copy and resolve records; any other count has none, and the
    // ones of an earlier run are dropped.
    bool setupMultisamplingShaders(RenderInterface* renderInterface, RenderDevice* device,
                                   const RenderMultisampling& multisampling);

    // The colour format of the render targets: R16G16B16A16_UNORM with HDR, R8G8B8A8_UNORM otherwise.
    RenderFormat colorBufferFormat() const;
};

// Format of every depth render target and of the library's depth-writing pipelines.
constexpr RenderFormat ShaderLibraryDepthFormat = RenderFormat::D32_FLOAT;

}  // namespace PRISMO
