/*
 * Gives the renderer debugger its data by forwarding to the texture cache, the shader generator
 * and the callbacks passed to the constructor. Lookups that read the drawing map hold its mutex
 * until their result is built, while edits to replacements go straight to the cache without taking
 * that mutex here. Both file dialogs run through one helper, which keeps a shared flag raised
 * while a dialog is open.
 */
#include "renderer/overlay/debugger_services.h"
#include "renderer/raster/raster_shader.h"
#include "renderer/texture_cache/texture_cache.h"

namespace PRISMO {

RendererDebuggerServices::RendererDebuggerServices(TextureCache& cache, TileCopies tileCopies, Dialog open, Dialog save)
    : cache(cache), tileCopies(std::move(tileCopies)), open(std::move(open)), save(std::move(save)) {}

// The bytes are copied under the map's lock: the texture thread may evict the texture right after.
std::vector<uint8_t> RendererDebuggerServices::tmemBytes(uint64_t hash, uint64_t frame) {
    std::lock_guard lock(cache.drawingMapMutex());
    TextureMap& map = cache.drawingMap();
    uint32_t index = 0;
    Float2 scale;
    Float3 size;
    bool replaced = false, mipmaps = false, half = false;
    // The call fills in index, which the lookup below depends on; the scale, size and flag outputs
    // are required by the signature but ignored here. A false result yields an empty vector.
    if (!map.use(hash, frame, index, scale, size, replaced, mipmaps, half)) return {};
    const Texture* texture = map.get(index);
    // The returned vector is built before the lock guard is destroyed, so the copy completes while
    // the mutex is still held. A null texture gives the same empty result as a failed lookup.
    return texture != nullptr ? texture->bytesTMEM : std::vector<uint8_t>{};
}

ShownPacks RendererDebuggerServices::packs() {
    const ReplacementPacksView view = cache.getReplacementPacksView();
    ShownPacks shown;
    shown.singleDirectory = view.editable && view.directories.size() == 1;
    // The directory is filled in only for an editable view with exactly one entry. With two
    // directories the flag stays false and the path keeps its default, so check the flag before
    // using it.
    if (shown.singleDirectory) shown.directory = view.directories.front().dirOrZipPath;
    shown.hashVersion = view.configuration.hashVersion;
    return shown;
}

// Later packs win: the tables are searched from the last one back.
std::optional<ShownReplacement> RendererDebuggerServices::replacement(uint64_t hash) {
    std::lock_guard lock(cache.drawingMapMutex());
    const std::vector<ResolvedPathMap>& tables = cache.drawingMap().replacementMap.packPathsByHash;
    // If tables 0 and 2 both hold the hash, the reverse walk reaches table 2 first and returns its
    // entry; table 0 is never consulted.
    for (auto table = tables.rbegin(); table != tables.rend(); ++table) {
        const auto found = table->find(hash);
        if (found == table->end()) continue;
        const ReplacementResolvedPath& path = found->second;
        return ShownReplacement{path.relativePath, path.entryShift, path.entryOperation};
    }
    return std::nullopt;
}

void RendererDebuggerServices::addReplacement(uint64_t hash, const std::string& relativePath, ReplacementShift shift) {
    cache.addReplacement(hash, relativePath, shift);
}

void RendererDebuggerServices::setReplacementShift(uint64_t hash, ReplacementShift shift) {
    cache.setReplacementShift(hash, shift);
}

void RendererDebuggerServices::setReplacementOperation(uint64_t hash, ReplacementOperation operation) {
    cache.setReplacementOperation(hash, operation);
}

std::optional<ShownTileCopy> RendererDebuggerServices::tileCopy(uint64_t id) { return tileCopies(id); }

ShaderTexts RendererDebuggerServices::shaderText(uint32_t combineL, uint32_t combineH, uint32_t otherModeL,
                                                 uint32_t otherModeH, uint32_t flags) {
    const RasterShaderText text =
        RasterShader::generateShaderText(ShaderDescription{combineL, combineH, otherModeL, otherModeH, flags});
    return {text.vertexShader, text.pixelShader};
}

std::filesystem::path RendererDebuggerServices::show(const Dialog& dialog,
                                                     const std::vector<platform::FileFilter>& filters) {
    // The flag has to be raised before the callback runs and lowered after it returns, because the
    // call yields the chosen path only once the dialog is done.
    dialogShown = true;
    std::filesystem::path chosen = dialog(filters);
    dialogShown = false;
    return chosen;
}

std::filesystem::path RendererDebuggerServices::openFile(const std::vector<platform::FileFilter>& filters) {
    return show(open, filters);
}

std::filesystem::path RendererDebuggerServices::saveFile(const std::vector<platform::FileFilter>& filters) {
    return show(save, filters);
}

}  // namespace PRISMO
