/*
 * Copies rectangles of emulated framebuffers into separate textures, looked up by copy id, and
 * converts such copies between pixel sizes and formats. Work runs in two stages: the setup calls
 * size textures and render targets, then the record calls fill a TileCopyBatch with regions and
 * dispatches. Nothing is drawn or dispatched for a copy until recordBatch or
 * recordReinterpretations turns the batch into commands. A reinterpretation reads the texture of
 * another copy, so that copy has to be set up first and drawn before the compute pass runs.
 * Copies, descriptor sets and the placeholder palette are kept in TileCopies and reused.
 */
#include "renderer/frame_pipeline/tile_copies.h"

#include <algorithm>
#include <cmath>

#include "renderer/frame_pipeline/emulated_framebuffer.h"
#include "renderer/frame_pipeline/last_write.h"
#include "renderer/shaders/shader_records.h"

namespace PRISMO {
namespace {

// Rounds to the nearest pixel and clamps to the range from low to RenderTargetMaxDimension: 321 at
// a scale of 1.5 is 481.5 and becomes 482. Sizes pass a low of 1 so that no texture gets a zero
// side, and positions pass 0.
uint32_t roundedDimension(uint32_t pixels, float scale, uint32_t low) {
    const long value = std::lround(float(pixels) * scale);
    return uint32_t(std::clamp<long>(value, low, RenderTargetMaxDimension));
}

// Rounds up to a multiple of 32 and leaves exact multiples alone: 33 gives 64, 64 gives 64.
uint32_t roundUp32(uint32_t value) { return (value + 31) & ~31u; }

// Keeps the present texture while both sides are large enough, so a copy that shrinks costs no
// allocation. The texture can therefore be larger than copy.width by copy.height, and users must
// go by the copy's size, not the texture's.
void makeCopyTexture(RenderWorker* worker, TileCopy& copy, bool usesHDR, bool withFramebuffer = true) {
    if (copy.texture && (copy.textureWidth < copy.width || copy.textureHeight < copy.height)) {
        // The framebuffer refers to the texture, so it goes first and is made again below for the
        // new one.
        copy.framebuffer.reset();
        copy.texture.reset();
    }
    if (!copy.texture) {
        RenderTextureDesc desc = RenderTextureDesc::Texture2D(
            roundUp32(copy.width), roundUp32(copy.height), 1, RenderTarget::colorBufferFormat(usesHDR),
            RenderTextureFlag::RENDER_TARGET | RenderTextureFlag::STORAGE | RenderTextureFlag::UNORDERED_ACCESS);
        copy.texture = worker->device->createTexture(desc);
        copy.textureWidth = desc.width;
        copy.textureHeight = desc.height;
    }
    // Tested apart from the texture because a copy made as a reinterpretation target has a texture
    // but no framebuffer, and gets one here if setup later uses the same id.
    if (withFramebuffer && !copy.framebuffer && copy.texture) {
        const RenderTexture* color = copy.texture.get();
        RenderFramebufferDesc desc;
        desc.colorAttachments = &color;
        desc.colorAttachmentsCount = 1;
        copy.framebuffer = worker->device->createFramebuffer(desc);
    }
}

// Sizes the framebuffer's target of one type for the scale; true when it was (re)made.
bool prepareTarget(RenderWorker* worker, const Framebuffer& fb, FramebufferType type, TargetScale scale,
                   RenderTargetManager& renderTargets, std::vector<RenderTarget*>& createdTargets) {
    RenderTarget* target = renderTargets.get({fb.addressStart, fb.width, fb.siz, type});
    const ScaledSize size = computeScaledSize(fb.width, fb.height, scale);
    // An unchanged target keeps its contents and is not listed as created; the false result later
    // tells record not to refill it from storage.
    if (!target->resize(worker, size.width, size.height)) return false;
    target->resolutionScale = scale;
    createdTargets.push_back(target);
    return true;
}

// Clears the target and draws the framebuffer's stored RDRAM over it.
void fillFromStorage(RenderWorker* worker, RenderTarget* target, EmulatedFramebuffer& fb, Framebuffer::Type type,
                     const TileCopySources& sources, const ShaderLibrary* library) {
    if (type == Framebuffer::Type::Depth) {
        target->clearDepthTarget(worker);
    } else {
        target->clearColorTarget(worker);
    }
    // Without storage or a change pool the target stays cleared, which is still a defined content
    // to copy from.
    if (sources.changePool == nullptr || sources.storage == nullptr) return;
    // The last write format describes colour data, so depth is read with its own fixed format.
    const uint8_t fmt = type == Framebuffer::Type::Depth ? Framebuffer::kDepthFormat : fb.record.lastWriteFmt;
    FramebufferChange* change = fb.readChangeFromStorage(worker, *sources.storage, *sources.changePool, type, fmt,
                                                         sources.storageId, 0, fb.record.height, library);
    if (change != nullptr) target->copyFromChanges(worker, *change, fb.record.width, fb.record.height, 0, library);
}

}  // namespace

// Scales a tile's rectangle to target pixels. Position and size are rounded separately, so the
// right edge can differ from the scaled one: left 1 and right 2 at 1.5 give left 2 and width 2,
// ending at 4 instead of 3. An empty or inverted tile counts as zero pixels and comes out one
// pixel wide or high.
TileCopyRect scaleTileRect(const FramebufferTile& tile, TargetScale scale) {
    TileCopyRect rect;
    rect.width = roundedDimension(tile.right > tile.left ? tile.right - tile.left : 0, scale.x, 1);
    rect.height = roundedDimension(tile.bottom > tile.top ? tile.bottom - tile.top : 0, scale.y, 1);
    rect.left = roundedDimension(tile.left, scale.x, 0);
    rect.top = roundedDimension(tile.top, scale.y, 0);
    return rect;
}

// Returns null for an unknown id and adds no entry, unlike the indexing in setup.
TileCopy* TileCopies::find(uint64_t id) {
    auto it = copies.find(id);
    return it != copies.end() ? &it->second : nullptr;
}

// Creates or reuses the entry for the operation's id and makes sure its texture and the
// framebuffer's targets fit the scale. When several operations share a framebuffer, the first
// setup sees the target being made and later ones do not, so record has to run in the same order
// for the refill to come before the other copies.
TileCopy& TileCopies::setup(RenderWorker* worker, const FramebufferOperation& operation,
                            EmulatedFramebuffer* framebuffer, TargetScale scale, RenderTargetManager& renderTargets,
                            std::vector<RenderTarget*>& createdTargets) {
    TileCopy& copy = copies[operation.id];
    copy.id = operation.id;
    // A copy without a framebuffer keeps its entry but is passed over by record.
    copy.skip = framebuffer == nullptr;
    if (copy.skip) return copy;
    const TileCopyRect rect = scaleTileRect(operation.tile, scale);
    copy.left = rect.left;
    copy.top = rect.top;
    copy.width = rect.width;
    copy.height = rect.height;
    copy.address = operation.address;
    copy.ulScaleS = true;
    // Neutral values: no shift and a mask with all bits set. setupReinterpretation puts the
    // operation's values on its destination copy instead.
    copy.texelShift[0] = copy.texelShift[1] = 0;
    copy.texelMask[0] = copy.texelMask[1] = UINT32_MAX;
    // The copy's texture starts at 0,0, so the tile's place in the framebuffer is kept here for
    // dithering; a reinterpretation passes it on to its destination.
    copy.ditherOffset[0] = rect.left;
    copy.ditherOffset[1] = rect.top;
    copy.ditherPattern = operation.tile.ditherPattern;
    makeCopyTexture(worker, copy, renderTargets.usesHDR);
    const Framebuffer& fb = framebuffer->record;
    copy.readColor = prepareTarget(worker, fb, FramebufferType::Color, scale, renderTargets, createdTargets);
    // The usedAsDepth test comes first so that a framebuffer used just for colour gets no depth
    // target.
    copy.readDepth = framebuffer->usedAsDepth &&
                     prepareTarget(worker, fb, FramebufferType::Depth, scale, renderTargets, createdTargets);
    return copy;
}

// Brings the colour target up to date, resolves it and adds one region to the batch; the copy
// itself is drawn by recordBatch. It returns without a region when setup was skipped, the target
// is missing or empty, or the tile lies outside the target.
void TileCopies::record(RenderWorker* worker, const FramebufferOperation& operation, EmulatedFramebuffer* framebuffer,
                        RenderTargetManager& renderTargets, const TileCopySources& sources, TileCopyBatch& batch,
                        const ShaderLibrary* library) {
    TileCopy* copy = find(operation.id);
    if (copy == nullptr || copy->skip || framebuffer == nullptr || !copy->texture) return;
    Framebuffer& fb = framebuffer->record;
    RenderTarget* target = renderTargets.find({fb.addressStart, fb.width, fb.siz, FramebufferType::Color});
    if (target == nullptr || target->isEmpty()) return;
    if (copy->readColor) fillFromStorage(worker, target, *framebuffer, Framebuffer::Type::Color, sources, library);
    // After a depth write the newest pixels are in the depth target, so they are moved into the
    // colour target before it is resolved. A depth target that was just made has to be filled from
    // storage first, or cleared values would be copied.
    if (fb.lastWriteType == Framebuffer::Type::Depth) {
        RenderTarget* depth = renderTargets.find({fb.addressStart, fb.width, fb.siz, FramebufferType::Depth});
        if (depth != nullptr && !depth->isEmpty()) {
            if (copy->readDepth)
                fillFromStorage(worker, depth, *framebuffer, Framebuffer::Type::Depth, sources, library);
            copyLastWrite(worker, *framebuffer, target, renderTargets, false, library);
        }
        discardLastWrite(*framebuffer);
    }
    // The copy samples the resolved texture, so this has to follow the refill and the depth
    // transfer above.
    target->resolveTarget(worker, library);
    batch.sources.insert(target->getResolvedTexture());
    // One descriptor set per target serves all tiles taken from it, which also lets recordBatch
    // skip repeated binds.
    if (!target->textureCopyDescSet) {
        target->textureCopyDescSet = std::make_unique<TextureCopyDescriptorSet>(worker->device);
        target->textureCopyDescSet->descriptorSet->setTexture(
            target->textureCopyDescSet->gInput, target->getResolvedTexture(), RenderTextureLayout::SHADER_READ,
            target->getResolvedTextureView());
    }
    TileCopyRegion region;
    region.sourceTexture = target->getResolvedTexture();
    region.tileCopyTexture = copy->texture.get();
    region.tileCopyFramebuffer = copy->framebuffer.get();
    region.descriptorSet = target->textureCopyDescSet->descriptorSet.get();
    region.uvScroll[0] = float(copy->left);
    region.uvScroll[1] = float(copy->top);
    // The size is cut at the target's edge: left 600 and width 80 in a target 640 wide leave 40.
    // Both terms become float before the subtraction, so a tile starting at 700 gives -60 instead
    // of a wrapped unsigned number, and the test below drops it.
    region.uvScale[0] = float(std::min(copy->left + copy->width, target->width)) - float(copy->left);
    region.uvScale[1] = float(std::min(copy->top + copy->height, target->height)) - float(copy->top);
    if (region.uvScale[0] <= 0.0f || region.uvScale[1] <= 0.0f) return;
    batch.regions.push_back(region);
}

// Draws all regions of the batch with one pipeline. The layout changes are gathered into one call
// before the first draw and one after the last, so no barrier is needed between draws.
void TileCopies::recordBatch(RenderWorker* worker, const TileCopyBatch& batch, const ShaderLibrary* library) {
    if (batch.regions.empty()) return;
    std::vector<RenderTextureBarrier> barriers;
    for (const TileCopyRegion& region : batch.regions) {
        barriers.push_back({region.tileCopyTexture, RenderTextureLayout::COLOR_WRITE});
    }
    for (const RenderTexture* source : batch.sources) barriers.push_back({source, RenderTextureLayout::SHADER_READ});
    RenderCommandList* list = worker->commandList.get();
    list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, barriers.data(), uint32_t(barriers.size()));
    list->setPipeline(library->textureCopy.pipeline.get());
    list->setGraphicsPipelineLayout(library->textureCopy.pipelineLayout.get());
    list->setVertexBuffers(0, nullptr, 0, nullptr);
    RenderDescriptorSet* bound = nullptr;
    for (const TileCopyRegion& region : batch.regions) {
        list->setFramebuffer(region.tileCopyFramebuffer);
        // The viewport starts at 0,0 and spans the clipped size, so pixels of a larger texture
        // beyond it are left as they were.
        const RenderViewport viewport{0, 0, region.uvScale[0], region.uvScale[1], 0, 1};
        const RenderRect scissor{0, 0, int32_t(std::lround(region.uvScale[0])),
                                 int32_t(std::lround(region.uvScale[1]))};
        list->setViewports(&viewport);
        list->setScissors(&scissor);
        // Neighbouring regions from the same target share a set, so it is bound again only when it
        // changes.
        if (region.descriptorSet != bound) list->setGraphicsDescriptorSet(region.descriptorSet, 0);
        bound = region.descriptorSet;
        const interop::TextureCopyCB constants{{region.uvScroll[0], region.uvScroll[1]},
                                               {region.uvScale[0], region.uvScale[1]}};
        list->setGraphicsPushConstants(0, &constants);
        // No vertex buffer is bound; the three vertices form a single triangle that the viewport
        // and scissor limit to the copied area.
        list->drawInstanced(3, 1, 0, 0);
    }
    barriers.clear();
    for (const TileCopyRegion& region : batch.regions) {
        barriers.push_back({region.tileCopyTexture, RenderTextureLayout::SHADER_READ});
    }
    // Compute is included in the stages because a reinterpretation may read these copies next.
    list->barriers(RenderBarrierStage::GRAPHICS_AND_COMPUTE, nullptr, 0, barriers.data(), uint32_t(barriers.size()));
}

}  // namespace PRISMO

namespace PRISMO {

// Prepares the destination of a size or format conversion from a source copy that must already
// have a texture. Without one the source is marked as skipped, null is returned and no destination
// entry is touched.
TileCopy* TileCopies::setupReinterpretation(RenderWorker* worker, const TileReinterpretation& operation, bool usesHDR) {
    TileCopy& src = copies[operation.srcId];
    if (!src.texture) {
        src.skip = true;
        return nullptr;
    }
    uint32_t width = src.width;
    float sampleScale = 1.0f;
    // A row keeps its bytes while the texel size doubles with each siz step, so width changes and
    // height does not. A source 64 wide going from siz 0 to siz 2 has shift 2, giving width 16 and
    // sample scale 4; the other way gives width 256 and scale 0.25.
    if (operation.srcSiz < operation.dstSiz) {
        const uint32_t shift = std::min(operation.dstSiz - operation.srcSiz, 3);
        width >>= shift;
        sampleScale = float(1u << shift);
    } else if (operation.dstSiz < operation.srcSiz) {
        const uint32_t shift = std::min(operation.srcSiz - operation.dstSiz, 3);
        width <<= shift;
        sampleScale = 1.0f / float(1u << shift);
    }
    // This may insert an entry while src is still in use, so the container must keep references
    // valid across insertions.
    TileCopy& dst = copies[operation.dstId];
    dst.id = operation.dstId;
    dst.ulScaleS = operation.ulScaleS;
    dst.texelShift[0] = operation.texelShift[0];
    dst.texelShift[1] = operation.texelShift[1];
    dst.texelMask[0] = operation.texelMask[0];
    dst.texelMask[1] = operation.texelMask[1];
    // The shift can bring a narrow source to zero, for example 3 >> 2, so the width is raised to
    // at least 1.
    dst.width = std::clamp<uint32_t>(width, 1, RenderTargetMaxDimension);
    dst.height = std::clamp<uint32_t>(src.height, 1, RenderTargetMaxDimension);
    dst.sampleScale = sampleScale;
    dst.ditherOffset[0] = src.ditherOffset[0];
    dst.ditherOffset[1] = src.ditherOffset[1];
    dst.ditherPattern = src.ditherPattern;
    dst.skip = false;
    // A source skipped by its last setup may still hold a texture from an earlier one; clearing
    // the flag lets recordReinterpretation read it.
    src.skip = false;
    // The compute pass writes the texture directly, so no framebuffer is made.
    makeCopyTexture(worker, dst, usesHDR, false);
    return &dst;
}

// Fills the constants and a descriptor set for one conversion and adds the dispatch to the batch.
// The dispatch holds plain pointers, so the copies' textures must live until the commands have
// run.
void TileCopies::recordReinterpretation(RenderWorker* worker, const TileReinterpretation& operation,
                                        const TileCopySources& sources, uint32_t ditherSeed, bool usesHDR,
                                        TileCopyBatch& batch) {
    TileCopy* src = find(operation.srcId);
    TileCopy* dst = find(operation.dstId);
    // The same copy as source and destination would be read and written by one pass.
    if (src == nullptr || src->skip || !src->texture || dst == nullptr || dst == src || !dst->texture) return;
    TileReinterpretDispatch dispatch;
    interop::FbReinterpretCB& c = dispatch.constants;
    c.resolution[0] = dst->width;
    c.resolution[1] = dst->height;
    c.sampleScale = dst->sampleScale;
    c.srcSiz = operation.srcSiz;
    c.srcFmt = operation.srcFmt;
    c.dstSiz = operation.dstSiz;
    c.dstFmt = operation.dstFmt;
    // Zero means no palette, so real formats are moved up by one: format 0 is passed as 1.
    c.tlutFormat = operation.tlutHash != 0 ? operation.tlutFormat + 1 : 0;
    c.ditherPattern = dst->ditherPattern;
    // Adding the destination id gives copies recorded with the same seed different random
    // patterns.
    c.ditherRandomSeed = uint32_t(operation.dstId) + ditherSeed;
    c.ditherOffset[0] = dst->ditherOffset[0];
    c.ditherOffset[1] = dst->ditherOffset[1];
    c.usesHDR = usesHDR ? 1 : 0;
    // Each dispatch takes its own set, since rewriting one already used in the batch would change
    // what the earlier dispatch reads. The pool grows when all its sets are taken.
    if (reinterpretSetsUsed == reinterpretSets.size()) {
        reinterpretSets.push_back(std::make_unique<ReinterpretDescriptorSet>(worker->device));
    }
    ReinterpretDescriptorSet& set = *reinterpretSets[reinterpretSetsUsed++];
    set.descriptorSet->setTexture(set.gInputColor, src->texture.get(), RenderTextureLayout::SHADER_READ);
    set.descriptorSet->setTexture(set.gOutput, dst->texture.get(), RenderTextureLayout::GENERAL);
    const RenderTexture* palette =
        operation.tlutHash != 0 && sources.palette ? sources.palette(operation.tlutHash) : nullptr;
    if (palette == nullptr) palette = placeholderPalette(worker);
    if (palette == nullptr) {
        // Gives the set back, as no dispatch will use it.
        reinterpretSetsUsed--;
        return;
    }
    set.descriptorSet->setTexture(set.gInputTLUT, palette, RenderTextureLayout::SHADER_READ);
    dispatch.srcTexture = src->texture.get();
    dispatch.dstTexture = dst->texture.get();
    dispatch.descriptorSet = set.descriptorSet.get();
    batch.reinterpretations.push_back(dispatch);
}

// Creates a small texture on first use so that the palette slot can be filled when there is no
// palette. Its layout change goes into the current command list, ahead of the dispatches that
// recordReinterpretations adds later.
const RenderTexture* TileCopies::placeholderPalette(RenderWorker* worker) {
    if (placeholderTLUT == nullptr) {
        RenderTextureDesc desc;
        desc.dimension = RenderTextureDimension::TEXTURE_1D;
        desc.width = 4;
        desc.height = 1;
        desc.depth = 1;
        desc.mipLevels = 1;
        desc.format = RenderFormat::R8_UINT;
        placeholderTLUT = worker->device->createTexture(desc);
        if (placeholderTLUT == nullptr) return nullptr;
        placeholderTLUT->setName("Tile Copy Placeholder Palette");
        const RenderTextureBarrier toRead{placeholderTLUT.get(), RenderTextureLayout::SHADER_READ};
        worker->commandList->barriers(RenderBarrierStage::COMPUTE, nullptr, 0, &toRead, 1);
    }
    return placeholderTLUT.get();
}

// Runs the batch's conversions as compute work. All barriers come before the first dispatch, so a
// texture written by one dispatch must not be the source of another in the same batch.
void TileCopies::recordReinterpretations(RenderWorker* worker, const TileCopyBatch& batch,
                                         const ShaderLibrary* library) {
    if (batch.reinterpretations.empty()) return;
    std::vector<RenderTextureBarrier> barriers;
    for (const TileReinterpretDispatch& d : batch.reinterpretations) {
        barriers.push_back({d.srcTexture, RenderTextureLayout::SHADER_READ});
        barriers.push_back({d.dstTexture, RenderTextureLayout::GENERAL});
    }
    RenderCommandList* list = worker->commandList.get();
    list->barriers(RenderBarrierStage::COMPUTE, nullptr, 0, barriers.data(), uint32_t(barriers.size()));
    list->setPipeline(library->fbReinterpret.pipeline.get());
    list->setComputePipelineLayout(library->fbReinterpret.pipelineLayout.get());
    for (const TileReinterpretDispatch& d : batch.reinterpretations) {
        list->setComputeDescriptorSet(d.descriptorSet, 0);
        list->setComputePushConstants(0, &d.constants);
        // Rounds up to whole groups of 8 by 8 pixels: a width of 33 needs 5 groups.
        list->dispatch((d.constants.resolution[0] + 7) / 8, (d.constants.resolution[1] + 7) / 8, 1);
    }
    barriers.clear();
    for (const TileReinterpretDispatch& d : batch.reinterpretations) {
        barriers.push_back({d.dstTexture, RenderTextureLayout::SHADER_READ});
    }
    list->barriers(RenderBarrierStage::GRAPHICS_AND_COMPUTE, nullptr, 0, barriers.data(), uint32_t(barriers.size()));
}

}  // namespace PRISMO
