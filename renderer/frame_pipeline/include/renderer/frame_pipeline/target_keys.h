#pragma once
// Identities of render targets (one per emulated framebuffer: address, width, pixel size, colour or depth) and of
// the GPU framebuffers that bind a colour and a depth target. Lookups hash the raw key bytes but compare whole
// keys, so two framebuffers whose keys collide in the hash never share a target.
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <unordered_map>

namespace PRISMO {

enum class FramebufferType : uint32_t { None = 0, Color = 1, Depth = 2 };

struct RenderTargetKey {
    uint32_t address = 0;
    uint32_t width = 0;
    uint32_t siz = 0;
    FramebufferType type = FramebufferType::None;

    uint64_t hash() const;
    bool isEmpty() const { return type == FramebufferType::None || width == 0; }
    bool operator==(const RenderTargetKey&) const = default;
};
static_assert(sizeof(RenderTargetKey) == 16 && std::has_unique_object_representations_v<RenderTargetKey>);

struct RenderFramebufferKey {
    RenderTargetKey colorTargetKey;
    RenderTargetKey depthTargetKey;
    // Set by frame recording for particular colour targets, else 0.
    uint32_t discriminator = 0;

    uint64_t hash() const;
    bool operator==(const RenderFramebufferKey&) const = default;
};
static_assert(sizeof(RenderFramebufferKey) == 36 && std::has_unique_object_representations_v<RenderFramebufferKey>);

struct RenderKeyHash {
    size_t operator()(const RenderTargetKey& key) const { return size_t(key.hash()); }
    size_t operator()(const RenderFramebufferKey& key) const { return size_t(key.hash()); }
};

// Owned targets by key, created on first request, plus borrowed substitutes that frame recording sets for a while.
template <class Target>
class RenderTargetMap {
public:
    using Factory = std::function<std::unique_ptr<Target>(const RenderTargetKey&)>;
    explicit RenderTargetMap(Factory factory) : factory(std::move(factory)) {}

    Target* get(const RenderTargetKey& key, bool ignoreOverrides) {
        if (!ignoreOverrides) {
            if (auto it = overrides.find(key); it != overrides.end()) return it->second;
        }
        std::unique_ptr<Target>& slot = targets[key];
        if (!slot) slot = factory(key);
        return slot.get();
    }
    // As get, but never makes a target: null when the key has none.
    Target* find(const RenderTargetKey& key, bool ignoreOverrides) const {
        if (!ignoreOverrides) {
            if (auto it = overrides.find(key); it != overrides.end()) return it->second;
        }
        auto it = targets.find(key);
        return it != targets.end() ? it->second.get() : nullptr;
    }
    void setOverride(const RenderTargetKey& key, Target* target) { overrides[key] = target; }
    void removeOverride(const RenderTargetKey& key) { overrides.erase(key); }
    // Owned targets only; overrides belong to their setters.
    void destroyAll() { targets.clear(); }
    size_t ownedCount() const { return targets.size(); }

private:
    Factory factory;
    std::unordered_map<RenderTargetKey, std::unique_ptr<Target>, RenderKeyHash> targets;
    std::unordered_map<RenderTargetKey, Target*, RenderKeyHash> overrides;
};

}  // namespace PRISMO
