/*
 * Turns embedded programs into shaders, pipeline layouts and pipelines, and collects the finished
 * records until they can be handed to the library together. The first failure sets a flag that the
 * creating methods check, so a caller can chain calls without testing each result. Stages can also
 * run on separate threads, each with its own builder, and are merged into one builder afterwards.
 * Only commit touches the library.
 */
#include "record_builder.h"

#include <cstdio>
#include <string>
#include <thread>

#include "base/platform/log.h"
#include "renderer/shaders/embedded_shaders.h"

namespace PRISMO {

void RecordBuilder::fail(const std::string& what) {
    // Later failures are often mere consequences of the first, such as a pipeline without its
    // shader, so they are dropped. A quiet builder still stores the text, and merge passes it to
    // the receiving builder.
    if (failed_) return;
    if (!quiet_) platform::log::print(platform::log::Area::Untagged, "Shader library: %s.", what.c_str());
    failed_ = true;
    failure_ = what;
}

void RecordBuilder::merge(RecordBuilder& other) {
    if (other.failed_) fail(other.failure_);
    // Covers a failure on either side. Nothing is taken over in that case, and the other builder
    // keeps its staged records until it is destroyed.
    if (failed_) return;
    for (auto& staged : other.staged_) staged_.push_back(std::move(staged));
    other.staged_.clear();
}

std::unique_ptr<RenderShader> RecordBuilder::shader(const char* name) {
    if (failed_) return nullptr;
    const EmbeddedShader* embedded = findEmbeddedShader(name);
    if (embedded == nullptr) {
        fail(std::string("the program ") + name + " is not embedded");
        return nullptr;
    }
    const ShaderBlob blob = embeddedShaderBlob(*embedded, format_);
    // The name was found, but the table has no bytes in this format. Testing here keeps a null
    // pointer from reaching createShader and gives the failure a reason of its own.
    if (blob.data == nullptr) {
        fail(std::string("the program ") + name + " has no form for this shader format");
        return nullptr;
    }
    auto created = device_->createShader(blob.data, blob.size, embeddedShaderEntryPoint(embedded->stage), format_);
    if (created == nullptr) fail(std::string("the program ") + name + " could not be created");
    return created;
}

std::unique_ptr<RenderPipelineLayout> RecordBuilder::layout(
    const char* record, uint32_t pushConstantSize, RenderShaderStageFlags stage,
    std::initializer_list<const RenderDescriptorSetDesc*> sets) {
    if (failed_) return nullptr;
    RenderPipelineLayoutBuilder builder;
    builder.begin();
    // A size of 0 means the program has no push constants, and no range is declared.
    if (pushConstantSize > 0) builder.addPushConstant(0, 0, pushConstantSize, stage);
    // The position in the list becomes the set number in the program, so the first entry is set 0.
    // Swapping two entries gives a layout that no longer matches the shader.
    for (const RenderDescriptorSetDesc* set : sets) builder.addDescriptorSet(*set);
    builder.end();
    auto created = builder.create(device_);
    if (created == nullptr) fail(std::string("the pipeline layout of ") + record + " could not be created");
    return created;
}

std::unique_ptr<RenderPipeline> RecordBuilder::compute(const char* record, const RenderPipelineLayout* layout,
                                                       const char* shaderName) {
    auto computeShader = shader(shaderName);
    // Catches an earlier failure, for example of the layout passed in, as well as a failure to
    // make the shader just now. The shader lives only until this method returns, since the
    // pipeline no longer needs it once created.
    if (failed_) return nullptr;
    RenderComputePipelineDesc desc;
    desc.pipelineLayout = layout;
    desc.computeShader = computeShader.get();
    auto created = device_->createComputePipeline(desc);
    if (created == nullptr) fail(std::string("the pipeline of ") + record + " could not be created");
    return created;
}

std::unique_ptr<RenderPipeline> RecordBuilder::graphics(const char* record, const RenderGraphicsPipelineDesc& desc) {
    if (failed_) return nullptr;
    auto created = device_->createGraphicsPipeline(desc);
    if (created == nullptr) fail(std::string("the pipeline of ") + record + " could not be created");
    return created;
}

RenderGraphicsPipelineDesc RecordBuilder::fullScreen(const RenderShader* vertexShader, const RenderShader* pixelShader,
                                                     const RenderPipelineLayout* layout, RenderFormat format,
                                                     Blending blending) {
    RenderGraphicsPipelineDesc desc;
    desc.pipelineLayout = layout;
    desc.vertexShader = vertexShader;
    desc.pixelShader = pixelShader;
    desc.primitiveTopology = RenderPrimitiveTopology::TRIANGLE_LIST;
    desc.cullMode = RenderCullMode::NONE;
    desc.renderTargetCount = 1;
    desc.renderTargetFormat[0] = format;
    desc.logicOp = RenderLogicOperation::NOOP;
    // Goes with the unknown depth format for passes without a depth target. A pass that writes
    // depth calls addDepth on the result, which replaces both values.
    desc.depthFunction = RenderComparisonFunction::NEVER;
    desc.depthTargetFormat = RenderFormat::UNKNOWN;
    for (RenderBlendDesc& blend : desc.renderTargetBlend) blend = RenderBlendDesc();
    RenderBlendDesc& first = desc.renderTargetBlend[0];
    first = RenderBlendDesc::Copy();
    // Colour is weighted by the source alpha, but alpha itself uses a source factor of ONE so that
    // coverage adds up. With additive blending, a source alpha of 0.25 over a stored 0.5 gives
    // 0.25 + 0.5 * 0.75 = 0.625; a SRC_ALPHA factor would give 0.4375.
    if (blending == Blending::ALPHA) {
        first.blendEnabled = true;
        first.srcBlend = RenderBlend::SRC_ALPHA;
        first.dstBlend = RenderBlend::INV_SRC_ALPHA;
        first.srcBlendAlpha = RenderBlend::ONE;
        first.dstBlendAlpha = RenderBlend::INV_SRC_ALPHA;
    }
    return desc;
}

void RecordBuilder::addDepth(RenderGraphicsPipelineDesc& desc) {
    desc.depthTargetFormat = ShaderLibraryDepthFormat;
    // The test must be on although it lets everything pass, because Vulkan writes no depth while
    // the test is disabled. With ALWAYS each covered pixel replaces the stored depth.
    desc.depthEnabled = true;
    desc.depthWriteEnabled = true;
    desc.depthFunction = RenderComparisonFunction::ALWAYS;
}

void RecordBuilder::stageCompute(ShaderRecord ShaderLibrary::*member, const char* record, const char* shaderName,
                                 uint32_t pushConstantSize,
                                 std::initializer_list<const RenderDescriptorSetDesc*> sets) {
    ShaderRecord staged;
    staged.pipelineLayout = layout(record, pushConstantSize, RenderShaderStageFlag::COMPUTE, sets);
    staged.pipeline = compute(record, staged.pipelineLayout.get(), shaderName);
    // Moving the record keeps the layout object at its address, so the pointer given to the
    // pipeline stays valid. After a failure a record with null parts is still staged, but commit
    // then refuses the whole run.
    stage(member, std::move(staged));
}

bool RecordBuilder::commit(ShaderLibrary& library) {
    if (failed_) return false;
    // Assigning a record destroys the one it replaces, so the GPU must have finished with the old
    // pipelines. If a member was staged twice, the later record wins.
    for (auto& [member, record] : staged_) library.*member = std::move(record);
    staged_.clear();
    return true;
}

void stageInParallel(RecordBuilder& b, RenderDevice* device, RenderShaderFormat format,
                     const std::vector<std::function<void(RecordBuilder&)>>& stages) {
    std::vector<RecordBuilder> builders;
    builders.reserve(stages.size());
    for (size_t i = 0; i < stages.size(); i++) builders.emplace_back(device, format, true);
    std::vector<std::thread> threads;
    threads.reserve(stages.size());
    // The index is captured by value because the loop changes it while threads are starting. Each
    // thread writes only to its own builder, and all builders exist before the first thread
    // starts, so no lock is needed here.
    for (size_t i = 0; i < stages.size(); i++) threads.emplace_back([&, i] { stages[i](builders[i]); });
    for (std::thread& thread : threads) thread.join();
    // Runs after all joins and in stage order. If stages 1 and 3 fail, the message of stage 1 is
    // kept, even if stage 3 failed sooner.
    for (RecordBuilder& builder : builders) b.merge(builder);
}

bool checkShaderLibraryDevice(RenderInterface* renderInterface, RenderDevice* device) {
    if (renderInterface == nullptr || device == nullptr) {
        platform::log::print(platform::log::Area::Untagged, "Shader library: no graphics interface or device.");
        return false;
    }
    const RenderShaderFormat format = renderInterface->getCapabilities().shaderFormat;
    if (format != RenderShaderFormat::SPIRV) {
        platform::log::print(platform::log::Area::Untagged,
                             "Shader library: the programs are held only as SPIR-V, the interface takes format %u.",
                             uint32_t(format));
        return false;
    }
    const RenderDeviceCapabilities& capabilities = device->getCapabilities();
    // The sets declare their writable textures by binding alone, without a format, so shader
    // access to them depends on this capability.
    if (!capabilities.storageImageWithoutFormat) {
        platform::log::print(platform::log::Area::Untagged,
                             "Shader library: the device cannot read and write storage images without a format.");
        return false;
    }
    return true;
}

}  // namespace PRISMO
