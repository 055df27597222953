/*
 * Puts the handles of Vulkan objects behind the abstract render interface. VulkanInterface holds
 * the instance and makes a VulkanDevice, which makes the resources, pipelines and command queues.
 * Work goes from a command list, which records into its own command buffer, to a command queue,
 * which submits to a VkQueue it may share with other command queues, and on to a swap chain that
 * presents. The device holds the shared state: allocator, queue families, limits and feature
 * flags. Links to a parent are plain pointers, so children go first: views before their resource,
 * pool contents before the pool, swap chains before their queue, devices before the interface.
 */
#pragma once
// The Vulkan implementation of the render interface. Private to the back end: the renderer sees only the
// abstract classes. Every object keeps a plain pointer to its device; a device outlives what it created.
// Objects are made only by their static create(), which refuses a bad description or reports a driver failure
// and returns null; an object that exists holds all its API objects.
#include <volk.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/vk_memory/vk_memory.h"
#include "renderer/interface/render_interface.h"
#include "renderer/interface/render_interface_options.h"
#include "renderer/vulkan/vulkan_tables.h"

namespace PRISMO {

// The types point at one another in circles, so these names come first. Until a type's full
// definition below, inline code may store such a pointer but not follow it, which is why the
// inline constructors only copy their arguments.
struct VulkanInterface;
struct VulkanDevice;
struct VulkanCommandQueue;
struct VulkanSwapChain;
struct VulkanPool;

// Sample counts a description may ask for: a power of two from 1 to 64.
inline bool validSampleCount(uint32_t count) { return count >= 1 && count <= 64 && (count & (count - 1)) == 0; }

// Prints "<call> failed with error code 0x<hex>." on standard error.
void reportVulkanFailure(const char* call, VkResult result);
// True on VK_SUCCESS; otherwise reports the failure of `call` and returns false.
bool vulkanSucceeded(const char* call, VkResult result);

// A VkBuffer paired with the allocation that backs it. The two are handed to the constructor
// together and live as long as the object, so a copy of either handle is stale once the buffer is
// destroyed.
struct VulkanBuffer : RenderBuffer {
    VkBuffer vk = VK_NULL_HANDLE;
    VulkanDevice* device = nullptr;
    // Not owned, so the pool must outlive the buffer. VulkanDevice::createBuffer has no pool to
    // name, so code that reads this must allow for null.
    VulkanPool* pool = nullptr;
    vkmem::Allocation* allocation = nullptr;
    RenderBufferDesc desc;
    // Held on the buffer and not on a command list, so lists that use the same buffer share one
    // value. Zero means no stage yet.
    RenderBarrierStages barrierStages = 0;

    static std::unique_ptr<VulkanBuffer> create(VulkanDevice* device, VulkanPool* pool, const RenderBufferDesc& desc);
    ~VulkanBuffer() override;
    void* map(uint32_t subresource, const RenderRange* readRange) override;
    void unmap(uint32_t subresource, const RenderRange* writtenRange) override;
    std::unique_ptr<RenderBufferFormattedView> createBufferFormattedView(RenderFormat format) override;
    void setName(const std::string& name) override {}
    // Vulkan gives an address only for a buffer created with the device-address usage, so that
    // usage must be among the flags at creation.
    VkDeviceAddress deviceAddress() const;

private:
    VulkanBuffer(VulkanDevice* device, VulkanPool* pool, const RenderBufferDesc& desc, VkBuffer vk,
                 vkmem::Allocation* allocation)
        : vk(vk), device(device), pool(pool), allocation(allocation), desc(desc) {}
};

// The device address a reference points at; 0 for no buffer.
VkDeviceAddress addressOf(const RenderBufferReference& reference);

// A typed window on a buffer, for shader access by texel. It does not keep the buffer alive;
// destroy the view first.
struct VulkanBufferFormattedView : RenderBufferFormattedView {
    VkBufferView vk = VK_NULL_HANDLE;
    VulkanBuffer* buffer = nullptr;

    static std::unique_ptr<VulkanBufferFormattedView> create(VulkanBuffer* buffer, RenderFormat format);
    ~VulkanBufferFormattedView() override;

private:
    VulkanBufferFormattedView(VulkanBuffer* buffer, VkBufferView vk) : vk(vk), buffer(buffer) {}
};

// An image with its default view, format and tracked layout. The image comes either from create(),
// with an allocation behind it, or from wrapSwapChainImage(), where the presentation engine
// supplies the memory.
struct VulkanTexture : RenderTexture {
    VkImage vk = VK_NULL_HANDLE;
    VkImageView imageView = VK_NULL_HANDLE;
    VkFormat imageFormat = VK_FORMAT_UNDEFINED;
    VkImageSubresourceRange imageSubresourceRange{};
    VulkanDevice* device = nullptr;
    VulkanPool* pool = nullptr;
    vkmem::Allocation* allocation = nullptr;
    // Current layout as the back end tracks it, one value for the whole texture and not one per
    // mip level or array layer. It must agree with what the GPU will see when the recorded
    // commands run, because a barrier that names a wrong old layout is invalid in Vulkan.
    RenderTextureLayout textureLayout = RenderTextureLayout::UNKNOWN;
    RenderBarrierStages barrierStages = 0;
    // Tells whether the image is this object's to destroy. Images of a swap chain go with
    // vkDestroySwapchainKHR, and destroying one separately is an error, so a wrapped image must
    // leave this false.
    bool ownership = false;
    RenderTextureDesc desc;

    static std::unique_ptr<VulkanTexture> create(VulkanDevice* device, VulkanPool* pool, const RenderTextureDesc& desc);
    // A texture over an image the swap chain owns; a view that cannot be made is reported and left null.
    static std::unique_ptr<VulkanTexture> wrapSwapChainImage(VulkanDevice* device, VkImage image,
                                                             const RenderTextureDesc& desc, VkFormat format);
    ~VulkanTexture() override;
    std::unique_ptr<RenderTextureView> createTextureView(const RenderTextureViewDesc& desc) override;
    void setName(const std::string& name) override {}
    // Public so that the view can be dropped while the texture object lives on. A swap chain needs
    // this: views of its images must be gone before the chain that owns the images is destroyed.
    void releaseImageView();

private:
    VulkanTexture(VulkanDevice* device, VulkanPool* pool, const RenderTextureDesc& desc, VkImage image,
                  vkmem::Allocation* allocation, VkFormat format, bool ownership);
    // Returns the raw result instead of reporting it, which leaves the caller to decide whether a
    // missing view is fatal. For a swap-chain image it is not.
    VkResult createImageView();
};

// A view with its own description beside the texture's default one. It borrows the texture, which
// must outlive it.
struct VulkanTextureView : RenderTextureView {
    VkImageView vk = VK_NULL_HANDLE;
    VulkanTexture* texture = nullptr;

    static std::unique_ptr<VulkanTextureView> create(VulkanTexture* texture, const RenderTextureViewDesc& desc);
    ~VulkanTextureView() override;

private:
    VulkanTextureView(VulkanTexture* texture, VkImageView vk) : vk(vk), texture(texture) {}
};

// In Vulkan an acceleration structure lives inside a buffer that the application supplies. This
// object keeps no pointer to that buffer, so the caller must hold the buffer for as long as the
// structure is in use.
struct VulkanAccelerationStructure : RenderAccelerationStructure {
    VkAccelerationStructureKHR vk = VK_NULL_HANDLE;
    VulkanDevice* device = nullptr;
    RenderAccelerationStructureType type = RenderAccelerationStructureType::UNKNOWN;

    static std::unique_ptr<VulkanAccelerationStructure> create(VulkanDevice* device,
                                                               const RenderAccelerationStructureDesc& desc);
    ~VulkanAccelerationStructure() override;

private:
    VulkanAccelerationStructure(VulkanDevice* device, RenderAccelerationStructureType type,
                                VkAccelerationStructureKHR vk)
        : vk(vk), device(device), type(type) {}
};

// Not part of the public interface: pipeline layouts and descriptor sets each build and own their
// own instances. A set can be bound with a pipeline layout when the two layouts were defined
// identically; they need not be the same Vulkan object.
struct VulkanDescriptorSetLayout {
    VkDescriptorSetLayout vk = VK_NULL_HANDLE;
    std::vector<VkDescriptorSetLayoutBinding> setBindings;
    // An owned copy of the ranges. The desc of a VulkanDescriptorSet points into this vector, so
    // it must not grow or be reassigned after construction, or that pointer would dangle.
    std::vector<RenderDescriptorRange> ranges;
    VulkanDevice* device = nullptr;

    static std::unique_ptr<VulkanDescriptorSetLayout> create(VulkanDevice* device, const RenderDescriptorSetDesc& desc);
    ~VulkanDescriptorSetLayout();

private:
    // The vectors are taken by value and moved into the members. The parameters have the members'
    // names and are empty after the move, so code added to the body must not read them expecting
    // the contents.
    VulkanDescriptorSetLayout(VulkanDevice* device, VkDescriptorSetLayout vk,
                              std::vector<VkDescriptorSetLayoutBinding> setBindings,
                              std::vector<RenderDescriptorRange> ranges)
        : vk(vk), setBindings(std::move(setBindings)), ranges(std::move(ranges)), device(device) {}
};

struct VulkanPipelineLayout : RenderPipelineLayout {
    VkPipelineLayout vk = VK_NULL_HANDLE;
    // Indexed by the rangeIndex of the push-constant calls on a command list. Those calls carry no
    // byte count, so the size and offset have to come from here.
    std::vector<VkPushConstantRange> pushConstantRanges;
    // Owned, in set order. As a member it is destroyed after the body of the destructor has run,
    // so the set layouts outlast a pipeline layout destroyed in that body.
    std::vector<std::unique_ptr<VulkanDescriptorSetLayout>> descriptorSetLayouts;
    VulkanDevice* device = nullptr;

    static std::unique_ptr<VulkanPipelineLayout> create(VulkanDevice* device, const RenderPipelineLayoutDesc& desc);
    ~VulkanPipelineLayout() override;

private:
    VulkanPipelineLayout(VulkanDevice* device, VkPipelineLayout vk, std::vector<VkPushConstantRange> pushConstantRanges,
                         std::vector<std::unique_ptr<VulkanDescriptorSetLayout>> descriptorSetLayouts)
        : vk(vk),
          pushConstantRanges(std::move(pushConstantRanges)),
          descriptorSetLayouts(std::move(descriptorSetLayouts)),
          device(device) {}
};

// One descriptor set with the pool it came from and its own layout. Descriptors are addressed by
// the flat index that locateDescriptor resolves: with ranges of 3 and 5 descriptors, index 4
// passes the first 3 and lands on range 1, element 1.
struct VulkanDescriptorSet : RenderDescriptorSet {
    VkDescriptorSet vk = VK_NULL_HANDLE;
    std::unique_ptr<VulkanDescriptorSetLayout> setLayout;
    // Kept per set, so a set can be released without touching others. Destroying a Vulkan pool
    // also frees the sets allocated from it, after which vk is no longer valid.
    VkDescriptorPool descriptorPool = VK_NULL_HANDLE;
    VulkanDevice* device = nullptr;
    RenderDescriptorSetDesc desc;  // ranges point at setLayout->ranges
    // Actual length of a final range whose size is chosen at allocation. The bounds check in
    // locateDescriptor needs it, since the description alone does not tell where such a set ends.
    uint32_t variableCount = 0;

    static std::unique_ptr<VulkanDescriptorSet> create(VulkanDevice* device, const RenderDescriptorSetDesc& desc);
    ~VulkanDescriptorSet() override;
    void setBuffer(uint32_t descriptorIndex, const RenderBuffer* buffer, uint64_t bufferSize,
                   const RenderBufferStructuredView* bufferStructuredView,
                   const RenderBufferFormattedView* bufferFormattedView) override;
    void setTexture(uint32_t descriptorIndex, const RenderTexture* texture, RenderTextureLayout textureLayout,
                    const RenderTextureView* textureView) override;
    void setSampler(uint32_t descriptorIndex, const RenderSampler* sampler) override;
    void setAccelerationStructure(uint32_t descriptorIndex,
                                  const RenderAccelerationStructure* accelerationStructure) override;
    // The common write behind the typed setters. The pointers match the fields of
    // VkWriteDescriptorSet, where the descriptor type decides which one the driver reads, so a
    // caller fills the one for its type and passes null for the others. Acceleration structures
    // have no such field and travel in the chained structure, next. A set must not be updated
    // while the GPU may still read it, unless its binding was created to allow that.
    void setDescriptor(uint32_t descriptorIndex, const VkDescriptorBufferInfo* bufferInfo,
                       const VkDescriptorImageInfo* imageInfo, const VkBufferView* texelBufferView, void* next);

private:
    // The parameter is called sourceDesc because it differs from the member desc: its ranges
    // belong to the caller and may vanish after the call, whereas the member's must point into
    // setLayout.
    VulkanDescriptorSet(VulkanDevice* device, std::unique_ptr<VulkanDescriptorSetLayout> setLayout,
                        const RenderDescriptorSetDesc& sourceDesc, uint32_t variableCount, VkDescriptorPool pool,
                        VkDescriptorSet vk);
};

struct VulkanShader : RenderShader {
    VkShaderModule vk = VK_NULL_HANDLE;
    std::string entryPointName;
    VulkanDevice* device = nullptr;
    RenderShaderFormat format = RenderShaderFormat::UNKNOWN;

    static std::unique_ptr<VulkanShader> create(VulkanDevice* device, const void* data, uint64_t size,
                                                const char* entryPointName, RenderShaderFormat format);
    ~VulkanShader() override;

private:
    // A std::string must not be built from a null pointer, so a missing name becomes the empty
    // string. The text is copied, and the caller's buffer may go away afterwards.
    VulkanShader(VulkanDevice* device, VkShaderModule vk, const char* entryPointName, RenderShaderFormat format)
        : vk(vk), entryPointName(entryPointName != nullptr ? entryPointName : ""), device(device), format(format) {}
};

struct VulkanSampler : RenderSampler {
    VkSampler vk = VK_NULL_HANDLE;
    VulkanDevice* device = nullptr;

    static std::unique_ptr<VulkanSampler> create(VulkanDevice* device, const RenderSamplerDesc& desc);
    ~VulkanSampler() override;

private:
    VulkanSampler(VulkanDevice* device, VkSampler vk) : vk(vk), device(device) {}
};

// Common base that lets a command list take a RenderPipeline and learn from type which bind point
// and which subclass it has. Each subclass passes its own tag to this constructor, so a new kind
// of pipeline needs a new tag, or casts made on the tag would be wrong.
struct VulkanPipeline : RenderPipeline {
    enum class Type { UNKNOWN = 0, COMPUTE = 1, GRAPHICS = 2, RAYTRACING = 3 };
    VulkanDevice* device = nullptr;
    Type type = Type::UNKNOWN;
    VkPipeline vk = VK_NULL_HANDLE;

    VulkanPipeline(VulkanDevice* device, Type type, VkPipeline vk) : device(device), type(type), vk(vk) {}
};

struct VulkanComputePipeline : VulkanPipeline {
    static std::unique_ptr<VulkanComputePipeline> create(VulkanDevice* device, const RenderComputePipelineDesc& desc);
    ~VulkanComputePipeline() override;
    // Program lookup by name belongs to ray tracing; here the answer is a default-constructed
    // program whatever the name.
    RenderPipelineProgram getProgram(const std::string& name) const override { return {}; }

private:
    VulkanComputePipeline(VulkanDevice* device, VkPipeline vk) : VulkanPipeline(device, Type::COMPUTE, vk) {}
};

struct VulkanGraphicsPipeline : VulkanPipeline {
    // The pass the pipeline was built against. Vulkan lets the pipeline draw in another pass only
    // if the two are compatible, which means matching attachment formats and sample counts, so a
    // framebuffer with other formats needs another pipeline.
    VkRenderPass renderPass = VK_NULL_HANDLE;

    static std::unique_ptr<VulkanGraphicsPipeline> create(VulkanDevice* device, const RenderGraphicsPipelineDesc& desc);
    ~VulkanGraphicsPipeline() override;
    RenderPipelineProgram getProgram(const std::string& name) const override { return {}; }
    // Static and free of any pipeline state, so that a pass can be made from formats alone. The
    // caller owns the returned handle and must destroy it.
    static VkRenderPass createRenderPass(VulkanDevice* device, const VkFormat* colorFormats, uint32_t colorFormatCount,
                                         VkFormat depthFormat, VkSampleCountFlagBits sampleCount);

private:
    VulkanGraphicsPipeline(VulkanDevice* device, VkPipeline vk, VkRenderPass renderPass)
        : VulkanPipeline(device, Type::GRAPHICS, vk), renderPass(renderPass) {}
};

// The constructor sets only the handle and the tag. The name map and both counts start empty or
// zero and have to be filled in before the pipeline is handed out, since getProgram and the shader
// binding table depend on them.
struct VulkanRaytracingPipeline : VulkanPipeline {
    std::unordered_map<std::string, RenderPipelineProgram> nameProgramMap;
    uint32_t groupCount = 0;
    uint32_t descriptorSetCount = 0;

    static std::unique_ptr<VulkanRaytracingPipeline> create(VulkanDevice* device,
                                                            const RenderRaytracingPipelineDesc& desc,
                                                            const RenderPipeline* previousPipeline);
    ~VulkanRaytracingPipeline() override;
    RenderPipelineProgram getProgram(const std::string& name) const override;

private:
    VulkanRaytracingPipeline(VulkanDevice* device, VkPipeline vk) : VulkanPipeline(device, Type::RAYTRACING, vk) {}
};

// Signalled by the GPU when a submission ends, for the CPU to wait on. It must not be destroyed
// while a submission that names it is pending.
struct VulkanCommandFence : RenderCommandFence {
    VkFence vk = VK_NULL_HANDLE;
    VulkanDevice* device = nullptr;

    static std::unique_ptr<VulkanCommandFence> create(VulkanDevice* device);
    ~VulkanCommandFence() override;

private:
    VulkanCommandFence(VulkanDevice* device, VkFence vk) : vk(vk), device(device) {}
};

// Orders work between submissions and the presentation engine, without the CPU. A binary semaphore
// must be signalled, or have its signal already submitted, before a wait on it is submitted.
struct VulkanCommandSemaphore : RenderCommandSemaphore {
    VkSemaphore vk = VK_NULL_HANDLE;
    VulkanDevice* device = nullptr;

    static std::unique_ptr<VulkanCommandSemaphore> create(VulkanDevice* device);
    ~VulkanCommandSemaphore() override;

private:
    VulkanCommandSemaphore(VulkanDevice* device, VkSemaphore vk) : vk(vk), device(device) {}
};

// A memory pool that also acts as a factory: its create calls lead to the same VulkanBuffer and
// VulkanTexture types as the device's, with this pool recorded in them. The pool must outlive what
// it made.
struct VulkanPool : RenderPool {
    vkmem::Pool* vk = nullptr;
    VulkanDevice* device = nullptr;

    static std::unique_ptr<VulkanPool> create(VulkanDevice* device, const RenderPoolDesc& desc);
    ~VulkanPool() override;
    std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc& desc) override;
    std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc& desc) override;

private:
    VulkanPool(VulkanDevice* device, vkmem::Pool* vk) : vk(vk), device(device) {}
};

// Attachments bound together with the render pass they fit. The constructor takes the handles
// only; size and attachment lists start empty and must be filled in before use.
struct VulkanFramebuffer : RenderFramebuffer {
    VulkanDevice* device = nullptr;
    VkFramebuffer vk = VK_NULL_HANDLE;
    VkRenderPass renderPass = VK_NULL_HANDLE;
    // Borrowed pointers, so the textures must outlive the framebuffer. They also serve as
    // identities: contains() is asked about a texture object, not about a VkImage.
    std::vector<const VulkanTexture*> colorAttachments;
    const VulkanTexture* depthAttachment = nullptr;
    // A read-only depth attachment may stay in a layout that shaders can sample during the pass,
    // so passes and barriers must not treat it as written.
    bool depthAttachmentReadOnly = false;
    uint32_t width = 0;
    uint32_t height = 0;

    static std::unique_ptr<VulkanFramebuffer> create(VulkanDevice* device, const RenderFramebufferDesc& desc);
    ~VulkanFramebuffer() override;
    uint32_t getWidth() const override { return width; }
    uint32_t getHeight() const override { return height; }
    bool contains(const VulkanTexture* texture) const;

private:
    VulkanFramebuffer(VulkanDevice* device, VkFramebuffer vk, VkRenderPass renderPass)
        : device(device), vk(vk), renderPass(renderPass) {}
};

// One real VkQueue, with the command queues that share it. There can be more command queues than
// the family offers VkQueues, hence the set.
struct VulkanQueue {
    VkQueue vk = VK_NULL_HANDLE;
    // Vulkan requires that calls on one VkQueue never overlap, so submitting and presenting must
    // hold this lock, also across different command queues. It sits behind a pointer because a
    // std::mutex cannot be moved and VulkanQueue is stored in a vector.
    std::unique_ptr<std::mutex> mutex;
    std::unordered_set<VulkanCommandQueue*> virtualQueues;
};

struct VulkanQueueFamily {
    // Command queues keep plain pointers to these elements, so the vector must have its final size
    // before the first add(); growth would move the elements.
    std::vector<VulkanQueue> queues;
    VkQueueFlags flags = 0;

    void add(VulkanCommandQueue* commandQueue);
    // Must run before the command queue dies, because virtualQueues holds plain pointers and would
    // otherwise keep a dangling one.
    void remove(VulkanCommandQueue* commandQueue);
};

// Records commands and tracks the state that Vulkan needs but the interface does not pass with
// each call: the target framebuffer, the open render pass and the layout of each bind point.
struct VulkanCommandList : RenderCommandList {
    VkCommandBuffer vk = VK_NULL_HANDLE;
    // Kept with the list. Vulkan wants a pool and the buffers from it used by one thread at a
    // time, so separate pools let separate lists be recorded in parallel.
    VkCommandPool commandPool = VK_NULL_HANDLE;
    VulkanDevice* device = nullptr;
    RenderCommandListType type = RenderCommandListType::UNKNOWN;
    const VulkanFramebuffer* targetFramebuffer = nullptr;
    // One layout for each bind point, since Vulkan keeps compute, graphics and ray-tracing
    // bindings apart. All three start null, and push constants and descriptor sets are given
    // without a layout, so the matching layout must be set first.
    const VulkanPipelineLayout* activeComputePipelineLayout = nullptr;
    const VulkanPipelineLayout* activeGraphicsPipelineLayout = nullptr;
    const VulkanPipelineLayout* activeRaytracingPipelineLayout = nullptr;
    // Null while no pass is open. Draws are legal only inside a pass, while dispatches, copies and
    // acceleration-structure builds are legal only outside one.
    VkRenderPass activeRenderPass = VK_NULL_HANDLE;

    static std::unique_ptr<VulkanCommandList> create(VulkanDevice* device, RenderCommandListType type);
    ~VulkanCommandList() override;
    void begin() override;
    void end() override;
    void barriers(RenderBarrierStages stages, const RenderBufferBarrier* bufferBarriers, uint32_t bufferBarriersCount,
                  const RenderTextureBarrier* textureBarriers, uint32_t textureBarriersCount) override;
    void dispatch(uint32_t x, uint32_t y, uint32_t z) override;
    void traceRays(uint32_t width, uint32_t height, uint32_t depth, RenderBufferReference shaderBindingTable,
                   const RenderShaderBindingGroupsInfo& groupsInfo) override;
    void drawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount, uint32_t startVertexLocation,
                       uint32_t startInstanceLocation) override;
    void drawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount, uint32_t startIndexLocation,
                              int32_t baseVertexLocation, uint32_t startInstanceLocation) override;
    void setPipeline(const RenderPipeline* pipeline) override;
    void setComputePipelineLayout(const RenderPipelineLayout* pipelineLayout) override;
    void setComputePushConstants(uint32_t rangeIndex, const void* data) override;
    void setComputeDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) override;
    void setGraphicsPipelineLayout(const RenderPipelineLayout* pipelineLayout) override;
    void setGraphicsPushConstants(uint32_t rangeIndex, const void* data) override;
    void setGraphicsDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) override;
    void setRaytracingPipelineLayout(const RenderPipelineLayout* pipelineLayout) override;
    void setRaytracingPushConstants(uint32_t rangeIndex, const void* data) override;
    void setRaytracingDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) override;
    void setIndexBuffer(const RenderIndexBufferView* view) override;
    void setVertexBuffers(uint32_t startSlot, const RenderVertexBufferView* views, uint32_t viewCount,
                          const RenderInputSlot* inputSlots) override;
    void setViewports(const RenderViewport* viewports, uint32_t count) override;
    void setScissors(const RenderRect* scissorRects, uint32_t count) override;
    void setFramebuffer(const RenderFramebuffer* framebuffer) override;
    void clearColor(uint32_t attachmentIndex, RenderColor colorValue, const RenderRect* clearRects,
                    uint32_t clearRectsCount) override;
    void clearDepth(bool clearDepth, float depthValue, const RenderRect* clearRects, uint32_t clearRectsCount) override;
    void copyBufferRegion(RenderBufferReference dstBuffer, RenderBufferReference srcBuffer, uint64_t size) override;
    void copyTextureRegion(const RenderTextureCopyLocation& dstLocation, const RenderTextureCopyLocation& srcLocation,
                           uint32_t dstX, uint32_t dstY, uint32_t dstZ, const RenderBox* srcBox) override;
    void copyBuffer(const RenderBuffer* dstBuffer, const RenderBuffer* srcBuffer) override;
    void copyTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) override;
    void resolveTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) override;
    void resolveTextureRegion(const RenderTexture* dstTexture, uint32_t dstX, uint32_t dstY,
                              const RenderTexture* srcTexture, const RenderRect* srcRect) override;
    void buildBottomLevelAS(const RenderAccelerationStructure* dstAccelerationStructure,
                            RenderBufferReference scratchBuffer,
                            const RenderBottomLevelASBuildInfo& buildInfo) override;
    void buildTopLevelAS(const RenderAccelerationStructure* dstAccelerationStructure,
                         RenderBufferReference scratchBuffer, RenderBufferReference instancesBuffer,
                         const RenderTopLevelASBuildInfo& buildInfo) override;

    // Counterpart of endActiveRenderPass(). The interface has no call to begin a pass, only
    // setFramebuffer, so commands that need one go through here first.
    void checkActiveRenderPass();
    // Has to come before commands that Vulkan forbids inside a pass, and before the command buffer
    // is ended. With no pass open there is nothing to end, which the null activeRenderPass shows.
    void endActiveRenderPass();
    void setDescriptorSet(VkPipelineBindPoint bindPoint, const VulkanPipelineLayout* pipelineLayout,
                          RenderDescriptorSet* descriptorSet, uint32_t setIndex);
    // Shared by the three public variants, which differ in layout and stages. Since no size is
    // passed, data must point at as many bytes as the range at rangeIndex covers.
    void pushConstants(const VulkanPipelineLayout* layout, VkShaderStageFlags stageMask, uint32_t rangeIndex,
                       const void* data);

private:
    VulkanCommandList(VulkanDevice* device, RenderCommandListType type, VkCommandPool commandPool, VkCommandBuffer vk)
        : vk(vk), commandPool(commandPool), device(device), type(type) {}
};

// A queue as the interface sees it, mapped onto one VulkanQueue of a family. familyIndex and
// queueIndex tell where that queue sits in the device's table.
struct VulkanCommandQueue : RenderCommandQueue {
    VulkanQueue* queue = nullptr;
    VulkanDevice* device = nullptr;
    uint32_t familyIndex = 0;
    uint32_t queueIndex = 0;
    // Plain pointers to the chains made on this queue. A chain points back through commandQueue,
    // so it must be destroyed before the queue.
    std::unordered_set<VulkanSwapChain*> swapChains;

    VulkanCommandQueue(VulkanDevice* device, RenderCommandListType type);
    ~VulkanCommandQueue() override;
    std::unique_ptr<RenderCommandList> createCommandList(RenderCommandListType type) override;
    std::unique_ptr<RenderSwapChain> createSwapChain(RenderWindow window, uint32_t textureCount,
                                                     RenderFormat format) override;
    // Wait semaphores hold the work back on the GPU, signal semaphores and the fence fire when it
    // is done. The lists and what they use must stay untouched until the fence has signalled.
    void executeCommandLists(const RenderCommandList** commandLists, uint32_t commandListCount,
                             RenderCommandSemaphore** waitSemaphores, uint32_t waitSemaphoreCount,
                             RenderCommandSemaphore** signalSemaphores, uint32_t signalSemaphoreCount,
                             RenderCommandFence* signalFence) override;
    // With the device's default time limit this does not return for a fence that was never given
    // to a submission. Check the result before reusing resources.
    bool waitForCommandFence(RenderCommandFence* fence) override;
};

// Owns the surface, the chain and the textures wrapped around its images. Many properties of a
// Vulkan chain are fixed at creation, so a change of size or vsync means building a new chain,
// while the surface and the choices made for it can stay.
struct VulkanSwapChain : RenderSwapChain {
    VkSwapchainKHR vk = VK_NULL_HANDLE;
    VulkanCommandQueue* commandQueue = nullptr;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    RenderWindow renderWindow = nullptr;
    // Can differ from the requested count, which is fitted to the surface: 2 requested with a
    // minimum of 3 gives 3, and 5 requested with limits of 2 and 3 gives 3.
    uint32_t textureCount = 0;
    RenderFormat format = RenderFormat::UNKNOWN;
    uint32_t width = 0;
    uint32_t height = 0;
    VkSwapchainCreateInfoKHR createInfo{};
    VkSurfaceFormatKHR pickedSurfaceFormat{};
    // The mode the present chain was built with, beside the mode now wanted. A difference between
    // the two means that the chain must be rebuilt for a vsync change to show. Both start as FIFO,
    // the one mode Vulkan guarantees for a surface.
    VkPresentModeKHR createdPresentMode = VK_PRESENT_MODE_FIFO_KHR;
    VkPresentModeKHR requiredPresentMode = VK_PRESENT_MODE_FIFO_KHR;
    VkCompositeAlphaFlagBitsKHR pickedAlphaFlag = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    std::vector<std::unique_ptr<VulkanTexture>> textures;
    uint64_t currentPresentId = 0;
    // Immediate presentation is optional in Vulkan, so turning vsync off has to check this first.
    bool immediatePresentModeSupported = false;
    bool outOfDate = false;  // the presentation engine said the chain no longer matches the surface

    // Null unless the window has a surface the queue can present to, in the format and with an alpha mode.
    static std::unique_ptr<VulkanSwapChain> create(VulkanCommandQueue* commandQueue, RenderWindow renderWindow,
                                                   uint32_t textureCount, RenderFormat format);
    ~VulkanSwapChain() override;
    bool present(uint32_t textureIndex, RenderCommandSemaphore** waitSemaphores, uint32_t waitSemaphoreCount) override;
    void wait() override;
    bool resize() override;
    bool needsResize() const override;
    void setVsyncEnabled(bool vsyncEnabled) override;
    bool isVsyncEnabled() const override;
    uint32_t getWidth() const override { return width; }
    uint32_t getHeight() const override { return height; }
    // The pointer belongs to the chain. Rebuilding the chain replaces its images, so fetch
    // textures again after a resize.
    RenderTexture* getTexture(uint32_t textureIndex) override;
    uint32_t getTextureCount() const override { return textureCount; }
    // The index can be returned before the image is ready for use; signalSemaphore fires when it
    // is, so rendering to the image must wait on it. Check the result before using the index.
    bool acquireTexture(RenderCommandSemaphore* signalSemaphore, uint32_t* textureIndex) override;
    RenderWindow getWindow() const override { return renderWindow; }
    // A minimised window can have a size of zero, for which Vulkan does not allow a chain. Callers
    // ask this to skip a frame instead of rendering.
    bool isEmpty() const override;
    uint32_t getRefreshRate() const override;
    // The parameters hide the members of the same name, so the results go to the caller and the
    // chain's own size stays as it was.
    void getWindowSize(uint32_t& width, uint32_t& height) const;
    void releaseImageViews();
    // Call releaseImageViews() first, since the views refer to images that vanish with the chain.
    // The surface in turn must outlive the chain.
    void releaseSwapChain();

private:
    VulkanSwapChain(VulkanCommandQueue* commandQueue, RenderWindow renderWindow, RenderFormat format)
        : commandQueue(commandQueue), renderWindow(renderWindow), format(format) {}
    bool createSurface();
    bool chooseAlphaModeAndImageCount(uint32_t requestedCount);
    bool chooseSurfaceFormat();
    // The extent must lie within the surface's limits, and some window systems leave the size for
    // the application to choose, so the window's own size cannot be used unchecked.
    void fitExtentToSurface();
    bool recreateChain();
    // Has to follow each new chain, because textures from the previous one refer to images that no
    // longer exist.
    bool wrapImages();
};

// The logical device, the factory for the other objects and the home of what they share. The
// constructor stores only the interface; the private steps below do the rest and can fail, so the
// destructor must cope with members that are still null.
struct VulkanDevice : RenderDevice {
    VkDevice vk = VK_NULL_HANDLE;
    VulkanInterface* renderInterface = nullptr;
    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
    VkPhysicalDeviceProperties physicalDeviceProperties{};
    // A member is destroyed only after the body of the destructor, so the allocator must be reset
    // there before vk is destroyed, as its memory belongs to the device.
    std::unique_ptr<vkmem::Allocator> allocator;
    // Three slots, matching the direct, compute and copy families of QueueFamilyChoice. Slots may
    // name the same family on hardware with few of them.
    uint32_t queueFamilyIndices[3] = {};
    std::vector<VulkanQueueFamily> queueFamilies;
    RenderDeviceCapabilities capabilities;
    RenderDeviceDescription description;
    // Source of the handle size and alignments for the shader binding table. With a 32-byte handle
    // and a base alignment of 64, a group holding one handle still pushes the next group to offset
    // 64.
    VkPhysicalDeviceRayTracingPipelinePropertiesKHR rtPipelineProperties{};
    VkPhysicalDeviceAccelerationStructurePropertiesKHR asProperties{};
    // Gives the coordinate range for custom sample positions. In sixteenths from the pixel's
    // centre, -8 is coordinate 0, 0 is 0.5 and 7 is 15/16 = 0.9375.
    VkPhysicalDeviceSampleLocationsPropertiesEXT sampleLocationProperties{};
    // The load and store operations that leave an attachment untouched come from an optional
    // extension, so a render pass may name them only when this is true.
    bool loadStoreOpNoneSupported = false;
    // Passed to toVkIndexType as its second argument; without it an R8 index buffer is refused.
    bool uint8IndexSupported = false;
    // A lost Vulkan device cannot be recovered, so once set this stays true for the life of the
    // object; a new device is needed.
    bool deviceLost = false;
    // Fence waits have no time limit: a caller that went on after a time-out would reuse command lists and
    // descriptor sets the GPU still reads. Tests lower it to prove that a fence nobody armed never signals.
    uint64_t fenceTimeoutNanoseconds = UINT64_MAX;
    // One second. Unlike a fence wait this one is bounded, so a stalled presentation engine cannot
    // hang the caller. The ull suffix keeps the product in 64 bits: 3 seconds in nanoseconds would
    // already overflow a 32-bit int.
    uint64_t acquireTimeoutNanoseconds = 1ull * 1000 * 1000 * 1000;

    static std::unique_ptr<VulkanDevice> create(VulkanInterface* renderInterface);
    ~VulkanDevice() override;
    uint32_t familyIndexFor(RenderCommandListType type) const;

    std::unique_ptr<RenderDescriptorSet> createDescriptorSet(const RenderDescriptorSetDesc& desc) override;
    std::unique_ptr<RenderShader> createShader(const void* data, uint64_t size, const char* entryPointName,
                                               RenderShaderFormat format) override;
    std::unique_ptr<RenderSampler> createSampler(const RenderSamplerDesc& desc) override;
    std::unique_ptr<RenderPipeline> createComputePipeline(const RenderComputePipelineDesc& desc) override;
    std::unique_ptr<RenderPipeline> createGraphicsPipeline(const RenderGraphicsPipelineDesc& desc) override;
    std::unique_ptr<RenderPipeline> createRaytracingPipeline(const RenderRaytracingPipelineDesc& desc,
                                                             const RenderPipeline* previousPipeline) override;
    std::unique_ptr<RenderCommandQueue> createCommandQueue(RenderCommandListType type) override;
    std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc& desc) override;
    std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc& desc) override;
    std::unique_ptr<RenderAccelerationStructure> createAccelerationStructure(
        const RenderAccelerationStructureDesc& desc) override;
    std::unique_ptr<RenderPool> createPool(const RenderPoolDesc& desc) override;
    std::unique_ptr<RenderPipelineLayout> createPipelineLayout(const RenderPipelineLayoutDesc& desc) override;
    std::unique_ptr<RenderCommandFence> createCommandFence() override;
    std::unique_ptr<RenderCommandSemaphore> createCommandSemaphore() override;
    std::unique_ptr<RenderFramebuffer> createFramebuffer(const RenderFramebufferDesc& desc) override;
    void setBottomLevelASBuildInfo(RenderBottomLevelASBuildInfo& buildInfo, const RenderBottomLevelASMesh* meshes,
                                   uint32_t meshCount, bool preferFastBuild, bool preferFastTrace) override;
    void setTopLevelASBuildInfo(RenderTopLevelASBuildInfo& buildInfo, const RenderTopLevelASInstance* instances,
                                uint32_t instanceCount, bool preferFastBuild, bool preferFastTrace) override;
    void setShaderBindingTableInfo(RenderShaderBindingTableInfo& tableInfo, const RenderShaderBindingGroups& groups,
                                   const RenderPipeline* pipeline, RenderDescriptorSet** descriptorSets,
                                   uint32_t descriptorSetCount) override;
    const RenderDeviceCapabilities& getCapabilities() const override { return capabilities; }
    const RenderDeviceDescription& getDescription() const override { return description; }
    RenderSampleCounts getSampleCountsSupported(RenderFormat format) const override;
    // Captures are not offered here, so both calls answer false and change nothing.
    bool beginCapture() override { return false; }
    bool endCapture() override { return false; }

private:
    // The choices made on the way to the device; feature records stay put while the device is created.
    struct Setup;
    // The steps below depend on one another: the physical device comes first because extensions,
    // features and queues are read from it, the logical device needs all those choices, and the
    // allocator needs the logical device. The choices travel in Setup; what must outlast creation
    // goes into members.
    explicit VulkanDevice(VulkanInterface* renderInterface) : renderInterface(renderInterface) {}
    bool selectPhysicalDevice();
    bool chooseExtensions(Setup& setup) const;
    void queryFeatures(Setup& setup) const;
    void queryProperties(const Setup& setup);
    // Comes after queryFeatures, since Vulkan refuses to create a device when an unsupported
    // feature is requested. Not const, because it also settles flags kept on the device.
    void chooseFeatures(Setup& setup);
    bool chooseQueues(Setup& setup);
    bool createLogicalDevice(Setup& setup);
    bool createAllocator(const Setup& setup);
    void fillCapabilities(const Setup& setup);
};

// Root of the back end: owns the VkInstance and remembers which extensions and options it was made
// with. Devices point back at it, so it must outlive them.
struct VulkanInterface : RenderInterface {
    VkInstance instance = VK_NULL_HANDLE;
    VkApplicationInfo appInfo{};
    RenderInterfaceCapabilities capabilities;
    RenderInterfaceOptions options;
    // Null when no messenger was made. It belongs to the instance and must be destroyed before it.
    VkDebugUtilsMessengerEXT debugMessenger = VK_NULL_HANDLE;
    // Holds copies of the names, so a later lookup compares text and does not depend on pointers
    // from the extension query.
    std::unordered_set<std::string> enabledInstanceExtensions;

    // Null when the Vulkan library cannot be loaded or the instance cannot be created.
    static std::unique_ptr<VulkanInterface> create(const RenderInterfaceOptions& options);
    ~VulkanInterface() override;
    std::unique_ptr<RenderDevice> createDevice() override;
    const RenderInterfaceCapabilities& getCapabilities() const override { return capabilities; }

private:
    explicit VulkanInterface(const RenderInterfaceOptions& options) : options(options) {}
    bool chooseExtensions(std::vector<const char*>& enabled) const;
    // May add to enabled the extensions that the layers need, so it runs after chooseExtensions
    // and before createInstance. synchronizationChecks is an output that createInstance takes by
    // value. The lists hold bare pointers, so the strings must stay alive until the instance
    // exists.
    std::vector<const char*> chooseLayers(std::vector<const char*>& enabled, bool* synchronizationChecks) const;
    bool createInstance(const std::vector<const char*>& enabled, const std::vector<const char*>& layers,
                        bool synchronizationChecks);
};

// Instance extensions for surfaces of the window systems this platform may run on (enabled when offered).
const std::vector<const char*>& platformSurfaceExtensions();
// The instance extensions the window layer asks for, when its video part is running; empty otherwise.
std::vector<const char*> windowInstanceExtensions();

}  // namespace PRISMO
