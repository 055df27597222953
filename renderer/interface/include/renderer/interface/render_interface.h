/*
 * Defines the path from a back end to the screen: RenderInterface makes a RenderDevice, the device
 * makes resources, pipelines and queues, and a queue makes command lists and swap chains. Work is
 * recorded into a list between begin and end, submitted through executeCommandLists and shown with
 * present. Ownership travels in unique_ptr results, while raw pointers in parameters are borrowed.
 * Ordering is explicit: barriers order commands that share a resource, semaphores order
 * submissions and presentation, and a fence tells the CPU that submitted work is done.
 */
#pragma once
// The one graphics interface every renderer part draws through. A back end derives one concrete class from each
// abstract class below. Every create* operation returns a new owned object, or null when the object could not be
// made (the failure is printed on standard error): callers check the result.
#include <cstdint>
#include <memory>
#include <string>

#include "renderer/interface/render_pipeline_types.h"
#include "renderer/interface/render_types.h"

// Declared here so that users of this header need not include SDL.
struct SDL_Window;

namespace PRISMO {

// A platform-neutral window: swap chains are created on its drawable area.
using RenderWindow = SDL_Window*;

// Stays UNKNOWN until the back end fills it in; shader code passed to createShader has to be in a
// format the back end accepts.
struct RenderInterfaceCapabilities {
    RenderShaderFormat shaderFormat = RenderShaderFormat::UNKNOWN;
};

// Every feature starts as absent and every limit as 0, so a back end must state what it supports
// and a forgotten field reads as unsupported.
struct RenderDeviceCapabilities {
    bool raytracing = false;
    bool raytracingStateUpdate = false;
    bool sampleLocations = false;
    bool descriptorIndexing = false;
    bool scalarBlockLayout = false;
    bool presentWait = false;
    bool displayTiming = false;
    uint64_t maxTextureSize = 0;
    bool preferHDR = false;
    // Storage images read and written without a format declared in the shader.
    bool storageImageWithoutFormat = false;
    // Sampled images one pipeline layout may hold for one stage (the smaller of the per-stage and per-layout limits).
    uint32_t maxSampledImagesPerStage = 0;
};

struct RenderDeviceDescription {
    std::string name = "Unknown";
    uint32_t vendor = 0;
    uint64_t driverVersion = 0;
    uint64_t dedicatedVideoMemory = 0;
};

// Declared ahead because the classes name each other before their definitions;
// RenderDescriptorSet, for one, takes a RenderSampler pointer although that class follows later.
class RenderBuffer;
class RenderBufferFormattedView;
class RenderTexture;
class RenderTextureView;
class RenderAccelerationStructure;
class RenderCommandList;
class RenderCommandQueue;
class RenderCommandFence;
class RenderCommandSemaphore;
class RenderDescriptorSet;
class RenderDevice;
class RenderFramebuffer;
class RenderPipeline;
class RenderPipelineLayout;
class RenderPool;
class RenderSampler;
class RenderShader;
class RenderSwapChain;

// Has no operations of its own: callers only hold it and pass it back, and the back end knows the
// concrete type. The virtual destructor lets a unique_ptr to this base destroy the real object;
// the other bare classes below work the same way.
class RenderBufferFormattedView {
public:
    virtual ~RenderBufferFormattedView() = default;
};

// Host access is a pair of calls: map gives the pointer, unmap ends its use. Passing narrow ranges
// to both limits how much memory has to be made visible on either side.
class RenderBuffer {
public:
    virtual ~RenderBuffer() = default;
    // readRange null: the whole buffer may be read. On memory that is not host-coherent the range is made
    // visible to the host before the pointer is returned.
    virtual void* map(uint32_t subresource = 0, const RenderRange* readRange = nullptr) = 0;
    // writtenRange null: the whole buffer may have been written; written bytes are made visible to the device.
    virtual void unmap(uint32_t subresource = 0, const RenderRange* writtenRange = nullptr) = 0;
    // The caller owns the view and passes it to setBuffer next to its buffer. Keep both alive
    // while a descriptor set in use refers to them.
    virtual std::unique_ptr<RenderBufferFormattedView> createBufferFormattedView(RenderFormat format) = 0;
    virtual void setName(const std::string& name) = 0;
};

class RenderTextureView {
public:
    virtual ~RenderTextureView() = default;
};

class RenderTexture {
public:
    virtual ~RenderTexture() = default;
    virtual std::unique_ptr<RenderTextureView> createTextureView(const RenderTextureViewDesc& desc) = 0;
    virtual void setName(const std::string& name) = 0;
};

class RenderAccelerationStructure {
public:
    virtual ~RenderAccelerationStructure() = default;
};

// Makes buffers and textures like the device does, but from memory managed by the pool. Release
// them before the pool itself.
class RenderPool {
public:
    virtual ~RenderPool() = default;
    virtual std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc& desc) = 0;
    virtual std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc& desc) = 0;
};

// Binds resources to the slots that shaders read. The setters take raw pointers and no ownership,
// so a bound resource must stay alive while submitted work uses the set. Changing a slot that
// pending GPU work still reads is not allowed in general, so wait for that work or use another
// set.
class RenderDescriptorSet {
public:
    virtual ~RenderDescriptorSet() = default;
    virtual void setBuffer(uint32_t descriptorIndex, const RenderBuffer* buffer, uint64_t bufferSize = 0,
                           const RenderBufferStructuredView* bufferStructuredView = nullptr,
                           const RenderBufferFormattedView* bufferFormattedView = nullptr) = 0;
    // The layout given here must be the one the texture is in when the shader reads it, which the
    // caller arranges with a texture barrier.
    virtual void setTexture(uint32_t descriptorIndex, const RenderTexture* texture, RenderTextureLayout textureLayout,
                            const RenderTextureView* textureView = nullptr) = 0;
    virtual void setSampler(uint32_t descriptorIndex, const RenderSampler* sampler) = 0;
    virtual void setAccelerationStructure(uint32_t descriptorIndex,
                                          const RenderAccelerationStructure* accelerationStructure) = 0;
};

class RenderShader {
public:
    virtual ~RenderShader() = default;
};

class RenderSampler {
public:
    virtual ~RenderSampler() = default;
};

class RenderPipeline {
public:
    virtual ~RenderPipeline() = default;
    // Looks a program up by name in a finished pipeline, as needed to fill the groups of a shader
    // binding table.
    virtual RenderPipelineProgram getProgram(const std::string& name) const = 0;
};

class RenderPipelineLayout {
public:
    virtual ~RenderPipelineLayout() = default;
};

// Signals from GPU to CPU: it is passed to executeCommandLists as signalFence and waited on with
// waitForCommandFence of a queue.
class RenderCommandFence {
public:
    virtual ~RenderCommandFence() = default;
};

// Orders GPU work without blocking the CPU. One can be signalled by acquireTexture or a submission
// and waited on by a later submission or by present.
class RenderCommandSemaphore {
public:
    virtual ~RenderCommandSemaphore() = default;
};

class RenderFramebuffer {
public:
    virtual ~RenderFramebuffer() = default;
    virtual uint32_t getWidth() const = 0;
    virtual uint32_t getHeight() const = 0;
};

// Records commands without running them; nothing reaches the GPU until a queue executes the list
// after end. Compute, graphics and ray tracing each have their own layout, push constants and
// descriptor sets, so binding for one does not serve another. Set the layout before the constants
// and sets that are interpreted through it. Objects named by recorded commands must stay alive
// until the GPU has finished the list.
class RenderCommandList {
public:
    virtual ~RenderCommandList() = default;
    virtual void begin() = 0;
    virtual void end() = 0;
    // Commands between two barriers are not ordered against each other. When a command writes a buffer or texture
    // and a later command reads or writes it, the caller places a barrier naming that resource between them, also
    // when the texture keeps its layout (a barrier to the current layout is valid). `stages` names every stage that
    // uses the resources until their next barrier, which waits on exactly those stages; a buffer's first barrier
    // waits on all earlier work, a texture's first barrier (from the unknown layout) on nothing.
    virtual void barriers(RenderBarrierStages stages, const RenderBufferBarrier* bufferBarriers,
                          uint32_t bufferBarriersCount, const RenderTextureBarrier* textureBarriers,
                          uint32_t textureBarriersCount) = 0;
    // Counts thread groups, not threads. With a shader group of 8 by 8, a dispatch of 16 by 16
    // groups covers 128 by 128 threads, so sizes are divided by the group size and rounded up.
    virtual void dispatch(uint32_t threadGroupCountX, uint32_t threadGroupCountY, uint32_t threadGroupCountZ) = 0;
    virtual void traceRays(uint32_t width, uint32_t height, uint32_t depth, RenderBufferReference shaderBindingTable,
                           const RenderShaderBindingGroupsInfo& groupsInfo) = 0;
    virtual void drawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount, uint32_t startVertexLocation,
                               uint32_t startInstanceLocation) = 0;
    // baseVertexLocation is added to each index before the vertex is fetched and may be negative:
    // index 5 with base 100 reads vertex 105.
    virtual void drawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount,
                                      uint32_t startIndexLocation, int32_t baseVertexLocation,
                                      uint32_t startInstanceLocation) = 0;
    virtual void setPipeline(const RenderPipeline* pipeline) = 0;
    virtual void setComputePipelineLayout(const RenderPipelineLayout* pipelineLayout) = 0;
    // No size is passed, so data must point to at least as many bytes as the layout declares for
    // that range. The same holds for the graphics and ray tracing versions.
    virtual void setComputePushConstants(uint32_t rangeIndex, const void* data) = 0;
    virtual void setComputeDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) = 0;
    virtual void setGraphicsPipelineLayout(const RenderPipelineLayout* pipelineLayout) = 0;
    virtual void setGraphicsPushConstants(uint32_t rangeIndex, const void* data) = 0;
    virtual void setGraphicsDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) = 0;
    virtual void setRaytracingPipelineLayout(const RenderPipelineLayout* pipelineLayout) = 0;
    virtual void setRaytracingPushConstants(uint32_t rangeIndex, const void* data) = 0;
    virtual void setRaytracingDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) = 0;
    virtual void setIndexBuffer(const RenderIndexBufferView* view) = 0;
    // views and inputSlots share the single count viewCount, so both arrays must cover that many
    // entries.
    virtual void setVertexBuffers(uint32_t startSlot, const RenderVertexBufferView* views, uint32_t viewCount,
                                  const RenderInputSlot* inputSlots) = 0;
    virtual void setViewports(const RenderViewport* viewports, uint32_t count = 1) = 0;
    virtual void setScissors(const RenderRect* scissorRects, uint32_t count = 1) = 0;
    virtual void setFramebuffer(const RenderFramebuffer* framebuffer) = 0;
    virtual void clearColor(uint32_t attachmentIndex = 0, RenderColor colorValue = {},
                            const RenderRect* clearRects = nullptr, uint32_t clearRectsCount = 0) = 0;
    // With the usual depth range of 0 to 1 the default value 1.0 is the far plane, so anything
    // drawn with a less-than test passes first.
    virtual void clearDepth(bool clearDepth = true, float depthValue = 1.0f, const RenderRect* clearRects = nullptr,
                            uint32_t clearRectsCount = 0) = 0;
    // One size in bytes applies to both sides, so source and destination ranges must each be at
    // least that long.
    virtual void copyBufferRegion(RenderBufferReference dstBuffer, RenderBufferReference srcBuffer, uint64_t size) = 0;
    virtual void copyTextureRegion(const RenderTextureCopyLocation& dstLocation,
                                   const RenderTextureCopyLocation& srcLocation, uint32_t dstX = 0, uint32_t dstY = 0,
                                   uint32_t dstZ = 0, const RenderBox* srcBox = nullptr) = 0;
    // Takes no size or offset; use copyBufferRegion when only a part is to be copied.
    virtual void copyBuffer(const RenderBuffer* dstBuffer, const RenderBuffer* srcBuffer) = 0;
    virtual void copyTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) = 0;
    // Combines the samples of a multisampled source into a single-sampled destination, which
    // copyTexture does not do. The region version below limits this to a rectangle and can place
    // it elsewhere in the destination.
    virtual void resolveTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) = 0;
    virtual void resolveTextureRegion(const RenderTexture* dstTexture, uint32_t dstX, uint32_t dstY,
                                      const RenderTexture* srcTexture, const RenderRect* srcRect = nullptr) = 0;
    // buildInfo must have been filled by setBottomLevelASBuildInfo on the device. Scratch memory
    // is written during the build, so builds that share it need a barrier between them.
    virtual void buildBottomLevelAS(const RenderAccelerationStructure* dstAccelerationStructure,
                                    RenderBufferReference scratchBuffer,
                                    const RenderBottomLevelASBuildInfo& buildInfo) = 0;
    // The instances refer to bottom-level structures, so those must be built first, with a barrier
    // in between if both builds are in one submission.
    virtual void buildTopLevelAS(const RenderAccelerationStructure* dstAccelerationStructure,
                                 RenderBufferReference scratchBuffer, RenderBufferReference instancesBuffer,
                                 const RenderTopLevelASBuildInfo& buildInfo) = 0;
};

// A frame acquires a texture, draws into the one at the returned index and presents that same
// index. The textures belong to the swap chain and are borrowed through getTexture. When
// needsResize reports true, resize before acquiring again.
class RenderSwapChain {
public:
    virtual ~RenderSwapChain() = default;
    // The semaphores hold presentation back until drawing has finished, so pass those signalled by
    // the submission that drew the texture. The result must be checked, since presentation can
    // fail, for instance after the window changed.
    virtual bool present(uint32_t textureIndex, RenderCommandSemaphore** waitSemaphores,
                         uint32_t waitSemaphoreCount) = 0;
    virtual void wait() = 0;
    // Finish GPU work on the swap chain's textures first. Afterwards read the width and height
    // again and rebuild framebuffers made for the old textures.
    virtual bool resize() = 0;
    virtual bool needsResize() const = 0;
    virtual void setVsyncEnabled(bool vsyncEnabled) = 0;
    virtual bool isVsyncEnabled() const = 0;
    virtual uint32_t getWidth() const = 0;
    virtual uint32_t getHeight() const = 0;
    virtual RenderTexture* getTexture(uint32_t textureIndex) = 0;
    virtual uint32_t getTextureCount() const = 0;
    // textureIndex is an output and is meaningful only when the call returns true. The texture may
    // not be ready on return; the first submission that draws to it should wait on
    // signalSemaphore.
    virtual bool acquireTexture(RenderCommandSemaphore* signalSemaphore, uint32_t* textureIndex) = 0;
    virtual RenderWindow getWindow() const = 0;
    virtual bool isEmpty() const = 0;
    virtual uint32_t getRefreshRate() const = 0;
};

class RenderCommandQueue {
public:
    virtual ~RenderCommandQueue() = default;
    virtual std::unique_ptr<RenderCommandList> createCommandList(RenderCommandListType type) = 0;
    // Swap chains come from the queue that will present them. textureCount is a request, so loops
    // over the textures should use getTextureCount.
    virtual std::unique_ptr<RenderSwapChain> createSwapChain(RenderWindow window, uint32_t textureCount,
                                                             RenderFormat format) = 0;
    // Waits on waitSemaphores before the lists run and signals the other semaphores and the fence
    // once they are done. The defaults use no synchronization at all, which leaves the caller with
    // no way to learn from this call when the work ends. Each pointer array must hold as many
    // entries as its count.
    virtual void executeCommandLists(const RenderCommandList** commandLists, uint32_t commandListCount,
                                     RenderCommandSemaphore** waitSemaphores = nullptr, uint32_t waitSemaphoreCount = 0,
                                     RenderCommandSemaphore** signalSemaphores = nullptr,
                                     uint32_t signalSemaphoreCount = 0, RenderCommandFence* signalFence = nullptr) = 0;
    // Waits a bounded time for the fence; false when it did not signal in time or the device was lost.
    virtual bool waitForCommandFence(RenderCommandFence* fence) = 0;
};

// Creates the objects the rest of the renderer uses and reports what the hardware can do. It must
// outlive whatever was created from it. The default arguments below belong to this declaration and
// apply only to calls made through a RenderDevice.
class RenderDevice {
public:
    virtual ~RenderDevice() = default;
    virtual std::unique_ptr<RenderDescriptorSet> createDescriptorSet(const RenderDescriptorSetDesc& desc) = 0;
    // size is the length of data in bytes, needed because compiled shader code may contain zero
    // bytes and has no terminator.
    virtual std::unique_ptr<RenderShader> createShader(const void* data, uint64_t size, const char* entryPointName,
                                                       RenderShaderFormat format) = 0;
    virtual std::unique_ptr<RenderSampler> createSampler(const RenderSamplerDesc& desc) = 0;
    virtual std::unique_ptr<RenderPipeline> createComputePipeline(const RenderComputePipelineDesc& desc) = 0;
    virtual std::unique_ptr<RenderPipeline> createGraphicsPipeline(const RenderGraphicsPipelineDesc& desc) = 0;
    virtual std::unique_ptr<RenderPipeline> createRaytracingPipeline(const RenderRaytracingPipelineDesc& desc,
                                                                     const RenderPipeline* previousPipeline) = 0;
    virtual std::unique_ptr<RenderCommandQueue> createCommandQueue(RenderCommandListType type) = 0;
    virtual std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc& desc) = 0;
    virtual std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc& desc) = 0;
    virtual std::unique_ptr<RenderAccelerationStructure> createAccelerationStructure(
        const RenderAccelerationStructureDesc& desc) = 0;
    virtual std::unique_ptr<RenderPool> createPool(const RenderPoolDesc& desc) = 0;
    virtual std::unique_ptr<RenderPipelineLayout> createPipelineLayout(const RenderPipelineLayoutDesc& desc) = 0;
    virtual std::unique_ptr<RenderCommandFence> createCommandFence() = 0;
    virtual std::unique_ptr<RenderCommandSemaphore> createCommandSemaphore() = 0;
    virtual std::unique_ptr<RenderFramebuffer> createFramebuffer(const RenderFramebufferDesc& desc) = 0;
    // buildInfo is the output and is later handed to buildBottomLevelAS. The defaults favour a
    // short build over fast tracing, which suits geometry rebuilt often; pass the opposite flags
    // for geometry that is built once and traced many times.
    virtual void setBottomLevelASBuildInfo(RenderBottomLevelASBuildInfo& buildInfo,
                                           const RenderBottomLevelASMesh* meshes, uint32_t meshCount,
                                           bool preferFastBuild = true, bool preferFastTrace = false) = 0;
    virtual void setTopLevelASBuildInfo(RenderTopLevelASBuildInfo& buildInfo, const RenderTopLevelASInstance* instances,
                                        uint32_t instanceCount, bool preferFastBuild = true,
                                        bool preferFastTrace = false) = 0;
    // tableInfo is the output. The pipeline and descriptor sets are inputs to the table, so
    // compute it again when a different pipeline or set is used.
    virtual void setShaderBindingTableInfo(RenderShaderBindingTableInfo& tableInfo,
                                           const RenderShaderBindingGroups& groups, const RenderPipeline* pipeline,
                                           RenderDescriptorSet** descriptorSets, uint32_t descriptorSetCount) = 0;
    virtual const RenderDeviceCapabilities& getCapabilities() const = 0;
    virtual const RenderDeviceDescription& getDescription() const = 0;
    // Support depends on the format. Colour and depth attachments used together need a sample
    // count that both formats support, so query each and keep the common counts.
    virtual RenderSampleCounts getSampleCountsSupported(RenderFormat format) const = 0;
    virtual bool beginCapture() = 0;
    virtual bool endCapture() = 0;
};

// The entry point of a back end. createDevice takes no arguments, so the choice among several
// adapters is left to the back end, and a null result means no device could be made.
class RenderInterface {
public:
    virtual ~RenderInterface() = default;
    virtual std::unique_ptr<RenderDevice> createDevice() = 0;
    virtual const RenderInterfaceCapabilities& getCapabilities() const = 0;
};

}  // namespace PRISMO
