#pragma once
// What the developer's game editor reaches of the renderer around it. The renderer host implements it; tests
// record it. Every call is made on the gfx thread while the present lock is held.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "renderer/display_lists/screen.h"
#include "renderer/host/configuration.h"
#include "renderer/texture_cache/texture_cache.h"

namespace PRISMO {

// One frame of the developer overlay: the present thread draws what is built between the two calls.
class OverlayFrame {
public:
    virtual ~OverlayFrame() = default;
    virtual void newFrame() = 0;
    virtual void endFrame() = 0;
};

// A viewport in output pixels.
struct ShownViewport {
    float x = 0, y = 0, width = 0, height = 0;
};

// The renderer debugger as the editor drives it; the defaults stand for a debugger that shows nothing.
class DebuggerPanel {
public:
    virtual ~DebuggerPanel() = default;
    virtual void setFreeCamera(bool) {}
    virtual bool freeCamera() const { return false; }
    virtual void moveFreeCamera(float /*dx*/, float /*dy*/, float /*x*/, float /*y*/) {}
    virtual void rightClick(uint32_t /*workloadCursor*/, float /*x*/, float /*y*/) {}
    // True when a pick popup is open: the "Debugger" tab is selected for the frame.
    virtual bool checkPopup(uint32_t /*workloadCursor*/) { return false; }
    virtual void inspect(uint32_t /*workloadCursor*/, const VI& /*lastVI*/) {}
    // Where the game's picture lies in the window in this frame, for guides drawn over the scene.
    virtual void setShownViewport(const ShownViewport&) {}
};

// The texture-pack half of the texture cache.
class TexturePackControls {
public:
    virtual ~TexturePackControls() = default;
    virtual ReplacementPacksView packs() = 0;
    virtual void setDefaultShift(ReplacementShift shift) = 0;
    virtual void setDefaultOperation(ReplacementOperation operation) = 0;
    virtual bool saveDatabase() = 0;
    virtual void removeUnusedEntries() = 0;
    virtual void clearDirectories() = 0;
    virtual bool loadDirectories(const std::vector<ReplacementDirectory>& directories) = 0;
    virtual uint64_t averageStreamLoadMicroseconds() = 0;
    virtual void poolStats(uint64_t& used, uint64_t& cached, uint64_t& limit) = 0;
};

// A frame timer: a ring of milliseconds, drawn from the slot after the last one written.
struct FrameTimer {
    static constexpr size_t kSamples = 256;
    std::array<float, kSamples> milliseconds{};
    uint32_t index = 0;
    float average() const;
};

enum class EditorTimer : uint32_t {
    Present,
    Renderer,
    Matching,
    Workload,
    DisplayListAPI,
    DisplayListCPU,
    UpdateScreenAPI,
    UpdateScreenVIChanged,
    UpdateScreenCPU,
    Count
};

struct DeviceFacts {
    UserConfiguration::GraphicsAPI graphicsAPI = UserConfiguration::GraphicsAPI::Vulkan;
    int32_t osRefreshRate = 0;
    int32_t rhiRefreshRate = 0;
    uint32_t vendorId = 0;
    uint64_t driverVersion = 0;
    bool raytracing = false;
    bool raytracingStateUpdate = false;
    bool sampleLocations = false;
    bool descriptorIndexing = false;
    bool scalarBlockLayout = false;
    bool presentWait = false;
    bool displayTiming = false;
    bool preferHDR = false;
    // Sample-count bit sets (bit n: 2^n samples) of the colour and depth target formats.
    uint32_t colorSampleCounts = 1;
    uint32_t depthSampleCounts = 1;
};

class GameEditorHost {
public:
    virtual ~GameEditorHost() = default;
    virtual std::recursive_mutex& presentLock() = 0;
    // Null while the overlay is closed.
    virtual OverlayFrame* overlay() = 0;
    // Set by the host when a developer shortcut opened the overlay; the editor clears it.
    virtual bool& overlayOpened() = 0;
    virtual DebuggerPanel& debugger() = 0;
    virtual TexturePackControls& texturePacks() = 0;

    virtual UserConfiguration& userConfiguration() = 0;
    virtual EmulatorConfiguration& emulatorConfiguration() = 0;
    virtual EnhancementConfiguration& enhancementConfiguration() = 0;
    // The colour format the renderer started with; a different choice needs a restart.
    virtual UserConfiguration::InternalColorFormat startColorFormat() const = 0;
    virtual void setHardwareResolve(bool enabled) = 0;
    // Copies of the records for the render threads, under the shared queue resources' lock.
    virtual void publishUserConfiguration(const UserConfiguration& config, bool resolutionChanged) = 0;
    virtual void publishEmulatorConfiguration(const EmulatorConfiguration& config) = 0;
    virtual void publishEnhancementConfiguration(const EnhancementConfiguration& config) = 0;
    // Drains the queues and rebuilds the multisampling shaders for the new sample count.
    virtual void updateMultisampling() = 0;

    virtual const DeviceFacts& deviceFacts() = 0;
    virtual const FrameTimer& timer(EditorTimer which) = 0;
    // Pipelines baked for single keys so far.
    virtual uint32_t shaderCount() = 0;
    // Two flags of the workload queue, read by the render threads.
    virtual std::atomic<bool>& ubershadersOnly() = 0;
    virtual std::atomic<bool>& ubershadersVisible() = 0;
    // Output size and downsample multiplier decide where the shown image lies.
    virtual ShownViewport shownViewport(const VI& vi) = 0;
    virtual uint32_t outputWidth() = 0;
    virtual uint32_t outputHeight() = 0;
};

}  // namespace PRISMO
