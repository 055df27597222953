/*
 * Turns the renderer's descriptions into Vulkan shader modules, samplers and compute, graphics and
 * ray-tracing pipelines. The create functions check their input, fill the Vulkan records, make the
 * handle and wrap it in an object whose destructor destroys it; refused input or a failed Vulkan
 * call gives null. Graphics pipelines go through GraphicsPipelineState, where describe must
 * succeed before pipelineInfo is read, and then get a render pass built from the target formats.
 * Specialization constants go through SpecializationData, which must stay alive until the
 * pipeline's create call returns. Ray-tracing pipelines also keep a map from program names to
 * shader group indices, which getProgram reads.
 */
#include <algorithm>

#include "base/platform/log.h"
#include "vulkan_backend.h"
#include "vulkan_render_pass.h"

namespace PRISMO {

namespace {

// Owns the arrays that info points into. Callers hold a pointer to info itself, so an object must
// neither move nor die between fill and the Vulkan create call.
struct SpecializationData {
    std::vector<VkSpecializationMapEntry> entries;
    std::vector<uint32_t> values;
    VkSpecializationInfo info{};

    // Packs the constants as consecutive 32-bit words, so three constants get offsets 0, 4 and 8
    // and a dataSize of 12. With no constants it returns null, which Vulkan takes as no
    // specialization. A second call on the same object overwrites what the first result points to.
    const VkSpecializationInfo* fill(const RenderSpecConstant* constants, uint32_t count) {
        if (count == 0) return nullptr;
        entries.resize(count);
        values.resize(count);
        for (uint32_t i = 0; i < count; i++) {
            // Constant id, byte offset and byte size, in that order. The ids come from the
            // description and may have gaps while the data stays packed: ids 3 and 7 get offsets 0
            // and 4.
            entries[i] = {constants[i].index, 4 * i, 4};
            values[i] = constants[i].value;
        }
        info.mapEntryCount = count;
        info.pMapEntries = entries.data();
        info.dataSize = 4 * size_t(count);
        info.pData = values.data();
        return &info;
    }
};

VkPipelineLayout layoutHandle(const RenderPipelineLayout* layout) {
    return layout != nullptr ? static_cast<const VulkanPipelineLayout*>(layout)->vk : VK_NULL_HANDLE;
}

// The fixed-function records of one graphics pipeline, filled step by step from its description. The records
// point at each other and at the lists held here, so a state is built in place and never copied.
class GraphicsPipelineState {
public:
    // Keeps references only, so the device and the description must outlive this object.
    GraphicsPipelineState(const VulkanDevice& device, const RenderGraphicsPipelineDesc& desc)
        : device_(device), desc_(desc) {}
    GraphicsPipelineState(const GraphicsPipelineState&) = delete;
    GraphicsPipelineState& operator=(const GraphicsPipelineState&) = delete;

    // False when the description holds a value Vulkan has no counterpart for, or lacks a shader or layout.
    bool describe() {
        // The order matters: acceptable runs first because later steps dereference the converted
        // topology and cull mode without checking them again. Blending and vertex input can still
        // refuse a value of their own; the steps after them cannot fail.
        if (!acceptable() || !describeBlending() || !describeVertexInput()) return false;
        describeShaderStages();
        describeRasterization();
        describeMultisampling();
        describeDepthStencil();
        describeDynamicState();
        return true;
    }

    // Call only after describe has returned true. The result points into this object, so it is
    // usable only while the state lives unchanged. Members not set here, such as
    // pTessellationState, stay null.
    VkGraphicsPipelineCreateInfo pipelineInfo(VkPipelineLayout layout, VkRenderPass renderPass) const {
        VkGraphicsPipelineCreateInfo info{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
        info.stageCount = uint32_t(stages_.size());
        info.pStages = stages_.data();
        info.pVertexInputState = &vertexInput_;
        info.pInputAssemblyState = &inputAssembly_;
        info.pViewportState = &viewport_;
        info.pRasterizationState = &rasterization_;
        info.pMultisampleState = &multisample_;
        info.pDepthStencilState = &depthStencil_;
        info.pColorBlendState = &colorBlend_;
        info.pDynamicState = &dynamicState_;
        info.layout = layout;
        info.renderPass = renderPass;
        info.subpass = 0;
        return info;
    }

private:
    // Checks what the later steps take for granted. The logic operation and depth function count
    // only when their feature is on; an unknown value of a disabled one passes and is replaced by
    // a fallback later. The limit of eight targets also bounds the colorFormats array in
    // VulkanGraphicsPipeline::create.
    bool acceptable() const {
        const bool depthFunctionKnown = toVk(desc_.depthFunction).has_value();
        return toVk(desc_.primitiveTopology) && toVk(desc_.cullMode) &&
               (!desc_.logicOpEnabled || toVk(desc_.logicOp)) && (!desc_.depthEnabled || depthFunctionKnown) &&
               desc_.renderTargetCount <= 8 && validSampleCount(desc_.multisampling.sampleCount) &&
               desc_.vertexShader != nullptr && desc_.pipelineLayout != nullptr;
    }

    // Adds one attachment state per render target, in target order. Their number has to equal the
    // colour attachment count of the render pass, which holds because both come from
    // renderTargetCount. Only a target with blending enabled can cause a refusal.
    bool describeBlending() {
        for (uint32_t i = 0; i < desc_.renderTargetCount; i++) {
            const RenderBlendDesc& blend = desc_.renderTargetBlend[i];
            VkPipelineColorBlendAttachmentState state{};
            state.blendEnable = blend.blendEnabled;
            // Vulkan has four channel bits, red 1, green 2, blue 4 and alpha 8, and the
            // description's mask is used in that same order. Higher bits are dropped: 0x1F becomes
            // 0xF.
            state.colorWriteMask = blend.renderTargetWriteMask & 0xF;
            if (blend.blendEnabled) {
                const auto src = toVk(blend.srcBlend), dst = toVk(blend.dstBlend);
                const auto srcA = toVk(blend.srcBlendAlpha), dstA = toVk(blend.dstBlendAlpha);
                const auto op = toVk(blend.blendOp), opA = toVk(blend.blendOpAlpha);
                if (!src || !dst || !op || !srcA || !dstA || !opA) return false;
                state.srcColorBlendFactor = *src;
                state.dstColorBlendFactor = *dst;
                state.colorBlendOp = *op;
                state.srcAlphaBlendFactor = *srcA;
                state.dstAlphaBlendFactor = *dstA;
                state.alphaBlendOp = *opA;
            } else {
                // Factors of disabled blending are not read, but must still be valid values.
                state.srcColorBlendFactor = toVk(blend.srcBlend).value_or(VK_BLEND_FACTOR_ONE);
                state.dstColorBlendFactor = toVk(blend.dstBlend).value_or(VK_BLEND_FACTOR_ZERO);
                state.colorBlendOp = toVk(blend.blendOp).value_or(VK_BLEND_OP_ADD);
                state.srcAlphaBlendFactor = toVk(blend.srcBlendAlpha).value_or(VK_BLEND_FACTOR_ONE);
                state.dstAlphaBlendFactor = toVk(blend.dstBlendAlpha).value_or(VK_BLEND_FACTOR_ZERO);
                state.alphaBlendOp = toVk(blend.blendOpAlpha).value_or(VK_BLEND_OP_ADD);
            }
            blendAttachments_.push_back(state);
        }
        colorBlend_.logicOpEnable = desc_.logicOpEnabled;
        // The fallback is reached only with logic operations off, since acceptable has refused an
        // unknown operation that is enabled.
        colorBlend_.logicOp = toVk(desc_.logicOp).value_or(VK_LOGIC_OP_NO_OP);
        colorBlend_.attachmentCount = uint32_t(blendAttachments_.size());
        // Taken only after the loop is done, because push_back may move the list and leave an
        // earlier pointer dangling. The vertex input lists below follow the same rule.
        colorBlend_.pAttachments = blendAttachments_.empty() ? nullptr : blendAttachments_.data();
        return true;
    }

    // Bindings come from the input slots and attributes from the input elements. The two are
    // joined by number, not by list position: an element with slotIndex 2 reads from the slot
    // whose index is 2, wherever that slot stands in the list.
    bool describeVertexInput() {
        for (uint32_t i = 0; i < desc_.inputSlotsCount; i++) {
            const auto rate = toVk(desc_.inputSlots[i].classification);
            if (!rate) return false;
            bindings_.push_back({desc_.inputSlots[i].index, desc_.inputSlots[i].stride, *rate});
        }
        for (uint32_t i = 0; i < desc_.inputElementsCount; i++) {
            const RenderInputElement& element = desc_.inputElements[i];
            const VkFormat format = toVk(element.format);
            // For formats, VK_FORMAT_UNDEFINED marks the missing counterpart, where the other
            // conversions here return an empty optional.
            if (format == VK_FORMAT_UNDEFINED) return false;
            attributes_.push_back({element.location, element.slotIndex, format, element.alignedByteOffset});
        }
        vertexInput_.vertexBindingDescriptionCount = uint32_t(bindings_.size());
        vertexInput_.pVertexBindingDescriptions = bindings_.empty() ? nullptr : bindings_.data();
        vertexInput_.vertexAttributeDescriptionCount = uint32_t(attributes_.size());
        vertexInput_.pVertexAttributeDescriptions = attributes_.empty() ? nullptr : attributes_.data();
        // acceptable has already made sure that this conversion holds a value.
        inputAssembly_.topology = *toVk(desc_.primitiveTopology);
        return true;
    }

    // All stages share one set of specialization constants. Vulkan ignores an id that a stage's
    // shader does not declare, so the set may mix constants meant for different stages.
    void describeShaderStages() {
        const VkSpecializationInfo* specializationInfo =
            specialization_.fill(desc_.specConstants, desc_.specConstantsCount);
        auto addStage = [&](const RenderShader* shader, VkShaderStageFlagBits stage) {
            // Geometry and pixel shaders are optional and simply add no stage; a pipeline may, for
            // instance, write depth only. The vertex shader is known to be present from
            // acceptable.
            if (shader == nullptr) return;
            const auto* vulkanShader = static_cast<const VulkanShader*>(shader);
            VkPipelineShaderStageCreateInfo stageInfo{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
            stageInfo.stage = stage;
            stageInfo.module = vulkanShader->vk;
            // Points into the shader object's own string, so the shader must live until the
            // pipeline has been created.
            stageInfo.pName = vulkanShader->entryPointName.c_str();
            stageInfo.pSpecializationInfo = specializationInfo;
            stages_.push_back(stageInfo);
        };
        addStage(desc_.vertexShader, VK_SHADER_STAGE_VERTEX_BIT);
        addStage(desc_.geometryShader, VK_SHADER_STAGE_GEOMETRY_BIT);
        addStage(desc_.pixelShader, VK_SHADER_STAGE_FRAGMENT_BIT);
    }

    void describeRasterization() {
        // Viewport and scissor are dynamic; a pipeline without targets still has one of each.
        viewport_.viewportCount = std::max(desc_.renderTargetCount, 1u);
        viewport_.scissorCount = std::max(desc_.renderTargetCount, 1u);
        // The meaning is inverted: enabling depth clamp in Vulkan also turns off clipping against
        // the near and far planes. With depthClipEnabled false, geometry beyond those planes is
        // kept and its depth is clamped to the viewport's range.
        rasterization_.depthClampEnable = !desc_.depthClipEnabled;
        rasterization_.polygonMode = VK_POLYGON_MODE_FILL;
        rasterization_.cullMode = *toVk(desc_.cullMode);
        // Winding is not part of the description. Clockwise is the front for every pipeline built
        // here, and the cull mode is to be read against that.
        rasterization_.frontFace = VK_FRONT_FACE_CLOCKWISE;
        // Line width is not among the dynamic states, so it has to be set here; 1.0 is valid
        // without the wide-lines device feature.
        rasterization_.lineWidth = 1.0f;
    }

    void describeMultisampling() {
        const uint32_t sampleCount = desc_.multisampling.sampleCount;
        // Vulkan's sample count flags have the value of the count itself, for example
        // VK_SAMPLE_COUNT_4_BIT is 4, so a count that passed validSampleCount can be cast
        // directly.
        multisample_.rasterizationSamples = VkSampleCountFlagBits(sampleCount);
        multisample_.alphaToCoverageEnable = desc_.alphaToCoverageEnabled;
        // Without custom locations, or on a device that lacks them, pNext stays null and the
        // device's own sample positions apply. Asking for them on such a device is not an error.
        if (!desc_.multisampling.sampleLocationsEnabled || !device_.capabilities.sampleLocations) return;
        // Each coordinate is converted against the lowest and highest value the device reports for
        // sample locations.
        const float minimum = device_.sampleLocationProperties.sampleLocationCoordinateRange[0];
        const float maximum = device_.sampleLocationProperties.sampleLocationCoordinateRange[1];
        const uint32_t count = std::min(sampleCount, 16u);
        sampleLocations_.resize(count);
        for (uint32_t i = 0; i < count; i++) {
            sampleLocations_[i].x =
                sampleLocationCoordinate(desc_.multisampling.sampleLocations[i].x, minimum, maximum);
            sampleLocations_[i].y =
                sampleLocationCoordinate(desc_.multisampling.sampleLocations[i].y, minimum, maximum);
        }
        VkSampleLocationsInfoEXT& info = sampleLocationsState_.sampleLocationsInfo;
        sampleLocationsState_.sampleLocationsEnable = VK_TRUE;
        info.sType = VK_STRUCTURE_TYPE_SAMPLE_LOCATIONS_INFO_EXT;
        info.sampleLocationsPerPixel = VkSampleCountFlagBits(sampleCount);
        // A grid of one pixel repeats the same pattern in every pixel, so the list holds the
        // positions of a single pixel: four entries at four samples.
        info.sampleLocationGridSize = {1, 1};
        info.sampleLocationsCount = count;
        info.pSampleLocations = sampleLocations_.data();
        // Chained only on this path, once the record is filled. It is a member rather than a local
        // because multisample_ still refers to it when the pipeline is created.
        multisample_.pNext = &sampleLocationsState_;
    }

    // The stencil test and the depth bounds test are never switched on; their fields keep the
    // zeros of the initialised record. Vulkan writes no depth while the depth test is off, even if
    // depthWriteEnable is set.
    void describeDepthStencil() {
        depthStencil_.depthTestEnable = desc_.depthEnabled;
        depthStencil_.depthWriteEnable = desc_.depthWriteEnabled;
        // The fallback can only be reached with the depth test off, where the comparison has no
        // effect but must still be a valid value.
        depthStencil_.depthCompareOp = toVk(desc_.depthFunction).value_or(VK_COMPARE_OP_NEVER);
        depthStencil_.minDepthBounds = 0.0f;
        depthStencil_.maxDepthBounds = 1.0f;
    }

    void describeDynamicState() {
        // Static because dynamicState_ keeps the pointer after this method returns. Pipelines
        // built with these states need viewport and scissor set on the command buffer before a
        // draw.
        static const VkDynamicState dynamicStates[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
        dynamicState_.dynamicStateCount = 2;
        dynamicState_.pDynamicStates = dynamicStates;
    }

    const VulkanDevice& device_;
    const RenderGraphicsPipelineDesc& desc_;
    // The stages hold a pointer to the info inside this member, one more reason why the state has
    // to stay in place.
    SpecializationData specialization_;
    std::vector<VkPipelineShaderStageCreateInfo> stages_;
    std::vector<VkPipelineColorBlendAttachmentState> blendAttachments_;
    std::vector<VkVertexInputBindingDescription> bindings_;
    std::vector<VkVertexInputAttributeDescription> attributes_;
    std::vector<VkSampleLocationEXT> sampleLocations_;
    VkPipelineVertexInputStateCreateInfo vertexInput_{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    VkPipelineInputAssemblyStateCreateInfo inputAssembly_{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
    VkPipelineViewportStateCreateInfo viewport_{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
    VkPipelineRasterizationStateCreateInfo rasterization_{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    VkPipelineMultisampleStateCreateInfo multisample_{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    VkPipelineSampleLocationsStateCreateInfoEXT sampleLocationsState_{
        VK_STRUCTURE_TYPE_PIPELINE_SAMPLE_LOCATIONS_STATE_CREATE_INFO_EXT};
    VkPipelineDepthStencilStateCreateInfo depthStencil_{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
    VkPipelineColorBlendStateCreateInfo colorBlend_{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    VkPipelineDynamicStateCreateInfo dynamicState_{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
};

}  // namespace

// The size is in bytes and must be a multiple of four: 12 bytes are three words, while 10 are
// refused. The data is read as 32-bit words, so it must also be aligned for them. The returned
// object owns the module.
std::unique_ptr<VulkanShader> VulkanShader::create(VulkanDevice* device, const void* data, uint64_t size,
                                                   const char* entryPointName, RenderShaderFormat format) {
    if (data == nullptr || size == 0 || size % 4 != 0) {
        platform::log::print(platform::log::Area::Renderer,
                             "Shader refused: its code is empty or not whole 32-bit words.");
        return nullptr;
    }
    VkShaderModuleCreateInfo moduleInfo{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    moduleInfo.codeSize = size_t(size);
    moduleInfo.pCode = static_cast<const uint32_t*>(data);
    VkShaderModule module = VK_NULL_HANDLE;
    if (!vulkanSucceeded("vkCreateShaderModule", vkCreateShaderModule(device->vk, &moduleInfo, nullptr, &module))) {
        return nullptr;
    }
    return std::unique_ptr<VulkanShader>(new VulkanShader(device, module, entryPointName, format));
}

// Vulkan allows a module to be destroyed once the pipelines using it have been created, so a
// shader need not outlive them. The device must still exist here, as in the other destructors.
VulkanShader::~VulkanShader() { vkDestroyShaderModule(device->vk, vk, nullptr); }

// Every enumerated value has to convert, even one that its switch turns off: an unknown comparison
// function is refused although comparisonEnabled is false. Graphics pipelines are more lenient
// with a disabled depth function.
std::unique_ptr<VulkanSampler> VulkanSampler::create(VulkanDevice* device, const RenderSamplerDesc& desc) {
    const auto minFilter = toVk(desc.minFilter), magFilter = toVk(desc.magFilter);
    const auto mipmapMode = toVk(desc.mipmapMode);
    const auto addressU = toVk(desc.addressU), addressV = toVk(desc.addressV), addressW = toVk(desc.addressW);
    const auto compareOp = toVk(desc.comparisonFunc);
    const auto borderColor = toVk(desc.borderColor);
    if (!minFilter || !magFilter || !mipmapMode || !addressU || !addressV || !addressW || !compareOp || !borderColor) {
        platform::log::print(platform::log::Area::Renderer,
                             "Sampler refused: a filter, mode, comparison or border colour is unknown.");
        return nullptr;
    }
    VkSamplerCreateInfo samplerInfo{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    samplerInfo.magFilter = *magFilter;
    samplerInfo.minFilter = *minFilter;
    samplerInfo.mipmapMode = *mipmapMode;
    samplerInfo.addressModeU = *addressU;
    samplerInfo.addressModeV = *addressV;
    samplerInfo.addressModeW = *addressW;
    samplerInfo.mipLodBias = desc.mipLODBias;
    samplerInfo.anisotropyEnable = desc.anisotropyEnabled;
    // Vulkan reads this only when anisotropyEnable is set, so it may hold any value otherwise.
    samplerInfo.maxAnisotropy = float(desc.maxAnisotropy);
    samplerInfo.compareEnable = desc.comparisonEnabled;
    samplerInfo.compareOp = *compareOp;
    samplerInfo.minLod = desc.minLOD;
    samplerInfo.maxLod = desc.maxLOD;
    samplerInfo.borderColor = *borderColor;
    samplerInfo.unnormalizedCoordinates = VK_FALSE;
    VkSampler sampler = VK_NULL_HANDLE;
    if (!vulkanSucceeded("vkCreateSampler", vkCreateSampler(device->vk, &samplerInfo, nullptr, &sampler))) {
        return nullptr;
    }
    return std::unique_ptr<VulkanSampler>(new VulkanSampler(device, sampler));
}

// Vulkan requires that no submitted work still uses the sampler. The destructor does not wait, so
// the owner must see to it; the same goes for the pipelines below.
VulkanSampler::~VulkanSampler() { vkDestroySampler(device->vk, vk, nullptr); }

std::unique_ptr<VulkanComputePipeline> VulkanComputePipeline::create(VulkanDevice* device,
                                                                     const RenderComputePipelineDesc& desc) {
    if (desc.computeShader == nullptr || desc.pipelineLayout == nullptr) {
        platform::log::print(platform::log::Area::Renderer, "Compute pipeline refused: no shader or no layout.");
        return nullptr;
    }
    const auto* shader = static_cast<const VulkanShader*>(desc.computeShader);
    // Must stay in scope until vkCreateComputePipelines returns, since the stage record points
    // into it.
    SpecializationData specialization;
    VkComputePipelineCreateInfo pipelineInfo{VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
    // The stage record is embedded in the pipeline record, and the initialiser above sets only the
    // outer sType, so the inner one needs its own.
    pipelineInfo.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    pipelineInfo.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    pipelineInfo.stage.module = shader->vk;
    pipelineInfo.stage.pName = shader->entryPointName.c_str();
    pipelineInfo.stage.pSpecializationInfo = specialization.fill(desc.specConstants, desc.specConstantsCount);
    pipelineInfo.layout = layoutHandle(desc.pipelineLayout);
    VkPipeline pipeline = VK_NULL_HANDLE;
    // The null handle after the device means that no pipeline cache is used.
    const VkResult result = vkCreateComputePipelines(device->vk, VK_NULL_HANDLE, 1, &pipelineInfo, nullptr, &pipeline);
    if (!vulkanSucceeded("vkCreateComputePipelines", result)) return nullptr;
    return std::unique_ptr<VulkanComputePipeline>(new VulkanComputePipeline(device, pipeline));
}

VulkanComputePipeline::~VulkanComputePipeline() { vkDestroyPipeline(device->vk, vk, nullptr); }

// Colour attachments come first, so colour target i is attachment i, and depth, if present, comes
// last. A depth format of VK_FORMAT_UNDEFINED means no depth attachment. The caller owns the
// returned pass; VK_NULL_HANDLE signals a failure that has already been reported.
VkRenderPass VulkanGraphicsPipeline::createRenderPass(VulkanDevice* device, const VkFormat* colorFormats,
                                                      uint32_t colorFormatCount, VkFormat depthFormat,
                                                      VkSampleCountFlagBits sampleCount) {
    std::vector<VkAttachmentDescription> attachments;
    std::vector<VkAttachmentReference> colorReferences;
    for (uint32_t i = 0; i < colorFormatCount; i++) {
        attachments.push_back(keptColorAttachment(colorFormats[i], sampleCount));
        colorReferences.push_back({i, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL});
    }
    VkAttachmentReference depthReference{};
    if (depthFormat != VK_FORMAT_UNDEFINED) {
        VkAttachmentDescription attachment{};
        attachment.format = depthFormat;
        attachment.samples = sampleCount;
        // Depth and stencil contents are both loaded and stored, so they carry over between passes
        // as colour does.
        attachment.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
        attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
        attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_STORE;
        // Initial and final layout are the same, so the pass performs no lasting transition: the
        // image must already be in this layout when the pass begins.
        attachment.initialLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
        attachment.finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
        // Read the size before the push: with two colour targets the depth attachment gets index
        // 2. Swapping these two statements would make the reference point past the end.
        depthReference = {uint32_t(attachments.size()), VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
        attachments.push_back(attachment);
    }
    return createSingleSubpassRenderPass(device->vk, attachments, colorReferences,
                                         depthFormat != VK_FORMAT_UNDEFINED ? &depthReference : nullptr);
}

// Describes the state, makes the render pass, then the pipeline. The description is checked first,
// so a refusal leaves no Vulkan object behind.
std::unique_ptr<VulkanGraphicsPipeline> VulkanGraphicsPipeline::create(VulkanDevice* device,
                                                                       const RenderGraphicsPipelineDesc& desc) {
    // Has to outlive vkCreateGraphicsPipelines below, because pipelineInfo points into it.
    GraphicsPipelineState state(*device, desc);
    if (!state.describe()) {
        platform::log::print(platform::log::Area::Renderer,
                             "Graphics pipeline refused: an unknown state value, too many targets or no "
                             "vertex shader or layout.");
        return nullptr;
    }
    // Eight entries are enough because describe has refused more targets. Entries past
    // renderTargetCount stay uninitialised, and createRenderPass reads only the counted ones.
    VkFormat colorFormats[8];
    for (uint32_t i = 0; i < desc.renderTargetCount; i++) colorFormats[i] = toVk(desc.renderTargetFormat[i]);
    const VkRenderPass renderPass =
        createRenderPass(device, colorFormats, desc.renderTargetCount, toVk(desc.depthTargetFormat),
                         VkSampleCountFlagBits(desc.multisampling.sampleCount));
    // No message here: createSingleSubpassRenderPass has already reported the failure.
    if (renderPass == VK_NULL_HANDLE) return nullptr;
    const VkGraphicsPipelineCreateInfo pipelineInfo = state.pipelineInfo(layoutHandle(desc.pipelineLayout), renderPass);
    VkPipeline pipeline = VK_NULL_HANDLE;
    const VkResult result = vkCreateGraphicsPipelines(device->vk, VK_NULL_HANDLE, 1, &pipelineInfo, nullptr, &pipeline);
    if (!vulkanSucceeded("vkCreateGraphicsPipelines", result)) {
        // No object owns the pass yet, so it has to be released by hand. On success the new
        // pipeline object takes over both handles.
        vkDestroyRenderPass(device->vk, renderPass, nullptr);
        return nullptr;
    }
    return std::unique_ptr<VulkanGraphicsPipeline>(new VulkanGraphicsPipeline(device, pipeline, renderPass));
}

VulkanGraphicsPipeline::~VulkanGraphicsPipeline() {
    vkDestroyPipeline(device->vk, vk, nullptr);
    vkDestroyRenderPass(device->vk, renderPass, nullptr);
}

// Works in two passes. The first turns each library symbol into a stage and gives ray generation
// and miss symbols a group of their own; the second appends the hit groups, finding their stages
// by name. A raygen, a miss and a closest-hit symbol with one hit group give stages 0 to 2 and
// groups 0 raygen, 1 miss, 2 hit group. The map stores these group indices.
std::unique_ptr<VulkanRaytracingPipeline> VulkanRaytracingPipeline::create(VulkanDevice* device,
                                                                           const RenderRaytracingPipelineDesc& desc,
                                                                           const RenderPipeline* previousPipeline) {
    std::unordered_map<std::string, RenderPipelineProgram> nameProgramMap;
    nameProgramMap.max_load_factor(1.0f);
    uint32_t symbolCount = 0;
    for (uint32_t l = 0; l < desc.librariesCount; l++) symbolCount += desc.libraries[l].symbolsCount;
    // Reserved up front so pointers into these lists stay valid while they fill.
    std::vector<SpecializationData> specializations(symbolCount);
    std::vector<VkPipelineShaderStageCreateInfo> stages;
    std::vector<VkRayTracingShaderGroupCreateInfoKHR> groups;
    std::unordered_map<std::string, uint32_t> stageIndices;
    stages.reserve(symbolCount);
    // Counts across all libraries and is not reset per library, so each symbol gets its own
    // specialization slot.
    uint32_t symbolIndex = 0;
    for (uint32_t l = 0; l < desc.librariesCount; l++) {
        const RenderRaytracingPipelineLibrary& library = desc.libraries[l];
        const auto* shader = static_cast<const VulkanShader*>(library.shader);
        for (uint32_t s = 0; s < library.symbolsCount; s++, symbolIndex++) {
            const RenderRaytracingPipelineLibrarySymbol& symbol = library.symbols[s];
            const VkShaderStageFlagBits stage = toVkShaderStage(symbol.type);
            // A stage of zero means that the symbol type has no Vulkan stage.
            if (stage == 0 || shader == nullptr || symbol.importName == nullptr) {
                platform::log::print(platform::log::Area::Renderer,
                                     "Ray-tracing pipeline refused: a symbol has no name, shader or type.");
                return nullptr;
            }
            // The program is looked up by its export name if it has one, otherwise by its import
            // name. If two symbols end up with the same name, the later one replaces the earlier
            // in the maps.
            const std::string programName = symbol.exportName != nullptr ? symbol.exportName : symbol.importName;
            // Other symbols become stages only. They get no entry in nameProgramMap and are
            // reached through a hit group that names them.
            if (symbol.type == RenderRaytracingPipelineLibrarySymbolType::RAYGEN ||
                symbol.type == RenderRaytracingPipelineLibrarySymbolType::MISS) {
                VkRayTracingShaderGroupCreateInfoKHR group{VK_STRUCTURE_TYPE_RAY_TRACING_SHADER_GROUP_CREATE_INFO_KHR};
                group.type = VK_RAY_TRACING_SHADER_GROUP_TYPE_GENERAL_KHR;
                // The index of the stage pushed at the end of this iteration, so this must run
                // before that push. The group index below is taken before its own push in the same
                // way.
                group.generalShader = uint32_t(stages.size());
                group.closestHitShader = VK_SHADER_UNUSED_KHR;
                group.anyHitShader = VK_SHADER_UNUSED_KHR;
                group.intersectionShader = VK_SHADER_UNUSED_KHR;
                nameProgramMap[programName] = RenderPipelineProgram{uint32_t(groups.size())};
                groups.push_back(group);
            }
            stageIndices[programName] = uint32_t(stages.size());
            VkPipelineShaderStageCreateInfo stageInfo{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
            stageInfo.stage = stage;
            stageInfo.module = shader->vk;
            // Always the import name, since this must match the entry point inside the module; the
            // export name serves only the lookups here. The text is not copied and must last until
            // the pipeline is created.
            stageInfo.pName = symbol.importName;
            stageInfo.pSpecializationInfo =
                specializations[symbolIndex].fill(symbol.specConstants, symbol.specConstantsCount);
            stages.push_back(stageInfo);
        }
    }
    // Tells two cases apart that return the same value: a null name is a slot deliberately left
    // unused, while a name not found also sets the flag so the caller can refuse the hit group.
    auto stageOf = [&](const char* name, bool* unknown) -> uint32_t {
        if (name == nullptr) return VK_SHADER_UNUSED_KHR;
        auto it = stageIndices.find(name);
        if (it == stageIndices.end()) {
            *unknown = true;
            return VK_SHADER_UNUSED_KHR;
        }
        return it->second;
    };
    for (uint32_t h = 0; h < desc.hitGroupsCount; h++) {
        const RenderRaytracingPipelineHitGroup& hitGroup = desc.hitGroups[h];
        bool unknown = false;
        VkRayTracingShaderGroupCreateInfoKHR group{VK_STRUCTURE_TYPE_RAY_TRACING_SHADER_GROUP_CREATE_INFO_KHR};
        group.type = VK_RAY_TRACING_SHADER_GROUP_TYPE_TRIANGLES_HIT_GROUP_KHR;
        group.generalShader = VK_SHADER_UNUSED_KHR;
        group.closestHitShader = stageOf(hitGroup.closestHitName, &unknown);
        group.anyHitShader = stageOf(hitGroup.anyHitName, &unknown);
        group.intersectionShader = stageOf(hitGroup.intersectionName, &unknown);
        // The hit group's own name is required too, because it is the key under which getProgram
        // finds the group.
        if (unknown || hitGroup.hitGroupName == nullptr) {
            platform::log::print(platform::log::Area::Renderer,
                                 "Ray-tracing pipeline refused: a hit group names an unknown program.");
            return nullptr;
        }
        // Hit groups share the numbering and the name map with the general groups, so their
        // indices continue after those. A hit group with the name of an earlier program takes over
        // its entry.
        nameProgramMap[hitGroup.hitGroupName] = RenderPipelineProgram{uint32_t(groups.size())};
        groups.push_back(group);
    }
    VkRayTracingPipelineCreateInfoKHR pipelineInfo{VK_STRUCTURE_TYPE_RAY_TRACING_PIPELINE_CREATE_INFO_KHR};
    pipelineInfo.stageCount = uint32_t(stages.size());
    pipelineInfo.pStages = stages.data();
    pipelineInfo.groupCount = uint32_t(groups.size());
    pipelineInfo.pGroups = groups.data();
    pipelineInfo.maxPipelineRayRecursionDepth = desc.maxRecursionDepth;
    pipelineInfo.layout = layoutHandle(desc.pipelineLayout);
    VkPipeline handle = VK_NULL_HANDLE;
    const VkResult result =
        vkCreateRayTracingPipelinesKHR(device->vk, VK_NULL_HANDLE, VK_NULL_HANDLE, 1, &pipelineInfo, nullptr, &handle);
    if (!vulkanSucceeded("vkCreateRayTracingPipelinesKHR", result)) return nullptr;
    // Wrapped at once, so the handle has an owner before the remaining fields are filled.
    std::unique_ptr<VulkanRaytracingPipeline> pipeline(new VulkanRaytracingPipeline(device, handle));
    pipeline->nameProgramMap = std::move(nameProgramMap);
    pipeline->groupCount = uint32_t(groups.size());
    if (desc.pipelineLayout != nullptr) {
        pipeline->descriptorSetCount =
            uint32_t(static_cast<const VulkanPipelineLayout*>(desc.pipelineLayout)->descriptorSetLayouts.size());
    }
    return pipeline;
}

VulkanRaytracingPipeline::~VulkanRaytracingPipeline() { vkDestroyPipeline(device->vk, vk, nullptr); }

// An unknown name is not reported; the caller gets a value-initialised RenderPipelineProgram.
RenderPipelineProgram VulkanRaytracingPipeline::getProgram(const std::string& name) const {
    auto it = nameProgramMap.find(name);
    return it != nameProgramMap.end() ? it->second : RenderPipelineProgram{};
}

}  // namespace PRISMO
