/*
 * Keeps two descriptor sets, one for sampled textures and one for raw texture memory, in step with
 * a texture map so that one slot number finds a texture in both. updateTextureMap takes a snapshot
 * of the map, bindExtraTexture then hands out further slots for textures outside it, and
 * updateTextureSets writes the slots that changed. That order matters, because a new snapshot
 * discards the extras. A version remembered per slot lets unchanged textures keep their
 * descriptors between updates, and slots with nothing to show point at dummy textures.
 */
#include <algorithm>

#include "renderer/frame_pipeline/framebuffer_renderer.h"
#include "renderer/texture_cache/texture_map.h"

namespace PRISMO {

namespace {

// Raw texture memory is 4096 bytes; the stand-in is as wide, so any byte a tile reads exists.
constexpr uint32_t TMEMBytes = 4096;

}  // namespace

void FramebufferRenderer::updateTextureMap(const TextureMap& map) {
    indexVersions = map.indexVersions;
    textures = map.textures;
    replacementTextures = map.replacementTextures;
    slots.reset(map.freeIndices, uint32_t(map.textures.size()));
    mapVersion = map.mapVersion;
    replacementsEnabled = map.replacementsEnabled.load();
    extraTextures.clear();
    textureBarriers.clear();
}

// The slot is reserved at once, but its descriptor is written by the next updateTextureSets, which
// skips slots at or beyond the set's capacity.
uint32_t FramebufferRenderer::bindExtraTexture(RenderTexture* texture, RenderTextureView* view) {
    const uint32_t slot = slots.take();
    extraTextures.push_back({texture, slot, view});
    return slot;
}

// A failed creation leaves the pointer null, so the next call tries again; updateTextureSets gives
// up for that round.
void FramebufferRenderer::makeTextureDummies(RenderDevice* device) {
    if (dummyTexture == nullptr) {
        dummyTexture = device->createTexture(RenderTextureDesc::Texture2D(1, 1, 1, RenderFormat::R8G8B8A8_UNORM));
        if (dummyTexture != nullptr) dummyTexture->setName("Framebuffer Renderer Texture Dummy");
        textureDummiesReady = false;
    }
    if (dummyTMEM == nullptr) {
        RenderTextureDesc desc;
        desc.dimension = RenderTextureDimension::TEXTURE_1D;
        desc.width = TMEMBytes;
        desc.height = 1;
        desc.depth = 1;
        desc.mipLevels = 1;
        desc.format = RenderFormat::R8_UINT;
        dummyTMEM = device->createTexture(desc);
        if (dummyTMEM != nullptr) dummyTMEM->setName("Framebuffer Renderer TMEM Dummy");
        textureDummiesReady = false;
    }
}

// The slot must be below the capacity of both sets, since the two mirror arrays are indexed
// without a check.
void FramebufferRenderer::bindSlot(uint32_t slot, const RenderTexture* texture, const RenderTexture* tmem,
                                   const RenderTextureView* view) {
    textureSet->descriptorSet->setTexture(textureSet->gTextures + slot, texture, RenderTextureLayout::SHADER_READ,
                                          view);
    tmemSet->descriptorSet->setTexture(tmemSet->gTextures + slot, tmem, RenderTextureLayout::SHADER_READ, nullptr);
    boundTextures[slot] = texture;
    boundTMEMs[slot] = tmem;
}

void FramebufferRenderer::makeTextureSets(RenderDevice* device) {
    const uint32_t capacity = PRISMO::textureSetCapacity(slots.count());
    textureSet.reset();
    tmemSet.reset();
    // Both sets are built in locals and kept together or not at all, which is why
    // updateTextureSets can test textureSet alone.
    auto set = std::make_unique<FramebufferRendererDescriptorTextureSet>(device, capacity);
    auto tmem = std::make_unique<FramebufferRendererDescriptorTextureSet>(device, capacity);
    boundVersions.clear();
    boundTextures.assign(capacity, nullptr);
    boundTMEMs.assign(capacity, nullptr);
    boundMapVersion = 0;
    boundReplacementsEnabled = replacementsEnabled;
    if (set->descriptorSet == nullptr || tmem->descriptorSet == nullptr) return;
    textureSet = std::move(set);
    tmemSet = std::move(tmem);
    // A new array starts with every slot on a stand-in: draws may index any slot below the capacity.
    for (uint32_t slot = 0; slot < capacity; slot++) bindSlot(slot, dummyTexture.get(), dummyTMEM.get(), nullptr);
}

void FramebufferRenderer::updateTextureSets(RenderWorker* worker) {
    makeTextureDummies(worker->device);
    if (dummyTexture == nullptr || dummyTMEM == nullptr) return;
    const uint32_t count = slots.count();
    // Asks for one descriptor more than the slots in use, so 10 slots need 11; the clamp stops the
    // demand at TextureSlotLimit.
    const uint32_t needed = std::min(count + 1, TextureSlotLimit);
    if (textureSet == nullptr || textureSet->textureCount < needed) {
        makeTextureSets(worker->device);
        if (textureSet == nullptr) return;
    } else if (replacementsEnabled != boundReplacementsEnabled) {
        // Flipping the switch changes no texture version, so the records are wiped to make the map
        // pass choose between original and replacement again.
        boundVersions.clear();
        boundMapVersion = 0;
        boundReplacementsEnabled = replacementsEnabled;
    }
    const uint32_t capacity = textureSet->textureCount;
    // Added records start at 0, which differs from any nonzero index version and so gets the slot
    // written.
    boundVersions.resize(std::min(count, capacity), 0);
    if (mapVersion != boundMapVersion) {
        const size_t end = std::min<size_t>({indexVersions.size(), textures.size(), boundVersions.size()});
        for (size_t i = 0; i < end; i++) {
            if (indexVersions[i] == boundVersions[i]) continue;
            boundVersions[i] = indexVersions[i];
            const Texture* texture = textures[i];
            const Texture* replacement = i < replacementTextures.size() ? replacementTextures[i] : nullptr;
            const RenderTexture* sampled = dummyTexture.get();
            const RenderTexture* tmem = dummyTMEM.get();
            // A replacement counts only while the map still holds a texture at this index, and the
            // raw memory comes from the original even when a replacement is sampled.
            if (texture != nullptr) {
                if (replacementsEnabled && replacement != nullptr && replacement->texture != nullptr) {
                    sampled = replacement->texture.get();
                } else if (texture->texture != nullptr) {
                    sampled = texture->texture.get();
                }
                if (texture->tmem != nullptr) tmem = texture->tmem.get();
            }
            bindSlot(uint32_t(i), sampled, tmem, nullptr);
        }
        boundMapVersion = mapVersion;
    }
    // Extras are written on each update and after the map pass, so they win over a map entry in
    // the same slot.
    for (const ExtraTexture& extra : extraTextures) {
        if (extra.slot >= capacity) continue;
        bindSlot(extra.slot, extra.texture, dummyTMEM.get(), extra.view);
        // Resetting the record to 0 makes a later map pass write its own texture back here if the
        // index version is nonzero.
        if (extra.slot < boundVersions.size()) boundVersions[extra.slot] = 0;
    }
}

const RenderTexture* FramebufferRenderer::boundTexture(uint32_t slot) const {
    return slot < boundTextures.size() ? boundTextures[slot] : nullptr;
}

const RenderTexture* FramebufferRenderer::boundTMEM(uint32_t slot) const {
    return slot < boundTMEMs.size() ? boundTMEMs[slot] : nullptr;
}

}  // namespace PRISMO
