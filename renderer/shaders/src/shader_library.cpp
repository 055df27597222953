/*
 * Builds the pipelines that do not depend on a sample count and installs them in the library as
 * one batch. setupCommonShaders() first makes the shared full-screen vertex shader and the
 * samplers, then runs the stage functions in parallel. Each of these creates the layouts and
 * pipelines of one group of passes and stages them on a RecordBuilder. Only when nothing has
 * failed are the records committed and the new samplers swapped in.
 */
#include "renderer/shaders/shader_library.h"

#include <functional>
#include <thread>
#include <vector>

#include "record_builder.h"
#include "renderer/shaders/descriptor_sets.h"
#include "renderer/shaders/shader_records.h"

namespace PRISMO {

namespace {

constexpr RenderShaderStageFlags Compute = RenderShaderStageFlag::COMPUTE;
constexpr RenderShaderStageFlags Pixel = RenderShaderStageFlag::PIXEL;

// The pointer leads into the set's own builder, so the set has to stay alive until the layout has
// been created from it.
const RenderDescriptorSetDesc* desc(const RenderDescriptorSetBase& set) { return &set.builder.descriptorSetDesc; }

using L = ShaderLibrary;

// The descriptor sets in the stage functions are locals made only for their layout descriptions,
// which desc() hands to the builder.
void stageFilters(RecordBuilder& b, const SamplerLibrary& samplers, const RenderShader* fullScreenVS) {
    BicubicScalingDescriptorSet bicubic(samplers, nullptr);
    b.stageCompute(&L::bicubicScaling, "bicubicScaling", "BicubicScalingCS", sizeof(interop::BicubicCB),
                   {desc(bicubic)});
    BoxFilterDescriptorSet box(nullptr);
    b.stageCompute(&L::boxFilter, "boxFilter", "BoxFilterCS", sizeof(interop::BoxFilterCB), {desc(box)});

    RaytracingComposeDescriptorSet composeSet(samplers, nullptr);
    ShaderRecord compose;
    compose.pipelineLayout = b.layout("compose", 0, Pixel, {desc(composeSet)});
    // The pipeline description takes raw pointers to this shader and to the layout, so both owners
    // must live until b.graphics() has returned.
    auto composePS = b.shader("ComposePS");
    compose.pipeline =
        b.graphics("compose", RecordBuilder::fullScreen(fullScreenVS, composePS.get(), compose.pipelineLayout.get(),
                                                        RenderFormat::R32G32B32A32_FLOAT, Blending::ALPHA));
    b.stage(&L::compose, std::move(compose));
    // This pass has neither push constants nor descriptor sets.
    b.stageCompute(&L::idle, "idle", "IdleCS", 0, {});
}

void stageFramebufferPasses(RecordBuilder& b) {
    FramebufferClearChangesDescriptorSet clearSet(nullptr);
    b.stageCompute(&L::fbChangesClear, "fbChangesClear", "FbChangesClearCS", 0, {desc(clearSet)});

    FramebufferReadChangesDescriptorBufferSet readBuffers(nullptr);
    FramebufferReadChangesDescriptorChangesSet readChanges(nullptr);
    // Both read passes take the same two sets and the same constant block, so they differ only in
    // their shader.
    b.stageCompute(&L::fbReadAnyChanges, "fbReadAnyChanges", "FbReadAnyChangesCS", sizeof(interop::FbCommonCB),
                   {desc(readBuffers), desc(readChanges)});
    b.stageCompute(&L::fbReadAnyFull, "fbReadAnyFull", "FbReadAnyFullCS", sizeof(interop::FbCommonCB),
                   {desc(readBuffers), desc(readChanges)});

    ReinterpretDescriptorSet reinterpret(nullptr);
    b.stageCompute(&L::fbReinterpret, "fbReinterpret", "FbReinterpretCS", sizeof(interop::FbReinterpretCB),
                   {desc(reinterpret)});

    FramebufferWriteDescriptorBufferSet writeBuffer(nullptr);
    FramebufferWriteDescriptorTextureSet writeTexture(nullptr);
    b.stageCompute(&L::fbWriteColor, "fbWriteColor", "FbWriteColorCS", sizeof(interop::FbCommonCB),
                   {desc(writeBuffer), desc(writeTexture)});
    b.stageCompute(&L::fbWriteDepth, "fbWriteDepth", "FbWriteDepthCS", sizeof(interop::FbCommonCB),
                   {desc(writeBuffer), desc(writeTexture)});
    // The shader name carries MS after CS, unlike the record name, so one cannot be derived from
    // the other by adding a suffix.
    b.stageCompute(&L::fbWriteDepthMS, "fbWriteDepthMS", "FbWriteDepthCSMS", sizeof(interop::FbCommonCB),
                   {desc(writeBuffer), desc(writeTexture)});
}

void stageLuminance(RecordBuilder& b, const SamplerLibrary& samplers) {
    GaussianFilterDescriptorSet gaussian(samplers, nullptr);
    b.stageCompute(&L::gaussianFilterRGB3x3, "gaussianFilterRGB3x3", "GaussianFilterRGB3x3CS",
                   sizeof(interop::TextureCB), {desc(gaussian)});
    // One builder is described anew for each histogram pass. Each stageCompute() call must
    // therefore directly follow its own describing call, before the next one changes the
    // description.
    RenderDescriptorSetBuilder set;
    HistogramDescriptorSets::average(set);
    b.stageCompute(&L::histogramAverage, "histogramAverage", "HistogramAverageCS", sizeof(interop::HistogramAverageCB),
                   {&set.descriptorSetDesc});
    HistogramDescriptorSets::clear(set);
    b.stageCompute(&L::histogramClear, "histogramClear", "HistogramClearCS", 0, {&set.descriptorSetDesc});
    HistogramDescriptorSets::set(set);
    b.stageCompute(&L::histogramSet, "histogramSet", "HistogramSetCS", sizeof(interop::HistogramSetCB),
                   {&set.descriptorSetDesc});
    HistogramDescriptorSets::luminance(set);
    b.stageCompute(&L::luminanceHistogram, "luminanceHistogram", "LuminanceHistogramCS",
                   sizeof(interop::LuminanceHistogramCB), {&set.descriptorSetDesc});
}

// Push-constant sizes are taken from the interop structs, so a field added to one of them resizes
// the layout here without another edit.
void stageGeometry(RecordBuilder& b) {
    RSPModifyDescriptorSet modify(nullptr);
    b.stageCompute(&L::rspModify, "rspModify", "RSPModifyCS", sizeof(interop::RSPModifyCB), {desc(modify)});
    RSPProcessDescriptorSet process(nullptr);
    b.stageCompute(&L::rspProcess, "rspProcess", "RSPProcessCS", sizeof(interop::RSPProcessCB), {desc(process)});
    RSPSmoothNormalDescriptorSet smooth(nullptr);
    b.stageCompute(&L::rspSmoothNormal, "rspSmoothNormal", "RSPSmoothNormalCS", sizeof(interop::RSPSmoothNormalCB),
                   {desc(smooth)});
    RSPWorldDescriptorSet world(nullptr);
    b.stageCompute(&L::rspWorld, "rspWorld", "RSPWorldCS", sizeof(interop::RSPWorldCB), {desc(world)});
}

// The copy pipeline is created for colorFormat, so its targets must have the format that
// colorBufferFormat() returns. The decode passes are compute work and take no target format.
void stageTexturePasses(RecordBuilder& b, const RenderShader* fullScreenVS, RenderFormat colorFormat) {
    TextureCopyDescriptorSet copySet(nullptr);
    ShaderRecord copy;
    copy.pipelineLayout = b.layout("textureCopy", sizeof(interop::TextureCopyCB), Pixel, {desc(copySet)});
    auto copyPS = b.shader("TextureCopyPS");
    copy.pipeline = b.graphics(
        "textureCopy",
        RecordBuilder::fullScreen(fullScreenVS, copyPS.get(), copy.pipelineLayout.get(), colorFormat, Blending::COPY));
    b.stage(&L::textureCopy, std::move(copy));

    TextureDecodeDescriptorSet decode(nullptr);
    b.stageCompute(&L::textureDecode, "textureDecode", "TextureDecodeCS", sizeof(interop::TextureDecodeCB),
                   {desc(decode)});
    TextureDecodeBatchInputSet batchInput(nullptr);
    TextureDecodeBatchOutputSet batchOutput(nullptr);
    b.stageCompute(&L::textureDecodeBatch, "textureDecodeBatch", "TextureDecodeBatchCS",
                   sizeof(interop::TextureDecodeBatchCB), {desc(batchInput), desc(batchOutput)});
}

// Makes three pipelines from two samplers and two pixel shaders. The sampler sits in the
// descriptor set description, so nearest and linear need separate layouts even though they share a
// shader.
void stageVideoInterface(RecordBuilder& b, const SamplerLibrary& samplers, const RenderShader* fullScreenVS) {
    auto regularPS = b.shader("VideoInterfacePSRegular");
    auto pixelPS = b.shader("VideoInterfacePSPixel");
    VideoInterfaceDescriptorSet nearestSet(samplers.nearest.borderBorder.get(), nullptr);
    VideoInterfaceDescriptorSet linearSet(samplers.linear.borderBorder.get(), nullptr);
    const uint32_t push = sizeof(interop::VideoInterfaceCB);
    struct Variant {
        // A pointer to member lets the loop below stage each record into its own library field.
        ShaderRecord ShaderLibrary::*member;
        const char* name;
        const VideoInterfaceDescriptorSet* set;
        const RenderShader* shader;
    };
    // The pixel variant pairs its own shader with the linear sampler, not the nearest one.
    const Variant variants[] = {
        {&L::videoInterfaceNearest, "videoInterfaceNearest", &nearestSet, regularPS.get()},
        {&L::videoInterfaceLinear, "videoInterfaceLinear", &linearSet, regularPS.get()},
        {&L::videoInterfacePixel, "videoInterfacePixel", &linearSet, pixelPS.get()},
    };
    for (const Variant& variant : variants) {
        ShaderRecord record;
        record.pipelineLayout = b.layout(variant.name, push, Pixel, {desc(*variant.set)});
        // The target format is fixed to B8G8R8A8 here and does not follow usesHDR.
        record.pipeline = b.graphics(
            variant.name, RecordBuilder::fullScreen(fullScreenVS, variant.shader, record.pipelineLayout.get(),
                                                    RenderFormat::B8G8R8A8_UNORM, Blending::COPY));
        b.stage(variant.member, std::move(record));
    }
}

}  // namespace

// Creates no device objects; the records stay empty until the setup functions have run.
ShaderLibrary::ShaderLibrary(bool usesHDR, bool hardwareResolve) : usesHDR(usesHDR), hardwareResolve(hardwareResolve) {}

ShaderLibrary::~ShaderLibrary() = default;

// Both setup functions take their colour format from here, so their pipelines agree on 16 bits per
// channel with HDR and 8 without.
RenderFormat ShaderLibrary::colorBufferFormat() const {
    return usesHDR ? RenderFormat::R16G16B16A16_UNORM : RenderFormat::R8G8B8A8_UNORM;
}

// Works on locals up to the commit, so a false return leaves the library's records and samplers as
// they were.
bool ShaderLibrary::setupCommonShaders(RenderInterface* renderInterface, RenderDevice* device) {
    if (!checkShaderLibraryDevice(renderInterface, device)) return false;
    RecordBuilder b(device, renderInterface->getCapabilities().shaderFormat);
    auto fullScreenVS = b.shader("FullScreenVS");
    SamplerLibrary samplers;
    // The builder is checked first, because the stages need a valid vertex shader; the short
    // circuit also stops creating samplers after the first failure.
    if (b.failed() || !fillSamplerSet(device, samplers.nearest, RenderFilter::NEAREST, false) ||
        !fillSamplerSet(device, samplers.linear, RenderFilter::LINEAR, true)) {
        return false;
    }
    // The lambdas below capture this pointer, the samplers and the format by reference. These
    // locals must outlive stageInParallel(), and the stages only read them.
    const RenderShader* vs = fullScreenVS.get();
    const RenderFormat colorFormat = colorBufferFormat();
    // Each lambda has to stage on the builder it is handed, s, and not on b, since the lambdas may
    // run at the same time.
    stageInParallel(
        b, device, renderInterface->getCapabilities().shaderFormat,
        {[&](RecordBuilder& s) { stageFilters(s, samplers, vs); }, [&](RecordBuilder& s) { stageFramebufferPasses(s); },
         [&](RecordBuilder& s) { stageLuminance(s, samplers); }, [&](RecordBuilder& s) { stageGeometry(s); },
         [&](RecordBuilder& s) { stageTexturePasses(s, vs, colorFormat); },
         [&](RecordBuilder& s) { stageVideoInterface(s, samplers, vs); }});
    // Has to come before the commit, or a partly built set of records could replace a working one.
    if (b.failed()) return false;
    // Records of an earlier run hold the old samplers in their layouts, so they go before the samplers do.
    b.commit(*this);
    // After the swap the local holds the previous samplers and destroys them on return.
    samplerLibrary.linear.swap(samplers.linear);
    samplerLibrary.nearest.swap(samplers.nearest);
    return true;
}

}  // namespace PRISMO
