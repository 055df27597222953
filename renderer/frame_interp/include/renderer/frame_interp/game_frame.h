#pragma once
// One game frame's view for interpolation: its workloads, its scenes (projections sharing a camera) and, after
// matching against the previous frame, what every camera, world transform and tile corresponds to there.
#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "renderer/display_lists/workload.h"
#include "renderer/frame_interp/call_matching.h"
#include "renderer/frame_interp/rigid_body.h"
#include "renderer/frame_interp/tile_matching.h"
#include "renderer/presets/scene_presets.h"

namespace PRISMO {

// The workload ring's four slots.
using WorkloadSlots = std::array<Workload, 4>;

struct GameIndices {
    struct FramebufferPair {
        uint32_t workloadIndex = 0;
        uint32_t fbPairIndex = 0;
    };
    struct Projection {
        uint32_t workloadIndex = 0;
        uint32_t fbPairIndex = 0;
        uint32_t projectionIndex = 0;
    };
};

struct GameScene {
    std::vector<GameIndices::Projection> projections;
};

struct GameFrameMap {
    struct TransformMap {
        RigidBody rigidBody;
        uint32_t prevIndex = 0;
        bool matched = false;
    };
    using ViewProjectionMap = TransformMap;
    using TileMap = PRISMO::TileMap;

    struct WorkloadMap {
        std::vector<ViewProjectionMap> viewProjMaps;
        std::vector<TransformMap> transformMaps;
        std::vector<TileMap> tileMaps;
        std::vector<bool> prevTransformsUsed;
        std::vector<bool> prevTilesUsed;
        uint32_t prevWorkloadIndex = 0;
        bool prevWorkloadValid = false;
        // Transforms the game tagged with an id (pairable by id) and those tagged never to blend.
        std::multimap<uint32_t, uint32_t> transformIdMap;
        std::vector<uint32_t> unidentifiedTransforms;
    };
};

class GameFrame {
public:
    // The scene values every framebuffer pass of the frame is drawn with: the defaults, set anew with the frame.
    PresetScene presetScene;
    std::array<GameFrameMap::WorkloadMap, 4> workloadMaps;
    std::vector<GameScene> perspectiveScenes;
    std::vector<GameScene> orthographicScenes;
    std::vector<uint32_t> workloadIndices;
    bool matched = false;

    // Builds the frame from workload slots: its scenes (projections sharing a framebuffer, view and projection),
    // a default scene preset and fresh, unmatched maps. Slots outside the queue are left out.
    void set(WorkloadSlots& queue, const std::vector<uint32_t>& indices);

    // Pairs this frame with prevFrame. changedWorkloads receives the slots whose vertex velocities were rewritten
    // (the caller uploads them); tilesMatched tells whether a matched tile moved.
    void match(WorkloadSlots& queue, const GameFrame& prevFrame, std::set<uint32_t>& changedWorkloads,
               bool& tilesMatched);

    static bool areFramebufferPairsCompatible(const WorkloadSlots& queue, const GameIndices::FramebufferPair& a,
                                              const GameIndices::FramebufferPair& b);
    static bool isSceneCompatible(const WorkloadSlots& queue, const GameScene& scene, const GameIndices::Projection& p);
    static void buildTransformIdMap(const Workload& workload, std::multimap<uint32_t, uint32_t>& idMap,
                                    std::vector<uint32_t>& unidentified);
    // Pairs world transform ct of c with pt of p; sets velocitiesChanged when c's vertex velocities were rewritten.
    static void matchTransform(Workload& c, const Workload& p, GameFrameMap::WorkloadMap& map,
                               const GameFrameMap::WorkloadMap* prevMap, uint32_t ct, uint32_t pt,
                               bool& velocitiesChanged);
    void matchScene(WorkloadSlots& queue, const GameFrame& prevFrame, const GameScene& current,
                    const GameScene& previous, std::set<uint32_t>& changedWorkloads, bool& tilesMatched);

private:
    void pairById(WorkloadSlots& queue, const GameFrame& prevFrame, size_t position,
                  std::set<uint32_t>& changedWorkloads);
    void pairScenes(WorkloadSlots& queue, const GameFrame& prevFrame, const std::vector<GameScene>& current,
                    const std::vector<GameScene>& previous, std::set<uint32_t>& changedWorkloads, bool& tilesMatched);
    const GameFrameMap::WorkloadMap* matchedMap(uint32_t slot) const;
};

// The projection record p points at, or null when an index is outside the workload's lists.
const Projection* findProjection(const WorkloadSlots& queue, const GameIndices::Projection& p);

}  // namespace PRISMO
