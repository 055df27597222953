#pragma once
// The renderer debugger: a panel rebuilt once per overlay frame that shows what the renderer recorded for one game
// frame (statistics, video-interface registers, warnings, framebuffer pairs, projections and draw calls with their
// state) and steers the renderer for debugging: a pause, limits on what is drawn, the shown framebuffer, tints, a
// free camera, right-click picking, texture-memory and shader dumps and manual texture replacement.
#include <cstdint>
#include <functional>
#include <glm/glm.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "renderer/display_lists/workload.h"
#include "renderer/frame_pipeline/vi_record.h"
#include "renderer/overlay/debugger_services.h"
#include "renderer/overlay/draw_identity.h"
#include "renderer/overlay/free_camera.h"
#include "renderer/overlay/picking.h"

namespace PRISMO {

// What the state hub copies into every workload it submits.
struct DebuggerRenderer {
    bool viewDepthBuffer = false;
    // -1: render and show every pair; n: render pairs 0 to n only and show pair n.
    int32_t framebufferIndex = -1;
    // The image shown for framebufferIndex, refreshed by every panel frame.
    uint32_t framebufferAddress = 0;
    // -1: every call; n: the workload's calls 0 to n only (workload-wide numbering).
    int32_t drawCallIndex = -1;
    float interpolationWeight = 1.0f;
};

struct FrameStatistics {
    uint32_t drawCalls = 0;
    uint32_t triangles = 0;
    uint32_t framebufferPairs = 0;
    // Pairs whose RDRAM synchronisation was required; the last pair always counts.
    uint32_t rdramSynchronizations = 0;
};

class DebuggerInspector {
public:
    static std::string framebufferPairName(uint32_t pairIndex);
    static std::string projectionName(const Workload& workload, uint32_t pairIndex, uint32_t projectionIndex);

    // One frame of the panel inside the current overlay window; runs between the overlay's newFrame and endFrame.
    // `presetRequested` is set when "Create draw call mod" filled `presetKey`.
    void inspect(const VIRecord& vi, Workload& workload, DebuggerServices& services, DrawCallKey& presetKey,
                 bool& presetRequested);

    // Switches the free camera on from one projection's estimated view and projection.
    void enableFreeCamera(const Workload& workload, uint32_t pairIndex, uint32_t projectionIndex);

    // Lists the calls under a point of the console's screen space and opens the picking popup; a point over no
    // call changes nothing.
    void rightClick(const Workload& workload, glm::vec2 point);
    // Draws the picking popup every overlay frame, before the panel; true in the frame an entry was chosen, so that
    // the debugger's tab is brought forward.
    bool checkPopup(const Workload& workload);
    // The indices must name a call of the workload.
    void highlightDrawCall(const Workload& workload, CallIndices indices);

    // The tint of each call of the workload last shown (by workload-wide call number; 0 for none), for the frame
    // pipeline to blend over the calls.
    const std::vector<uint32_t>& callTints() const { return tints; }

    int32_t selectedLoadIndex = -1;
    int32_t selectedTileIndex = -1;
    CallIndices selectedCall;
    std::optional<CallIndices> hoveredCall;
    // Opens the panel down to the selection and scrolls to it; cleared at the end of every panel frame.
    bool focusRequested = false;
    std::vector<CallIndices> popupCalls;
    // Screen updates re-render the last workload instead of taking new screens.
    bool paused = false;
    DebuggerRenderer renderer;
    DebuggerCamera camera;
    bool viewTransformGroups = false;
    bool viewNativeSamplers = false;
    FrameStatistics statistics;

    // Called after every labelled control with its label while it is the last item; automation finds controls by it.
    std::function<void(std::string_view label)> itemObserver;

private:
    struct Panel;
    friend struct Panel;
    void setTint(const GameCall& call, uint32_t color);
    void selectCallsCovering(const Workload& workload, uint32_t index, bool tiles);
    void colorPass(const Workload& workload);

    std::vector<uint32_t> tints;
};

}  // namespace PRISMO
