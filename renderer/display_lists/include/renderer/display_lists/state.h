#pragma once
// The hub of display-list interpretation: every command handler receives it. It owns the signal-processor and
// display-processor models, the draw call being assembled and the return-address stack, and records into the
// workload the frame seam hands out.
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "renderer/display_lists/call_presets.h"
#include "renderer/display_lists/display_list.h"
#include "renderer/display_lists/frame_seam.h"
#include "renderer/display_lists/multisampling_seam.h"
#include "renderer/display_lists/rdp.h"
#include "renderer/display_lists/rdram.h"
#include "renderer/display_lists/render_to_ram_seam.h"
#include "renderer/display_lists/rsp.h"
#include "renderer/display_lists/s2dex_background.h"
#include "renderer/display_lists/texture_cache_seam.h"
#include "renderer/display_lists/texture_manager.h"
#include "renderer/display_lists/tmem_replay.h"

namespace PRISMO {

class Interpreter;

// Draw attributes marked by state setters; the next draw reloads the marked ones. The enumerators live in their
// own namespace so that names such as Texture do not hide the renderer's types of the same name.
namespace draw_attributes {
enum DrawAttribute : uint32_t {
    Scissor = 5,
    Combine = 7,
    Texture = 8,
    OtherMode = 9,
    GeometryMode = 11,
    PrimColor = 12,
    EnvColor = 13,
    FogColor = 14,
    FillColor = 15,
    BlendColor = 16,
    Lights = 18,
    FramebufferPairOpened = 21,
    PrimDepth = 22,
    Convert = 23,
    Key = 24,
    ObjRenderMode = 25,
    Extended = 26,
    ExtendedFlags = 27,
};
}  // namespace draw_attributes
using draw_attributes::DrawAttribute;

inline constexpr uint32_t kAllDrawAttributes = 0x0FFFFFFF;
inline constexpr size_t kReturnStackDepth = 64;

struct State {
    State(RdramView rdram, uint32_t* miInterrupt, std::function<void()> checkInterrupts);
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    RdramView rdram;
    uint32_t* miInterrupt = nullptr;
    std::function<void()> checkInterrupts;
    uint32_t rdpHalf1 = 0, rdpHalf2 = 0;
    std::unique_ptr<RSP> rsp;
    std::unique_ptr<RDP> rdp;
    FrameSeam* seam = nullptr;
    Interpreter* interpreter = nullptr;
    uint64_t nextWorkloadId = 0;
    DrawCall drawCall;
    uint32_t drawStatus = 0;
    bool lightsActive = false;
    std::vector<DLPosition> returnAddressStack;
    uint32_t dlStartAddress = 0;
    uint64_t dlCounter = 0;
    uint32_t dlCurrentAddress = 0;
    // The object record a sprite command draws from names its draws for 2D interpolation (0: the command does).
    uint32_t interpAddressOverride = 0;
    uint64_t workloadCounter = 0;
    uint64_t presentCounter = 0;
    bool extendedRDRAM = false;
    bool developerMode = false;
    bool threePointFiltering = true;
    // "Upscale 2D Mode" (the user configuration's values) and the enhancement option "Scale LOD".
    static constexpr uint32_t kUpscale2DOriginal = 0;
    static constexpr uint32_t kUpscale2DScaledOnly = 1;
    static constexpr uint32_t kUpscale2DAll = 2;
    uint32_t upscale2DMode = kUpscale2DScaledOnly;
    bool scaleLOD = false;
    // The presentation mode is Present Early: full syncs present, screen updates only keep the VI history. The
    // present queue's developer switch (present from RAM), when given, holds it back while it is on.
    bool presentEarly = false;
    const std::atomic<bool>* presentFromRAM = nullptr;
    bool presentsEarly() const { return presentEarly && (presentFromRAM == nullptr || !presentFromRAM->load()); }
    // The shader library renders in HDR (key bit 29).
    bool usesHDR = false;
    uint32_t renderFlagSampleCount = 0;
    uint32_t extRefreshRate = 0xFFFF;
    float extDitherNoiseStrength = 1.0f;
    uint8_t extRenderToRAM = 0xFF;  // 0xFF: the configuration decides
    uint8_t extTriangleCounting = 0;
    // The command byte routed to the extended commands; 0 routes nothing.
    uint8_t extendedOpCode = 0;
    // The background command being drawn with a replacement texture, and its first call.
    uint64_t spriteCommand = 0;
    uint32_t spriteCallCount = 0;
    int32_t spriteFirstPair = 0, spriteFirstProjection = 0, spriteFirstCall = 0;
    uint32_t fullSyncCount = 0;
    VI lastVI;
    uint64_t lastVIFramebufferHash = 0;
    int32_t viRepeatCount = 0;
    VIHistory viHistory;
    // Framebuffer emulation; without one, pairs are split but no framebuffer is tracked.
    FramebufferManager* framebufferManager = nullptr;
    bool copyWithGPU = true;
    // The enhancement configuration's "Reinterpretation Fix ULS".
    bool reinterpretationFixULS = true;
    // The 2D sprite options of the enhancement configuration.
    S2DEXBg::Settings s2dex;
    TextureCacheSeam* textureCache = nullptr;
    TextureManager textureManager;
    TMEMReplay tmemReplay;
    // Texture dumping is on while the folder is set.
    std::filesystem::path textureDumpPath;
    std::vector<uint64_t> evictedHashes;
    // The emulator configuration's "Render to RAM"; the extended command overrides it for a frame.
    bool renderToRAM = false;
    RenderToRAMSeam* renderToRAMSeam = nullptr;
    uint64_t nativeCopyCounter = 0;
    MultisamplingSeam* multisampling = nullptr;
    // The game editor, run at the end of each full sync in developer mode; it reads the workload at this cursor.
    std::function<void(State&)> gameEditor;
    // Empty until a developer loads libraries through the overlay's editors.
    PresetLibraries presets;
    uint32_t inspectedWorkloadCursor = 0;
    // The workload at that cursor: the one being closed by a full sync, or the repeated one while paused.
    Workload& inspectedWorkload();
    // The debugger's pause, set by the game editor: display lists are skipped and every screen update draws the last
    // workload and present again.
    bool debuggerPaused = false;
    // The editor changed the persistent configuration; it is saved once the render threads applied it.
    bool saveConfigurationPending = false;
    bool checkRDRAMPending = true;
    std::vector<FramebufferOperation> framebufferOperations;
    std::vector<uint32_t> framebufferDiscards;
    std::vector<Framebuffer*> changedFramebuffers;

    void setup(FrameSeam* frameSeam) { seam = frameSeam; }
    void reset();
    Workload& workload() { return seam->currentWorkload(); }

    void dpInterrupt();
    void spInterrupt();
    void pushReturnAddress(DLPosition position);
    DLPosition popReturnAddress();

    void updateDrawStatusAttribute(DrawAttribute attribute) { drawStatus |= 1u << attribute; }
    bool checkDrawState();
    void loadDrawState();
    // The 2D-interpolation identity of the draw call: its address and the tag found for it.
    void setInterpIdentity();
    void flush();
    void resetDrawCall();
    void submitFramebufferPair(FramebufferPair::FlushReason reason);
    void flushFramebufferOperations(FramebufferPair& pair);
    bool hasFramebufferOperationsPending() const {
        return !framebufferOperations.empty() || !framebufferDiscards.empty();
    }
    // Brings framebuffers the CPU rewrote in RDRAM back before the list draws over them.
    void checkRDRAM();
    void fullSync();
    // Replays the loads of one pair's calls into TMEM and prepares the textures each call samples.
    void fullSyncFramebufferPairTiles(Workload& workload, FramebufferPair& pair, uint32_t& loadCursor,
                                      uint32_t& tileCursor);
    // Every pair's textures in one pass over TMEM, which ends as the frame's loads leave it.
    void prepareFrameTiles(Workload& workload);

    void enableExtendedGBI(uint8_t opCode) { extendedOpCode = opCode; }
    void disableExtendedGBI() { extendedOpCode = 0; }
    void setRefreshRate(uint16_t rate) { extRefreshRate = rate; }
    void setRenderToRAM(uint8_t value) { extRenderToRAM = value; }
    void setDitherNoiseStrength(float strength) { extDitherNoiseStrength = strength; }
    void setExtendedRDRAM(bool on) { extendedRDRAM = on; }
    // Overrides and the extended state back to their defaults.
    void clearExtended();
    void startSpriteCommand(uint64_t replacementHash);
    void endSpriteCommand();
    // Sample counts 1, 2, 4, 8 give 0 to 3; any other count keeps the old value.
    void updateRenderFlagSampleCount(uint32_t sampleCount);
    // The user configuration's sample count changed; the pipeline threads are idle.
    void updateMultisampling(uint32_t sampleCount, bool sampleLocationsSupported);
    void inspect();
    // The editor's inspection of a workload the caller names, outside the full sync and the paused update.
    void inspect(Workload& workload);
    // While paused a graphics task only completes: its interrupts are raised and nothing is interpreted. True then.
    bool skipWhilePaused(bool highLevel);
    // A VI update from the OS layer (or the early present of a full sync).
    void updateScreen(const VI& vi, bool fromEarlyPresent);
    // Present Early: shows the frame just closed when one of its images is one the VI showed lately.
    void presentEarlyFrom(const Workload& workload);

private:
    // The CPU wrote into the framebuffer the VI shows (its hash moved): its changes go with the present.
    bool uploadCPUWrites(const VI& vi, Present& present);
    // The paused screen update; true while the debugger stays paused after its frame.
    bool repeatPausedFrame();
    void prepareTextures(Workload& workload);
    void renderToRAMFrame(Workload& workload);
    void renderPairs(Workload& workload, uint32_t first, uint32_t end);
    void reinterpretTileCopy(Workload& workload, FramebufferPair& pair, const DrawCall& call, DrawCallTile& tile);
    void markWrittenByGPU(Framebuffer& framebuffer, uint32_t rowWidth, uint8_t format, uint64_t timestamp);
    void loadTextureState();
    void fillShaderFlags(GameCall& call, const Projection& projection, const Workload& workload) const;

    Workload* inspected = nullptr;
};

}  // namespace PRISMO
