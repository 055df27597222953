/*
 * Creates the pipelines that draw keys without a specialised one. A single pair of shader modules
 * is combined with each setting of depth compare, depth update and alpha accumulate. The
 * constructor makes modules and layout, spreads these variants over threads, and builds the three
 * dither-noise pipelines itself. waitForPipelineCreation must run before getPipeline, because
 * joining the threads is what makes their results visible. The layout outlives that step, as
 * specialised pipelines are created with it too.
 */
#include "renderer/raster/raster_shader_uber.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "base/platform/allocator.h"
#include "base/platform/log.h"
#include "renderer/interface/render_builders.h"
#include "renderer/shaders/descriptor_sets.h"
#include "renderer/shaders/shader_library.h"

namespace PRISMO {

// Deals the pipeline indices out in turn: with 3 lists, list 0 gets 0, 3 and so on, list 1 gets 1,
// 4 and so on. The clamp turns a thread count of 0 into one list and keeps any list from being
// empty. Index 0 always comes first in list 0, which threadCreatePipelines depends on.
std::vector<std::vector<uint32_t>> RasterUberPipelines::workLists(uint32_t threadCount) {
    const uint32_t lists = std::clamp<uint32_t>(threadCount, 1, kPipelineCount);
    std::vector<std::vector<uint32_t>> result(lists);
    for (uint32_t i = 0, j = 0; i < kPipelineCount; ++i, j = (j + 1) % lists) result[j].push_back(i);
    return result;
}

namespace {

// Turns an exception into a null pipeline. It runs on the creation threads, where an escaping
// exception would terminate the process; waitForPipelineCreation later finds the null entry.
std::unique_ptr<RenderPipeline> createGuarded(const PipelineCreation& creation) {
    try {
        return RasterShader::createPipeline(creation);
    } catch (const std::exception& e) {
        platform::log::print(platform::log::Area::Untagged, "Raster ubershader: creating a pipeline failed: %s",
                             e.what());
    } catch (...) {
        platform::log::print(platform::log::Area::Untagged, "Raster ubershader: creating a pipeline failed.");
    }
    return nullptr;
}

}  // namespace

RasterShaderUber::RasterShaderUber(RenderDevice* device, RenderShaderFormat shaderFormat,
                                   const RenderMultisampling& multisampling, const ShaderLibrary& shaderLibrary,
                                   uint32_t threadCount) {
    // For another format nothing is created and no thread starts, so fixedPartsCreated and
    // waitForPipelineCreation both return false.
    if (shaderFormat != RenderShaderFormat::SPIRV) return;
    const RasterDynamicModules modules = embeddedRasterDynamicModules();
    // The same threshold of 2 samples as in RasterShader::specialize, so both kinds of pipeline
    // switch to multisampled modules together.
    const SpirvBytes& pixel = multisampling.sampleCount >= 2 ? modules.pixelMS : modules.pixel;
    vertexShader = device->createShader(modules.vertex.data, modules.vertex.size, "VSMain", shaderFormat);
    pixelShader = device->createShader(pixel.data, pixel.size, "PSMain", shaderFormat);
    pipelineLayout = createPipelineLayout(device, shaderLibrary);
    if (vertexShader == nullptr || pixelShader == nullptr || pipelineLayout == nullptr) {
        platform::log::print(platform::log::Area::Untagged,
                             "Raster ubershader: its shaders or pipeline layout could not be created.");
        return;
    }

    const std::vector<std::vector<uint32_t>> lists = RasterUberPipelines::workLists(threadCount);
    // The lists are filled completely before the first thread starts, because the threads read
    // them without a lock and growing a vector would move its elements.
    pipelineThreadCreations.resize(lists.size());
    for (size_t j = 0; j < lists.size(); ++j) {
        for (uint32_t i : lists[j]) {
            PipelineCreation c;
            c.device = device;
            c.pipelineLayout = pipelineLayout.get();
            c.vertexShader = vertexShader.get();
            c.pixelShader = pixelShader.get();
            // Blend, culling and depth clip are the same in each variant, whatever the key asks
            // for. Only the three settings taken from i below tell variants apart.
            c.alphaBlend = true;
            c.culling = false;
            c.noDepthClip = true;
            // Bit 0 is compare, bit 1 update, bit 2 accumulate: i = 5 compares and accumulates but
            // does not write depth. The slot is later computed from these flags by
            // pipelineStateIndex, not from i.
            c.zCompare = (i & 1u) != 0;
            c.zUpdate = (i & 2u) != 0;
            c.alphaAccumulate = (i & 4u) != 0;
            c.usesHDR = shaderLibrary.usesHDR;
            c.multisampling = multisampling;
            pipelineThreadCreations[j].push_back(c);
        }
    }
    for (uint32_t j = 0; j < pipelineThreadCreations.size(); ++j) {
        // j is captured by value because the loop goes on changing it. The captured this means the
        // object must stay at its address while the threads run.
        pipelineThreads.push_back(std::make_unique<std::thread>([this, j] { threadCreatePipelines(j); }));
    }
    createDitherNoisePipelines(device, shaderLibrary, multisampling);
}

// The threads use the modules, the layout and the creation lists, so they are joined before any of
// these is released.
RasterShaderUber::~RasterShaderUber() {
    waitForPipelineCreation();
    // Started by waitForPipelineCreation only if there were pipeline threads. Destroying a
    // std::thread that is still joinable would terminate the process.
    if (heapRelease.joinable()) heapRelease.join();
    pixelShader.reset();
    vertexShader.reset();
    pipelineThreads.clear();
    pipelineThreadCreations.clear();
    pipelineLayout.reset();
    postBlendDitherNoiseSubNegativePipeline.reset();
    postBlendDitherNoiseSubPipeline.reset();
    postBlendDitherNoiseAddPipeline.reset();
    for (size_t i = pipelines.size(); i-- > 0;) pipelines[i].reset();
}

// The order of the addDescriptorSet calls fixes the set numbers that draws must bind: common is 0,
// textures 1, texture memory 2, framebuffer 3. Only the builders of the set objects are used here.
std::unique_ptr<RenderPipelineLayout> RasterShaderUber::createPipelineLayout(RenderDevice* device,
                                                                             const ShaderLibrary& shaderLibrary) {
    const FramebufferRendererDescriptorCommonSet common(shaderLibrary.samplerLibrary,
                                                        device->getCapabilities().raytracing, nullptr);
    const FramebufferRendererDescriptorTextureSet textures(nullptr, 0);
    const FramebufferRendererDescriptorFramebufferSet framebuffer(nullptr);
    RenderPipelineLayoutBuilder builder;
    builder.begin(false, true);
    builder.addPushConstant(0, 0, 20, RenderShaderStageFlag::VERTEX | RenderShaderStageFlag::PIXEL);
    builder.addDescriptorSet(common.builder);
    builder.addDescriptorSet(textures.builder);
    // Added twice on purpose: sets 1 and 2 have the same layout but are bound to different
    // descriptor sets.
    builder.addDescriptorSet(textures.builder);
    builder.addDescriptorSet(framebuffer.builder);
    builder.end();
    return builder.create(device);
}

// Runs on the constructing thread while the variants are compiled. A variant whose shader cannot
// be created is skipped and its pipeline stays null, which fixedPartsCreated reports.
void RasterShaderUber::createDitherNoisePipelines(RenderDevice* device, const ShaderLibrary& shaderLibrary,
                                                  const RenderMultisampling& multisampling) {
    const RasterDitherNoiseModules modules = embeddedRasterDitherNoiseModules();
    // Holds references, so assigning through a const Variant in the loop still sets the class's
    // own pipeline members.
    struct Variant {
        const SpirvBytes& module;
        RenderBlendOperation blendOp;
        std::unique_ptr<RenderPipeline>& pipeline;
    };
    const Variant variants[] = {
        {modules.add, RenderBlendOperation::ADD, postBlendDitherNoiseAddPipeline},
        {modules.sub, RenderBlendOperation::REV_SUBTRACT, postBlendDitherNoiseSubPipeline},
        {modules.subNegative, RenderBlendOperation::REV_SUBTRACT, postBlendDitherNoiseSubNegativePipeline},
    };
    for (const Variant& v : variants) {
        std::unique_ptr<RenderShader> shader =
            device->createShader(v.module.data, v.module.size, "PSMain", RenderShaderFormat::SPIRV);
        if (shader == nullptr) continue;
        RenderGraphicsPipelineDesc d;
        d.pipelineLayout = pipelineLayout.get();
        d.vertexShader = vertexShader.get();
        d.pixelShader = shader.get();
        d.inputSlots = RasterInputSlots;
        d.inputSlotsCount = 3;
        d.inputElements = RasterInputElements;
        d.inputElementsCount = 3;
        d.primitiveTopology = RenderPrimitiveTopology::TRIANGLE_LIST;
        d.cullMode = RenderCullMode::NONE;
        // These passes ignore depth: with the test off, NEVER rejects nothing. The depth format is
        // still given so that the pipelines fit the framebuffer the raster pipelines draw into.
        d.depthClipEnabled = false;
        d.depthEnabled = false;
        d.depthWriteEnabled = false;
        d.depthFunction = RenderComparisonFunction::NEVER;
        d.renderTargetCount = 1;
        d.renderTargetFormat[0] = rasterColorFormat(shaderLibrary.usesHDR);
        d.depthTargetFormat = RenderFormat::D32_FLOAT;
        d.multisampling = multisampling;
        d.logicOp = RenderLogicOperation::NOOP;
        d.logicOpEnabled = false;
        d.alphaToCoverageEnabled = false;
        RenderBlendDesc& blend = d.renderTargetBlend[0];
        // Colour becomes destination plus source for ADD and destination minus source for
        // REV_SUBTRACT: 0.5 with noise 0.1 gives 0.6 or 0.4. The alpha factors zero and one leave
        // the destination alpha as it was.
        blend.blendEnabled = true;
        blend.srcBlend = RenderBlend::ONE;
        blend.dstBlend = RenderBlend::ONE;
        blend.blendOp = v.blendOp;
        blend.srcBlendAlpha = RenderBlend::ZERO;
        blend.dstBlendAlpha = RenderBlend::ONE;
        blend.blendOpAlpha = RenderBlendOperation::ADD;
        blend.renderTargetWriteMask = RenderColorWriteEnable::ALL;
        v.pipeline = device->createGraphicsPipeline(d);
    }
}

// Threads other than the first wait until variant 0 has been attempted. After that no lock is
// needed for the array, since each index is in exactly one list and the threads write different
// elements.
void RasterShaderUber::threadCreatePipelines(uint32_t index) {
    if (index != 0) {
        std::unique_lock<std::mutex> lock(firstPipelineMutex);
        firstPipelineCondition.wait(lock, [&] { return firstPipelineAttempted; });
    }
    for (const PipelineCreation& creation : pipelineThreadCreations[index]) {
        const uint32_t state = pipelineStateIndex(creation.zCompare, creation.zUpdate, creation.alphaAccumulate);
        if (state != 0) {
            pipelines[state] = createGuarded(creation);
            continue;
        }
        {
            std::lock_guard<std::mutex> lock(firstPipelineMutex);
            pipelines[0] = createGuarded(creation);
            // Set whether or not the pipeline was created, because createGuarded returns null
            // instead of throwing. Were it tied to success, a failure would leave the other
            // threads waiting forever.
            firstPipelineAttempted = true;
        }
        firstPipelineCondition.notify_all();
    }
}

// The first call joins the threads, checks the results and frees what only creation needed; later
// calls return the stored result. The destructor relies on this to call it unconditionally.
bool RasterShaderUber::waitForPipelineCreation() {
    if (pipelinesCreated) return allPipelinesCreated;
    for (std::unique_ptr<std::thread>& thread : pipelineThreads) thread->join();
    // False when the constructor returned early. The result is then false without a log line for
    // each variant.
    const bool started = !pipelineThreads.empty();
    // The driver's compile memory, freed on the pipeline threads' arenas, would otherwise stay resident. Handed back
    // beside the first frame rather than before it (about 20 ms).
    if (started) heapRelease = std::thread([] { platform::release_free_heap(); });
    pipelineThreads.clear();
    pipelineThreadCreations.clear();
    // No longer needed: the variants are finished, and the dither-noise pipelines, which share the
    // vertex module, were made in the constructor.
    pixelShader.reset();
    vertexShader.reset();
    pipelinesCreated = true;
    allPipelinesCreated = started;
    for (uint32_t i = 0; started && i < pipelines.size(); ++i) {
        if (pipelines[i] != nullptr) continue;
        platform::log::print(platform::log::Area::Untagged,
                             "Raster ubershader: pipeline variant %u could not be created.", i);
        allPipelinesCreated = false;
    }
    return allPipelinesCreated;
}

// Reads without synchronisation, so call it only after waitForPipelineCreation. Returns null for a
// variant that could not be created.
const RenderPipeline* RasterShaderUber::getPipeline(bool zCompare, bool zUpdate, bool alphaAccumulate) const {
    return pipelines[pipelineStateIndex(zCompare, zUpdate, alphaAccumulate)].get();
}

// Covers just what the constructor makes on its own thread, so it can be asked before the variants
// are finished and says nothing about them.
bool RasterShaderUber::fixedPartsCreated() const {
    return pipelineLayout != nullptr && postBlendDitherNoiseAddPipeline != nullptr &&
           postBlendDitherNoiseSubPipeline != nullptr && postBlendDitherNoiseSubNegativePipeline != nullptr;
}

}  // namespace PRISMO
