#include "vulkan_backend.h"
#include "vulkan_render_pass.h"

namespace PRISMO {

VulkanFramebuffer::VulkanFramebuffer(VulkanDevice* device, const RenderFramebufferDesc& desc) : device(device) {
    std::vector<VkImageView> views;
    std::vector<VkAttachmentDescription> attachments;
    std::vector<VkAttachmentReference> colorReferences;
    for (uint32_t i = 0; i < desc.colorAttachmentsCount; i++) {
        const auto* texture = static_cast<const VulkanTexture*>(desc.colorAttachments[i]);
        if (texture == nullptr || texture->imageView == VK_NULL_HANDLE) {
            fprintf(stderr, "[renderer] Framebuffer refused: colour attachment %u has no image view.\n", i);
            return;
        }
        colorAttachments.push_back(texture);
        views.push_back(texture->imageView);
        if (i == 0) {
            width = texture->desc.width;
            height = texture->desc.height;
        }
        colorReferences.push_back({i, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL});
        attachments.push_back(keptColorAttachment(toVk(texture->desc.format),
                                                  VkSampleCountFlagBits(texture->desc.multisampling.sampleCount)));
    }
    VkAttachmentReference depthReference{};
    if (desc.depthAttachment != nullptr) {
        const auto* texture = static_cast<const VulkanTexture*>(desc.depthAttachment);
        if (texture->imageView == VK_NULL_HANDLE) {
            fprintf(stderr, "[renderer] Framebuffer refused: the depth attachment has no image view.\n");
            return;
        }
        depthAttachment = texture;
        depthAttachmentReadOnly = desc.depthAttachmentReadOnly;
        views.push_back(texture->imageView);
        if (desc.colorAttachmentsCount == 0) {
            width = texture->desc.width;
            height = texture->desc.height;
        }
        const VkImageLayout layout = depthAttachmentReadOnly ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL
                                                             : VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
        depthReference = {uint32_t(attachments.size()), layout};
        const bool none = depthAttachmentReadOnly && device->loadStoreOpNoneSupported;
        VkAttachmentDescription attachment{};
        attachment.format = toVk(texture->desc.format);
        attachment.samples = VkSampleCountFlagBits(texture->desc.multisampling.sampleCount);
        attachment.loadOp = none ? VK_ATTACHMENT_LOAD_OP_NONE_EXT : VK_ATTACHMENT_LOAD_OP_LOAD;
        attachment.storeOp = none ? VK_ATTACHMENT_STORE_OP_NONE : VK_ATTACHMENT_STORE_OP_STORE;
        attachment.stencilLoadOp = attachment.loadOp;
        attachment.stencilStoreOp = attachment.storeOp;
        attachment.initialLayout = layout;
        attachment.finalLayout = layout;
        attachments.push_back(attachment);
    }
    renderPass = createSingleSubpassRenderPass(device->vk, attachments, colorReferences,
                                               depthAttachment != nullptr ? &depthReference : nullptr);
    if (renderPass == VK_NULL_HANDLE) {
        return;
    }
    VkFramebufferCreateInfo framebufferInfo{VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO};
    framebufferInfo.renderPass = renderPass;
    framebufferInfo.attachmentCount = uint32_t(views.size());
    framebufferInfo.pAttachments = views.empty() ? nullptr : views.data();
    framebufferInfo.width = width;
    framebufferInfo.height = height;
    framebufferInfo.layers = 1;
    const VkResult result = vkCreateFramebuffer(device->vk, &framebufferInfo, nullptr, &vk);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateFramebuffer", result);
        vk = VK_NULL_HANDLE;
    }
}

VulkanFramebuffer::~VulkanFramebuffer() {
    if (vk != VK_NULL_HANDLE) vkDestroyFramebuffer(device->vk, vk, nullptr);
    if (renderPass != VK_NULL_HANDLE) vkDestroyRenderPass(device->vk, renderPass, nullptr);
}

bool VulkanFramebuffer::contains(const VulkanTexture* texture) const {
    if (texture == depthAttachment) return true;
    for (const VulkanTexture* color : colorAttachments) {
        if (color == texture) return true;
    }
    return false;
}

}  // namespace PRISMO
