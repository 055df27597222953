#pragma once
// What the state hub renders with when a full sync draws the frame at the console's resolution and writes it back
// into RDRAM: framebuffer records, render targets, a framebuffer renderer and a vertex processor of its own, on the
// "Framebuffer Graphics" worker. The workload thread draws the same frames meanwhile with its own set, so the two
// never share a record, a target or a vertex buffer.
#include <cstdint>
#include <memory>

#include "renderer/display_lists/rdram.h"
#include "renderer/host/configuration.h"

namespace PRISMO {

class EmulatedFramebufferManager;
class FrameTargets;
class FramebufferChangePool;
class FramebufferRenderer;
class RAMFrameRecorder;
class RasterShaderCache;
class RenderDevice;
class RSPProcessor;
class ShaderLibrary;
class TextureCache;
class TextureCacheSeam;
struct RenderWorker;
struct State;
struct WorkloadConfiguration;

class HubRendering {
public:
    struct Setup {
        RenderDevice* device = nullptr;
        RenderWorker* worker = nullptr;
        const ShaderLibrary* shaderLibrary = nullptr;
        RasterShaderCache* rasterShaderCache = nullptr;
        // Optional: without it draws find no texture.
        TextureCache* textureCache = nullptr;
        bool usesHDR = false;
        uint32_t sampleCount = 1;
        bool sampleLocations = false;
        bool postBlendNoise = false;
        bool postBlendNoiseNegative = false;
        RdramView rdram;
    };

    explicit HubRendering(const Setup& setup);
    ~HubRendering();
    HubRendering(const HubRendering&) = delete;
    HubRendering& operator=(const HubRendering&) = delete;

    // The hub's texture uploads, framebuffer checks, multisampling changes and render to RAM go through these
    // objects from now on; the configuration's framebuffer switches are applied.
    void attach(State& state, const EmulatorConfiguration& configuration);
    // The "Render to RAM" and "Copy with GPU" switches, read at each full sync.
    static void configure(State& state, const EmulatorConfiguration& configuration);
    EmulatedFramebufferManager& framebuffers() { return *framebufferManager; }

private:
    std::unique_ptr<TextureCacheSeam> textureSeam;
    std::unique_ptr<EmulatedFramebufferManager> framebufferManager;
    std::unique_ptr<FrameTargets> targets;
    std::unique_ptr<FramebufferChangePool> operationsPool;
    std::unique_ptr<FramebufferRenderer> renderer;
    std::unique_ptr<RSPProcessor> rspProcessor;
    std::unique_ptr<WorkloadConfiguration> recordingConfiguration;
    std::unique_ptr<RAMFrameRecorder> recorder;
};

}  // namespace PRISMO
