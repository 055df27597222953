#pragma once
// The renderer's one owner of user-selectable post-processing. The settings side (any thread) lists presets,
// selects one by name and tunes its parameters; a selection does all slow work on the caller's thread and
// publishes the finished chain, which the present thread adopts at its next `process`. A failed selection changes
// nothing: the previous preset keeps running with its parameters.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "renderer/interface/render_interface.h"
#include "renderer/postprocess/chain.h"
#include "renderer/postprocess/post_process_types.h"

namespace PRISMO {

class ShaderCompiler;

// `path` without the folder `base` and its '/', compared byte for byte; `path` itself when it is not below `base`.
std::string relativeTo(const std::string& base, const std::string& path);

// The entries of a search folder's "manifest.txt": "id | preset path | display name [| licence]" lines, '#'
// comments; a line with fewer than three fields is skipped.
std::vector<PostProcessPresetEntry> parseFolderManifest(const std::string& folder, const std::string& text);

class PostProcess {
public:
    PostProcess(RenderInterface* renderInterface, RenderDevice* device);
    // After the present thread has stopped calling `process`.
    ~PostProcess();
    PostProcess(const PostProcess&) = delete;
    PostProcess& operator=(const PostProcess&) = delete;

    // The folder of user presets; "shaders" beside the executable by default.
    void setSearchDirectory(const std::string& folder);
    std::string getSearchDirectory() const;

    // The built-in presets in manifest order, then the search folder's manifest entries or, without a manifest,
    // every preset file below the folder.
    std::vector<PostProcessPresetEntry> listPresets() const;

    // The canonical id and the path of the preset a name selects.
    bool resolvePresetPath(const std::string& name, std::string& id, std::string& path, std::string& error) const;

    // "", "off" or "none" turn post-processing off; "builtin:" + id, "file:" + path, or a path select a preset.
    bool setPreset(const std::string& name, std::string& error);

    std::string getActivePreset() const;
    std::vector<std::string> getActiveWarnings() const;
    std::vector<PostProcessParameterInfo> getParameters() const;
    // Clamped into the parameter's range; NaN and infinities leave the value as it was. False for an unknown name.
    bool setParameter(const std::string& name, float value);
    void resetParameters();
    // True from the moment a preset is published until "off" is.
    bool isEnabled() const;

    static std::string getBuiltinNotices();

    // On the present thread: adopts a newly published chain and records it into the open `commandList` for one
    // presented image. False when nothing ran; the caller then draws the unprocessed image. The caller waits for
    // each present's GPU work before it records the next.
    bool process(RenderCommandList* commandList, RenderTexture* texture, RenderFormat format, uint32_t textureWidth,
                 uint32_t textureHeight, float sourceWidth, float sourceHeight, float outputWidth, float outputHeight,
                 PostProcessOutput& output);

private:
    RenderInterface* renderInterface;
    RenderDevice* device;
    RenderShaderFormat shaderFormat;
    std::unique_ptr<ShaderCompiler> compiler;
    mutable std::mutex mutex;
    std::string searchDirectory;
    std::string activePreset;
    std::vector<std::string> activeWarnings;
    std::vector<PostProcessParameterInfo> parameters;
    std::shared_ptr<PostProcessChain> pendingChain;
    bool pendingChanged = false;
    // Touched by the present thread only.
    std::shared_ptr<PostProcessChain> activeChain;
    std::vector<float> parameterValues;
};

}  // namespace PRISMO
