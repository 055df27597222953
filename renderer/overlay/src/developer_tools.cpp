#include "renderer/overlay/developer_tools.h"

#include <cassert>

#include "renderer/host/file_dialog.h"
#include "renderer/raster/raster_shader_cache.h"

namespace PRISMO {

DeveloperTools::DeveloperTools(Pieces given)
    : pieces(std::move(given)),
      startFormat(pieces.user.internalColorFormat),
      services(
          *pieces.textureCache, [](uint64_t) { return std::optional<ShownTileCopy>(); }, pieces.openDialog,
          pieces.saveDialog),
      panel([this](uint32_t cursor) -> Workload& { return inspected(cursor); },
            [this] { return pieces.videoRegisters(); }, services),
      packs(*pieces.textureCache) {
    assert(pieces.state != nullptr && pieces.textureCache != nullptr);
    panel.guides = [this] { return slot.guides(); };
}

DeveloperTools::~DeveloperTools() {
    slot.close();
    detach();
}

void DeveloperTools::attach(State& state) {
    assert(&state == pieces.state);
    panel.presets = &state.presets;
    state.gameEditor = [this](State& s) {
        editor.inspect(s);
        applyDebugger(s.inspectedWorkload());
        s.debuggerPaused = panel.debugger.paused;
    };
}

// What the frame pipeline takes from the debugger: its limits and free camera always, its tints while the overlay
// shows them.
void DeveloperTools::applyDebugger(Workload& workload) {
    const DebuggerRenderer& settings = panel.debugger.renderer;
    workload.viewFramebufferIndex = settings.framebufferIndex;
    workload.viewDrawCallIndex = settings.drawCallIndex;
    workload.viewFramebufferAddress = settings.framebufferAddress;
    const DebuggerCamera& camera = panel.debugger.camera;
    workload.debuggerCamera = {camera.enabled, camera.sceneIndex, camera.viewMatrix, camera.projMatrix};
    const std::vector<uint32_t>& tints = panel.callTints();
    const bool shown = slot.isOpen();
    for (uint32_t p = 0; p < workload.fbPairCount; p++) {
        FramebufferPair& pair = workload.fbPairs[p];
        for (uint32_t j = 0; j < pair.projectionCount; j++) {
            Projection& projection = pair.projections[j];
            for (uint32_t k = 0; k < projection.gameCallCount; k++) {
                GameCall& call = projection.gameCalls[k];
                const uint32_t index = call.callDesc.callIndex;
                call.debugColor = shown && index < tints.size() ? tints[index] : 0;
            }
        }
    }
}

void DeveloperTools::detach() {
    if (pieces.state != nullptr) {
        pieces.state->gameEditor = nullptr;
        pieces.state->debuggerPaused = false;
    }
    panel.presets = nullptr;
    pieces.state = nullptr;
}

void DeveloperTools::toggleOverlay(const std::filesystem::path& layoutFile) {
    slot.toggle(
        [this] {
            return std::make_unique<Inspector>(pieces.device, pieces.swapChain, pieces.graphicsAPI, pieces.window);
        },
        layoutFile);
}

// A dialog runs on the thread that builds the overlay's frame, holding the overlay's lock until it closes: forwarding
// meanwhile would stall the window's events behind it.
bool DeveloperTools::forwardEvent(const SDL_Event* event) {
    if (services.dialogOpen() || FileDialog::isOpen.load()) return false;
    return slot.forwardEvent(event);
}

// The editor runs inside the full sync, before the workload it inspects is handed over, or while paused on the
// workload drawn again.
Workload& DeveloperTools::inspected(uint32_t cursor) {
    assert(cursor == pieces.state->inspectedWorkloadCursor);
    return pieces.state->inspectedWorkload();
}

void DeveloperTools::publishUserConfiguration(const UserConfiguration& config, bool) {
    if (pieces.publishUser) pieces.publishUser(config);
}

void DeveloperTools::publishEmulatorConfiguration(const EmulatorConfiguration& config) {
    if (pieces.publishEmulator) pieces.publishEmulator(config);
}

void DeveloperTools::publishEnhancementConfiguration(const EnhancementConfiguration& config) {
    if (pieces.publishEnhancement) pieces.publishEnhancement(config);
}

void DeveloperTools::updateMultisampling() {
    if (pieces.rebuildMultisampling) pieces.rebuildMultisampling(pieces.user.msaaSampleCount());
}

uint32_t DeveloperTools::shaderCount() {
    return pieces.rasterShaders != nullptr ? pieces.rasterShaders->shaderCount() : 0;
}

// Where the present thread puts the picture of the last screen update in the window.
ShownViewport DeveloperTools::shownViewport(const VI&) {
    const VIPlacement placement =
        placeVIPicture(outputWidth(), outputHeight(), pieces.videoRegisters(), VIPoint{1.0f, 1.0f}, 1);
    return {placement.viewport.x, placement.viewport.y, placement.viewport.width, placement.viewport.height};
}

uint32_t DeveloperTools::outputWidth() { return pieces.swapChain != nullptr ? pieces.swapChain->getWidth() : 0; }

uint32_t DeveloperTools::outputHeight() { return pieces.swapChain != nullptr ? pieces.swapChain->getHeight() : 0; }

}  // namespace PRISMO
