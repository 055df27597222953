#include "vulkan_backend.h"
#include "vulkan_render_pass.h"

namespace PRISMO {

namespace {

struct SpecializationData {
    std::vector<VkSpecializationMapEntry> entries;
    std::vector<uint32_t> values;
    VkSpecializationInfo info{};

    const VkSpecializationInfo* fill(const RenderSpecConstant* constants, uint32_t count) {
        if (count == 0) return nullptr;
        entries.resize(count);
        values.resize(count);
        for (uint32_t i = 0; i < count; i++) {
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

}  // namespace

VulkanShader::VulkanShader(VulkanDevice* device, const void* data, uint64_t size, const char* entryPointName,
                           RenderShaderFormat format)
    : entryPointName(entryPointName != nullptr ? entryPointName : ""), device(device), format(format) {
    if (data == nullptr || size == 0 || size % 4 != 0) {
        fprintf(stderr, "[renderer] Shader refused: its code is empty or not whole 32-bit words.\n");
        return;
    }
    VkShaderModuleCreateInfo moduleInfo{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    moduleInfo.codeSize = size_t(size);
    moduleInfo.pCode = static_cast<const uint32_t*>(data);
    const VkResult result = vkCreateShaderModule(device->vk, &moduleInfo, nullptr, &vk);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateShaderModule", result);
        vk = VK_NULL_HANDLE;
    }
}

VulkanShader::~VulkanShader() {
    if (vk != VK_NULL_HANDLE) vkDestroyShaderModule(device->vk, vk, nullptr);
}

VulkanSampler::VulkanSampler(VulkanDevice* device, const RenderSamplerDesc& desc) : device(device) {
    const auto minFilter = toVk(desc.minFilter), magFilter = toVk(desc.magFilter);
    const auto mipmapMode = toVk(desc.mipmapMode);
    const auto addressU = toVk(desc.addressU), addressV = toVk(desc.addressV), addressW = toVk(desc.addressW);
    const auto compareOp = toVk(desc.comparisonFunc);
    const auto borderColor = toVk(desc.borderColor);
    if (!minFilter || !magFilter || !mipmapMode || !addressU || !addressV || !addressW || !compareOp || !borderColor) {
        fprintf(stderr, "[renderer] Sampler refused: a filter, mode, comparison or border colour is unknown.\n");
        return;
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
    samplerInfo.maxAnisotropy = float(desc.maxAnisotropy);
    samplerInfo.compareEnable = desc.comparisonEnabled;
    samplerInfo.compareOp = *compareOp;
    samplerInfo.minLod = desc.minLOD;
    samplerInfo.maxLod = desc.maxLOD;
    samplerInfo.borderColor = *borderColor;
    samplerInfo.unnormalizedCoordinates = VK_FALSE;
    const VkResult result = vkCreateSampler(device->vk, &samplerInfo, nullptr, &vk);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateSampler", result);
        vk = VK_NULL_HANDLE;
    }
}

VulkanSampler::~VulkanSampler() {
    if (vk != VK_NULL_HANDLE) vkDestroySampler(device->vk, vk, nullptr);
}

VulkanComputePipeline::VulkanComputePipeline(VulkanDevice* device, const RenderComputePipelineDesc& desc)
    : VulkanPipeline(device, Type::COMPUTE) {
    if (desc.computeShader == nullptr || desc.pipelineLayout == nullptr) {
        fprintf(stderr, "[renderer] Compute pipeline refused: no shader or no layout.\n");
        return;
    }
    const auto* shader = static_cast<const VulkanShader*>(desc.computeShader);
    SpecializationData specialization;
    VkComputePipelineCreateInfo pipelineInfo{VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
    pipelineInfo.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    pipelineInfo.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    pipelineInfo.stage.module = shader->vk;
    pipelineInfo.stage.pName = shader->entryPointName.c_str();
    pipelineInfo.stage.pSpecializationInfo = specialization.fill(desc.specConstants, desc.specConstantsCount);
    pipelineInfo.layout = layoutHandle(desc.pipelineLayout);
    const VkResult result = vkCreateComputePipelines(device->vk, VK_NULL_HANDLE, 1, &pipelineInfo, nullptr, &vk);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateComputePipelines", result);
        vk = VK_NULL_HANDLE;
    }
}

VulkanComputePipeline::~VulkanComputePipeline() {
    if (vk != VK_NULL_HANDLE) vkDestroyPipeline(device->vk, vk, nullptr);
}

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
        attachment.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
        attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
        attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_STORE;
        attachment.initialLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
        attachment.finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
        depthReference = {uint32_t(attachments.size()), VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
        attachments.push_back(attachment);
    }
    return createSingleSubpassRenderPass(device->vk, attachments, colorReferences,
                                         depthFormat != VK_FORMAT_UNDEFINED ? &depthReference : nullptr);
}

VulkanGraphicsPipeline::VulkanGraphicsPipeline(VulkanDevice* device, const RenderGraphicsPipelineDesc& desc)
    : VulkanPipeline(device, Type::GRAPHICS) {
    const auto topology = toVk(desc.primitiveTopology);
    const auto cullMode = toVk(desc.cullMode);
    const auto logicOp = toVk(desc.logicOp);
    const bool depthFunctionKnown = toVk(desc.depthFunction).has_value();
    const uint32_t sampleCount = desc.multisampling.sampleCount;
    bool refused = !topology || !cullMode || (desc.logicOpEnabled && !logicOp) ||
                   (desc.depthEnabled && !depthFunctionKnown) || desc.renderTargetCount > 8 || sampleCount == 0 ||
                   sampleCount > 64 || (sampleCount & (sampleCount - 1)) != 0 || desc.vertexShader == nullptr ||
                   desc.pipelineLayout == nullptr;
    thread_local std::vector<VkPipelineColorBlendAttachmentState> blendAttachments;
    blendAttachments.clear();
    for (uint32_t i = 0; i < desc.renderTargetCount && !refused; i++) {
        const RenderBlendDesc& blend = desc.renderTargetBlend[i];
        VkPipelineColorBlendAttachmentState state{};
        state.blendEnable = blend.blendEnabled;
        state.colorWriteMask = blend.renderTargetWriteMask & 0xF;
        if (blend.blendEnabled) {
            const auto src = toVk(blend.srcBlend), dst = toVk(blend.dstBlend);
            const auto srcA = toVk(blend.srcBlendAlpha), dstA = toVk(blend.dstBlendAlpha);
            const auto op = toVk(blend.blendOp), opA = toVk(blend.blendOpAlpha);
            if (!src || !dst || !op || !srcA || !dstA || !opA) {
                refused = true;
                break;
            }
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
        blendAttachments.push_back(state);
    }
    thread_local std::vector<VkVertexInputBindingDescription> bindings;
    thread_local std::vector<VkVertexInputAttributeDescription> attributes;
    bindings.clear();
    attributes.clear();
    for (uint32_t i = 0; i < desc.inputSlotsCount && !refused; i++) {
        const auto rate = toVk(desc.inputSlots[i].classification);
        if (!rate)
            refused = true;
        else
            bindings.push_back({desc.inputSlots[i].index, desc.inputSlots[i].stride, *rate});
    }
    for (uint32_t i = 0; i < desc.inputElementsCount && !refused; i++) {
        const RenderInputElement& element = desc.inputElements[i];
        const VkFormat format = toVk(element.format);
        if (format == VK_FORMAT_UNDEFINED)
            refused = true;
        else
            attributes.push_back({element.location, element.slotIndex, format, element.alignedByteOffset});
    }
    if (refused) {
        fprintf(stderr,
                "[renderer] Graphics pipeline refused: an unknown state value, too many targets or no "
                "vertex shader or layout.\n");
        return;
    }

    SpecializationData specialization;
    const VkSpecializationInfo* specializationInfo = specialization.fill(desc.specConstants, desc.specConstantsCount);
    thread_local std::vector<VkPipelineShaderStageCreateInfo> stages;
    stages.clear();
    auto addStage = [&](const RenderShader* shader, VkShaderStageFlagBits stage) {
        if (shader == nullptr) return;
        const auto* vulkanShader = static_cast<const VulkanShader*>(shader);
        VkPipelineShaderStageCreateInfo stageInfo{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
        stageInfo.stage = stage;
        stageInfo.module = vulkanShader->vk;
        stageInfo.pName = vulkanShader->entryPointName.c_str();
        stageInfo.pSpecializationInfo = specializationInfo;
        stages.push_back(stageInfo);
    };
    addStage(desc.vertexShader, VK_SHADER_STAGE_VERTEX_BIT);
    addStage(desc.geometryShader, VK_SHADER_STAGE_GEOMETRY_BIT);
    addStage(desc.pixelShader, VK_SHADER_STAGE_FRAGMENT_BIT);

    VkPipelineVertexInputStateCreateInfo vertexInput{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    vertexInput.vertexBindingDescriptionCount = uint32_t(bindings.size());
    vertexInput.pVertexBindingDescriptions = bindings.empty() ? nullptr : bindings.data();
    vertexInput.vertexAttributeDescriptionCount = uint32_t(attributes.size());
    vertexInput.pVertexAttributeDescriptions = attributes.empty() ? nullptr : attributes.data();

    VkPipelineInputAssemblyStateCreateInfo inputAssembly{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
    inputAssembly.topology = *topology;

    // Viewport and scissor are dynamic; a pipeline without targets still has one of each.
    VkPipelineViewportStateCreateInfo viewportState{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
    viewportState.viewportCount = std::max(desc.renderTargetCount, 1u);
    viewportState.scissorCount = std::max(desc.renderTargetCount, 1u);

    VkPipelineRasterizationStateCreateInfo rasterization{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    rasterization.depthClampEnable = !desc.depthClipEnabled;
    rasterization.polygonMode = VK_POLYGON_MODE_FILL;
    rasterization.cullMode = *cullMode;
    rasterization.frontFace = VK_FRONT_FACE_CLOCKWISE;
    rasterization.lineWidth = 1.0f;

    VkPipelineMultisampleStateCreateInfo multisample{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    multisample.rasterizationSamples = VkSampleCountFlagBits(sampleCount);
    multisample.alphaToCoverageEnable = desc.alphaToCoverageEnabled;
    thread_local std::vector<VkSampleLocationEXT> sampleLocations;
    VkPipelineSampleLocationsStateCreateInfoEXT sampleLocationsState{
        VK_STRUCTURE_TYPE_PIPELINE_SAMPLE_LOCATIONS_STATE_CREATE_INFO_EXT};
    if (desc.multisampling.sampleLocationsEnabled && device->capabilities.sampleLocations) {
        const float minimum = device->sampleLocationProperties.sampleLocationCoordinateRange[0];
        const float maximum = device->sampleLocationProperties.sampleLocationCoordinateRange[1];
        const uint32_t count = std::min(sampleCount, 16u);
        sampleLocations.resize(count);
        for (uint32_t i = 0; i < count; i++) {
            sampleLocations[i].x = sampleLocationCoordinate(desc.multisampling.sampleLocations[i].x, minimum, maximum);
            sampleLocations[i].y = sampleLocationCoordinate(desc.multisampling.sampleLocations[i].y, minimum, maximum);
        }
        sampleLocationsState.sampleLocationsEnable = VK_TRUE;
        sampleLocationsState.sampleLocationsInfo.sType = VK_STRUCTURE_TYPE_SAMPLE_LOCATIONS_INFO_EXT;
        sampleLocationsState.sampleLocationsInfo.sampleLocationsPerPixel = VkSampleCountFlagBits(sampleCount);
        sampleLocationsState.sampleLocationsInfo.sampleLocationGridSize = {1, 1};
        sampleLocationsState.sampleLocationsInfo.sampleLocationsCount = count;
        sampleLocationsState.sampleLocationsInfo.pSampleLocations = sampleLocations.data();
        multisample.pNext = &sampleLocationsState;
    }

    VkPipelineDepthStencilStateCreateInfo depthStencil{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
    depthStencil.depthTestEnable = desc.depthEnabled;
    depthStencil.depthWriteEnable = desc.depthWriteEnabled;
    depthStencil.depthCompareOp = toVk(desc.depthFunction).value_or(VK_COMPARE_OP_NEVER);
    depthStencil.minDepthBounds = 0.0f;
    depthStencil.maxDepthBounds = 1.0f;

    VkPipelineColorBlendStateCreateInfo colorBlend{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    colorBlend.logicOpEnable = desc.logicOpEnabled;
    colorBlend.logicOp = logicOp.value_or(VK_LOGIC_OP_NO_OP);
    colorBlend.attachmentCount = uint32_t(blendAttachments.size());
    colorBlend.pAttachments = blendAttachments.empty() ? nullptr : blendAttachments.data();

    static const VkDynamicState dynamicStates[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo dynamicState{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
    dynamicState.dynamicStateCount = 2;
    dynamicState.pDynamicStates = dynamicStates;

    VkFormat colorFormats[8];
    for (uint32_t i = 0; i < desc.renderTargetCount; i++) colorFormats[i] = toVk(desc.renderTargetFormat[i]);
    renderPass = createRenderPass(device, colorFormats, desc.renderTargetCount, toVk(desc.depthTargetFormat),
                                  VkSampleCountFlagBits(sampleCount));
    if (renderPass == VK_NULL_HANDLE) return;

    VkGraphicsPipelineCreateInfo pipelineInfo{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
    pipelineInfo.stageCount = uint32_t(stages.size());
    pipelineInfo.pStages = stages.data();
    pipelineInfo.pVertexInputState = &vertexInput;
    pipelineInfo.pInputAssemblyState = &inputAssembly;
    pipelineInfo.pViewportState = &viewportState;
    pipelineInfo.pRasterizationState = &rasterization;
    pipelineInfo.pMultisampleState = &multisample;
    pipelineInfo.pDepthStencilState = &depthStencil;
    pipelineInfo.pColorBlendState = &colorBlend;
    pipelineInfo.pDynamicState = &dynamicState;
    pipelineInfo.layout = layoutHandle(desc.pipelineLayout);
    pipelineInfo.renderPass = renderPass;
    pipelineInfo.subpass = 0;
    const VkResult result = vkCreateGraphicsPipelines(device->vk, VK_NULL_HANDLE, 1, &pipelineInfo, nullptr, &vk);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateGraphicsPipelines", result);
        vk = VK_NULL_HANDLE;
    }
}

VulkanGraphicsPipeline::~VulkanGraphicsPipeline() {
    if (vk != VK_NULL_HANDLE) vkDestroyPipeline(device->vk, vk, nullptr);
    if (renderPass != VK_NULL_HANDLE) vkDestroyRenderPass(device->vk, renderPass, nullptr);
}

VulkanRaytracingPipeline::VulkanRaytracingPipeline(VulkanDevice* device, const RenderRaytracingPipelineDesc& desc,
                                                   const RenderPipeline* previousPipeline)
    : VulkanPipeline(device, Type::RAYTRACING) {
    nameProgramMap.max_load_factor(1.0f);
    uint32_t symbolCount = 0;
    for (uint32_t l = 0; l < desc.librariesCount; l++) symbolCount += desc.libraries[l].symbolsCount;
    // Reserved up front so pointers into these lists stay valid while they fill.
    std::vector<SpecializationData> specializations(symbolCount);
    std::vector<VkPipelineShaderStageCreateInfo> stages;
    std::vector<VkRayTracingShaderGroupCreateInfoKHR> groups;
    std::unordered_map<std::string, uint32_t> stageIndices;
    stages.reserve(symbolCount);
    uint32_t symbolIndex = 0;
    for (uint32_t l = 0; l < desc.librariesCount; l++) {
        const RenderRaytracingPipelineLibrary& library = desc.libraries[l];
        const auto* shader = static_cast<const VulkanShader*>(library.shader);
        for (uint32_t s = 0; s < library.symbolsCount; s++, symbolIndex++) {
            const RenderRaytracingPipelineLibrarySymbol& symbol = library.symbols[s];
            const VkShaderStageFlagBits stage = toVkShaderStage(symbol.type);
            if (stage == 0 || shader == nullptr || symbol.importName == nullptr) {
                fprintf(stderr, "[renderer] Ray-tracing pipeline refused: a symbol has no name, shader or type.\n");
                return;
            }
            const std::string programName = symbol.exportName != nullptr ? symbol.exportName : symbol.importName;
            if (symbol.type == RenderRaytracingPipelineLibrarySymbolType::RAYGEN ||
                symbol.type == RenderRaytracingPipelineLibrarySymbolType::MISS) {
                VkRayTracingShaderGroupCreateInfoKHR group{VK_STRUCTURE_TYPE_RAY_TRACING_SHADER_GROUP_CREATE_INFO_KHR};
                group.type = VK_RAY_TRACING_SHADER_GROUP_TYPE_GENERAL_KHR;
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
            stageInfo.pName = symbol.importName;
            stageInfo.pSpecializationInfo =
                specializations[symbolIndex].fill(symbol.specConstants, symbol.specConstantsCount);
            stages.push_back(stageInfo);
        }
    }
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
        if (unknown || hitGroup.hitGroupName == nullptr) {
            fprintf(stderr, "[renderer] Ray-tracing pipeline refused: a hit group names an unknown program.\n");
            return;
        }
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
    if (desc.pipelineLayout != nullptr) {
        descriptorSetCount =
            uint32_t(static_cast<const VulkanPipelineLayout*>(desc.pipelineLayout)->descriptorSetLayouts.size());
    }
    const VkResult result =
        vkCreateRayTracingPipelinesKHR(device->vk, VK_NULL_HANDLE, VK_NULL_HANDLE, 1, &pipelineInfo, nullptr, &vk);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateRayTracingPipelinesKHR", result);
        vk = VK_NULL_HANDLE;
        return;
    }
    groupCount = uint32_t(groups.size());
}

VulkanRaytracingPipeline::~VulkanRaytracingPipeline() {
    if (vk != VK_NULL_HANDLE) vkDestroyPipeline(device->vk, vk, nullptr);
}

RenderPipelineProgram VulkanRaytracingPipeline::getProgram(const std::string& name) const {
    auto it = nameProgramMap.find(name);
    return it != nameProgramMap.end() ? it->second : RenderPipelineProgram{};
}

}  // namespace PRISMO
