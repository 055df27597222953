/*
 * Prepares a workload's GPU data for rasterization and records its framebuffers into a command
 * list. createGPUTiles resolves tiles to texture indices; endFramebuffers uploads shared buffers,
 * builds the vertex and index views and notes how many records they hold. recordFramebuffer then
 * walks a framebuffer's scenes through submitRasterScene, which checks draws against those counts,
 * sets state that changed and issues them through recordDraw. endFramebuffers has to run first:
 * until it sets drawsReady, recording yields clears but no triangles. A depthRead flag, passed by
 * reference, tracks whether the depth target is in its read or write layout.
 */
#include <algorithm>

#include "renderer/frame_pipeline/emulated_framebuffer_manager.h"
#include "renderer/frame_pipeline/framebuffer_renderer.h"
#include "renderer/raster/raster_shader.h"
#include "renderer/raster/shader_description.h"
#include "renderer/shaders/shader_records.h"
#include "renderer/texture_cache/texture_map.h"

namespace PRISMO {

namespace {

// Tests for the value 3 in the two-bit depth mode field; submitRasterScene makes the depth target
// readable for such draws.
bool decalDepth(const interop::RenderParams& key) { return ((key.omL >> RasterKey::kZModeShift) & 3u) == 3u; }

bool sameViewport(const RenderViewport& a, const RenderViewport& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height && a.minDepth == b.minDepth &&
           a.maxDepth == b.maxDepth;
}

bool sameRect(const RenderRect& a, const RenderRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Push-constant changes recorded in one render pass before it is restarted. lavapipe's cost per draw climbs steeply
// once a pass holds more than about a hundred of them (a frame of 248 draws, each with its own push block, took 3-6
// times as long in one pass as in passes of 64); the attachments are loaded and stored, so the picture is the same.
// Draws that change nothing else stay in one pass, which is faster still.
constexpr uint32_t PushesPerRenderPass = 64;

// Limits a view to what its 32-bit size can hold. The cap, 4294967280, is a multiple of 16, so a
// cut view still ends on a whole 16, 8 or 4 byte element.
uint32_t viewBytes(uint64_t bytes) { return uint32_t(std::min<uint64_t>(bytes, UINT32_MAX & ~uint64_t(15))); }

// What submitRasterScene last set, so unchanged state is not set again.
struct SceneState {
    // Nothing means no vertex or index buffers are bound yet, so the first draw binds its own.
    InstanceDrawType type = InstanceDrawType::Nothing;
    // The vertex depth test the draws are under could not run: they have no indices.
    bool testZFailed = false;
    // Tells which index buffer is bound: the one written by the vertex depth test, or the
    // workload's face indices.
    bool testZIndices = false;
    // The empty viewport and scissor can't equal those of a draw, because draws with empty ones
    // are skipped, so the first draw sets both.
    RenderViewport viewport{0, 0, 0, 0, 0, 1};
    RenderRect scissor{0, 0, 0, 0};
    // Null forces the next draw to set its pipeline, as drawInRange refuses draws without one.
    const RenderPipeline* pipeline = nullptr;
    // Derived from the viewport and kept here because a push caused by a grid change has to send
    // it again.
    interop::float2 halfPixelOffset{0, 0};
    // The push block last set; draws name their render index by their first instance, so it rarely changes.
    bool pushed = false;
    interop::float2 gridOffset{0, 0};
    uint32_t pushesInPass = 0;
};

}  // namespace

// The records in out must already hold flags and textureDimensions: the flags are only partly
// overwritten, and the dimensions are the fallback when the texture map has no answer. Records of
// invalid tiles, and of tile copies that can't be found, stay as they were.
void FramebufferRenderer::createGPUTiles(const DrawCallTile* tiles, uint32_t count, interop::GPUTile* out,
                                         EmulatedFramebufferManager* manager, TextureMap* map, uint64_t frame) {
    for (uint32_t i = 0; i < count; i++) {
        const DrawCallTile& tile = tiles[i];
        if (!tile.valid) continue;
        interop::GPUTile& gpu = out[i];
        if (tile.usesTileCopy) {
            TileCopy* copy = manager != nullptr ? manager->findTileCopy(tile.tmemHashOrID) : nullptr;
            if (copy == nullptr || copy->texture == nullptr) continue;
            // A tile without a copy size would scale by infinity: it counts as one texel.
            gpu.tcScale = {float(copy->width) / float(std::max<uint16_t>(tile.tileCopyWidth, 1)),
                           float(copy->height) / float(std::max<uint16_t>(tile.tileCopyHeight, 1))};
            // The upper-left scale follows tcScale only on the axes the copy marks. A copy 640
            // wide for a tile copy width of 320 gives tcScale.x = 2, and ulScale.x is 2 with
            // ulScaleS set, otherwise 1.
            gpu.ulScale = {copy->ulScaleS ? gpu.tcScale.x : 1.0f, copy->ulScaleT ? gpu.tcScale.y : 1.0f};
            std::copy(copy->texelShift, copy->texelShift + 2, gpu.texelShift);
            std::copy(copy->texelMask, copy->texelMask + 2, gpu.texelMask);
            gpu.textureIndex = bindExtraTexture(copy->texture.get(), nullptr);
            // Only queued here: the copy has to be in the shader-read layout before a draw samples
            // it through the index just bound.
            textureBarriers.push_back({copy->texture.get(), RenderTextureLayout::SHADER_READ});
            gpu.textureDimensions = {float(copy->textureWidth), float(copy->textureHeight), 1.0f};
            // Replaces the low five bits and keeps the rest. The XOR inverts bit 0, so a plain
            // copy gets 7 and a reinterpreted one gets 6.
            gpu.flags = (gpu.flags & ~31u) | ((tile.reinterpret ? 1u : 0u) ^ 7u);
            continue;
        }
        uint32_t index = 0;
        Float2 scale = IdentityScale;
        Float3 size{gpu.textureDimensions.x, gpu.textureDimensions.y, gpu.textureDimensions.z};
        bool replaced = false, hasMipmaps = false, shiftedByHalf = false;
        if (map == nullptr ||
            !map->use(tile.tmemHashOrID, frame, index, scale, size, replaced, hasMipmaps, shiftedByHalf)) {
            // Every output is set back after a failed lookup, so the record doesn't depend on what
            // the call wrote before it gave up. Index 0 is the same fallback clampTextureIndices
            // uses.
            index = 0;
            scale = IdentityScale;
            size = {gpu.textureDimensions.x, gpu.textureDimensions.y, gpu.textureDimensions.z};
            replaced = hasMipmaps = shiftedByHalf = false;
        }
        gpu.textureIndex = index;
        gpu.tcScale = gpu.ulScale = {scale.x, scale.y};
        gpu.textureDimensions = {size.x, size.y, size.z};
        // Zero shift and a full mask leave texel coordinates unchanged; only tile copies bring
        // their own values.
        gpu.texelShift[0] = gpu.texelShift[1] = 0;
        gpu.texelMask[0] = gpu.texelMask[1] = UINT32_MAX;
        // Clears six bits, including those only a tile copy sets. Raw TMEM counts only when the
        // texture was not replaced: a replaced tile with mipmaps gets 2 + 16 = 18 even if rawTMEM
        // is set.
        gpu.flags = (gpu.flags & ~63u) | (replaced ? 2u : 0u) | (!replaced && tile.rawTMEM ? 8u : 0u) |
                    (hasMipmaps ? 16u : 0u) | (shiftedByHalf ? 32u : 0u);
    }
}

// Each early return leaves drawsReady false, which turns off triangles and vertex depth tests but
// still lets clears be recorded. frameParams and renderIndices must be final by now, since they
// are uploaded here.
void FramebufferRenderer::endFramebuffers(RenderWorker* worker, const WorkloadDrawBuffers& buffers,
                                          const RSPOutputs* screen, uint32_t vertexCount) {
    drawsReady = false;
    RenderDevice* device = worker->device;
    if (commonSet == nullptr || commonSet->descriptorSet == nullptr || rasterLayout == nullptr) return;
    // These uploads come before writeCommonSet, which puts the resulting buffers into the
    // descriptor set.
    if (!frameParamsBuffer.write(device, &frameParams, sizeof(frameParams), RenderBufferFlag::CONSTANT) ||
        !renderIndicesBuffer.write(device, renderIndices, RenderBufferFlag::STORAGE)) {
        return;
    }
    for (const HostArray* array :
         {&buffers.rdpParams, &buffers.rdpTiles, &buffers.gpuTiles, &buffers.renderParams, &buffers.rawPositions,
          &buffers.rawTexcoords, &buffers.rawColors, &buffers.faceIndices}) {
        if (array->buffer() == nullptr) return;
    }
    if (textureSet == nullptr || tmemSet == nullptr) return;
    writeCommonSet(buffers);
    // A call index reads both arrays, so the shorter one sets the limit: 100 RDP records with 90
    // render records allow 90 calls. The tile count below works the same way.
    callRecordCount = std::min(buffers.rdpParams.size() / sizeof(interop::RDPParams),
                               buffers.renderParams.size() / sizeof(interop::RenderParams));
    tileRecordCount = std::min(buffers.rdpTiles.size() / sizeof(interop::RDPTile),
                               buffers.gpuTiles.size() / sizeof(interop::GPUTile));
    // Positions and colors take 16 bytes per vertex and texcoords 8. With 1600, 720 and 1600 bytes
    // the streams hold 100, 90 and 100 vertices, so 90 are usable.
    rawVertexCount =
        std::min({buffers.rawPositions.size() / 16, buffers.rawTexcoords.size() / 8, buffers.rawColors.size() / 16});
    rawVertexViews[0] = {{buffers.rawPositions.buffer(), 0}, viewBytes(16 * rawVertexCount)};
    rawVertexViews[1] = {{buffers.rawTexcoords.buffer(), 0}, viewBytes(8 * rawVertexCount)};
    rawVertexViews[2] = {{buffers.rawColors.buffer(), 0}, viewBytes(16 * rawVertexCount)};
    faceIndexCount = buffers.faceIndices.size() / 4;
    indexView = {{buffers.faceIndices.buffer(), 0}, viewBytes(4 * faceIndexCount), RenderFormat::R32_UINT};
    // Zeroed first so that views left from an earlier call can't be drawn from when the
    // screen-space buffers are absent.
    rspVertexCount = 0;
    if (screen != nullptr && screen->screenPos.buffer != nullptr && screen->screenTc.buffer != nullptr &&
        screen->screenCol.buffer != nullptr) {
        rspVertexCount = std::min<uint64_t>({vertexCount, screen->screenPos.allocatedSize / 16,
                                             screen->screenTc.allocatedSize / 8, screen->screenCol.allocatedSize / 16});
        rspVertexViews[0] = {{screen->screenPos.buffer, 0}, viewBytes(16 * rspVertexCount)};
        rspVertexViews[1] = {{screen->screenTc.buffer, 0}, viewBytes(8 * rspVertexCount)};
        rspVertexViews[2] = {{screen->screenCol.buffer, 0}, viewBytes(16 * rspVertexCount)};
    }
    // The face indices were bounded by the workload's vertex count: fewer screen vertices than that draw nothing.
    if (rspVertexCount < buffers.indexedVertices) rspVertexCount = 0;
    // Runs after the count is settled. Without usable screen vertices the test set is not
    // rewritten, and recordVertexTestZ refuses because no vertex index is below a count of 0.
    updateVertexTestZ(device, buffers, rspVertexCount > 0 ? screen : nullptr);
    drawsReady = true;
}

// Grows the buffer that receives tested indices and points the compute set at this workload's
// buffers. If creation fails the capacity stays 0, so tests with indices to write and draws that
// use them are refused.
void FramebufferRenderer::updateVertexTestZ(RenderDevice* device, const WorkloadDrawBuffers& buffers,
                                            const RSPOutputs* screen) {
    if (testZIndicesNeeded > testZIndexCapacity) {
        testZIndexBuffer.reset();
        testZIndexCapacity = 0;
        RenderBufferDesc desc;
        // Adds half again as headroom and rounds up to 256 bytes. For 1000 indices, 4000 bytes
        // become 6000, then 6144, which gives a capacity of 1536 indices.
        desc.size = std::max<uint64_t>(256, (uint64_t(testZIndicesNeeded) * 4 * 3 / 2 + 255) & ~uint64_t(255));
        desc.heapType = RenderHeapType::DEFAULT;
        desc.flags = RenderBufferFlag::INDEX | RenderBufferFlag::STORAGE | RenderBufferFlag::UNORDERED_ACCESS;
        testZIndexBuffer = device->createBuffer(desc);
        if (testZIndexBuffer != nullptr) testZIndexCapacity = desc.size / 4;
    }
    if (vertexTestZSet == nullptr) vertexTestZSet = std::make_unique<RSPVertexTestZDescriptorSet>(device);
    RenderDescriptorSet* set = vertexTestZSet->descriptorSet.get();
    if (testZIndexBuffer == nullptr || screen == nullptr || set == nullptr) return;
    testZIndexView = {{testZIndexBuffer.get(), 0}, viewBytes(4 * testZIndexCapacity), RenderFormat::R32_UINT};
    const RenderBufferStructuredView position{16, 0}, index{4, 0};
    set->setBuffer(vertexTestZSet->screenPos, screen->screenPos.buffer, screen->screenPos.allocatedSize, &position);
    set->setBuffer(vertexTestZSet->srcFaceIndices, buffers.faceIndices.buffer(), buffers.faceIndices.capacity(),
                   &index);
    set->setBuffer(vertexTestZSet->dstFaceIndices, testZIndexBuffer.get(), 4 * testZIndexCapacity, &index);
}

// Records a compute pass that reads the depth target and writes a range of testZIndexBuffer for
// later draws. False means nothing was recorded, and the caller then skips the draws that depend
// on it. On success the depth target is left readable and the compute pipeline bound, so the
// caller has to bind the raster sets again.
bool FramebufferRenderer::recordVertexTestZ(RenderWorker* worker, const Framebuffer& fb,
                                            RenderFramebufferStorage* storage, const InstanceDrawCall& d,
                                            bool& depthRead) {
    const VertexTestZParams& t = d.vertexTestZ;
    // The sums are made in 64 bits because a 32-bit one could wrap and pass: 4294967290 + 12 would
    // become 6.
    if (!drawsReady || testZIndexBuffer == nullptr || vertexTestZSet == nullptr || storage->depthTarget == nullptr ||
        fb.depthReadSet == nullptr || t.vertexIndex >= rspVertexCount ||
        uint64_t(t.srcIndexStart) + t.indexCount > faceIndexCount ||
        uint64_t(t.dstIndexStart) + t.indexCount > testZIndexCapacity) {
        return false;
    }
    if (!depthRead) submitDepthAccess(worker, storage, true, depthRead);
    // The color target's sample count picks the shader variant, as a multisampled depth texture
    // needs a different binding type in the shader.
    const bool multisampled = storage->colorTarget != nullptr && storage->colorTarget->isMultisampled();
    const ShaderRecord& record = multisampled ? shaderLibrary->rspVertexTestZMS : shaderLibrary->rspVertexTestZ;
    RenderCommandList* list = worker->commandList.get();
    RenderBufferBarrier barrier{testZIndexBuffer.get(), RenderBufferAccess::WRITE};
    list->barriers(RenderBarrierStage::COMPUTE, &barrier, 1, nullptr, 0);
    list->setPipeline(record.pipeline.get());
    list->setComputePipelineLayout(record.pipelineLayout.get());
    const interop::RSPVertexTestZCB constants{
        {t.resolutionScale[0], t.resolutionScale[1]}, t.vertexIndex, t.srcIndexStart, t.dstIndexStart, t.indexCount};
    list->setComputePushConstants(0, &constants);
    list->setComputeDescriptorSet(vertexTestZSet->descriptorSet.get(), 0);
    list->setComputeDescriptorSet(fb.depthReadSet->descriptorSet.get(), 1);
    list->dispatch(1, 1, 1);
    // Makes the index fetch of the following draws wait for the compute writes.
    barrier.accessBits = RenderBufferAccess::READ;
    list->barriers(RenderBarrierStage::GRAPHICS, &barrier, 1, nullptr, 0);
    return true;
}

// Binds whole buffer capacities, not the used part. The limit on what a draw may index comes from
// drawInRange and the record counts.
void FramebufferRenderer::writeCommonSet(const WorkloadDrawBuffers& buffers) {
    RenderDescriptorSet* d = commonSet->descriptorSet.get();
    const FramebufferRendererDescriptorCommonSet& c = *commonSet;
    d->setBuffer(c.FrParams, frameParamsBuffer.buffer(), sizeof(interop::FrameParams));
    d->setBuffer(c.instanceRDPParams, buffers.rdpParams.buffer(), buffers.rdpParams.capacity());
    d->setBuffer(c.RDPTiles, buffers.rdpTiles.buffer(), buffers.rdpTiles.capacity());
    d->setBuffer(c.GPUTiles, buffers.gpuTiles.buffer(), buffers.gpuTiles.capacity());
    d->setBuffer(c.instanceRenderIndices, renderIndicesBuffer.buffer(), renderIndicesBuffer.capacity());
    d->setBuffer(c.DynamicRenderParams, buffers.renderParams.buffer(), buffers.renderParams.capacity());
}

// Moves the targets into their write layouts before setting the framebuffer, then records the
// scenes in order. An index out of range or a missing framebuffer records nothing.
void FramebufferRenderer::recordFramebuffer(RenderWorker* worker, uint32_t framebufferIndex) {
    if (framebufferIndex >= framebufferCount) return;
    const Framebuffer& fb = framebuffers[framebufferIndex];
    RenderFramebufferStorage* storage = fb.storage;
    if (storage == nullptr || storage->framebuffer == nullptr) return;
    RenderTextureBarrier barriers[2];
    uint32_t count = 0;
    if (storage->colorTarget != nullptr) {
        barriers[count++] = {storage->colorTarget->texture.get(), RenderTextureLayout::COLOR_WRITE};
    }
    if (storage->depthTarget != nullptr) {
        barriers[count++] = {storage->depthTarget->texture.get(), RenderTextureLayout::DEPTH_WRITE};
    }
    RenderCommandList* list = worker->commandList.get();
    list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, barriers, count);
    list->setFramebuffer(storage->framebuffer.get());
    // False matches the DEPTH_WRITE barrier just issued; from here submitDepthAccess keeps flag
    // and layout in step.
    bool depthRead = false;
    for (const std::vector<uint32_t>& scene : fb.rasterScenes) {
        // A scene may end with depth readable, and the next one has to start with it writable.
        if (depthRead) submitDepthAccess(worker, storage, false, depthRead);
        submitRasterScene(worker, fb, storage, scene, depthRead);
    }
    if (storage->colorTarget != nullptr) storage->colorTarget->markForResolve();
    if (storage->depthTarget != nullptr) storage->depthTarget->markForResolve();
}

// Set 3 has to follow the depth layout: the real depth texture is bound only while it is readable,
// a dummy while it is an attachment being written.
void FramebufferRenderer::bindRasterSets(RenderCommandList* list, const Framebuffer& fb, bool depthRead) {
    list->setGraphicsPipelineLayout(rasterLayout);
    list->setGraphicsDescriptorSet(commonSet->descriptorSet.get(), 0);
    list->setGraphicsDescriptorSet(textureSet->descriptorSet.get(), 1);
    list->setGraphicsDescriptorSet(tmemSet->descriptorSet.get(), 2);
    list->setGraphicsDescriptorSet((depthRead ? fb.depthReadSet : fb.dummyDepthSet)->descriptorSet.get(), 3);
}

// Keeps shaders from indexing past the texture set: with a capacity of 1024, index 1023 stays and
// 1024 becomes 0.
void FramebufferRenderer::clampTextureIndices(std::vector<interop::GPUTile>& gpuTiles) const {
    const uint32_t capacity = textureSetCapacity();
    for (interop::GPUTile& tile : gpuTiles) {
        if (tile.textureIndex >= capacity) tile.textureIndex = 0;
    }
}

// Checks everything a draw indexes before it reaches the GPU. The same index selects the draw call
// and its renderIndices entry, so the two lists run in parallel.
bool FramebufferRenderer::drawInRange(uint32_t index, const InstanceDrawCall& d) const {
    // Computed in 64 bits so a large start can't wrap. A start of 30 with 10 triangles ends at 60,
    // which fits 60 elements but not 59.
    const uint64_t end = uint64_t(d.start) + 3 * uint64_t(d.triangleCount);
    if (d.pipeline == nullptr || d.triangleCount == 0 || index >= renderIndices.size()) return false;
    const interop::RenderIndices& r = renderIndices[index];
    if (r.instanceIndex >= callRecordCount) return false;
    const bool readsTexels = (d.shaderDesc.flags & ((1u << 17) | (1u << 18))) != 0 ||
                             ((d.shaderDesc.omH >> RasterKey::kCycleShift) & 3u) == RasterKey::Copy;
    // A draw that reads texels needs one tile record even if its count is 0: tile index 5 with 5
    // records is refused, since 5 + 1 > 5.
    if ((readsTexels || r.rdpTileCount > 0) &&
        uint64_t(r.rdpTileIndex) + std::max<uint64_t>(r.rdpTileCount, 1) > tileRecordCount) {
        return false;
    }
    if (d.type == InstanceDrawType::RSPTriangles) {
        const uint64_t indices = (d.flags & DrawFromTestZIndices) != 0 ? testZIndexCapacity : faceIndexCount;
        // Faces were bounded in whole triples: a draw starting inside a triple would mix two faces.
        return rspVertexCount > 0 && d.start % 3 == 0 && end <= indices;
    }
    // Raw triangles and rectangles are drawn without indices, so their range counts vertices.
    return end <= rawVertexCount;
}

// Handles entries in list order, because clears, depth tests and draws build on each other's
// results. When raster is false only the clears take effect.
void FramebufferRenderer::submitRasterScene(RenderWorker* worker, const Framebuffer& fb,
                                            RenderFramebufferStorage* storage, const std::vector<uint32_t>& scene,
                                            bool& depthRead) {
    RenderCommandList* list = worker->commandList.get();
    const bool raster = drawsReady && storage->colorTarget != nullptr && fb.depthReadSet != nullptr;
    if (raster) bindRasterSets(list, fb, depthRead);
    SceneState last;
    for (uint32_t k : scene) {
        if (k >= instanceDrawCalls.size()) continue;
        const InstanceDrawCall& d = instanceDrawCalls[k];
        if (d.type == InstanceDrawType::Clear) {
            recordClear(worker, storage, d);
            continue;
        }
        if (d.type == InstanceDrawType::VertexTestZ) {
            const bool failed = !raster || !recordVertexTestZ(worker, fb, storage, d, depthRead);
            if (raster) bindRasterSets(list, fb, depthRead);
            // The compute pass replaced pipeline and bindings, so all remembered state is dropped
            // and the next draw sets everything again. Only the test's outcome is carried over.
            last = SceneState{};
            last.testZFailed = failed;
            continue;
        }
        if (d.type == InstanceDrawType::Nothing) last.testZFailed = false;
        const bool draw = d.type == InstanceDrawType::RSPTriangles || d.type == InstanceDrawType::RawTriangles ||
                          d.type == InstanceDrawType::Rectangles;
        const bool tested = (d.flags & DrawFromTestZIndices) != 0;
        // After a failed test its index range holds nothing valid for this draw, so tested draws
        // are dropped while others go on.
        if (!draw || !raster || !drawInRange(k, d) || (tested && last.testZFailed)) continue;
        // Also protects the division by width and height further down.
        if (d.viewport.width <= 0 || d.viewport.height <= 0 || d.scissor.left >= d.scissor.right ||
            d.scissor.top >= d.scissor.bottom) {
            continue;
        }
        if (d.type == InstanceDrawType::RSPTriangles) {
            if (last.type != d.type || last.testZIndices != tested) {
                list->setVertexBuffers(0, rspVertexViews, 3, RasterInputSlots);
                list->setIndexBuffer(tested ? &testZIndexView : &indexView);
                last.testZIndices = tested;
            }
        } else if (last.type != d.type) {
            list->setVertexBuffers(0, rawVertexViews, 3, RasterInputSlots);
            list->setIndexBuffer(nullptr);
        }
        last.type = d.type;
        // A draw that is neither decal nor depth-updating runs in whichever state depth is in,
        // which saves a switch and the pass restart it brings.
        if (decalDepth(d.shaderDesc) && !depthRead) {
            submitDepthAccess(worker, storage, true, depthRead);
            list->setGraphicsDescriptorSet(fb.depthReadSet->descriptorSet.get(), 3);
        } else if ((d.shaderDesc.omL & RasterKey::kZUpdate) != 0 && depthRead) {
            submitDepthAccess(worker, storage, false, depthRead);
            list->setGraphicsDescriptorSet(fb.dummyDepthSet->descriptorSet.get(), 3);
        }
        const bool viewportChanged = !sameViewport(d.viewport, last.viewport);
        if (viewportChanged) {
            // Clip space is 2 units wide, so 1 / width is half a pixel; y is negated because clip
            // space points up. A 320 by 240 viewport gives 0.003125 and about -0.00417.
            last.halfPixelOffset = {1.0f / d.viewport.width, -1.0f / d.viewport.height};
            list->setViewports(&d.viewport);
            last.viewport = d.viewport;
        }
        if (!sameRect(d.scissor, last.scissor)) {
            list->setScissors(&d.scissor);
            last.scissor = d.scissor;
        }
        if (d.pipeline != last.pipeline) {
            list->setPipeline(d.pipeline);
            last.pipeline = d.pipeline;
        }
        const interop::float2 grid{d.interpGridOffset.x, d.interpGridOffset.y};
        if (!last.pushed || grid.x != last.gridOffset.x || grid.y != last.gridOffset.y || viewportChanged) {
            // The first 64 pushes share a pass; the 65th restarts it and counts as the first of
            // the new one.
            if (++last.pushesInPass > PushesPerRenderPass) {
                // The restarted pass must use the framebuffer that fits the current depth layout.
                const bool readOnly = depthRead && storage->depthReadOnlyFramebuffer != nullptr;
                list->setFramebuffer(readOnly ? storage->depthReadOnlyFramebuffer.get() : storage->framebuffer.get());
                last.pushesInPass = 1;
            }
            const interop::RasterParams push{0, last.halfPixelOffset, grid.x, grid.y};
            list->setGraphicsPushConstants(0, &push);
            last.pushed = true;
            last.gridOffset = grid;
        }
        recordDraw(list, k, d);
        // The noise passes leave their own pipeline bound, so the next draw must not assume its
        // pipeline is still set.
        if ((d.flags & DrawPostBlendNoise) != 0) last.pipeline = nullptr;
    }
}

// Draws the geometry once, then again for post-blend noise: an add and a subtract pass, or a
// single pass in the negative case. The render index travels as the first instance, so each repeat
// reads the same parameters.
void FramebufferRenderer::recordDraw(RenderCommandList* list, uint32_t index, const InstanceDrawCall& d) {
    auto submit = [&] {
        if (d.type == InstanceDrawType::RSPTriangles) {
            list->drawIndexedInstanced(3 * d.triangleCount, 1, d.start, 0, index);
        } else {
            list->drawInstanced(3 * d.triangleCount, 1, d.start, index);
        }
    };
    submit();
    if ((d.flags & DrawPostBlendNoise) == 0) return;
    if ((d.flags & DrawPostBlendNoiseNegative) == 0) {
        // Both pipelines are checked before either is used, so an add pass is not recorded without
        // the subtract pass that balances it.
        if (postBlendAddPipeline == nullptr || postBlendSubPipeline == nullptr) return;
        list->setPipeline(postBlendAddPipeline);
        submit();
        list->setPipeline(postBlendSubPipeline);
    } else {
        if (postBlendSubNegativePipeline == nullptr) return;
        list->setPipeline(postBlendSubNegativePipeline);
    }
    submit();
}

// Switches the depth target between read and write layouts and sets the matching framebuffer,
// which starts a new pass. Returns false, with depthRead untouched, when the layout already fits
// or there is no depth target.
bool FramebufferRenderer::submitDepthAccess(RenderWorker* worker, RenderFramebufferStorage* storage, bool read,
                                            bool& depthRead) {
    if (depthRead == read || storage->depthTarget == nullptr) return false;
    const RenderTextureBarrier barrier{storage->depthTarget->texture.get(),
                                       read ? RenderTextureLayout::DEPTH_READ : RenderTextureLayout::DEPTH_WRITE};
    RenderCommandList* list = worker->commandList.get();
    // Reading covers the compute stage too: a vertex depth test reads the depth target from a compute pass.
    list->barriers(read ? RenderBarrierStage::GRAPHICS_AND_COMPUTE : RenderBarrierStage::GRAPHICS, nullptr, 0, &barrier,
                   1);
    RenderFramebuffer* framebuffer = read && storage->depthReadOnlyFramebuffer != nullptr
                                         ? storage->depthReadOnlyFramebuffer.get()
                                         : storage->framebuffer.get();
    list->setFramebuffer(framebuffer);
    depthRead = read;
    return true;
}

// Clears the color target, or the depth target only when there is no color target.
void FramebufferRenderer::recordClear(RenderWorker* worker, RenderFramebufferStorage* storage,
                                      const InstanceDrawCall& d) {
    const RenderTarget* target = storage->colorTarget != nullptr ? storage->colorTarget : storage->depthTarget;
    if (target == nullptr) return;
    const int32_t w = int32_t(target->width), h = int32_t(target->height);
    // An exact match with the target passes no rectangle, which clears everything. Otherwise the
    // clipped one is used: on a 320 by 240 target, left -8 and right 400 become 0 and 320.
    const bool whole = d.rect.left == 0 && d.rect.top == 0 && d.rect.right == w && d.rect.bottom == h;
    // A game rectangle may reach past the target; the clear is limited to what the target has.
    const RenderRect rect{std::max(d.rect.left, 0), std::max(d.rect.top, 0), std::min(d.rect.right, w),
                          std::min(d.rect.bottom, h)};
    // Clipping can leave nothing, for example when the rectangle lies wholly outside the target.
    if (!whole && (rect.left >= rect.right || rect.top >= rect.bottom)) return;
    RenderCommandList* list = worker->commandList.get();
    const RenderRect* rects = whole ? nullptr : &rect;
    const uint32_t rectCount = whole ? 0 : 1;
    if (storage->colorTarget != nullptr) {
        list->clearColor(0, d.color, rects, rectCount);
    } else {
        // For a depth clear the depth value is carried in the red channel of the color.
        list->clearDepth(true, d.color.r, rects, rectCount);
    }
}

}  // namespace PRISMO
