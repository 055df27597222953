#pragma once
// One frame's recorded work: per-vertex and per-draw arrays, the framebuffer pairs with their projections and
// calls, and what the GPU side needs to upload. The interpreter writes one workload at a time; the full sync hands
// it to the frame pipeline through the seam.
#include <array>
#include <cstdint>
#include <glm/glm.hpp>
#include <map>
#include <string>
#include <vector>

#include "renderer/display_lists/framebuffer_manager.h"
#include "renderer/display_lists/light_manager.h"
#include "renderer/display_lists/rdp_rect.h"
#include "renderer/interop/load_tile.h"
#include "renderer/interop/rdp_records.h"
#include "renderer/interop/rsp_records.h"

namespace PRISMO {

struct TransformGroup {
    uint32_t matrixId = 0xFFFFFFFF;
    uint8_t decompose = 1;
    uint8_t settings[8] = {2, 2, 2, 2, 2, 0, 2, 1};
    uint8_t editable = 0;
};

struct LoadTexture {
    uint32_t address = 0;
    uint8_t fmt = 0, siz = 0;
    uint16_t width = 0;
};

struct LoadOperation {
    enum class Type : uint32_t { Tile = 0, Block = 1, TLUT = 2 };
    Type type = Type::Tile;
    LoadTile tile;
    LoadTexture texture;
    uint8_t tileDescriptor = 0;
    uint16_t uls = 0, ult = 0, lrs = 0, lrt = 0;
};

// The draw calls one background command drew with a replacement texture.
struct SpriteCommand {
    int32_t fbPairIndex = 0, projectionIndex = 0, callIndex = 0;
    uint32_t callCount = 0;
    uint64_t replacementHash = 0;
};

struct CommandWarning {
    uint32_t type = 0;
    std::string message;
    uint32_t indexA = 0, indexB = 0, indexC = 0;
};

struct DrawCallTile {
    LoadTile loadTile;
    uint64_t tmemHashOrID = 0;
    uint16_t sampleWidth = 0, sampleHeight = 0, lineWidth = 0;
    uint32_t tlut = 0;
    int32_t minTexcoord[2] = {INT32_MAX, INT32_MAX};
    int32_t maxTexcoord[2] = {INT32_MIN, INT32_MIN};
    // 1 when the TMEM the tile samples was filled from rows of a framebuffer drawn this frame.
    uint8_t tileCopyUsed = 0;
    bool usesTileCopy = false;
    uint16_t tileCopyWidth = 0, tileCopyHeight = 0;
    bool reinterpret = false;
    uint8_t reinterpretSiz = 0, reinterpretFmt = 0;
    bool rawTMEM = false;
    bool valid = false;
};

// The draw state every triangle of one call shares.
struct DrawCall {
    uint32_t uid = 0;
    uint32_t callIndex = 0;
    uint16_t minWorldMatrix = 0xFFFF;
    uint16_t maxWorldMatrix = 0;
    uint32_t triangleCount = 0;
    RdpRect rect;
    int16_t rectDsdx = 0, rectDtdy = 0;
    uint16_t rectLeftOrigin = 0x800, rectRightOrigin = 0x800;
    RdpRect scissorRect;
    uint8_t scissorMode = 0;
    uint16_t scissorLeftOrigin = 0x800, scissorRightOrigin = 0x800;
    uint64_t colorCombiner = 0;
    uint32_t otherModeL = 0, otherModeH = 0;
    interop::float4 primColor{};
    interop::float2 primLOD{};
    interop::float2 primDepth{};
    interop::float4 envColor{}, fogColor{}, blendColor{};
    interop::float3 keyCenter{}, keyScale{};
    int32_t convertK[6] = {};
    uint32_t fillColor = 0;
    uint32_t tileIndex = 0, tileCount = 0;
    uint32_t loadIndex = 0, loadCount = 0;
    uint8_t textureEnabled = 0, textureTile = 0, textureLevels = 0;
    uint32_t geometryMode = 0, objRenderMode = 0;
    uint32_t cullBothMask = 0, shadingSmoothMask = 0;
    uint8_t noNearClipping = 0;
    uint8_t vertexTestZ = 0;
    uint32_t vertexTestZIndex = 0;
    uint32_t extendedFlags = 0;
    interop::ExtraParams extraParams{};
    uint32_t changedAttributes = 0;
    uint32_t interpAddress = 0;
    // The 2D interpolation tag found for interpAddress (0 = none) and its mode.
    uint32_t interpTag = 0;
    uint8_t interpTagMode = 0;

    // Both rectangle texture steps are one texel per pixel, forward or backward (s5.10).
    bool identityRectScale() const {
        auto unit = [](int16_t step) { return step == 0x0400 || step == int16_t(0xFC00); };
        return unit(rectDsdx) && unit(rectDtdy);
    }
};

struct GameCall {
    DrawCall callDesc;
    interop::RenderParams shaderDesc{};
    uint32_t rdpIndexStart = 0;
    uint32_t rspIndexStart = 0;
    bool interpolationEnabled = false;
    float interpolationValue = 0.0f;
    // The developer debugger's tint (red in the top byte, alpha in the bottom), laid over the call's pixels; 0 none.
    uint32_t debugColor = 0;
};

struct Projection {
    enum class Type : uint32_t { None = 0, Perspective = 1, Orthographic = 2, Rectangle = 3, Triangle = 4 };
    Type type = Type::None;
    uint32_t transformsIndex = 0;
    std::vector<GameCall> gameCalls;
    uint32_t gameCallCount = 0;
    std::vector<interop::PointLight> pointLights;
    uint32_t pointLightCount = 0;
    RdpRect callsRect;
    LightManager lightManager;

    void reset();
    void addGameCall(const GameCall& call);
    void addPointLight(const interop::PointLight& light);
    bool usesViewport() const { return type == Type::Perspective || type == Type::Orthographic; }
};

struct FramebufferPair {
    enum class FlushReason : uint32_t {
        None = 0,
        SamplingFromColorImage = 1,
        SamplingFromDepthImage = 2,
        ColorImageChanged = 3,
        DepthImageChanged = 4,
        ProcessDisplayListsEnd = 5,
    };
    struct {
        uint32_t address = 0;
        uint8_t fmt = 0, siz = 0;
        uint16_t width = 0;
        bool changed = false;
    } colorImage;
    struct {
        uint32_t address = 0;
        bool changed = false;
    } depthImage;
    uint8_t nextDepthClear = 0;
    uint32_t displayListAddress = 0;
    uint64_t displayListCounter = 0;
    std::vector<Projection> projections;
    uint32_t projectionCount = 0;
    uint32_t gameCallCount = 0;
    bool depthCompare = false, depthUpdate = false, syncRequired = false, fillRectOnly = true;
    // The colour or depth framebuffer had RDRAM changes pending when the pair was submitted.
    bool colorSyncNeeded = false, depthSyncNeeded = false;
    std::vector<FramebufferOperation> framebufferOperations;
    std::vector<uint32_t> startFbDiscards;
    std::array<uint32_t, 4> ditherPatterns{};
    RdpRect scissorRect, drawColorRect, drawDepthRect;
    FlushReason flushReason = FlushReason::None;

    void reset();
    void addGameCall(const GameCall& call);
    bool inProjection(uint32_t transformsIndex, Projection::Type type) const;
    uint32_t changeProjection(uint32_t transformsIndex, Projection::Type type);
    // Whether the pair may be shown before the frame is complete: not a single rectangle whose blender only fades.
    bool earlyPresentCandidate() const;
    bool isEmpty() const { return gameCallCount == 0 && startFbDiscards.empty() && framebufferOperations.empty(); }
    static const char* flushReasonText(FlushReason reason);
};

// The per-frame arrays, named as the GPU side knows them.
struct DrawData {
    std::vector<int16_t> positions;  // three per vertex
    std::vector<int16_t> velocities;
    std::vector<float> texcoords;  // two per vertex
    std::vector<uint8_t> colors;   // four per vertex
    std::vector<uint16_t> viewProjIndices, worldIndices, fogIndices, lightIndices;
    std::vector<uint8_t> lightCounts;
    std::vector<uint16_t> lookAtIndices;
    std::vector<uint32_t> faceIndices;
    std::vector<uint32_t> modifyPositions;
    std::vector<interop::float4> interpreterClipPositions;
    std::vector<interop::float3> interpreterScreenPositions;
    std::vector<interop::RDPParams> rdpParams;
    std::vector<interop::ExtraParams> extraParams;
    std::vector<interop::RenderParams> renderParams;
    std::vector<glm::mat4> viewTransforms, projTransforms, viewProjTransforms;
    std::vector<glm::mat4> worldTransforms;
    std::vector<interop::RDPTile> rdpTiles;
    std::vector<interop::GPUTile> gpuTiles;
    std::vector<DrawCallTile> callTiles;
    std::vector<interop::RSPViewport> rspViewports;
    std::vector<uint16_t> viewportOrigins;
    std::vector<interop::RSPFog> rspFog;
    std::vector<interop::RSPLight> rspLights;
    std::vector<interop::RSPLookAt> rspLookAt;
    std::vector<LoadOperation> loadOperations;
    std::vector<float> rawTrianglePositions, rawTriangleTexcoords, rawTriangleColors;
    std::vector<TransformGroup> transformGroups;
    std::vector<uint32_t> worldTransformGroups, viewProjTransformGroups, worldTransformSegmentedAddresses,
        worldTransformPhysicalAddresses, worldTransformVertexStarts;

    size_t vertexCount() const { return worldIndices.size(); }
};

// The tracked ranges of the draw data, in upload order.
namespace draw_range {
enum : uint32_t {
    Positions,
    Velocities,
    Texcoords,
    Colors,
    ViewProjIndices,
    WorldIndices,
    FogIndices,
    LightIndices,
    LightCounts,
    LookAtIndices,
    FaceIndices,
    ModifyPositions,
    RdpParams,
    ExtraParams,
    RenderParams,
    ViewProjTransforms,
    WorldTransforms,
    RdpTiles,
    GpuTiles,
    CallTiles,
    RspViewports,
    RspFog,
    RspLights,
    RspLookAt,
    LoadOperations,
    RawTrianglePositions,
    RawTriangleTexcoords,
    RawTriangleColors,
};
}  // namespace draw_range

inline constexpr size_t kDrawDataRangeCount = draw_range::RawTriangleColors + 1;

// The GPU buffer pairs the uploads fill, in the GPU side's binding order (the gaps are buffers filled elsewhere).
namespace draw_buffer {
enum : uint32_t {
    Positions = 0,
    Velocities = 1,
    Texcoords = 2,
    Colors = 3,
    ViewProjIndices = 4,
    WorldIndices = 5,
    FogIndices = 6,
    LightIndices = 7,
    LightCounts = 8,
    LookAtIndices = 9,
    FaceIndices = 10,
    ModifyPositions = 11,
    RdpParams = 12,
    RenderParams = 13,
    RdpTiles = 14,
    RspViewports = 16,
    RspFog = 17,
    RspLights = 18,
    RspLookAt = 19,
    RawTrianglePositions = 24,
    RawTriangleTexcoords = 25,
    RawTriangleColors = 26,
};
}  // namespace draw_buffer

// One array upload handed to the uploader seam.
struct UploadRecord {
    const void* data = nullptr;
    uint64_t first = 0, second = 0;
    uint32_t stride = 0;
    uint32_t usage = 0;  // UploadUsage bits
    std::vector<uint32_t> formats;
    uint32_t target = 0;  // index of the GPU buffer pair, in the GPU side's order
};

enum UploadUsage : uint32_t {
    Formatted = 1,
    Vertex = 2,
    Storage = 4,
    Index = 8,
    AccelerationInput = 16,
};

struct OutputBufferSize {
    uint64_t required = 0;
    uint64_t newSize = 0;
};

// The developer debugger's free camera as the frame pipeline takes it: while enabled, the Perspective projections of
// the frame's perspective scene `sceneIndex` are drawn with these matrices (row form) instead of the game's.
struct WorkloadCamera {
    bool enabled = false;
    uint32_t sceneIndex = 0;
    glm::mat4 viewMatrix{1.0f};
    glm::mat4 projMatrix{0.0f};
};

class Workload {
public:
    uint64_t submissionFrame = 0;
    DrawData drawData;
    std::array<std::pair<uint64_t, uint64_t>, kDrawDataRangeCount> drawRanges{};
    std::vector<FramebufferPair> fbPairs;
    std::vector<CommandWarning> commandWarnings;
    std::vector<SpriteCommand> spriteCommands;
    std::vector<interop::PointLight> pointLights;
    uint32_t fbPairCount = 0;
    uint32_t fbPairSubmitted = 0;
    uint32_t gameCallCount = 0;
    uint32_t gameFrameRate = 0;
    std::multimap<uint32_t, uint32_t> transformAddressMap;
    uint64_t workloadId = 0;
    uint64_t presentId = 0;
    bool paused = false;
    // The developer debugger's limits: draw pairs 0 to the first and workload-wide calls 0 to the second only; -1
    // draws all.
    int32_t viewFramebufferIndex = -1;
    int32_t viewDrawCallIndex = -1;
    // The image the debugger shows instead of the video interface's while viewFramebufferIndex is chosen: the colour
    // or depth image address of that pair.
    uint32_t viewFramebufferAddress = 0;
    WorkloadCamera debuggerCamera;
    uint32_t testZIndexCount = 0;
    float ditherNoiseStrength = 1.0f;
    // Load records noted by the last draw-state texture step.
    uint32_t loadsNoted = 0;
    std::array<uint64_t, 7> outputAllocated{};

    void reset();
    void begin(uint64_t frame);
    void resetDrawData();
    void updateDrawDataRanges();
    void nextDrawDataRanges();
    bool addFramebufferPair(uint32_t colorAddress, uint8_t colorFmt, uint8_t colorSiz, uint16_t colorWidth,
                            uint32_t depthAddress);
    uint32_t currentFramebufferPairIndex() const { return fbPairCount == 0 ? 0 : fbPairCount - 1; }
    FramebufferPair& currentPair() { return fbPairs[currentFramebufferPairIndex()]; }
    // The 22 upload records of the arrays' new parts, in upload order.
    std::vector<UploadRecord> uploadRecords(bool rayTracing) const;
    // Required and grown sizes of the seven output buffers; grows the recorded allocations.
    std::array<OutputBufferSize, 7> updateOutputBuffers();
};

}  // namespace PRISMO
