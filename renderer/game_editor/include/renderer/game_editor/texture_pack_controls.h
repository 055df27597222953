/*
 * Implements the TexturePackControls interface on top of one TextureCache, so that the editor's
 * code depends only on the abstract interface and not on the cache behind it.
 */
#pragma once
// The editor's texture-pack controls over the real texture cache.
#include "renderer/game_editor/game_editor_host.h"

namespace PRISMO {

class TextureCachePackControls final : public TexturePackControls {
public:
    explicit TextureCachePackControls(TextureCache& cache) : cache(cache) {}
    ReplacementPacksView packs() override;
    void setDefaultShift(ReplacementShift shift) override;
    void setDefaultOperation(ReplacementOperation operation) override;
    bool saveDatabase() override;
    void removeUnusedEntries() override;
    void clearDirectories() override;
    bool loadDirectories(const std::vector<ReplacementDirectory>& directories) override;
    uint64_t averageStreamLoadMicroseconds() override;
    void poolStats(uint64_t& used, uint64_t& cached, uint64_t& limit) override;

private:
    // Held by reference and not owned: the cache must outlive this object.
    TextureCache& cache;
};

}  // namespace PRISMO
