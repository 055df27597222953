#pragma once
// Render-pass set-up shared by framebuffers and the pipelines that must be compatible with them.
#include "vulkan_backend.h"

namespace PRISMO {

// A colour target whose contents carry over between passes; stencil does not apply to colour.
inline VkAttachmentDescription keptColorAttachment(VkFormat format, VkSampleCountFlagBits samples) {
    VkAttachmentDescription attachment{};
    attachment.format = format;
    attachment.samples = samples;
    attachment.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    attachment.initialLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    attachment.finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    return attachment;
}

// One graphics subpass over all attachments. Reports a failure and returns VK_NULL_HANDLE.
inline VkRenderPass createSingleSubpassRenderPass(VkDevice device,
                                                  const std::vector<VkAttachmentDescription>& attachments,
                                                  const std::vector<VkAttachmentReference>& colorReferences,
                                                  const VkAttachmentReference* depthReference) {
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = uint32_t(colorReferences.size());
    subpass.pColorAttachments = colorReferences.empty() ? nullptr : colorReferences.data();
    subpass.pDepthStencilAttachment = depthReference;
    VkRenderPassCreateInfo passInfo{VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO};
    passInfo.attachmentCount = uint32_t(attachments.size());
    passInfo.pAttachments = attachments.empty() ? nullptr : attachments.data();
    passInfo.subpassCount = 1;
    passInfo.pSubpasses = &subpass;
    VkRenderPass renderPass = VK_NULL_HANDLE;
    const VkResult result = vkCreateRenderPass(device, &passInfo, nullptr, &renderPass);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateRenderPass", result);
        return VK_NULL_HANDLE;
    }
    return renderPass;
}

}  // namespace PRISMO
