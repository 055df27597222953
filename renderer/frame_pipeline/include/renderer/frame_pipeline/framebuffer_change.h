#pragma once
// Pixels the game's CPU wrote into a framebuffer, carried to the GPU at console resolution with a mask of which
// pixels changed; a pool that recycles those images between frames; and copies of framebuffer bytes taken at
// numbered moments so a later step can read a framebuffer as it was then.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "renderer/interface/render_interface.h"
#include "renderer/render_workers/render_worker.h"
#include "renderer/shaders/descriptor_sets.h"

namespace PRISMO {

struct FramebufferChange {
    enum class Type : uint32_t { Color = 0, Depth = 1 };

    uint64_t id = 0;
    Type type = Type::Color;
    uint32_t width = 0, height = 0;
    std::unique_ptr<RenderTexture> pixelTexture;
    std::unique_ptr<RenderTexture> booleanTexture;
    // Colour changes bind this one-texel R32_FLOAT image where the fill shaders declare their depth output: a
    // storage binding must match the written component count, which the colour image does not.
    std::unique_ptr<RenderTexture> depthPlaceholder;
    std::unique_ptr<FramebufferDrawChangesDescriptorSet> drawSet;
    std::unique_ptr<FramebufferReadChangesDescriptorChangesSet> readSet;
    bool used = false;
};

// Requested sizes are rounded up to multiples of 32 so nearby sizes share images.
uint32_t changeImageDimension(uint32_t size);

class FramebufferChangePool {
public:
    FramebufferChange* use(RenderWorker* worker, FramebufferChange::Type type, uint32_t width, uint32_t height,
                           bool usesHDR);
    FramebufferChange* get(uint64_t id);
    void release(uint64_t id);
    void reset();
    size_t size() const { return changes.size(); }

private:
    uint64_t nextId = 1;
    std::map<uint64_t, FramebufferChange> changes;
};

class FramebufferStorage {
public:
    struct Handle {
        uint32_t id = 0, address = 0, offset = 0, size = 0;
    };

    void reset();
    void store(uint32_t id, uint32_t address, const uint8_t* data, uint32_t size);
    // The last copy of `address` stored under an id at most `id`.
    std::optional<Handle> get(uint32_t id, uint32_t address) const;
    const uint8_t* getRDRAM(const Handle& handle) const { return bytes.data() + handle.offset; }
    size_t capacity() const { return bytes.size(); }

private:
    uint32_t usedBytes = 0;
    std::vector<uint8_t> bytes;
    std::vector<Handle> handles;
};

}  // namespace PRISMO
