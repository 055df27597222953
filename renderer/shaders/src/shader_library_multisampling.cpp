/*
 * Builds the pipelines tied to the sample count of the render targets, along with the copies,
 * vertex tests and debug view used beside them. setupMultisamplingShaders() checks the device
 * first, then stages the groups in parallel and commits them together. The post-process and debug
 * layouts take their samplers from samplerLibrary, which setupCommonShaders() fills, so that call
 * has to come first. Where a sample count has no matching shader, the record is still staged, but
 * without a pipeline.
 */
#include <cstdio>

#include "base/platform/log.h"
#include "record_builder.h"
#include "renderer/shaders/descriptor_sets.h"
#include "renderer/shaders/shader_library.h"
#include "renderer/shaders/shader_records.h"

namespace PRISMO {

namespace {

constexpr RenderShaderStageFlags PixelStage = RenderShaderStageFlag::PIXEL;
using L = ShaderLibrary;

const RenderDescriptorSetDesc* setDesc(const RenderDescriptorSetBase& set) { return &set.builder.descriptorSetDesc; }

// A null name means that the sample count has no such shader, and the stage functions then skip
// that pipeline.
struct MultisampledShaders {
    const char* colorToDepth = nullptr;
    const char* depthToColor = nullptr;
    const char* resolve = nullptr;
};

// A count of 4 gives the three 4X shaders. A count such as 1 or 16 gives three nulls, which is not
// an error here.
MultisampledShaders multisampledShaders(uint32_t sampleCount) {
    switch (sampleCount) {
        case 2:
            return {"RtCopyColorToDepth2XPS", "RtCopyDepthToColor2XPS", "TextureResolveSamples2XPS"};
        case 4:
            return {"RtCopyColorToDepth4XPS", "RtCopyDepthToColor4XPS", "TextureResolveSamples4XPS"};
        case 8:
            return {"RtCopyColorToDepth8XPS", "RtCopyDepthToColor8XPS", "TextureResolveSamples8XPS"};
        default:
            return {};
    }
}

// Sampled images per stage of a layout; the unbounded texture array counts with its full size.
uint64_t sampledImages(std::initializer_list<const RenderDescriptorSetDesc*> sets) {
    // Summed in 64 bits, because the 32-bit counts of several large arrays could overflow a 32-bit
    // total.
    uint64_t total = 0;
    for (const RenderDescriptorSetDesc* set : sets) {
        for (uint32_t i = 0; i < set->descriptorRangesCount; i++) {
            if (set->descriptorRanges[i].type == RenderDescriptorRangeType::TEXTURE) {
                total += set->descriptorRanges[i].count;
            }
        }
    }
    return total;
}

// Accepts a count only if it is a power of two and supported for both the colour and the depth
// format.
bool checkMultisampling(RenderDevice* device, const RenderMultisampling& multisampling, RenderFormat colorFormat) {
    const uint32_t count = multisampling.sampleCount;
    // Clearing the lowest set bit leaves zero only for a power of two: 4 & 3 is 0, but 6 & 5 is 4.
    // Without this test a count of 6 would pass the mask checks below on a device that offers 4
    // samples.
    const bool power = count != 0 && (count & (count - 1)) == 0;
    // The supported counts form a mask in which each bit's value is the count itself, so 4 samples
    // are tested with the value 4.
    const bool color = (device->getSampleCountsSupported(colorFormat) & count) != 0;
    const bool depth = (device->getSampleCountsSupported(ShaderLibraryDepthFormat) & count) != 0;
    if (!power || !color || !depth) {
        platform::log::print(platform::log::Area::Untagged,
                             "Shader library: the device does not offer %u samples for the %s targets.", count,
                             !color ? "colour" : "depth");
        return false;
    }
    return true;
}

// Both pipelines come from one description that is edited between the two b.graphics() calls, so
// the order of the steps matters.
void stageDrawChanges(RecordBuilder& b, const RenderShader* fullScreenVS, RenderFormat colorFormat,
                      const RenderMultisampling& multisampling) {
    FramebufferDrawChangesDescriptorSet set(nullptr);
    const uint32_t push = sizeof(interop::FbChangesDrawCommonCB);
    ShaderRecord color;
    ShaderRecord depth;
    color.pipelineLayout = b.layout("fbChangesDrawColor", push, PixelStage, {setDesc(set)});
    depth.pipelineLayout = b.layout("fbChangesDrawDepth", push, PixelStage, {setDesc(set)});
    auto colorPS = b.shader("FbChangesDrawColorPS");
    RenderGraphicsPipelineDesc pipeline =
        RecordBuilder::fullScreen(fullScreenVS, colorPS.get(), color.pipelineLayout.get(), colorFormat, Blending::COPY);
    // Set before the first pipeline is made, so the depth pipeline below inherits it too.
    pipeline.multisampling = multisampling;
    color.pipeline = b.graphics("fbChangesDrawColor", pipeline);
    auto depthPS = b.shader("FbChangesDrawDepthPS");
    // Only the shader, the layout and the depth state change here; the rest carries over from the
    // colour pipeline. Depth must not be added any earlier, or the colour pipeline would get it as
    // well.
    pipeline.pixelShader = depthPS.get();
    pipeline.pipelineLayout = depth.pipelineLayout.get();
    RecordBuilder::addDepth(pipeline);
    depth.pipeline = b.graphics("fbChangesDrawDepth", pipeline);
    b.stage(&L::fbChangesDrawColor, std::move(color));
    b.stage(&L::fbChangesDrawDepth, std::move(depth));
}

// One copy direction: the single-sample record, and the multisampled one when the count has a variant. The
// multisampled pipeline is made against the single-sample layout, whose description is the same.
void stageCopy(RecordBuilder& b, const RenderShader* fullScreenVS, RenderFormat colorFormat,
               const RenderMultisampling& multisampling, bool toDepth, const char* multisampledShader) {
    RenderTargetCopyDescriptorSet set(nullptr);
    const char* name = toDepth ? "rtCopyColorToDepth" : "rtCopyDepthToColor";
    const char* nameMS = toDepth ? "rtCopyColorToDepthMS" : "rtCopyDepthToColorMS";
    ShaderRecord single;
    ShaderRecord multi;
    single.pipelineLayout = b.layout(name, sizeof(interop::RenderTargetCopyCB), PixelStage, {setDesc(set)});
    multi.pipelineLayout = b.layout(nameMS, sizeof(interop::RenderTargetCopyCB), PixelStage, {setDesc(set)});
    auto pixel = b.shader(toDepth ? "RtCopyColorToDepthPS" : "RtCopyDepthToColorPS");
    RenderGraphicsPipelineDesc pipeline =
        RecordBuilder::fullScreen(fullScreenVS, pixel.get(), single.pipelineLayout.get(), colorFormat, Blending::COPY);
    // Done before either pipeline is created, so the single-sample and the multisampled one both
    // get the depth state.
    if (toDepth) RecordBuilder::addDepth(pipeline);
    single.pipeline = b.graphics(name, pipeline);
    // Without a variant the multisampled record keeps its layout but has no pipeline.
    if (multisampledShader != nullptr) {
        auto pixelMS = b.shader(multisampledShader);
        pipeline.pixelShader = pixelMS.get();
        // Has to follow the creation of the single-sample pipeline, which shares this description.
        pipeline.multisampling = multisampling;
        multi.pipeline = b.graphics(nameMS, pipeline);
    }
    // The two directions write different library members, so both calls of this function can run
    // side by side.
    b.stage(toDepth ? &L::rtCopyColorToDepth : &L::rtCopyDepthToColor, std::move(single));
    b.stage(toDepth ? &L::rtCopyColorToDepthMS : &L::rtCopyDepthToColorMS, std::move(multi));
}

// Builds the post-process and debug pipelines from one description. The debug layout is checked
// against the device limit first, and exceeding it fails the whole setup, not just the debug view.
void stageFrameViews(RecordBuilder& b, const SamplerLibrary& samplers, bool raytracing, uint32_t maxSampledImages,
                     const RenderShader* fullScreenVS, RenderFormat colorFormat,
                     const RenderMultisampling& multisampling) {
    PostProcessDescriptorSet postSet(samplers, nullptr);
    ShaderRecord post;
    post.pipelineLayout = b.layout("postProcess", 0, PixelStage, {setDesc(postSet)});
    auto postPS = b.shader("PostProcessPS");
    RenderGraphicsPipelineDesc pipeline =
        RecordBuilder::fullScreen(fullScreenVS, postPS.get(), post.pipelineLayout.get(), colorFormat, Blending::ALPHA);
    pipeline.multisampling = multisampling;
    post.pipeline = b.graphics("postProcess", pipeline);
    b.stage(&L::postProcess, std::move(post));

    FramebufferRendererDescriptorCommonSet common(samplers, raytracing, nullptr);
    FramebufferRendererDescriptorTextureSet textures(nullptr, 0);
    FramebufferRendererDescriptorFramebufferSet framebuffer(nullptr);
    // The texture set is listed twice because the layout has two such sets, so its array also
    // counts twice towards the limit. With arrays of 1000 textures, these two sets alone would
    // need 2000.
    const auto sets = {setDesc(common), setDesc(textures), setDesc(textures), setDesc(framebuffer)};
    if (sampledImages(sets) > maxSampledImages) {
        // The reason is recorded on the builder and the function returns before a layout over the
        // limit is requested.
        b.fail("the device's sampled-image limit (" + std::to_string(maxSampledImages) + ") is below the " +
               std::to_string(sampledImages(sets)) + " textures of the debug view's layout");
        return;
    }
    ShaderRecord debug;
    debug.pipelineLayout = b.layout("debug", 0, PixelStage, sets);
    auto debugPS = b.shader("DebugPS");
    // Alpha blending, target format and multisampling stay as set for the post-process pipeline.
    pipeline.pixelShader = debugPS.get();
    pipeline.pipelineLayout = debug.pipelineLayout.get();
    debug.pipeline = b.graphics("debug", pipeline);
    b.stage(&L::debug, std::move(debug));
}

// Compute pipelines carry no multisampling state, so reading a multisampled depth target is left
// to a separate shader. Both records are built whatever the sample count is.
void stageVertexTests(RecordBuilder& b) {
    RSPVertexTestZDescriptorSet set(nullptr);
    FramebufferRendererDescriptorFramebufferSet framebuffer(nullptr);
    const uint32_t push = sizeof(interop::RSPVertexTestZCB);
    ShaderRecord single;
    ShaderRecord multi;
    single.pipelineLayout =
        b.layout("rspVertexTestZ", push, RenderShaderStageFlag::COMPUTE, {setDesc(set), setDesc(framebuffer)});
    multi.pipelineLayout =
        b.layout("rspVertexTestZMS", push, RenderShaderStageFlag::COMPUTE, {setDesc(set), setDesc(framebuffer)});
    single.pipeline = b.compute("rspVertexTestZ", single.pipelineLayout.get(), "RSPVertexTestZCS");
    multi.pipeline = b.compute("rspVertexTestZMS", multi.pipelineLayout.get(), "RSPVertexTestZCSMS");
    b.stage(&L::rspVertexTestZ, std::move(single));
    b.stage(&L::rspVertexTestZMS, std::move(multi));
}

// Stages an entirely empty record, with no layout either, when the sample count has no resolve
// shader. The description is left without the requested multisampling, as the resolve draws into
// an ordinary target.
void stageResolve(RecordBuilder& b, const RenderShader* fullScreenVS, RenderFormat colorFormat,
                  const char* resolveShader) {
    ShaderRecord resolve;
    if (resolveShader != nullptr) {
        TextureCopyDescriptorSet set(nullptr);
        resolve.pipelineLayout = b.layout("textureResolve", sizeof(interop::TextureCopyCB), PixelStage, {setDesc(set)});
        auto pixel = b.shader(resolveShader);
        resolve.pipeline = b.graphics("textureResolve",
                                      RecordBuilder::fullScreen(fullScreenVS, pixel.get(), resolve.pipelineLayout.get(),
                                                                colorFormat, Blending::COPY));
    }
    b.stage(&L::textureResolve, std::move(resolve));
}

}  // namespace

// Nothing is written to the library before the final commit, so the early returns leave it
// unchanged.
bool ShaderLibrary::setupMultisamplingShaders(RenderInterface* renderInterface, RenderDevice* device,
                                              const RenderMultisampling& multisampling) {
    if (!checkShaderLibraryDevice(renderInterface, device)) return false;
    const RenderFormat colorFormat = colorBufferFormat();
    if (!checkMultisampling(device, multisampling, colorFormat)) return false;
    const RenderDeviceCapabilities& capabilities = device->getCapabilities();
    // The debug view's layout holds an unbounded texture array, which depends on descriptor
    // indexing.
    if (!capabilities.descriptorIndexing) {
        platform::log::print(platform::log::Area::Untagged,
                             "Shader library: the device lacks descriptor indexing for the texture array.");
        return false;
    }
    RecordBuilder b(device, renderInterface->getCapabilities().shaderFormat);
    // The common setup keeps its full-screen shader only for the length of that call, so another
    // one is made here.
    auto fullScreenVS = b.shader("FullScreenVS");
    if (b.failed()) return false;
    // The names are string literals, so the pointers remain valid however long the stages take.
    const MultisampledShaders variants = multisampledShaders(multisampling.sampleCount);
    const RenderShader* vs = fullScreenVS.get();
    stageInParallel(
        b, device, renderInterface->getCapabilities().shaderFormat,
        {[&](RecordBuilder& s) { stageDrawChanges(s, vs, colorFormat, multisampling); },
         [&](RecordBuilder& s) { stageCopy(s, vs, colorFormat, multisampling, false, variants.depthToColor); },
         [&](RecordBuilder& s) { stageCopy(s, vs, colorFormat, multisampling, true, variants.colorToDepth); },
         [&](RecordBuilder& s) {
             // This stage reads the library's own samplers, so they must not be replaced while the
             // stages run.
             stageFrameViews(s, samplerLibrary, capabilities.raytracing, capabilities.maxSampledImagesPerStage, vs,
                             colorFormat, multisampling);
         },
         [&](RecordBuilder& s) { stageVertexTests(s); },
         [&](RecordBuilder& s) { stageResolve(s, vs, colorFormat, variants.resolve); }});
    // The result also serves as the verdict on the stages, as no separate failure check comes
    // before it.
    return b.commit(*this);
}

}  // namespace PRISMO
