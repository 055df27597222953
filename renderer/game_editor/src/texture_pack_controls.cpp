/*
 * Lets the Textures and Render tabs reach the texture cache through the TexturePackControls
 * interface. Each method passes its arguments straight to one call on the cache and hands back any
 * result; no state or checks are added here.
 */
#include "renderer/game_editor/texture_pack_controls.h"

namespace PRISMO {

ReplacementPacksView TextureCachePackControls::packs() { return cache.getReplacementPacksView(); }
void TextureCachePackControls::setDefaultShift(ReplacementShift shift) { cache.setReplacementDefaultShift(shift); }
void TextureCachePackControls::setDefaultOperation(ReplacementOperation operation) {
    cache.setReplacementDefaultOperation(operation);
}
bool TextureCachePackControls::saveDatabase() { return cache.saveReplacementDatabase(); }
void TextureCachePackControls::removeUnusedEntries() { cache.removeUnusedEntriesFromDatabase(); }
void TextureCachePackControls::clearDirectories() { cache.clearReplacementDirectories(); }
bool TextureCachePackControls::loadDirectories(const std::vector<ReplacementDirectory>& directories) {
    return cache.loadReplacementDirectories(directories);
}
// The Render tab divides this by 1000 to show milliseconds, so the cache's figure must be in
// microseconds.
uint64_t TextureCachePackControls::averageStreamLoadMicroseconds() { return cache.getAverageStreamLoadTime(); }
void TextureCachePackControls::poolStats(uint64_t& used, uint64_t& cached, uint64_t& limit) {
    cache.getReplacementPoolStats(used, cached, limit);
}

}  // namespace PRISMO
