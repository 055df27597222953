#pragma once
// The per-sub-frame values of each workload: cameras, world transforms (with their normal matrices) and tile
// coordinates placed between the previous and the current game frame, and the uploads that carry them to the GPU.
#include <array>
#include <cstdint>
#include <glm/glm.hpp>
#include <vector>

#include "renderer/frame_interp/game_frame.h"

namespace PRISMO {

// The normal matrices of a list of world transforms, kept with the transforms they came from: an update inverts
// only the transforms that changed (bit for bit) since the last one, so a still scene inverts nothing per frame.
class NormalMatrices {
public:
    void update(const std::vector<glm::mat4>& transforms);
    const std::vector<glm::mat4>& normals() const { return normals_; }
    // How many matrices were inverted over this object's life.
    uint64_t computed() const { return computed_; }

private:
    std::vector<glm::mat4> sources_, normals_;
    uint64_t computed_ = 0;
};

// What the processors computed for one workload slot.
struct ProcessedWorkload {
    std::vector<glm::mat4> interpViewTransforms, interpProjTransforms, interpViewProjTransforms;
    std::vector<glm::mat4> prevViewTransforms, prevProjTransforms, prevViewProjTransforms;
    std::vector<glm::mat4> interpWorldTransforms, prevWorldTransforms;
    NormalMatrices invTWorldTransforms;  // of interpWorldTransforms
    std::vector<interop::RDPTile> interpRdpTiles;
};
using ProcessedSlots = std::array<ProcessedWorkload, 4>;

struct ProcessParams {
    WorkloadSlots* workloadQueue = nullptr;
    ProcessedSlots* processed = nullptr;
    const GameFrame* curFrame = nullptr;
    const GameFrame* prevFrame = nullptr;  // null: no interpolation
    float curFrameWeight = 1.0f;
    float prevFrameWeight = 0.0f;
    float aspectRatioScale = 1.0f;  // only read by the projection processor
};

enum class DrawBufferTarget : uint32_t {
    ViewProjTransforms,
    WorldTransforms,
    PrevWorldTransforms,
    InvTWorldTransforms,
    RdpTiles
};

struct ProcessorUpload {
    uint32_t workloadIndex = 0;
    const void* data = nullptr;
    uint64_t first = 0, count = 0;
    uint32_t stride = 64;
    uint32_t flags = 4;  // storage buffer
    DrawBufferTarget target = DrawBufferTarget::ViewProjTransforms;
};

// Where the processors hand their uploads; the GPU side submits them to a buffer uploader.
class ProcessorUploadSink {
public:
    virtual ~ProcessorUploadSink() = default;
    virtual void submit(const std::vector<ProcessorUpload>& uploads) = 0;
};

// The normal matrix of a world transform: the inverse's transpose, or the plain cofactors when the transform is
// (nearly) singular, so that flattened or hidden objects keep finite normals.
glm::mat4 inverseTranspose(const glm::mat4& m);

// True when a workload of the frame carries the debugger's free camera switched on: its view is then placed by the
// projection processor even when nothing else asks for it.
bool debuggerCameraEnabled(const WorkloadSlots& queue, const GameFrame& frame);

class ProjectionProcessor {
public:
    void process(const ProcessParams& params);
    void processScene(const ProcessParams& params, const GameScene& scene, uint64_t sceneIndex, bool perspective);
    void upload(const ProcessParams& params, ProcessorUploadSink& sink);

private:
    std::vector<ProcessorUpload> uploads;
};

class TransformProcessor {
public:
    void process(const ProcessParams& params);
    void upload(const ProcessParams& params, ProcessorUploadSink& sink);

private:
    std::vector<ProcessorUpload> uploads;
};

class TileProcessor {
public:
    void process(const ProcessParams& params);
    void upload(const ProcessParams& params, ProcessorUploadSink& sink);

private:
    std::vector<ProcessorUpload> uploads;
};

}  // namespace PRISMO
