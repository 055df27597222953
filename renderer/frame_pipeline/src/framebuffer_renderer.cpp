/*
 * Turns the game calls of framebuffer pairs into a flat list of instance draw calls and records
 * the barriers they need. resetFramebuffers starts a new round; addFramebuffer then handles one
 * pair, writing its descriptor sets and passing its game calls to addCall, which picks a clear, a
 * vertex Z test or a draw. instanceDrawCalls is shared by all framebuffers of the round, and each
 * framebuffer's scene holds indices into it. testZIndex and testZCount link a VertexTestZ call
 * with the draws after it, so calls must be added in game order.
 */
#include "renderer/frame_pipeline/framebuffer_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "renderer/frame_interp/interp_2d.h"
#include "renderer/frame_pipeline/frame_choice.h"
#include "renderer/raster/raster_shader_cache.h"
#include "renderer/raster/shader_description.h"

namespace PRISMO {

// Leaves room for about half as many textures again, with at least 1 and at most TextureSlotLimit:
// 0 gives 1, 1 gives 3 and 100 gives 151 if the limit allows. The 64-bit product cannot overflow.
uint32_t textureSetCapacity(uint32_t textureCount) {
    const uint64_t grown = (3 * uint64_t(textureCount) + 3) / 2;
    return uint32_t(std::min<uint64_t>(std::max<uint64_t>(grown, 1), TextureSlotLimit));
}

void TextureSlots::reset(std::vector<uint32_t> freeIndices, uint32_t textureCount) {
    this->freeIndices = std::move(freeIndices);
    this->textureCount = textureCount;
}

// Prefers a free slot, taken from the back of the list, before extending textureCount. Free
// indices at or above the limit are dropped on the way, and when no slot is left the result is 0.
uint32_t TextureSlots::take() {
    while (!freeIndices.empty()) {
        const uint32_t slot = freeIndices.back();
        freeIndices.pop_back();
        if (slot < TextureSlotLimit) return slot;
    }
    if (textureCount >= TextureSlotLimit) return 0;
    return textureCount++;
}

// What every call of one pair shares.
struct FramebufferRenderer::PairMetrics {
    const FramebufferPair* pair = nullptr;
    FixedRect scissorRect;
    int32_t width = 0;
    // Widths in target pixels. With a framebuffer 320 wide and a scale of 4 by 3, fullWidth is
    // 1280, nativeWidth is 960, and offset is 160, the margin that centers the native picture.
    float fullWidth = 0.0f, nativeWidth = 0.0f, offset = 0.0f;
    float ratio = 1.0f;
    bool colorTarget = false;
};

namespace {

FixedRect fixedRectOf(const RdpRect& r) { return FixedRect(r.ulx, r.uly, r.lrx, r.lry); }

RenderColor renderColorOf(const glm::vec4& v) { return {v.x, v.y, v.z, v.w}; }

bool spansHorizontally(const FixedRect& r, const FixedRect& reference) {
    return r.x0 <= reference.x0 && r.x1 >= reference.x1;
}

// The 2D pairing's result for a call of an in-between sub-frame drawn `rect`-wise or offset-wise, else null.
const Interp2D::CallResult* movedDraw(const FramebufferRenderer::DrawParams& params, uint32_t callIndex, bool rect) {
    if (params.interp2D == nullptr || !(params.weight < 1.0f)) return nullptr;
    const Interp2D::CallResult* result = params.interp2D->result(params.workloadIndex, callIndex);
    // A pairing of the other kind is refused, since the rectangle branch reads prevRect and the
    // raw triangle branch reads delta.
    return result != nullptr && (result->isRect != 0) == rect ? result : nullptr;
}

}  // namespace

FramebufferRenderer::FramebufferRenderer(RenderWorker* worker, const ShaderLibrary* library) : shaderLibrary(library) {
    frameParams = {0, 0, 1.0f};
    if (worker != nullptr && library != nullptr) {
        RenderDevice* device = worker->device;
        commonSet = std::make_unique<FramebufferRendererDescriptorCommonSet>(
            library->samplerLibrary, device->getCapabilities().raytracing, device);
    }
}

FramebufferRenderer::~FramebufferRenderer() = default;

// Starts a round by clearing the draw lists and setting the count to zero. The framebuffers vector
// keeps its entries, so their parameter buffers and descriptor sets are reused. The dummy textures
// are made only if they are missing, which is the case at first and after updateMultisampling.
void FramebufferRenderer::resetFramebuffers(RenderWorker* worker, bool ubershadersVisible, float ditherNoiseStrength,
                                            const RenderMultisampling& multisampling) {
    instanceDrawCalls.clear();
    renderIndices.clear();
    drawsReady = false;
    testZIndicesNeeded = 0;
    frameParams.viewUbershaders = ubershadersVisible ? 1 : 0;
    frameParams.ditherNoiseStrength = ditherNoiseStrength;
    framebufferCount = 0;
    auto makeDummy = [&](RenderFormat format, RenderTextureFlags flags, const char* name,
                         std::unique_ptr<RenderTexture>& texture, std::unique_ptr<RenderTextureView>& view) {
        RenderTextureDesc desc = RenderTextureDesc::Texture2D(4, 4, 1, format, flags);
        desc.multisampling = multisampling;
        texture = worker->device->createTexture(desc);
        if (texture == nullptr) return;
        texture->setName(name);
        RenderTextureViewDesc viewDesc;
        viewDesc.format = format;
        viewDesc.dimension = RenderTextureViewDimension::TEXTURE_2D;
        viewDesc.mipLevels = 1;
        view = texture->createTextureView(viewDesc);
    };
    if (dummyColorTexture == nullptr) {
        makeDummy(RenderTarget::colorBufferFormat(shaderLibrary->usesHDR), RenderTextureFlag::RENDER_TARGET,
                  "Framebuffer Renderer Color Dummy", dummyColorTexture, dummyColorView);
        // A new texture has not been moved to its read layout yet; recordSetup does that while the
        // flag is false.
        dummyColorReady = false;
    }
    if (dummyDepthTexture == nullptr) {
        makeDummy(RenderTarget::depthBufferFormat(), RenderTextureFlag::DEPTH_TARGET,
                  "Framebuffer Renderer Depth Dummy", dummyDepthTexture, dummyDepthView);
        dummyDepthReady = false;
    }
}

// Drops the dummies so that the next resetFramebuffers creates them with the sample pattern it is
// given. Views go before the textures they refer to, and the GPU must have finished with both.
void FramebufferRenderer::updateMultisampling() {
    dummyColorView.reset();
    dummyDepthView.reset();
    dummyColorTexture.reset();
    dummyDepthTexture.reset();
}

void FramebufferRenderer::addFramebuffer(const DrawParams& params) {
    const FramebufferPair& pair = params.workload->fbPairs[params.fbPairIndex];
    const uint32_t index = framebufferCount++;
    if (framebuffers.size() < framebufferCount) framebuffers.resize(framebufferCount);
    Framebuffer& fb = framebuffers[index];
    fb.rasterScenes.clear();
    fb.storage = params.fbStorage;
    if (params.worker != nullptr) writeFramebufferSets(params, fb);
    if (const RasterShaderUber* uber =
            params.rasterShaderCache != nullptr ? params.rasterShaderCache->getGPUShaderUber() : nullptr) {
        rasterLayout = uber->pipelineLayout.get();
        postBlendAddPipeline = uber->postBlendDitherNoiseAddPipeline.get();
        postBlendSubPipeline = uber->postBlendDitherNoiseSubPipeline.get();
        postBlendSubNegativePipeline = uber->postBlendDitherNoiseSubNegativePipeline.get();
    }
    if (pair.projectionCount == 0) return;

    PairMetrics m;
    m.pair = &pair;
    m.scissorRect = fixedRectOf(pair.scissorRect);
    m.width = int32_t(params.fbWidth);
    m.fullWidth = params.resolutionScale.x * float(params.fbWidth);
    m.nativeWidth = params.resolutionScale.y * float(params.fbWidth);
    m.offset = m.fullWidth * 0.5f - m.nativeWidth * 0.5f;
    m.colorTarget = params.fbStorage != nullptr && params.fbStorage->colorTarget != nullptr;
    const int32_t sw = m.scissorRect.width(false, true), sh = m.scissorRect.height(false, true);
    // The ratio leaves 1 only if the scissor's shape is within 10 percent of the source aspect.
    // For a 320 by 240 scissor, a 4:3 source and a 16:9 target it becomes 0.75. The first test
    // avoids dividing by a zero height.
    if (sh != 0 && std::fabs((float(sw) / float(sh)) / params.aspectRatioSource - 1.0f) < 0.1f) {
        m.ratio = params.aspectRatioSource / params.aspectRatioTarget;
    }
    testZIndex = -1;
    testZCount = 0;
    std::vector<uint32_t> scene;
    uint32_t handled = 0;
    const uint32_t projectionCount = std::min<uint32_t>(pair.projectionCount, uint32_t(pair.projections.size()));
    for (uint32_t p = 0; p < projectionCount && handled < params.maxGameCalls; p++) {
        const Projection& projection = pair.projections[p];
        const uint16_t origin = viewportOriginAt(params.workload->drawData.viewportOrigins, projection.transformsIndex);
        const uint32_t callCount = std::min<uint32_t>(projection.gameCallCount, uint32_t(projection.gameCalls.size()));
        for (uint32_t c = 0; c < callCount && handled < params.maxGameCalls; c++, handled++) {
            addCall(params, m, origin, int32_t(projection.type), projection.gameCalls[c], scene);
        }
    }
    // Each framebuffer counts from zero, so the largest count is kept rather than the sum.
    testZIndicesNeeded = std::max(testZIndicesNeeded, testZCount);
    if (!scene.empty()) fb.rasterScenes.push_back(std::move(scene));
}

// True only if the framebuffer's first call is a clear whose rectangle matches the color target
// exactly; a clear one pixel short, or one that comes later, does not count. Indices from before
// the last resetFramebuffers fail the first test until they are added again.
bool FramebufferRenderer::opensWithWholeColorClear(uint32_t framebufferIndex) const {
    if (framebufferIndex >= framebufferCount) return false;
    const Framebuffer& fb = framebuffers[framebufferIndex];
    const RenderTarget* color = fb.storage != nullptr ? fb.storage->colorTarget : nullptr;
    if (color == nullptr || fb.storage->framebuffer == nullptr || fb.rasterScenes.empty() ||
        fb.rasterScenes.front().empty() || fb.rasterScenes.front().front() >= instanceDrawCalls.size()) {
        return false;
    }
    const InstanceDrawCall& d = instanceDrawCalls[fb.rasterScenes.front().front()];
    return d.type == InstanceDrawType::Clear && d.rect.left == 0 && d.rect.top == 0 &&
           d.rect.right == int32_t(color->width) && d.rect.bottom == int32_t(color->height);
}

// Fills the parameter buffer and the descriptor sets of a framebuffer. Buffer and sets are created
// on first use and rewritten in place afterwards, so the GPU must be done with the round that last
// used this index.
void FramebufferRenderer::writeFramebufferSets(const DrawParams& params, Framebuffer& fb) {
    RenderDevice* device = params.worker->device;
    if (fb.paramsBuffer == nullptr) {
        RenderBufferDesc desc;
        desc.size = 256;
        desc.heapType = RenderHeapType::UPLOAD;
        desc.flags = RenderBufferFlag::CONSTANT;
        fb.paramsBuffer = device->createBuffer(desc);
        fb.depthReadSet = std::make_unique<FramebufferRendererDescriptorFramebufferSet>(device);
        fb.dummyDepthSet = std::make_unique<FramebufferRendererDescriptorFramebufferSet>(device);
    }
    if (fb.paramsBuffer == nullptr) return;
    const ScaleXY scale = params.resolutionScale;
    const interop::FramebufferParams values{{float(params.targetWidth) / scale.x, float(params.targetHeight) / scale.y},
                                            {scale.x, scale.y},
                                            params.horizontalMisalignment};
    void* mapped = fb.paramsBuffer->map();
    if (mapped != nullptr) {
        std::memcpy(mapped, &values, sizeof(values));
        fb.paramsBuffer->unmap();
    }
    const RenderFramebufferStorage* storage = params.fbStorage;
    const RenderTarget* color = storage != nullptr ? storage->colorTarget : nullptr;
    const RenderTarget* depth = storage != nullptr ? storage->depthTarget : nullptr;
    const RenderTexture* colorTexture = color != nullptr ? color->getResolvedTexture() : dummyColorTexture.get();
    const RenderTextureView* colorView = color != nullptr ? color->getResolvedTextureView() : dummyColorView.get();
    // The two sets differ only in their depth texture. A set is left as it is when a texture for
    // it is missing.
    auto write = [&](FramebufferRendererDescriptorFramebufferSet& set, const RenderTexture* depthTexture,
                     const RenderTextureView* depthView) {
        RenderDescriptorSet* d = set.descriptorSet.get();
        if (d == nullptr || colorTexture == nullptr || depthTexture == nullptr) return;
        d->setBuffer(set.FbParams, fb.paramsBuffer.get(), sizeof(values));
        d->setTexture(set.gTexture1, colorTexture, RenderTextureLayout::SHADER_READ, colorView);
        d->setTexture(set.gBackgroundDepth, depthTexture, RenderTextureLayout::DEPTH_READ, depthView);
    };
    if (depth != nullptr && !depth->isEmpty()) write(*fb.depthReadSet, depth->texture.get(), depth->textureView.get());
    write(*fb.dummyDepthSet, dummyDepthTexture.get(), dummyDepthView.get());
}

// Adds exactly one entry to renderIndices and one to instanceDrawCalls, also for a call that draws
// nothing, so the same index fits both lists. Fill cycle is tested first and therefore wins over
// the vertexTestZ values.
void FramebufferRenderer::addCall(const DrawParams& params, const PairMetrics& m, uint16_t origin,
                                  int32_t projectionType, const GameCall& call, std::vector<uint32_t>& scene) {
    const DrawCall& desc = call.callDesc;
    renderIndices.push_back({desc.callIndex, call.rspIndexStart, desc.tileIndex, desc.tileCount, 0});
    InstanceDrawCall d;
    if (isFillCycle(desc.otherModeH)) {
        addClear(params, m, call, d);
    } else if (desc.vertexTestZ == 2) {
        // Ends the current test; later draws use their own indices again.
        testZIndex = -1;
        d.type = InstanceDrawType::Nothing;
    } else if (desc.vertexTestZ == 1) {
        d.type = InstanceDrawType::VertexTestZ;
        d.vertexTestZ = {{params.resolutionScale.x, params.resolutionScale.y},
                         desc.vertexTestZIndex,
                         call.rspIndexStart + 3,
                         testZCount,
                         0};
        testZIndex = int32_t(instanceDrawCalls.size());
    } else {
        addDraw(params, m, origin, projectionType, call, d);
    }
    scene.push_back(uint32_t(instanceDrawCalls.size()));
    instanceDrawCalls.push_back(d);
}

void FramebufferRenderer::addClear(const DrawParams& params, const PairMetrics& m, const GameCall& call,
                                   InstanceDrawCall& d) {
    const DrawCall& desc = call.callDesc;
    d.type = InstanceDrawType::Clear;
    // With a color target the fill value is read as a 32-bit color for size 3, and otherwise as a
    // 16-bit color in its low half. Without one, the low half is converted to a depth value and
    // kept in the red channel.
    if (m.colorTarget) {
        d.color = renderColorOf(m.pair->colorImage.siz == 3
                                    ? ColorConverter::RGBA32::toRGBAF(desc.fillColor)
                                    : ColorConverter::RGBA16::toRGBAF(uint16_t(desc.fillColor & 0xFFFF)));
    } else {
        d.color.r = ColorConverter::D16::toF(uint16_t(desc.fillColor & 0xFFFF));
    }
    const FixedRect rect = fixRect(fixedRectOf(desc.rect), m.scissorRect, params.fixRectLR);
    // A clear at least as wide as the scissor takes ratio 1 and no misalignment, so the aspect
    // correction does not apply to it.
    const bool whole = spansHorizontally(rect, m.scissorRect);
    d.rect =
        convertFixedRect(rect, params.resolutionScale, m.width, whole ? 1.0f : m.ratio, params.extAspectPercentage,
                         whole ? 0 : int32_t(params.horizontalMisalignment), desc.rectLeftOrigin, desc.rectRightOrigin);
}

void FramebufferRenderer::addDraw(const DrawParams& params, const PairMetrics& m, uint16_t origin,
                                  int32_t projectionType, const GameCall& call, InstanceDrawCall& d) {
    const DrawCall& desc = call.callDesc;
    const interop::RenderParams& key = call.shaderDesc;
    d.shaderDesc = key;
    d.triangleCount = desc.triangleCount;
    // Copy cycle switches both depth compare and depth update off, whatever the bits in omL say; Z
    // mode 3, decal, gives up only the compare. The two results select the uber pipeline below.
    const bool copyCycle = ((key.omH >> RasterKey::kCycleShift) & 3u) == RasterKey::Copy;
    const bool decal = ((key.omL >> RasterKey::kZModeShift) & 3u) == 3u;
    const bool zCompare = !copyCycle && (key.omL & RasterKey::kZCompare) != 0 && !decal;
    const bool zUpdate = !copyCycle && (key.omL & RasterKey::kZUpdate) != 0;
    if (params.rasterShaderCache != nullptr) {
        const ShaderDescription shader{key.ccL, key.ccH, key.omL, key.omH, key.flags};
        RasterShader* specialised = params.ubershadersOnly ? nullptr : params.rasterShaderCache->getGPUShader(shader);
        // The specialised shader is used once it has a pipeline; until then, or with
        // ubershadersOnly, the uber shader draws the call.
        if (specialised != nullptr && specialised->pipeline != nullptr) {
            d.pipeline = specialised->pipeline.get();
        } else if (RasterShaderUber* uber = params.rasterShaderCache->getGPUShaderUber()) {
            d.pipeline = uber->getPipeline(zCompare, zUpdate, (key.omL & RasterKey::kAlphaAccumulate) != 0);
        }
    }
    if (testZIndex >= 0) d.flags |= DrawFromTestZIndices;
    const FixedRect scissorRect = fixedRectOf(desc.scissorRect);
    float ratio = 1.0f;
    float misalignment = 0.0f;
    const auto type = Projection::Type(projectionType);
    if (type == Projection::Type::Perspective || type == Projection::Type::Orthographic) {
        d.type = InstanceDrawType::RSPTriangles;
        // Under an active test the draw reads from the tested indices, starting where the previous
        // tested draw ended.
        d.start = testZIndex >= 0 ? testZCount : call.rspIndexStart;
        d.viewport = {0.0f, 0.0f, m.fullWidth, float(params.targetHeight), 0.0f, 1.0f};
        // Without an origin, orthographic calls use the full width at once, and perspective ones
        // only if their scissor spans the pair's scissor.
        const bool full = origin == NoOrigin &&
                          (type == Projection::Type::Orthographic || spansHorizontally(scissorRect, m.scissorRect));
        if (!full) {
            ratio = m.ratio;
            d.viewport.width = m.nativeWidth;
            // With offset 160 and extAspectPercentage 1, origin 0 gives x = 0 and origin 512 gives
            // 160; with extAspectPercentage 0 the origin no longer matters and x is 160, the
            // centered picture.
            d.viewport.x = origin < NoOrigin ? float(origin) * m.offset * (1.0f / 512.0f) * params.extAspectPercentage +
                                                   (1.0f - params.extAspectPercentage) * m.offset
                                             : m.offset;
        }
    } else if (type == Projection::Type::Rectangle) {
        d.type = InstanceDrawType::Rectangles;
        d.start = call.rdpIndexStart;
        const FixedRect rect = fixRect(fixedRectOf(desc.rect), m.scissorRect, params.fixRectLR);
        // A rectangle keeps ratio 1 if it has no origins and spans the scissor, or if one of its
        // tiles is a tile copy; the loop stops at the first such tile.
        bool unscaled = desc.rectLeftOrigin >= NoOrigin && desc.rectRightOrigin >= NoOrigin &&
                        spansHorizontally(rect, m.scissorRect);
        const auto& tiles = params.workload->drawData.callTiles;
        for (uint32_t t = 0; t < desc.tileCount && !unscaled; t++) {
            const uint64_t i = uint64_t(desc.tileIndex) + t;
            if (i < tiles.size() && tiles[i].usesTileCopy) unscaled = true;
        }
        if (!unscaled) {
            ratio = m.ratio;
            misalignment = float(int32_t(params.horizontalMisalignment));
        }
        d.viewport = convertViewportRect(rect, params.resolutionScale, m.width, ratio, params.extAspectPercentage,
                                         misalignment, desc.rectLeftOrigin, desc.rectRightOrigin);
        if (const Interp2D::CallResult* moved = movedDraw(params, desc.callIndex, true)) {
            const FixedRect prevRect = fixRect(fixedRectOf(moved->prevRect), m.scissorRect, params.fixRectLR);
            // Converted with the current call's ratio, misalignment and origins, so the two
            // viewports differ only by the change of the rectangle.
            const RenderViewport previous =
                convertViewportRect(prevRect, params.resolutionScale, m.width, ratio, params.extAspectPercentage,
                                    misalignment, desc.rectLeftOrigin, desc.rectRightOrigin);
            const RenderViewport blended = blendViewport(previous, d.viewport, params.weight);
            // Measured against the unblended viewport, so it has to be set before the next line
            // replaces that: a blended x of 110 against 120 gives -10.
            d.interpGridOffset = {blended.x - d.viewport.x, blended.y - d.viewport.y};
            d.viewport = blended;
        }
        d.viewport =
            spanViewport(d.viewport, fixedRectOf(desc.rect), float(params.targetWidth) / params.resolutionScale.x,
                         float(params.targetHeight) / params.resolutionScale.y);
        const uint32_t noiseDither = 2;
        // The flag is set only for noise dither, value 2 in bits 6 and 7 of omH, and only if the
        // call neither compares nor updates depth.
        if (params.postBlendNoise && ((key.omH >> 6) & 3u) == noiseDither &&
            (key.omL & (RasterKey::kZCompare | RasterKey::kZUpdate)) == 0) {
            d.flags |= DrawPostBlendNoise;
            if (params.postBlendNoiseNegative) d.flags |= DrawPostBlendNoiseNegative;
        }
    } else {
        d.type = InstanceDrawType::RawTriangles;
        d.start = call.rdpIndexStart;
        d.viewport = {0.0f, 0.0f, m.fullWidth, float(params.targetHeight), 0.0f, 1.0f};
        ratio = m.ratio;
        if (const Interp2D::CallResult* moved = movedDraw(params, desc.callIndex, false)) {
            // Moves the triangles back by the part of the motion still to come: delta 8 at weight
            // 0.25 and scale 4 gives -8 * 0.75 * 4 = -24, and the shift shrinks towards 0 as the
            // weight nears 1.
            d.viewport.x = -moved->delta[0] * (1.0f - params.weight) * params.resolutionScale.x;
            d.viewport.y = -moved->delta[1] * (1.0f - params.weight) * params.resolutionScale.y;
            d.interpGridOffset = {d.viewport.x, d.viewport.y};
        }
    }
    // Uses the ratio and misalignment chosen for the viewport, so that clip and picture stay
    // aligned.
    d.scissor = convertFixedRect(scissorRect, params.resolutionScale, m.width, ratio, params.extAspectPercentage,
                                 int32_t(misalignment), desc.scissorLeftOrigin, desc.scissorRightOrigin);
    // Only RSP triangles take part in the test. Draws of 10 and 5 triangles after a framebuffer's
    // first test start at 0 and 30, and together raise that test call's indexCount by 45.
    if ((d.flags & DrawFromTestZIndices) != 0 && d.type == InstanceDrawType::RSPTriangles) {
        instanceDrawCalls[uint32_t(testZIndex)].vertexTestZ.indexCount += 3 * desc.triangleCount;
        testZCount += 3 * desc.triangleCount;
    }
}

// Moves new dummies to their read layouts once, guarded by their flags, and then issues the
// collected texture barriers. It has to be recorded before the draws that sample these textures.
void FramebufferRenderer::recordSetup(RenderWorker* worker) {
    RenderTextureBarrier barriers[2];
    uint32_t count = 0;
    if (!dummyColorReady && dummyColorTexture != nullptr) {
        barriers[count++] = {dummyColorTexture.get(), RenderTextureLayout::SHADER_READ};
        dummyColorReady = true;
    }
    if (!dummyDepthReady && dummyDepthTexture != nullptr) {
        barriers[count++] = {dummyDepthTexture.get(), RenderTextureLayout::DEPTH_READ};
        dummyDepthReady = true;
    }
    if (count > 0) {
        worker->commandList->barriers(RenderBarrierStage::GRAPHICS_AND_COMPUTE, nullptr, 0, barriers, count);
    }
    if (!textureDummiesReady && dummyTexture != nullptr && dummyTMEM != nullptr) {
        const RenderTextureBarrier toRead[2] = {{dummyTexture.get(), RenderTextureLayout::SHADER_READ},
                                                {dummyTMEM.get(), RenderTextureLayout::SHADER_READ}};
        worker->commandList->barriers(RenderBarrierStage::GRAPHICS_AND_COMPUTE, nullptr, 0, toRead, 2);
        textureDummiesReady = true;
    }
    if (!textureBarriers.empty()) {
        worker->commandList->barriers(RenderBarrierStage::GRAPHICS_AND_COMPUTE, nullptr, 0, textureBarriers.data(),
                                      uint32_t(textureBarriers.size()));
    }
}

}  // namespace PRISMO
