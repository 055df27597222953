/*
 * Builds a Vulkan framebuffer together with the render pass it belongs to, from the colour and
 * depth textures in a descriptor. The attachments are first gathered into one set of parallel
 * lists, colours before depth, from which the render pass and then the framebuffer are created.
 * The finished object owns both handles but only points at the textures, so these must outlive its
 * use. Contents are kept across the pass, and the depth layout does not change in it.
 */
#include "base/platform/log.h"
#include "vulkan_backend.h"
#include "vulkan_render_pass.h"

namespace PRISMO {

namespace {

// What a framebuffer is made of: its attachments in render-pass order and the size taken from the first of them.
struct FramebufferAttachments {
    std::vector<const VulkanTexture*> colors;
    const VulkanTexture* depth = nullptr;
    bool depthReadOnly = false;
    uint32_t width = 0;
    uint32_t height = 0;
    // Entry i here and in descriptions is the same attachment: colours come first in descriptor
    // order, then depth if there is one.
    std::vector<VkImageView> views;
    std::vector<VkAttachmentDescription> descriptions;
    std::vector<VkAttachmentReference> colorReferences;
    // Meaningful only when depth is set; create passes null to the render pass otherwise.
    VkAttachmentReference depthReference{};
};

// Appends one view, description and reference per colour texture, and stops at the first one
// without an image view. With no colours it succeeds and leaves the size at zero for the depth
// attachment to set.
bool describeColorAttachments(const RenderFramebufferDesc& desc, FramebufferAttachments& out) {
    for (uint32_t i = 0; i < desc.colorAttachmentsCount; i++) {
        const auto* texture = static_cast<const VulkanTexture*>(desc.colorAttachments[i]);
        if (texture == nullptr || texture->imageView == VK_NULL_HANDLE) {
            platform::log::print(platform::log::Area::Renderer,
                                 "Framebuffer refused: colour attachment %u has no image view.", i);
            return false;
        }
        out.colors.push_back(texture);
        out.views.push_back(texture->imageView);
        // Later attachments are not compared with this size, so the caller must supply textures at
        // least as large as the first.
        if (i == 0) {
            out.width = texture->desc.width;
            out.height = texture->desc.height;
        }
        out.colorReferences.push_back({i, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL});
        out.descriptions.push_back(keptColorAttachment(toVk(texture->desc.format),
                                                       VkSampleCountFlagBits(texture->desc.multisampling.sampleCount)));
    }
    return true;
}

// Adds the depth texture after the colours, so it must run after describeColorAttachments. Having
// no depth attachment is valid and leaves depth null.
bool describeDepthAttachment(const VulkanDevice& device, const RenderFramebufferDesc& desc,
                             FramebufferAttachments& out) {
    if (desc.depthAttachment == nullptr) return true;
    const auto* texture = static_cast<const VulkanTexture*>(desc.depthAttachment);
    if (texture->imageView == VK_NULL_HANDLE) {
        platform::log::print(platform::log::Area::Renderer,
                             "Framebuffer refused: the depth attachment has no image view.");
        return false;
    }
    out.depth = texture;
    out.depthReadOnly = desc.depthAttachmentReadOnly;
    out.views.push_back(texture->imageView);
    if (desc.colorAttachmentsCount == 0) {
        out.width = texture->desc.width;
        out.height = texture->desc.height;
    }
    const VkImageLayout layout = out.depthReadOnly ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL
                                                   : VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    // Taken before the depth description is appended, so the count is the index it will get: with
    // two colours at 0 and 1, depth is 2.
    out.depthReference = {uint32_t(out.descriptions.size()), layout};
    // A store operation counts as a write even if the pass only tests depth. With the none
    // operations a read-only pass does not touch the contents; without support it falls back to
    // load and store.
    const bool none = out.depthReadOnly && device.loadStoreOpNoneSupported;
    VkAttachmentDescription attachment{};
    attachment.format = toVk(texture->desc.format);
    attachment.samples = VkSampleCountFlagBits(texture->desc.multisampling.sampleCount);
    attachment.loadOp = none ? VK_ATTACHMENT_LOAD_OP_NONE_EXT : VK_ATTACHMENT_LOAD_OP_LOAD;
    attachment.storeOp = none ? VK_ATTACHMENT_STORE_OP_NONE : VK_ATTACHMENT_STORE_OP_STORE;
    attachment.stencilLoadOp = attachment.loadOp;
    attachment.stencilStoreOp = attachment.storeOp;
    // Equal initial and final layouts mean the render pass makes no transition, so the texture
    // must already be in this layout when the pass begins.
    attachment.initialLayout = layout;
    attachment.finalLayout = layout;
    out.descriptions.push_back(attachment);
    return true;
}

}  // namespace

// Returns null if an attachment is refused or a Vulkan call fails. The render pass comes first
// because vkCreateFramebuffer needs it.
std::unique_ptr<VulkanFramebuffer> VulkanFramebuffer::create(VulkanDevice* device, const RenderFramebufferDesc& desc) {
    FramebufferAttachments parts;
    if (!describeColorAttachments(desc, parts) || !describeDepthAttachment(*device, desc, parts)) return nullptr;
    const VkRenderPass renderPass =
        createSingleSubpassRenderPass(device->vk, parts.descriptions, parts.colorReferences,
                                      parts.depth != nullptr ? &parts.depthReference : nullptr);
    if (renderPass == VK_NULL_HANDLE) return nullptr;
    VkFramebufferCreateInfo framebufferInfo{VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO};
    framebufferInfo.renderPass = renderPass;
    framebufferInfo.attachmentCount = uint32_t(parts.views.size());
    framebufferInfo.pAttachments = parts.views.empty() ? nullptr : parts.views.data();
    framebufferInfo.width = parts.width;
    framebufferInfo.height = parts.height;
    framebufferInfo.layers = 1;
    VkFramebuffer handle = VK_NULL_HANDLE;
    if (!vulkanSucceeded("vkCreateFramebuffer", vkCreateFramebuffer(device->vk, &framebufferInfo, nullptr, &handle))) {
        // No object owns the render pass yet, so it has to be destroyed by hand here. Once the
        // VulkanFramebuffer exists, its destructor takes care of both handles.
        vkDestroyRenderPass(device->vk, renderPass, nullptr);
        return nullptr;
    }
    std::unique_ptr<VulkanFramebuffer> framebuffer(new VulkanFramebuffer(device, handle, renderPass));
    framebuffer->colorAttachments = std::move(parts.colors);
    framebuffer->depthAttachment = parts.depth;
    framebuffer->depthAttachmentReadOnly = parts.depthReadOnly;
    framebuffer->width = parts.width;
    framebuffer->height = parts.height;
    return framebuffer;
}

// Goes through the device, which must therefore still be alive, and the GPU must have finished
// with both objects.
VulkanFramebuffer::~VulkanFramebuffer() {
    vkDestroyFramebuffer(device->vk, vk, nullptr);
    vkDestroyRenderPass(device->vk, renderPass, nullptr);
}

// Compares addresses, so another texture object over the same image does not count as contained.
bool VulkanFramebuffer::contains(const VulkanTexture* texture) const {
    if (texture == depthAttachment) return true;
    for (const VulkanTexture* color : colorAttachments) {
        if (color == texture) return true;
    }
    return false;
}

}  // namespace PRISMO
