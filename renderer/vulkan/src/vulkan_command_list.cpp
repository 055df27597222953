/*
 * Records rendering, compute, copy and ray tracing work into one Vulkan command buffer. Recording
 * runs between begin and end, and the pipeline layouts set along the way are remembered because
 * push constants and descriptor sets are bound through them. A framebuffer is also only remembered
 * when set: the first draw or clear opens its render pass, while barriers, copies, resolves,
 * acceleration structure builds and a framebuffer change close it. Barriers also update the layout
 * and stages stored on each resource, and later copies and barriers read these back, so the order
 * of recording matters.
 */
#include "base/platform/log.h"
#include "vulkan_backend.h"

namespace PRISMO {

namespace {

// A texture flagged as a depth target is addressed through its depth aspect alone, any other
// through colour. Barriers and copies both use this, so they agree on the part of the image they
// touch.
VkImageAspectFlags aspectOf(const VulkanTexture* texture) {
    return (texture->desc.flags & RenderTextureFlag::DEPTH_TARGET) ? VK_IMAGE_ASPECT_DEPTH_BIT
                                                                   : VK_IMAGE_ASPECT_COLOR_BIT;
}

// Turns edges into an offset and a size. An inverted rectangle gives a zero size instead of
// wrapping to a huge unsigned one: left 10 and right 4 give max(-6, 0) = 0.
VkRect2D toRect2D(const RenderRect& rect) {
    VkRect2D result;
    result.offset = {rect.left, rect.top};
    result.extent = {uint32_t(std::max(rect.right - rect.left, 0)), uint32_t(std::max(rect.bottom - rect.top, 0))};
    return result;
}

// Fills out with the areas to clear, each on array layer 0 only. With a count of zero rects is not
// read and may be null, and one rectangle covering the full width and height is used instead.
void clearCommonRectVector(uint32_t width, uint32_t height, const RenderRect* rects, uint32_t rectCount,
                           std::vector<VkClearRect>& out) {
    // Callers pass a vector that lives on between calls, so rectangles from an earlier clear must
    // be dropped first.
    out.clear();
    if (rectCount == 0) {
        out.push_back({VkRect2D{{0, 0}, {width, height}}, 0, 1});
        return;
    }
    for (uint32_t i = 0; i < rectCount; i++) out.push_back({toRect2D(rects[i]), 0, 1});
}

}  // namespace

// Gives each list a command pool of its own, from the queue family that matches its type, and
// allocates a single primary command buffer from it. Returns null if either step fails.
std::unique_ptr<VulkanCommandList> VulkanCommandList::create(VulkanDevice* device, RenderCommandListType type) {
    VkCommandPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    // Without this flag the buffer could not be reset on its own, which begin does for each new
    // recording.
    poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    poolInfo.queueFamilyIndex = device->familyIndexFor(type);
    VkCommandPool pool = VK_NULL_HANDLE;
    if (!vulkanSucceeded("vkCreateCommandPool", vkCreateCommandPool(device->vk, &poolInfo, nullptr, &pool))) {
        return nullptr;
    }
    VkCommandBufferAllocateInfo allocateInfo{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    allocateInfo.commandPool = pool;
    allocateInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocateInfo.commandBufferCount = 1;
    VkCommandBuffer commandBuffer = VK_NULL_HANDLE;
    const VkResult result = vkAllocateCommandBuffers(device->vk, &allocateInfo, &commandBuffer);
    if (!vulkanSucceeded("vkAllocateCommandBuffers", result)) {
        // No list exists yet to own the pool, so it has to be destroyed here before giving up.
        vkDestroyCommandPool(device->vk, pool, nullptr);
        return nullptr;
    }
    return std::unique_ptr<VulkanCommandList>(new VulkanCommandList(device, type, pool, commandBuffer));
}

// The GPU must have finished with the command buffer before the list is destroyed. The buffer goes
// first, since it belongs to the pool.
VulkanCommandList::~VulkanCommandList() {
    vkFreeCommandBuffers(device->vk, commandPool, 1, &vk);
    vkDestroyCommandPool(device->vk, commandPool, nullptr);
}

// Throws away the previous recording and starts a new one. The buffer must not be pending on a
// queue at this point, as Vulkan forbids resetting it then.
void VulkanCommandList::begin() {
    vkResetCommandBuffer(vk, 0);
    VkCommandBufferBeginInfo beginInfo{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    vulkanSucceeded("vkBeginCommandBuffer", vkBeginCommandBuffer(vk, &beginInfo));
}

void VulkanCommandList::end() {
    // Vulkan does not allow a command buffer to be ended inside a render pass, so one left open by
    // the last draw or clear is closed first.
    endActiveRenderPass();
    if (!vulkanSucceeded("vkEndCommandBuffer", vkEndCommandBuffer(vk))) return;
    // After a successful end the framebuffer and the layouts are forgotten, so the next recording
    // must set them again before it draws, pushes constants or binds descriptor sets.
    targetFramebuffer = nullptr;
    activeComputePipelineLayout = nullptr;
    activeGraphicsPipelineLayout = nullptr;
    activeRaytracingPipelineLayout = nullptr;
}

// Opens the render pass of the target framebuffer if none is open. Draws and clears call it right
// before recording, so many of them in a row share one pass, and a pass closed by a barrier or
// copy is reopened by the next draw. Does nothing without a framebuffer.
void VulkanCommandList::checkActiveRenderPass() {
    if (activeRenderPass != VK_NULL_HANDLE || targetFramebuffer == nullptr) return;
    VkRenderPassBeginInfo beginInfo{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
    beginInfo.renderPass = targetFramebuffer->renderPass;
    beginInfo.framebuffer = targetFramebuffer->vk;
    // No clear values are passed, so the render pass must not have attachments that clear on load.
    // Clearing is done by clearColor and clearDepth inside the pass.
    beginInfo.renderArea = {{0, 0}, {targetFramebuffer->width, targetFramebuffer->height}};
    vkCmdBeginRenderPass(vk, &beginInfo, VK_SUBPASS_CONTENTS_INLINE);
    // The handle doubles as the flag that a pass is open. It must be set here and reset in
    // endActiveRenderPass, or passes would be begun twice or ended without a beginning.
    activeRenderPass = targetFramebuffer->renderPass;
}

// Can be called at any point of a recording, since it does nothing when no pass is open. The
// framebuffer stays set, so a later draw can open the pass again.
void VulkanCommandList::endActiveRenderPass() {
    if (activeRenderPass == VK_NULL_HANDLE) return;
    vkCmdEndRenderPass(vk);
    activeRenderPass = VK_NULL_HANDLE;
}

// Gathers the given transitions into one pipeline barrier. The source side comes from what the
// previous barrier stored on each resource, the destination side from stages, which is then stored
// for the next barrier. This tracking advances when commands are recorded, not when they run, so
// lists that share a resource must be submitted in the order they were recorded.
void VulkanCommandList::barriers(RenderBarrierStages stages, const RenderBufferBarrier* bufferBarriers,
                                 uint32_t bufferBarriersCount, const RenderTextureBarrier* textureBarriers,
                                 uint32_t textureBarriersCount) {
    if (bufferBarriersCount == 0 && textureBarriersCount == 0) return;
    // The barriers are meant to stand between passes, and image layout changes such as these are
    // not allowed freely inside one.
    endActiveRenderPass();
    const bool raytracing = device->capabilities.raytracing;
    const VkPipelineStageFlags dstStages =
        toVkPipelineStages(stages, raytracing) | VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT;
    // Starting from the top of the pipe keeps the mask from being zero. The stages of each
    // resource are added to it, so the single barrier waits on the union of them all.
    VkPipelineStageFlags srcStages = VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT;
    // Kept per thread so that their storage is reused from call to call, while threads recording
    // different lists do not share them. They must be cleared each time.
    thread_local std::vector<VkBufferMemoryBarrier> bufferMemoryBarriers;
    thread_local std::vector<VkImageMemoryBarrier> imageMemoryBarriers;
    bufferMemoryBarriers.clear();
    imageMemoryBarriers.clear();
    for (uint32_t i = 0; i < bufferBarriersCount; i++) {
        // The caller hands over a const buffer, but its tracked stages are written below, hence
        // the cast.
        auto* buffer = const_cast<VulkanBuffer*>(static_cast<const VulkanBuffer*>(bufferBarriers[i].buffer));
        if (buffer == nullptr) continue;
        VkBufferMemoryBarrier barrier{VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER};
        // Access is given as any read or write on both sides, so the barrier does not depend on
        // knowing how the resource was used. Only the stages narrow it down.
        barrier.srcAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
        barrier.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
        // No queue family ownership is transferred by these barriers.
        barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.buffer = buffer->vk;
        barrier.offset = 0;
        barrier.size = buffer->desc.size;
        bufferMemoryBarriers.push_back(barrier);
        // Buffers are copied to and read without a barrier first, so before its first barrier a buffer may have
        // been used by anything recorded earlier: that barrier waits on all of it.
        srcStages |= buffer->barrierStages == RenderBarrierStage::NONE
                         ? VkPipelineStageFlags(VK_PIPELINE_STAGE_ALL_COMMANDS_BIT)
                         : toVkPipelineStages(buffer->barrierStages, raytracing);
        // Must come after the source stages have been read above, or the barrier would wait on its
        // own destination.
        buffer->barrierStages = stages;
    }
    for (uint32_t i = 0; i < textureBarriersCount; i++) {
        auto* texture = const_cast<VulkanTexture*>(static_cast<const VulkanTexture*>(textureBarriers[i].texture));
        if (texture == nullptr) continue;
        const VkImageLayout newLayout = toVk(textureBarriers[i].layout);
        // A transition into the undefined layout is not legal in Vulkan. Skipping it before
        // anything is written leaves the tracked layout and stages as they were, so they still
        // match the image.
        if (newLayout == VK_IMAGE_LAYOUT_UNDEFINED) {
            platform::log::print(platform::log::Area::Renderer, "A texture barrier to an unknown layout was skipped.");
            continue;
        }
        VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
        barrier.srcAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
        barrier.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
        // The old layout is whatever the last recorded barrier left the texture in.
        barrier.oldLayout = toVk(texture->textureLayout);
        barrier.newLayout = newLayout;
        barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.image = texture->vk;
        barrier.subresourceRange.aspectMask = aspectOf(texture);
        barrier.subresourceRange.baseMipLevel = 0;
        // All mip levels move together, because the texture tracks one layout for the whole image
        // and not one per level.
        barrier.subresourceRange.levelCount = texture->desc.mipLevels;
        barrier.subresourceRange.baseArrayLayer = 0;
        barrier.subresourceRange.layerCount = 1;
        imageMemoryBarriers.push_back(barrier);
        srcStages |= toVkPipelineStages(texture->barrierStages, raytracing);
        // Written only once the barrier holds the old layout. Copies and resolves recorded from
        // here on pass this new layout to Vulkan.
        texture->textureLayout = textureBarriers[i].layout;
        texture->barrierStages = stages;
    }
    // Null resources and unknown layouts are skipped above, so nothing may remain even though the
    // counts were not zero.
    if (bufferMemoryBarriers.empty() && imageMemoryBarriers.empty()) return;
    vkCmdPipelineBarrier(vk, srcStages, dstStages, 0, 0, nullptr, uint32_t(bufferMemoryBarriers.size()),
                         bufferMemoryBarriers.data(), uint32_t(imageMemoryBarriers.size()), imageMemoryBarriers.data());
}

// The arguments count workgroups, not shader invocations: 8, 8, 1 with a local size of 8 by 8 runs
// over 64 by 64 items.
void VulkanCommandList::dispatch(uint32_t x, uint32_t y, uint32_t z) { vkCmdDispatch(vk, x, y, z); }

// Describes the four parts of the shader binding table as address regions and launches width by
// height by depth rays. Recorded only on a device with ray tracing.
void VulkanCommandList::traceRays(uint32_t width, uint32_t height, uint32_t depth,
                                  RenderBufferReference shaderBindingTable,
                                  const RenderShaderBindingGroupsInfo& groupsInfo) {
    if (!device->capabilities.raytracing) return;
    const VkDeviceAddress address = addressOf(shaderBindingTable);
    auto region = [&](const RenderShaderBindingGroupInfo& info, bool rayGen) {
        VkStridedDeviceAddressRegionKHR result{};
        // An empty group gives an all-zero region, which is how Vulkan is told that, for example,
        // no callable shaders are present.
        if (info.size == 0) return result;
        // The start index counts records, so it is scaled by the stride, in 64 bits. With offset
        // 64, index 2 and stride 32 the region begins 64 + 2 * 32 = 128 bytes past the table's
        // address.
        result.deviceAddress = address + info.offset + uint64_t(info.startIndex) * info.stride;
        result.stride = info.stride;
        // Vulkan requires the ray generation region to hold exactly one record, so its size must
        // equal its stride.
        result.size = rayGen ? info.stride : info.size;
        return result;
    };
    const VkStridedDeviceAddressRegionKHR rayGen = region(groupsInfo.rayGen, true);
    const VkStridedDeviceAddressRegionKHR miss = region(groupsInfo.miss, false);
    const VkStridedDeviceAddressRegionKHR hitGroup = region(groupsInfo.hitGroup, false);
    const VkStridedDeviceAddressRegionKHR callable = region(groupsInfo.callable, false);
    vkCmdTraceRaysKHR(vk, &rayGen, &miss, &hitGroup, &callable, width, height, depth);
}

void VulkanCommandList::drawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount,
                                      uint32_t startVertexLocation, uint32_t startInstanceLocation) {
    // Without a framebuffer there is no render pass to draw in, and Vulkan allows draws only
    // inside one.
    if (targetFramebuffer == nullptr) {
        platform::log::print(platform::log::Area::Renderer, "Draw without a framebuffer skipped.");
        return;
    }
    checkActiveRenderPass();
    vkCmdDraw(vk, vertexCountPerInstance, instanceCount, startVertexLocation, startInstanceLocation);
}

// Follows the same path as drawInstanced. The base vertex is signed and is added to each index
// after it has been read from the bound index buffer.
void VulkanCommandList::drawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount,
                                             uint32_t startIndexLocation, int32_t baseVertexLocation,
                                             uint32_t startInstanceLocation) {
    if (targetFramebuffer == nullptr) {
        platform::log::print(platform::log::Area::Renderer, "Draw without a framebuffer skipped.");
        return;
    }
    checkActiveRenderPass();
    vkCmdDrawIndexed(vk, indexCountPerInstance, instanceCount, startIndexLocation, baseVertexLocation,
                     startInstanceLocation);
}

// Binds the pipeline at the bind point of its type, so one of each type can be bound side by side.
// The pipeline layout is not touched and has to be set separately. A null pipeline leaves the
// current binding in place.
void VulkanCommandList::setPipeline(const RenderPipeline* pipeline) {
    const auto* vulkanPipeline = static_cast<const VulkanPipeline*>(pipeline);
    if (vulkanPipeline == nullptr) return;
    switch (vulkanPipeline->type) {
        case VulkanPipeline::Type::COMPUTE:
            vkCmdBindPipeline(vk, VK_PIPELINE_BIND_POINT_COMPUTE, vulkanPipeline->vk);
            break;
        case VulkanPipeline::Type::GRAPHICS:
            vkCmdBindPipeline(vk, VK_PIPELINE_BIND_POINT_GRAPHICS, vulkanPipeline->vk);
            break;
        case VulkanPipeline::Type::RAYTRACING:
            vkCmdBindPipeline(vk, VK_PIPELINE_BIND_POINT_RAY_TRACING_KHR, vulkanPipeline->vk);
            break;
        default:
            break;
    }
}

// Records no command. The pointer is only kept for the compute push constants and descriptor sets
// that follow, so it must be set before them and the layout must stay alive while they are
// recorded.
void VulkanCommandList::setComputePipelineLayout(const RenderPipelineLayout* pipelineLayout) {
    activeComputePipelineLayout = static_cast<const VulkanPipelineLayout*>(pipelineLayout);
}

// Kept apart from the compute layout, so switching between drawing and compute work does not lose
// either one.
void VulkanCommandList::setGraphicsPipelineLayout(const RenderPipelineLayout* pipelineLayout) {
    activeGraphicsPipelineLayout = static_cast<const VulkanPipelineLayout*>(pipelineLayout);
}

void VulkanCommandList::setRaytracingPipelineLayout(const RenderPipelineLayout* pipelineLayout) {
    activeRaytracingPipelineLayout = static_cast<const VulkanPipelineLayout*>(pipelineLayout);
}

// Shared by the three public setters, which differ in the layout and the stages they pass. The
// offset and size come from the layout's range at rangeIndex, so data points at the start of that
// range's values, not at the start of the whole push constant block.
void VulkanCommandList::pushConstants(const VulkanPipelineLayout* layout, VkShaderStageFlags stageMask,
                                      uint32_t rangeIndex, const void* data) {
    if (layout == nullptr || rangeIndex >= layout->pushConstantRanges.size()) {
        platform::log::print(platform::log::Area::Renderer,
                             "Push constants without a layout or past its ranges skipped.");
        return;
    }
    const VkPushConstantRange& range = layout->pushConstantRanges[rangeIndex];
    // Keeps only the stages that belong to the caller's kind of pipeline. A range with none of
    // them, such as a compute range reached through the graphics setter, is left out, as Vulkan
    // does not accept an empty stage mask.
    const VkShaderStageFlags stages = range.stageFlags & stageMask;
    if (stages == 0) return;
    // Vulkan wants the size to be a multiple of 4, so it is rounded up: 6 becomes (6 + 3) & ~3 =
    // 8. The memory behind data must be readable for the rounded size.
    vkCmdPushConstants(vk, layout->vk, stages, range.offset, (range.size + 3) & ~3u, data);
}

void VulkanCommandList::setComputePushConstants(uint32_t rangeIndex, const void* data) {
    pushConstants(activeComputePipelineLayout, VK_SHADER_STAGE_COMPUTE_BIT, rangeIndex, data);
}

void VulkanCommandList::setGraphicsPushConstants(uint32_t rangeIndex, const void* data) {
    pushConstants(activeGraphicsPipelineLayout, VK_SHADER_STAGE_ALL_GRAPHICS, rangeIndex, data);
}

void VulkanCommandList::setRaytracingPushConstants(uint32_t rangeIndex, const void* data) {
    // The combined graphics mask does not contain these stages, so they are listed one by one.
    const VkShaderStageFlags raytracingStages = VK_SHADER_STAGE_RAYGEN_BIT_KHR | VK_SHADER_STAGE_ANY_HIT_BIT_KHR |
                                                VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR | VK_SHADER_STAGE_MISS_BIT_KHR |
                                                VK_SHADER_STAGE_INTERSECTION_BIT_KHR | VK_SHADER_STAGE_CALLABLE_BIT_KHR;
    pushConstants(activeRaytracingPipelineLayout, raytracingStages, rangeIndex, data);
}

// Binds one set at setIndex through the layout for the given bind point. The layout must be set
// beforehand, and it must be compatible with that of the pipeline used by the draw, dispatch or
// trace that follows. No dynamic offsets are passed.
void VulkanCommandList::setDescriptorSet(VkPipelineBindPoint bindPoint, const VulkanPipelineLayout* pipelineLayout,
                                         RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    if (pipelineLayout == nullptr || descriptorSet == nullptr) {
        platform::log::print(platform::log::Area::Renderer, "Descriptor set bound without a layout skipped.");
        return;
    }
    const VkDescriptorSet set = static_cast<VulkanDescriptorSet*>(descriptorSet)->vk;
    vkCmdBindDescriptorSets(vk, bindPoint, pipelineLayout->vk, setIndex, 1, &set, 0, nullptr);
}

void VulkanCommandList::setComputeDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    setDescriptorSet(VK_PIPELINE_BIND_POINT_COMPUTE, activeComputePipelineLayout, descriptorSet, setIndex);
}

void VulkanCommandList::setGraphicsDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    setDescriptorSet(VK_PIPELINE_BIND_POINT_GRAPHICS, activeGraphicsPipelineLayout, descriptorSet, setIndex);
}

void VulkanCommandList::setRaytracingDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    setDescriptorSet(VK_PIPELINE_BIND_POINT_RAY_TRACING_KHR, activeRaytracingPipelineLayout, descriptorSet, setIndex);
}

void VulkanCommandList::setIndexBuffer(const RenderIndexBufferView* view) {
    // With no view or no buffer the previous index buffer stays bound.
    if (view == nullptr || view->buffer.ref == nullptr) return;
    // The result is empty for a format that cannot serve as an index type. Whether 8-bit indices
    // count depends on the device, so support for them is passed in.
    const auto indexType = toVkIndexType(view->format, device->uint8IndexSupported);
    if (!indexType) {
        platform::log::print(platform::log::Area::Renderer,
                             "Index buffer of format %u refused: not an index format this device reads.",
                             unsigned(view->format));
        return;
    }
    vkCmdBindIndexBuffer(vk, static_cast<const VulkanBuffer*>(view->buffer.ref)->vk, view->buffer.offset, *indexType);
}

// Binds viewCount buffers to consecutive slots: a startSlot of 2 with 3 views fills slots 2, 3 and
// 4.
void VulkanCommandList::setVertexBuffers(uint32_t startSlot, const RenderVertexBufferView* views, uint32_t viewCount,
                                         const RenderInputSlot* inputSlots) {
    if (views == nullptr || viewCount == 0) return;
    thread_local std::vector<VkBuffer> buffers;
    thread_local std::vector<VkDeviceSize> offsets;
    buffers.clear();
    offsets.clear();
    for (uint32_t i = 0; i < viewCount; i++) {
        const auto* buffer = static_cast<const VulkanBuffer*>(views[i].buffer.ref);
        // A view without a buffer still takes up an entry. Leaving it out would shift the later
        // buffers into the wrong slots.
        buffers.push_back(buffer != nullptr ? buffer->vk : VK_NULL_HANDLE);
        offsets.push_back(views[i].buffer.offset);
    }
    vkCmdBindVertexBuffers(vk, startSlot, viewCount, buffers.data(), offsets.data());
}

void VulkanCommandList::setViewports(const RenderViewport* viewports, uint32_t count) {
    // The array is handed to Vulkan by a cast, without converting it, so both structures must keep
    // the same field order as well as the same size. The check covers only the size.
    static_assert(sizeof(RenderViewport) == sizeof(VkViewport));
    if (viewports == nullptr || count == 0) return;
    vkCmdSetViewport(vk, 0, count, reinterpret_cast<const VkViewport*>(viewports));
}

// Replaces the scissors from index 0 up to count - 1. Edges are converted to offset and size, so
// unlike viewports they cannot be passed on directly.
void VulkanCommandList::setScissors(const RenderRect* scissorRects, uint32_t count) {
    if (scissorRects == nullptr || count == 0) return;
    // A single rectangle is handled on the stack, without touching the per-thread vector.
    if (count == 1) {
        const VkRect2D rect = toRect2D(scissorRects[0]);
        vkCmdSetScissor(vk, 0, 1, &rect);
        return;
    }
    thread_local std::vector<VkRect2D> rects;
    rects.clear();
    for (uint32_t i = 0; i < count; i++) rects.push_back(toRect2D(scissorRects[i]));
    vkCmdSetScissor(vk, 0, count, rects.data());
}

// Ends the pass of the previous framebuffer, since a render pass is tied to the one it was begun
// with. The new pass is not begun here, so barriers and copies can still be recorded before the
// first draw. Null leaves the list without a target, and draws and clears are then skipped.
void VulkanCommandList::setFramebuffer(const RenderFramebuffer* framebuffer) {
    endActiveRenderPass();
    targetFramebuffer = static_cast<const VulkanFramebuffer*>(framebuffer);
}

// Clears the given rectangles, or the whole framebuffer when the count is zero, as a command
// within the render pass. The index selects a colour attachment of the current framebuffer, so
// setFramebuffer must come first.
void VulkanCommandList::clearColor(uint32_t attachmentIndex, RenderColor colorValue, const RenderRect* clearRects,
                                   uint32_t clearRectsCount) {
    if (targetFramebuffer == nullptr || attachmentIndex >= targetFramebuffer->colorAttachments.size()) {
        platform::log::print(platform::log::Area::Renderer, "Colour clear without such an attachment skipped.");
        return;
    }
    // vkCmdClearAttachments is only valid inside a render pass, so a clear has to open it just as
    // a draw does.
    checkActiveRenderPass();
    thread_local std::vector<VkClearRect> rects;
    clearCommonRectVector(targetFramebuffer->width, targetFramebuffer->height, clearRects, clearRectsCount, rects);
    VkClearAttachment attachment{};
    attachment.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
    attachment.colorAttachment = attachmentIndex;
    // The colour is given as floats, which suits attachments with float or normalised formats.
    attachment.clearValue.color = {{colorValue.r, colorValue.g, colorValue.b, colorValue.a}};
    vkCmdClearAttachments(vk, 1, &attachment, uint32_t(rects.size()), rects.data());
}

void VulkanCommandList::clearDepth(bool clearDepth, float depthValue, const RenderRect* clearRects,
                                   uint32_t clearRectsCount) {
    if (targetFramebuffer == nullptr || targetFramebuffer->depthAttachment == nullptr) {
        platform::log::print(platform::log::Area::Renderer, "Depth clear without a depth attachment skipped.");
        return;
    }
    checkActiveRenderPass();
    // The pass has been opened by now, so a call with the flag off clears nothing but still begins
    // the render pass.
    if (!clearDepth) return;
    thread_local std::vector<VkClearRect> rects;
    clearCommonRectVector(targetFramebuffer->width, targetFramebuffer->height, clearRects, clearRectsCount, rects);
    VkClearAttachment attachment{};
    attachment.aspectMask = VK_IMAGE_ASPECT_DEPTH_BIT;
    // The stencil value is only a filler, because the aspect mask above selects depth alone.
    attachment.clearValue.depthStencil = {depthValue, 0};
    vkCmdClearAttachments(vk, 1, &attachment, uint32_t(rects.size()), rects.data());
}

// Copies size bytes between the offsets held in the two references. Both ranges must lie within
// their buffers, as nothing here checks them.
void VulkanCommandList::copyBufferRegion(RenderBufferReference dstBuffer, RenderBufferReference srcBuffer,
                                         uint64_t size) {
    // Vulkan allows copy commands only outside a render pass. The pass is ended even when the
    // checks below then skip the copy.
    endActiveRenderPass();
    const auto* dst = static_cast<const VulkanBuffer*>(dstBuffer.ref);
    const auto* src = static_cast<const VulkanBuffer*>(srcBuffer.ref);
    if (dst == nullptr || src == nullptr || size == 0) return;
    // Vulkan takes the source offset first, the reverse of this method's own parameter order.
    const VkBufferCopy region{srcBuffer.offset, dstBuffer.offset, size};
    vkCmdCopyBuffer(vk, src->vk, dst->vk, 1, &region);
}

void VulkanCommandList::copyBuffer(const RenderBuffer* dstBuffer, const RenderBuffer* srcBuffer) {
    endActiveRenderPass();
    const auto* dst = static_cast<const VulkanBuffer*>(dstBuffer);
    const auto* src = static_cast<const VulkanBuffer*>(srcBuffer);
    if (dst == nullptr || src == nullptr) return;
    // The destination decides the size, so the source must be at least as large.
    const VkBufferCopy region{0, 0, dst->desc.size};
    vkCmdCopyBuffer(vk, src->vk, dst->vk, 1, &region);
}

// Picks one of three copies from the location types: buffer to texture, texture to buffer, or
// texture to texture. A combination that fits none of them, or lacks the resource it needs,
// records nothing. The textures must already have been moved by barriers to layouts that allow
// copying, since the tracked layout is what Vulkan is told.
void VulkanCommandList::copyTextureRegion(const RenderTextureCopyLocation& dstLocation,
                                          const RenderTextureCopyLocation& srcLocation, uint32_t dstX, uint32_t dstY,
                                          uint32_t dstZ, const RenderBox* srcBox) {
    endActiveRenderPass();
    const auto* dstTexture = static_cast<const VulkanTexture*>(dstLocation.texture);
    const auto* srcTexture = static_cast<const VulkanTexture*>(srcLocation.texture);
    // Buffer row length and image height are counted in texels but must cover whole blocks for
    // compressed formats. With blocks 4 texels wide a row of 10 becomes (10 + 3) & ~3 = 12, while
    // other formats keep 10.
    auto blockRound = [](uint32_t value, const VulkanTexture* texture) {
        return RenderFormatIsBlockCompressed(texture->desc.format) ? (value + 3) & ~3u : value;
    };
    if (dstLocation.type == RenderTextureCopyType::SUBRESOURCE &&
        srcLocation.type == RenderTextureCopyType::PLACED_FOOTPRINT && dstTexture != nullptr &&
        srcLocation.buffer != nullptr) {
        const auto& footprint = srcLocation.placedFootprint;
        VkBufferImageCopy region{};
        region.bufferOffset = footprint.offset;
        region.bufferRowLength = blockRound(footprint.rowWidth, dstTexture);
        region.bufferImageHeight = blockRound(footprint.height, dstTexture);
        // The subresource index is used directly as the mip level, always on array layer 0.
        region.imageSubresource = {aspectOf(dstTexture), dstLocation.subresource.index, 0, 1};
        region.imageOffset = {int32_t(dstX), int32_t(dstY), int32_t(dstZ)};
        // The extent is not rounded like the row length. It is the real size of the area, which at
        // the edge of a small mip may end inside a block.
        region.imageExtent = {footprint.width, footprint.height, footprint.depth};
        vkCmdCopyBufferToImage(vk, static_cast<const VulkanBuffer*>(srcLocation.buffer)->vk, dstTexture->vk,
                               toVk(dstTexture->textureLayout), 1, &region);
    } else if (dstLocation.type == RenderTextureCopyType::PLACED_FOOTPRINT &&
               srcLocation.type == RenderTextureCopyType::SUBRESOURCE && srcTexture != nullptr &&
               dstLocation.buffer != nullptr) {
        const auto& footprint = dstLocation.placedFootprint;
        VkBufferImageCopy region{};
        region.bufferOffset = footprint.offset;
        region.bufferRowLength = blockRound(footprint.rowWidth, srcTexture);
        region.bufferImageHeight = blockRound(footprint.height, srcTexture);
        region.imageSubresource = {aspectOf(srcTexture), srcLocation.subresource.index, 0, 1};
        // Only the origin of the box is used here, and the size of the copied area comes from the
        // footprint. Without a box the copy starts at the texture's origin.
        if (srcBox != nullptr) region.imageOffset = {srcBox->left, srcBox->top, srcBox->front};
        region.imageExtent = {footprint.width, footprint.height, footprint.depth};
        vkCmdCopyImageToBuffer(vk, srcTexture->vk, toVk(srcTexture->textureLayout),
                               static_cast<const VulkanBuffer*>(dstLocation.buffer)->vk, 1, &region);
    } else if (dstTexture != nullptr && srcTexture != nullptr) {
        VkImageCopy region{};
        region.srcSubresource = {aspectOf(srcTexture), srcLocation.subresource.index, 0, 1};
        region.dstSubresource = {aspectOf(dstTexture), dstLocation.subresource.index, 0, 1};
        region.dstOffset = {int32_t(dstX), int32_t(dstY), int32_t(dstZ)};
        if (srcBox != nullptr) {
            region.srcOffset = {srcBox->left, srcBox->top, srcBox->front};
            // The box holds edges, and right, bottom and back are exclusive: from 16 to 48 is 32
            // texels. They must not lie before their opposite edges, as the difference is
            // converted to unsigned.
            region.extent = {uint32_t(srcBox->right - srcBox->left), uint32_t(srcBox->bottom - srcBox->top),
                             uint32_t(srcBox->back - srcBox->front)};
        } else {
            region.extent = {srcTexture->desc.width, srcTexture->desc.height, srcTexture->desc.depth};
        }
        vkCmdCopyImage(vk, srcTexture->vk, toVk(srcTexture->textureLayout), dstTexture->vk,
                       toVk(dstTexture->textureLayout), 1, &region);
    }
}

// Copies every mip level of the destination with one command and one region per level. The source
// must have at least as many levels, with matching sizes, because both the count and the extents
// come from the destination.
void VulkanCommandList::copyTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) {
    endActiveRenderPass();
    const auto* dst = static_cast<const VulkanTexture*>(dstTexture);
    const auto* src = static_cast<const VulkanTexture*>(srcTexture);
    if (dst == nullptr || src == nullptr) return;
    thread_local std::vector<VkImageCopy> regions;
    regions.clear();
    for (uint32_t level = 0; level < dst->desc.mipLevels; level++) {
        VkImageCopy region{};
        region.srcSubresource = {aspectOf(src), level, 0, 1};
        region.dstSubresource = {aspectOf(dst), level, 0, 1};
        // Each level halves the size but never goes below one texel. A 256 by 64 texture at level
        // 7 gives 256 >> 7 = 2 and 64 >> 7 = 0, which is raised to 1.
        region.extent = {std::max(dst->desc.width >> level, 1u), std::max(dst->desc.height >> level, 1u),
                         std::max(uint32_t(dst->desc.depth) >> level, 1u)};
        regions.push_back(region);
    }
    vkCmdCopyImage(vk, src->vk, toVk(src->textureLayout), dst->vk, toVk(dst->textureLayout), uint32_t(regions.size()),
                   regions.data());
}

// With no offset and no source rectangle the region version resolves an area as large as the
// destination, starting at the origin of both textures.
void VulkanCommandList::resolveTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) {
    resolveTextureRegion(dstTexture, 0, 0, srcTexture, nullptr);
}

// Averages or otherwise reduces a multisampled source into a single-sampled destination, on mip
// level 0 and the colour aspect only. Both textures must be in layouts that suit a resolve, set by
// earlier barriers.
void VulkanCommandList::resolveTextureRegion(const RenderTexture* dstTexture, uint32_t dstX, uint32_t dstY,
                                             const RenderTexture* srcTexture, const RenderRect* srcRect) {
    endActiveRenderPass();
    const auto* dst = static_cast<const VulkanTexture*>(dstTexture);
    const auto* src = static_cast<const VulkanTexture*>(srcTexture);
    if (dst == nullptr || src == nullptr) return;
    VkImageResolve region{};
    region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.dstOffset = {int32_t(dstX), int32_t(dstY), 0};
    if (srcRect != nullptr) {
        region.srcOffset = {srcRect->left, srcRect->top, 0};
        // The size follows from the source rectangle, and the destination offset only moves where
        // it lands. Edges 100, 50, 300, 200 give 200 by 150 texels, which must fit into the
        // destination from dstX and dstY on.
        region.extent = {uint32_t(srcRect->right - srcRect->left), uint32_t(srcRect->bottom - srcRect->top),
                         dst->desc.depth};
    } else {
        region.extent = {dst->desc.width, dst->desc.height, dst->desc.depth};
    }
    vkCmdResolveImage(vk, src->vk, toVk(src->textureLayout), dst->vk, toVk(dst->textureLayout), 1, &region);
}

void VulkanCommandList::buildBottomLevelAS(const RenderAccelerationStructure* dstAccelerationStructure,
                                           RenderBufferReference scratchBuffer,
                                           const RenderBottomLevelASBuildInfo& buildInfo) {
    // Acceleration structure builds, like copies, must be recorded outside a render pass.
    endActiveRenderPass();
    if (!device->capabilities.raytracing || dstAccelerationStructure == nullptr) return;
    VkAccelerationStructureBuildGeometryInfoKHR geometryInfo{
        VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR};
    geometryInfo.type = VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR;
    // Vulkan does not allow both preferences together, so the build info should ask for at most
    // one of them.
    geometryInfo.flags = (buildInfo.preferFastBuild ? VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_BUILD_BIT_KHR : 0) |
                         (buildInfo.preferFastTrace ? VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_TRACE_BIT_KHR : 0);
    geometryInfo.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
    geometryInfo.dstAccelerationStructure =
        static_cast<const VulkanAccelerationStructure*>(dstAccelerationStructure)->vk;
    geometryInfo.geometryCount = buildInfo.meshCount;
    // The build data is a plain byte store that must already hold Vulkan geometry structures, one
    // per mesh. It is read while the command is recorded, but the buffers those structures point
    // to must stay valid until the build has run.
    geometryInfo.pGeometries = reinterpret_cast<const VkAccelerationStructureGeometryKHR*>(buildInfo.buildData.data());
    geometryInfo.scratchData.deviceAddress = addressOf(scratchBuffer);
    VkAccelerationStructureBuildRangeInfoKHR range{};
    range.primitiveCount = buildInfo.primitiveCount;
    const VkAccelerationStructureBuildRangeInfoKHR* ranges = &range;
    vkCmdBuildAccelerationStructuresKHR(vk, 1, &geometryInfo, &ranges);
}

// Builds the structure that places bottom-level ones in the scene. All instances form one
// geometry, whose data the GPU reads from instancesBuffer when the build runs, so the buffer must
// be filled and visible to it by then.
void VulkanCommandList::buildTopLevelAS(const RenderAccelerationStructure* dstAccelerationStructure,
                                        RenderBufferReference scratchBuffer, RenderBufferReference instancesBuffer,
                                        const RenderTopLevelASBuildInfo& buildInfo) {
    endActiveRenderPass();
    if (!device->capabilities.raytracing || dstAccelerationStructure == nullptr) return;
    VkAccelerationStructureGeometryKHR geometry{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR};
    geometry.geometryType = VK_GEOMETRY_TYPE_INSTANCES_KHR;
    geometry.geometry.instances.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_INSTANCES_DATA_KHR;
    // The buffer holds the instance structures themselves, packed one after another, and not a
    // list of addresses to them.
    geometry.geometry.instances.arrayOfPointers = VK_FALSE;
    geometry.geometry.instances.data.deviceAddress = addressOf(instancesBuffer);
    VkAccelerationStructureBuildGeometryInfoKHR geometryInfo{
        VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR};
    geometryInfo.type = VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR;
    geometryInfo.flags = (buildInfo.preferFastBuild ? VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_BUILD_BIT_KHR : 0) |
                         (buildInfo.preferFastTrace ? VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_TRACE_BIT_KHR : 0);
    geometryInfo.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
    geometryInfo.dstAccelerationStructure =
        static_cast<const VulkanAccelerationStructure*>(dstAccelerationStructure)->vk;
    geometryInfo.geometryCount = 1;
    geometryInfo.pGeometries = &geometry;
    // The scratch memory is working space for the build and must not be used by another build
    // running at the same time.
    geometryInfo.scratchData.deviceAddress = addressOf(scratchBuffer);
    VkAccelerationStructureBuildRangeInfoKHR range{};
    // For instance geometry one primitive is one instance, so this is the number of structures
    // read from the buffer.
    range.primitiveCount = buildInfo.instanceCount;
    // Vulkan expects an array with one pointer per structure being built. With one build and one
    // geometry the address of a single local pointer is enough, and it only has to last for the
    // call.
    const VkAccelerationStructureBuildRangeInfoKHR* ranges = &range;
    vkCmdBuildAccelerationStructuresKHR(vk, 1, &geometryInfo, &ranges);
}

}  // namespace PRISMO
