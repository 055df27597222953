#pragma once
// What the debugger window reaches of the renderer around it: cached textures and the loaded replacement pack, the
// framebuffer tile copies, the raster shaders' text and the native file dialogs. The renderer host implements it
// over the real pieces; tests script it.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/platform/dialogs.h"
#include "renderer/replacement_database/replacement_database.h"

namespace PRISMO {

struct ShownReplacement {
    std::string relativePath;
    ReplacementShift shift = ReplacementShift::Auto;
    ReplacementOperation operation = ReplacementOperation::Auto;
};

struct ShownTileCopy {
    uint32_t address = 0;
    uint32_t left = 0, top = 0, width = 0, height = 0;
};

// The replacement packs as the debugger may edit them.
struct ShownPacks {
    // Exactly one pack is loaded and it is a folder: only then can replacements be added or changed.
    bool singleDirectory = false;
    std::filesystem::path directory;
    // Hash version of that pack's database; 4 and lower predate manual replacement.
    uint32_t hashVersion = 0;
};

struct ShaderTexts {
    std::string vertexShader;
    std::string pixelShader;
};

class DebuggerServices {
public:
    virtual ~DebuggerServices() = default;
    // The texture-memory bytes the texture of a TMEM hash was decoded from, marking it used in `frame`; empty when
    // no cached texture has the hash.
    virtual std::vector<uint8_t> tmemBytes(uint64_t hash, uint64_t frame) = 0;
    virtual ShownPacks packs() = 0;
    // The first pack from the last one back that resolves the hash.
    virtual std::optional<ShownReplacement> replacement(uint64_t hash) = 0;
    virtual void addReplacement(uint64_t hash, const std::string& relativePath, ReplacementShift shift) = 0;
    virtual void setReplacementShift(uint64_t hash, ReplacementShift shift) = 0;
    virtual void setReplacementOperation(uint64_t hash, ReplacementOperation operation) = 0;
    virtual std::optional<ShownTileCopy> tileCopy(uint64_t id) = 0;
    // The generated text of the raster shaders of one raster-shader key.
    virtual ShaderTexts shaderText(uint32_t combineL, uint32_t combineH, uint32_t otherModeL, uint32_t otherModeH,
                                   uint32_t flags) = 0;
    // The chosen path, or an empty one when the user cancels.
    virtual std::filesystem::path openFile(const std::vector<platform::FileFilter>& filters) = 0;
    virtual std::filesystem::path saveFile(const std::vector<platform::FileFilter>& filters) = 0;
};

class TextureCache;

// The services over the renderer's texture cache, a lookup of the current tile copies and the given dialogs. While
// a dialog is shown the overlay frame waits for it, so the window's input is not forwarded meanwhile.
class RendererDebuggerServices final : public DebuggerServices {
public:
    using Dialog = std::function<std::filesystem::path(const std::vector<platform::FileFilter>&)>;
    using TileCopies = std::function<std::optional<ShownTileCopy>(uint64_t id)>;

    RendererDebuggerServices(TextureCache& cache, TileCopies tileCopies, Dialog open, Dialog save);
    // True while a file dialog is shown.
    bool dialogOpen() const { return dialogShown.load(); }

    std::vector<uint8_t> tmemBytes(uint64_t hash, uint64_t frame) override;
    ShownPacks packs() override;
    std::optional<ShownReplacement> replacement(uint64_t hash) override;
    void addReplacement(uint64_t hash, const std::string& relativePath, ReplacementShift shift) override;
    void setReplacementShift(uint64_t hash, ReplacementShift shift) override;
    void setReplacementOperation(uint64_t hash, ReplacementOperation operation) override;
    std::optional<ShownTileCopy> tileCopy(uint64_t id) override;
    ShaderTexts shaderText(uint32_t combineL, uint32_t combineH, uint32_t otherModeL, uint32_t otherModeH,
                           uint32_t flags) override;
    std::filesystem::path openFile(const std::vector<platform::FileFilter>& filters) override;
    std::filesystem::path saveFile(const std::vector<platform::FileFilter>& filters) override;

private:
    std::filesystem::path show(const Dialog& dialog, const std::vector<platform::FileFilter>& filters);

    TextureCache& cache;
    TileCopies tileCopies;
    Dialog open;
    Dialog save;
    std::atomic<bool> dialogShown{false};
};

}  // namespace PRISMO
