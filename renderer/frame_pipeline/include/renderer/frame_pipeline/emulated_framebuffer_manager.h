#pragma once
// Every emulated framebuffer by its RDRAM start address, behind the interpreter's framebuffer seam: CPU writes are
// found by hashing the tracked RDRAM bytes, compared on the GPU against the picture the GPU last produced, and the
// pixels that really differ become change operations drawn into the render targets later. The TMEM regions and
// tile-copy ids that texture loads from framebuffers produce are kept here too.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "renderer/display_lists/framebuffer_manager.h"
#include "renderer/frame_pipeline/emulated_framebuffer.h"
#include "renderer/frame_pipeline/render_target_manager.h"
#include "renderer/frame_pipeline/tile_copies.h"
#include "renderer/frame_pipeline/tmem_regions.h"

namespace PRISMO {

// Which entry of the interpreter's `changed` flags stands for what.
enum FramebufferChangedFlag : size_t { WidthChanged = 0, RamChanged = 1, SizChanged = 2 };

class EmulatedFramebufferManager : public FramebufferManager {
public:
    // The GPU objects uploads and stores use; without them uploads make no operations and stores keep nothing.
    struct GPU {
        RenderWorker* worker = nullptr;
        FramebufferChangePool* changePool = nullptr;
        FramebufferStorage* storage = nullptr;
        const ShaderLibrary* library = nullptr;
    };
    void bindGPU(const GPU& gpu) { this->gpu = gpu; }
    void setResolutionScale(TargetScale scale) { resolutionScale = scale; }

    Framebuffer& get(uint32_t address, uint8_t siz, uint32_t width, uint32_t height) override;
    EmulatedFramebuffer* find(uint32_t address);
    Framebuffer* framebufferAt(uint32_t address) override;
    Framebuffer* findMostRecentContaining(uint32_t start, uint32_t end) override;
    uint64_t nextWriteTimestamp() override { return ++writeTimestamp; }
    void changeRAM(const Framebuffer& written, uint32_t start, uint32_t end) override;
    bool makeFramebufferTile(const Framebuffer& framebuffer, uint32_t start, uint32_t end, uint32_t width,
                             uint32_t height, FramebufferTile& tile, bool split) override;
    void insertRegionsTMEM(uint32_t address, uint32_t tmemStart, uint32_t tmemWords, uint32_t tmemMask, bool split,
                           bool overlapsFramebuffer, std::vector<uint32_t>* positions) override;
    void setRegionTileCopy(uint32_t position, const FramebufferTile& tile, uint64_t tileCopyId) override;
    void discardRegionsTMEM(uint32_t tmemStart, uint32_t tmemWords, uint32_t tmemMask) override;
    uint64_t findTileCopyId(uint32_t width, uint32_t height) override;
    FramebufferOperation makeTileCopyTMEM(uint64_t tileCopyId, const FramebufferTile& tile) override;
    TileCopyMatch checkTileCopyTMEM(uint32_t tmemAddress, uint32_t lineWidth, uint8_t siz, uint8_t fmt) override {
        return regionsTMEM.check(tmemAddress, lineWidth, siz, fmt);
    }
    void storeRAM(const RdramView& rdram, uint32_t pairIndex) override;
    void checkRAM(const RdramView& rdram, std::vector<Framebuffer*>& changed, bool storeHash) override;
    // Executes the worker's own list around the uploads: a compared upload waits for its count.
    void uploadRAM(const std::vector<Framebuffer*>& changed, const RdramView& rdram, bool allowDiscards,
                   std::vector<FramebufferOperation>& operations, std::vector<uint32_t>& discards) override;
    // The same on another worker and into another change pool (the present queue's, for a screen update).
    void uploadRAM(const GPU& with, const std::vector<Framebuffer*>& changed, const RdramView& rdram,
                   bool allowDiscards, std::vector<FramebufferOperation>& operations, std::vector<uint32_t>& discards);
    void performDiscards(const std::vector<uint32_t>& discards) override;

    void resetTracking() override;
    void hashTracking(const RdramView& rdram);
    // Draws one apply-change operation's pixels over the framebuffer's render target, when both exist.
    void writeChanges(RenderWorker* worker, FramebufferChangePool& pool, const FramebufferOperation& operation,
                      const RenderTargetManager& renderTargets, const ShaderLibrary* library);
    // Sizes tile copies and their source targets; targets (re)made go into `createdTargets`.
    void setupOperations(RenderWorker* worker, const std::vector<FramebufferOperation>& operations, TargetScale scale,
                         RenderTargetManager& renderTargets, std::vector<RenderTarget*>& createdTargets);
    // Before the operations of a new command list: the descriptor sets of reinterpretations are taken afresh.
    void resetOperations() { tileCopies.resetOperations(); }
    // Change operations are drawn at once; tile copies are collected and drawn behind one barrier before and after,
    // then the reinterpretations, which read the copies, likewise.
    void recordOperations(RenderWorker* worker, FramebufferChangePool& pool, const TileCopySources& sources,
                          const std::vector<FramebufferOperation>& operations, RenderTargetManager& renderTargets,
                          const ShaderLibrary* library);
    void performOperations(RenderWorker* worker, FramebufferChangePool& pool, const TileCopySources& sources,
                           const std::vector<FramebufferOperation>& operations, TargetScale scale,
                           RenderTargetManager& renderTargets, std::vector<RenderTarget*>& createdTargets,
                           const ShaderLibrary* library);
    void clearUsedTileCopies() override { tileCopyIds.clearUsed(); }
    void destroyAllTileCopies() {
        tileCopyIds.destroyAll();
        tileCopies.destroyAll();
    }
    TileCopy* findTileCopy(uint64_t id) { return tileCopies.find(id); }
    size_t framebufferCount() const { return framebuffers.size(); }
    const std::list<RegionTMEM>& regions() const { return regionsTMEM.regions(); }

private:
    EmulatedFramebuffer* owner(const Framebuffer& record);

    GPU gpu;
    TargetScale resolutionScale;
    std::unordered_map<uint32_t, EmulatedFramebuffer> framebuffers;
    TmemRegions regionsTMEM;
    std::vector<TmemRegions::Iterator> positions;
    TileCopyIds tileCopyIds;
    TileCopies tileCopies;
    uint64_t writeTimestamp = 0;
};

}  // namespace PRISMO
