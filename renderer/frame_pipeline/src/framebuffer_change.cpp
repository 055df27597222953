/*
 * Reuses GPU textures for framebuffer changes and stores copies of framebuffer bytes.
 * FramebufferChangePool hands out an unused change of the same type and rounded size, or creates
 * one with its textures and descriptor sets; release and reset only clear the used flag, so the
 * textures live on for the next user. FramebufferStorage appends bytes to one buffer and finds
 * them again by id and address through its handles.
 */
#include "renderer/frame_pipeline/framebuffer_change.h"

#include <cstring>

#include "renderer/frame_pipeline/render_target.h"

namespace PRISMO {
namespace {

std::unique_ptr<RenderTexture> makeChangeTexture(RenderDevice* device, uint32_t width, uint32_t height,
                                                 RenderFormat format) {
    RenderTextureDesc desc = RenderTextureDesc::Texture2D(
        width, height, 1, format, RenderTextureFlag::STORAGE | RenderTextureFlag::UNORDERED_ACCESS);
    return device->createTexture(desc);
}

void bindChange(FramebufferChange& change, RenderDevice* device) {
    change.drawSet = std::make_unique<FramebufferDrawChangesDescriptorSet>(device);
    change.readSet = std::make_unique<FramebufferReadChangesDescriptorChangesSet>(device);
    RenderDescriptorSet* draw = change.drawSet->descriptorSet.get();
    RenderDescriptorSet* read = change.readSet->descriptorSet.get();
    constexpr RenderTextureLayout Read = RenderTextureLayout::SHADER_READ;
    constexpr RenderTextureLayout General = RenderTextureLayout::GENERAL;
    if (draw != nullptr) {
        draw->setTexture(change.drawSet->gColor, change.pixelTexture.get(), Read);
        draw->setTexture(change.drawSet->gDepth, change.pixelTexture.get(), Read);
        draw->setTexture(change.drawSet->gBoolean, change.booleanTexture.get(), Read);
    }
    if (read != nullptr) {
        read->setTexture(change.readSet->gOutputChangeColor, change.pixelTexture.get(), General);
        // A color change has a 1 by 1 R32_FLOAT placeholder for this slot, because its pixel
        // texture has a color format; a depth change binds its pixel texture here.
        const RenderTexture* depth =
            change.depthPlaceholder ? change.depthPlaceholder.get() : change.pixelTexture.get();
        read->setTexture(change.readSet->gOutputChangeDepth, depth, General);
        read->setTexture(change.readSet->gOutputChangeBoolean, change.booleanTexture.get(), General);
    }
}

}  // namespace

// Rounds up to a multiple of 32, which lets similar sizes share a change: 320 stays 320 and 321
// becomes 352. The 64-bit sum keeps sizes near the 32-bit limit from wrapping before the division.
uint32_t changeImageDimension(uint32_t size) { return uint32_t((uint64_t(size) + 31) / 32 * 32); }

FramebufferChange* FramebufferChangePool::use(RenderWorker* worker, FramebufferChange::Type type, uint32_t width,
                                              uint32_t height, bool usesHDR) {
    const uint32_t w = changeImageDimension(width), h = changeImageDimension(height);
    for (auto& [id, change] : changes) {
        if (!change.used && change.type == type && change.width == w && change.height == h) {
            change.used = true;
            return &change;
        }
    }
    const uint64_t id = nextId++;
    FramebufferChange& change = changes[id];
    change.id = id;
    change.type = type;
    change.width = w;
    change.height = h;
    change.used = true;
    // An empty size still gets an entry and an id, but no textures or descriptor sets.
    if (w == 0 || h == 0) return &change;
    RenderDevice* device = worker->device;
    const RenderFormat pixelFormat =
        type == FramebufferChange::Type::Depth ? RenderFormat::R32_FLOAT : RenderTarget::colorBufferFormat(usesHDR);
    change.pixelTexture = makeChangeTexture(device, w, h, pixelFormat);
    change.booleanTexture = makeChangeTexture(device, w, h, RenderFormat::R8_UINT);
    if (type == FramebufferChange::Type::Color) {
        change.depthPlaceholder = makeChangeTexture(device, 1, 1, RenderFormat::R32_FLOAT);
    }
    bindChange(change, device);
    return &change;
}

FramebufferChange* FramebufferChangePool::get(uint64_t id) {
    auto it = changes.find(id);
    return it != changes.end() ? &it->second : nullptr;
}

void FramebufferChangePool::release(uint64_t id) {
    if (FramebufferChange* change = get(id)) change->used = false;
}

void FramebufferChangePool::reset() {
    for (auto& entry : changes) entry.second.used = false;
}

void FramebufferStorage::reset() {
    usedBytes = 0;
    handles.clear();
}

void FramebufferStorage::store(uint32_t id, uint32_t address, const uint8_t* data, uint32_t size) {
    const uint32_t offset = usedBytes;
    usedBytes += size;
    // Handles hold offsets rather than pointers, since growing may move the buffer. With 100 bytes
    // used and 60 to add, 160 are needed and a smaller buffer grows to 240.
    if (bytes.size() < size_t(offset) + size) bytes.resize((size_t(offset) + size) * 3 / 2);
    if (size > 0) std::memcpy(bytes.data() + offset, data, size);
    handles.push_back({id, address, offset, size});
}

std::optional<FramebufferStorage::Handle> FramebufferStorage::get(uint32_t id, uint32_t address) const {
    // Walks from the newest entry back and takes the first one at the address whose id is not
    // above the one asked for. With ids 1 and 4 stored in that order, id 3 finds entry 1 and id 0
    // finds nothing.
    for (auto it = handles.rbegin(); it != handles.rend(); ++it) {
        if (it->address == address && it->id <= id) return *it;
    }
    return std::nullopt;
}

}  // namespace PRISMO
