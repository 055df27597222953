// The vertex stage's bookkeeping on lavapipe: which vertices each call processes, how far the outputs advance,
// the override pass only when there are overrides, and stand-in views for arrays without one. Screen positions are
// checked against values worked out by hand (identity matrices, viewport scale (2, 3, 1), translation (160, 120, 0)).
#include "renderer/frame_pipeline/rsp_processor.h"

#include <gtest/gtest.h>

#include <cstring>

#include "frame_gpu_fixture.h"
#include "renderer/frame_pipeline/draw_buffers.h"
#include "renderer/frame_pipeline/frame_recorder.h"
#include "renderer/frame_pipeline/vertex_processor.h"
#include "workload_builder.h"

namespace prismo_test {
namespace {

using namespace PRISMO;

// Adds buffer helpers to the render target fixture. Inputs belong to the Source or pointer a test
// holds, while outputs belong to the fixture, so both outlive the command lists that use them.
class RSPProcessorTest : public RenderTargetTest {
protected:
    // Owns a buffer together with its typed view. Members are destroyed in reverse order, so the
    // view goes before the buffer it looks into. source() hands out bare pointers, and the Source
    // must therefore stay alive until the passes have run.
    struct Source {
        std::unique_ptr<RenderBuffer> buffer;
        std::unique_ptr<RenderBufferFormattedView> view;
        FormattedSource source() const { return {buffer.get(), view.get()}; }
    };
    // Uploads a flat array of scalars. The view's format describes one scalar, so a position takes
    // three consecutive elements and a colour four.
    template <typename T>
    Source typed(const std::vector<T>& values, RenderFormat format) {
        Source s;
        s.buffer = uploadBuffer(values.data(), values.size() * sizeof(T), RenderBufferFlag::FORMATTED);
        s.view = s.buffer->createBufferFormattedView(format);
        return s;
    }
    // For arrays the shader reads as whole structures, such as matrices and viewports, which need
    // no typed view.
    template <typename T>
    std::unique_ptr<RenderBuffer> structured(const std::vector<T>& values) {
        return uploadBuffer(values.data(), values.size() * sizeof(T), RenderBufferFlag::STORAGE);
    }
    // The buffer lives in readback memory, so a test can read what the shader wrote without a
    // copy. The computed size starts at 0, and process() moves it forward.
    ComputedBuffer output(uint64_t size) {
        buffers.push_back(
            makeBuffer(size, RenderHeapType::READBACK, RenderBufferFlag::STORAGE | RenderBufferFlag::UNORDERED_ACCESS));
        return {buffers.back().get(), size, 0};
    }
    // Releases the output buffers before the base fixture takes down what they were created from.
    void TearDown() override {
        buffers.clear();
        RenderTargetTest::TearDown();
    }
    std::vector<std::unique_ptr<RenderBuffer>> buffers;
};

interop::float4x4 identity() {
    interop::float4x4 m{};
    for (int i = 0; i < 4; i++) m.m[i][i] = 1.0f;
    return m;
}

// Runs 100 vertices, then raises the count to 128 with the same outputs. The second round must
// cover only vertices 100 to 127 and leave the first hundred results in place.
TEST_F(RSPProcessorTest, ProcessesOnlyTheVerticesAddedSinceTheReset) {
    constexpr uint32_t Total = 128, First = 100;
    std::vector<int32_t> pos;
    std::vector<uint32_t> col, zeros(Total, 0);
    std::vector<float> tc;
    for (uint32_t v = 0; v < Total; v++) {
        // Vertex v sits at (v, v + 1, 0). Having x and y differ makes a swapped axis or a shifted
        // index visible.
        pos.insert(pos.end(), {int32_t(v), int32_t(v) + 1, 0});
        col.insert(col.end(), {v % 256, 255, 0, 51});
        tc.insert(tc.end(), {float(v), 0.5f});
    }
    const Source positions = typed(pos, RenderFormat::R32_SINT), colors = typed(col, RenderFormat::R32_UINT),
                 texcoords = typed(tc, RenderFormat::R32_FLOAT), indices = typed(zeros, RenderFormat::R32_UINT);
    // An override is two words. The first holds the vertex index above its lowest bit, here 5. The
    // second holds x in the upper half and y in the lower, in quarter pixels: 160 and 120 mean
    // (40, 30).
    const std::vector<uint32_t> overrides = {5u << 1, uint32_t(160) << 16 | 120u};
    const Source modify = typed(overrides, RenderFormat::R32_UINT);
    auto viewports = structured(std::vector<interop::RSPViewport>{{{2, 3, 1}, {160, 120, 0}}});
    auto transforms = structured(std::vector<interop::float4x4>{identity()});
    auto fog = structured(std::vector<interop::RSPFog>{{1, 0}});

    RSPProcessInputs in;
    in.positions = positions.source();
    in.colors = colors.source();
    in.texcoords = texcoords.source();
    // One array of zeros serves all of these: every vertex uses matrix 0 and fog entry 0. As light
    // counts the zeros mean no lights, so the vertex colours come through as they are.
    in.viewProjIndices = in.worldIndices = in.fogIndices = in.lightIndices = in.lightCounts = in.lookAtIndices =
        indices.source();
    // No velocity array yet and a colour array without its second (normal) view: stand-ins are bound.
    in.normals = {colors.buffer.get(), nullptr};
    in.viewports = viewports.get();
    in.fogs = fog.get();
    in.viewProjTransforms = in.worldTransforms = transforms.get();
    in.vertexCount = First;
    // Screen positions and colours take 16 bytes a vertex and texture coordinates 8. All 128
    // vertices get room from the start, because the second round appends to the same buffers.
    RSPOutputs out{output(16 * Total), output(8 * Total), output(16 * Total)};

    RSPProcessor processor(device.get());
    // process() only works out the range and moves the computed sizes forward. The shader runs
    // when recordCommandList() is recorded, so the two are called in pairs.
    processor.process(in, out, 0.0f, 1.0f);
    EXPECT_EQ(processor.processConstants().vertexStart, 0u);
    EXPECT_EQ(processor.processConstants().vertexCount, First);
    // 100 vertices at 16 bytes make 1600, and at 8 bytes 800. These sizes are where the next round
    // carries on.
    EXPECT_EQ(out.screenPos.computedSize, 1600u);
    EXPECT_EQ(out.screenTc.computedSize, 800u);
    EXPECT_EQ(out.screenCol.computedSize, 1600u);
    EXPECT_EQ(processor.modifyCount(), 0u);
    record([&](RenderWorker* w) { processor.recordCommandList(w, library.get(), out); });

    in.vertexCount = Total;
    // The override names vertex 5, which belongs to the first round. It can only take effect if
    // the override pass works on the stored results and not just on the 28 vertices added now.
    in.modifyPositions = modify.source();
    in.modifyCount = 1;
    processor.process(in, out, 0.0f, 1.0f);
    EXPECT_EQ(processor.processConstants().vertexStart, First);
    EXPECT_EQ(processor.processConstants().vertexCount, Total - First);
    record([&](RenderWorker* w) { processor.recordCommandList(w, library.get(), out); });

    std::vector<interop::float4> screen(Total), colours(Total);
    std::vector<interop::float2> coords(Total);
    std::memcpy(screen.data(), readBuffer(out.screenPos.buffer, 16 * Total).data(), 16 * Total);
    std::memcpy(colours.data(), readBuffer(out.screenCol.buffer, 16 * Total).data(), 16 * Total);
    std::memcpy(coords.data(), readBuffer(out.screenTc.buffer, 8 * Total).data(), 8 * Total);
    for (uint32_t v = 0; v < Total; v++) {
        SCOPED_TRACE(v);
        const bool overridden = v == 5;
        // Vertex 100 lands on x = 2 * 100 + 160 = 360 and y = 120 - 3 * 101 = -183. Vertex 5 would
        // land on (170, 102), but the override puts it at (40, 30).
        ASSERT_EQ(screen[v].x, overridden ? 40.0f : 2.0f * float(v) + 160.0f);
        ASSERT_EQ(screen[v].y, overridden ? 30.0f : 120.0f - 3.0f * float(v + 1));
        ASSERT_EQ(screen[v].z, 0.0f);
        ASSERT_EQ(screen[v].w, 1.0f);
        // The shader may divide through a reciprocal: colours within the last bits.
        ASSERT_NEAR(colours[v].x, float(v % 256) / 255.0f, 1e-6f);
        ASSERT_NEAR(colours[v].y, 1.0f, 1e-6f);
        ASSERT_NEAR(colours[v].w, 51.0f / 255.0f, 1e-6f);
        ASSERT_EQ(coords[v].x, float(v));
    }
}

// World space with a translated world matrix (10, 20, 30), identity previous and inverse-transpose matrices, one unit
// of velocity along x, current weight 1 and previous 0: position P + t, velocity t + (1, 0, 0), normal (0, 0, 1); a
// zero normal stays (0, 0, 0, 1).
TEST_F(RSPProcessorTest, WorldVerticesFollowTheSameCounters) {
    // The same split as in the screen test with other numbers: 70 vertices first, then the
    // remaining 10.
    constexpr uint32_t Total = 80, First = 70;
    std::vector<int32_t> pos, vel, norm;
    std::vector<uint32_t> zeros(Total, 0);
    for (uint32_t v = 0; v < Total; v++) {
        pos.insert(pos.end(), {int32_t(v), 2 * int32_t(v), 0});
        vel.insert(vel.end(), {1, 0, 0});
        // Normals have four components a vertex, and 127 is full length along z. Vertex 9 gets a
        // zero normal, which has no direction and cannot be normalised by dividing through its
        // length.
        norm.insert(norm.end(), {0, 0, v == 9 ? 0 : 127, 0});
    }
    const Source positions = typed(pos, RenderFormat::R32_SINT), velocities = typed(vel, RenderFormat::R32_SINT),
                 normals = typed(norm, RenderFormat::R32_SINT), indices = typed(zeros, RenderFormat::R32_UINT);
    interop::float4x4 translated = identity();
    // The translation goes into the last row of m, the place where glm keeps its fourth column.
    translated.m[3][0] = 10;
    translated.m[3][1] = 20;
    translated.m[3][2] = 30;
    auto world = structured(std::vector<interop::float4x4>{translated});
    auto plain = structured(std::vector<interop::float4x4>{identity()});
    WorldInputs in;
    in.positions = positions.source();
    in.velocities = velocities.source();
    in.normals = normals.source();
    in.worldIndices = indices.source();
    in.worldTransforms = world.get();
    // The previous world matrix stays the identity while the current one translates, so the
    // movement of the matrix itself appears in the velocity.
    in.invTWorldTransforms = in.prevWorldTransforms = plain.get();
    in.vertexCount = First;
    WorldOutputs out{output(16 * Total), output(16 * Total), output(16 * Total)};

    VertexProcessor processor(device.get());
    processor.process(in, out, 1.0f, 0.0f);
    EXPECT_EQ(processor.constants().vertexCount, First);
    EXPECT_EQ(processor.constants().prevFrameWeight, 0.0f);
    // World outputs take 16 bytes a vertex, velocities included: 16 * 70 = 1120.
    EXPECT_EQ(out.worldVel.computedSize, 16u * First);
    record([&](RenderWorker* w) { processor.recordCommandList(w, library.get(), out); });
    in.vertexCount = Total;
    processor.process(in, out, 1.0f, 0.0f);
    // The start comes from the earlier round, as in the screen pass: 70, with 10 vertices left to
    // do.
    EXPECT_EQ(processor.constants().vertexStart, First);
    EXPECT_EQ(processor.constants().vertexCount, Total - First);
    record([&](RenderWorker* w) { processor.recordCommandList(w, library.get(), out); });

    std::vector<interop::float4> p(Total), n(Total), d(Total);
    std::memcpy(p.data(), readBuffer(out.worldPos.buffer, 16 * Total).data(), 16 * Total);
    std::memcpy(n.data(), readBuffer(out.worldNorm.buffer, 16 * Total).data(), 16 * Total);
    std::memcpy(d.data(), readBuffer(out.worldVel.buffer, 16 * Total).data(), 16 * Total);
    for (uint32_t v = 0; v < Total; v++) {
        SCOPED_TRACE(v);
        // Vertex 7 at (7, 14, 0) moves to (17, 34, 30).
        ASSERT_EQ(p[v].x, float(v) + 10.0f);
        ASSERT_EQ(p[v].y, 2.0f * float(v) + 20.0f);
        ASSERT_EQ(p[v].z, 30.0f);
        // The matrix contributes 10 along x and the vertex's own velocity 1. Along y and z only
        // the matrix moves it, which leaves 20 and 30.
        ASSERT_EQ(d[v].x, 11.0f);
        ASSERT_EQ(d[v].y, 20.0f);
        ASSERT_EQ(d[v].z, 30.0f);
        ASSERT_EQ(n[v].z, v == 9 ? 0.0f : 1.0f);
        ASSERT_EQ(n[v].w, 1.0f);
    }
}

// Every sub-frame runs the vertex passes over all vertices again (the outputs are reset first) inside its own command
// list; world space only when the previous frame was matched.
TEST_F(RSPProcessorTest, EverySubFrameProcessesAllVertices) {
    const std::vector<int32_t> pos = {1, 2, 0, 3, 4, 0, 5, 6, 0};
    const std::vector<uint32_t> zeros(3, 0);
    const Source positions = typed(pos, RenderFormat::R32_SINT), indices = typed(zeros, RenderFormat::R32_UINT);
    // Unit scale and no translation make the screen position (x, -y), so the expected values can
    // be read straight from the input.
    auto viewports = structured(std::vector<interop::RSPViewport>{{{1, 1, 1}, {0, 0, 0}}});
    auto transforms = structured(std::vector<interop::float4x4>{identity()});
    WorkloadGPUBuffers gpu;
    gpu.rsp.positions = gpu.world.positions = positions.source();
    gpu.rsp.viewProjIndices = gpu.rsp.worldIndices = gpu.rsp.fogIndices = gpu.rsp.lightIndices = gpu.rsp.lightCounts =
        gpu.rsp.lookAtIndices = gpu.world.worldIndices = indices.source();
    gpu.rsp.viewports = viewports.get();
    gpu.rsp.viewProjTransforms = gpu.rsp.worldTransforms = transforms.get();
    gpu.world.worldTransforms = gpu.world.invTWorldTransforms = gpu.world.prevWorldTransforms = transforms.get();
    gpu.rsp.vertexCount = gpu.world.vertexCount = 3;
    // Room for exactly three vertices: 3 * 16 = 48 bytes, and 3 * 8 = 24 for the texture
    // coordinates. A sub-frame that appended to the previous results would run past the end.
    gpu.screen = {output(48), output(24), output(48)};
    gpu.worldOutputs = {output(48), output(48), output(48)};

    FrameTargets targets(device.get(), false, nullptr);
    EmulatedFramebufferManager framebuffers;
    FramebufferRenderer renderer(worker.get(), library.get());
    RSPProcessor rsp(device.get());
    VertexProcessor world(device.get());
    Workload workload;
    WorkloadBuilder b(workload);
    // One framebuffer pair with a single fill gives the recorder a frame to draw around the vertex
    // passes.
    b.pair(0x100000, 2, 16, 16);
    b.fill(0, 0, 16, 16, 0x0021);
    FrameRecorder::Services services;
    services.worker = worker.get();
    services.shaderLibrary = library.get();
    services.targets = &targets;
    services.framebufferManager = &framebuffers;
    services.renderer = &renderer;
    services.rspProcessor = &rsp;
    services.vertexProcessor = &world;
    // The recorder asks for the buffers by workload. The address comparison returns them for this
    // workload only and null for any other.
    services.gpuBuffers = [&](const Workload& w) { return &w == &workload ? &gpu : nullptr; };
    FrameRecorder recorder(services);
    WorkloadConfiguration config;
    SubFrameRequest request;
    request.workloads = {&workload};
    request.configuration = &config;
    // The unmatched round comes first, so a world size of 0 shows that the world pass has not run
    // yet. In the second round a missing reset would show as a start of 3 with no vertices left.
    for (bool matched : {false, true}) {
        SCOPED_TRACE(matched);
        request.previousMatched = matched;
        recorder.renderSubFrame(request);
        EXPECT_EQ(rsp.processConstants().vertexStart, 0u);
        EXPECT_EQ(rsp.processConstants().vertexCount, 3u);
        EXPECT_EQ(gpu.screen.screenPos.computedSize, 48u);
        EXPECT_EQ(gpu.worldOutputs.worldPos.computedSize, matched ? 48u : 0u);
    }
    std::vector<interop::float4> screen(3), worldPos(3);
    std::memcpy(screen.data(), readBuffer(gpu.screen.screenPos.buffer, 48).data(), 48);
    std::memcpy(worldPos.data(), readBuffer(gpu.worldOutputs.worldPos.buffer, 48).data(), 48);
    // Vertex 2 is (5, 6, 0) and appears at (5, -6). World position 1 comes from the matched round
    // and keeps its y of 4 under identity matrices.
    EXPECT_EQ(screen[2].x, 5.0f);
    EXPECT_EQ(screen[2].y, -6.0f) << "screen y points down";
    EXPECT_EQ(worldPos[1].y, 4.0f);
}

// The workload's own arrays as the interpreter leaves them (16-bit positions and indices, byte colours, matrices as
// glm lays them out) copied by WorkloadVertexBuffers and run through the signal-processor pass: a world matrix
// translating by (10, 20, 0) and viewport scale (2, 3, 1) with translation (160, 120, 0) put vertex (x, y, z) at
// (160 + 2 (x + 10), 120 - 3 (y + 20)); colours come back as bytes / 255.
TEST_F(RSPProcessorTest, WorkloadArraysReachTheVertexPass) {
    Workload workload;
    DrawData& d = workload.drawData;
    d.positions = {0, 0, 0, -5, 7, 0, 300, -300, 0};
    d.velocities.assign(9, 0);
    d.texcoords = {0, 0, 1.5f, 2.5f, 0, 0};
    d.colors = {255, 0, 0, 255, 0, 51, 102, 153, 1, 2, 3, 4};
    d.viewProjIndices = {0, 0, 0};
    // The vertices use the second world matrix. The first is the identity, so an index array that
    // was lost or read at the wrong width would show as a missing translation.
    d.worldIndices = {1, 1, 1};
    d.fogIndices = {0, 0, 0};
    d.lightIndices = {0, 0, 0};
    d.lightCounts = {0, 0, 0};
    d.lookAtIndices = {0, 0, 0};
    glm::mat4 translated(1.0f);
    translated[3] = glm::vec4(10, 20, 0, 1);
    d.viewProjTransforms = {glm::mat4(1.0f)};
    d.worldTransforms = {glm::mat4(1.0f), translated};
    d.rspViewports = {{{2, 3, 1}, {160, 120, 0}}};

    // The uploaded structures carry bare pointers to the buffers made here, so arrays must live
    // until the results have been copied out.
    WorkloadVertexBuffers arrays;
    WorkloadGPUBuffers uploaded;
    ASSERT_TRUE(arrays.upload(device.get(), d, uploaded.rsp, uploaded.screen, uploaded.world, uploaded.worldOutputs));
    WorkloadGPUBuffers* gpu = &uploaded;
    ASSERT_EQ(gpu->rsp.vertexCount, 3u);
    RSPProcessor processor(device.get());
    processor.process(gpu->rsp, gpu->screen, 0.0f, 1.0f);
    // Unlike the outputs of the earlier tests, these buffers come from upload(), so the results
    // are copied into readback buffers before the CPU looks at them.
    auto positions = makeBuffer(48, RenderHeapType::READBACK);
    auto colours = makeBuffer(48, RenderHeapType::READBACK);
    auto coords = makeBuffer(24, RenderHeapType::READBACK);
    record([&](RenderWorker* w) {
        processor.recordCommandList(w, library.get(), gpu->screen);
        // The vertex pass has just written these buffers in the same command list. Without the
        // barriers the copies could read them before the writes are finished.
        RenderBufferBarrier reads[3] = {{gpu->screen.screenPos.buffer, RenderBufferAccess::READ},
                                        {gpu->screen.screenTc.buffer, RenderBufferAccess::READ},
                                        {gpu->screen.screenCol.buffer, RenderBufferAccess::READ}};
        w->commandList->barriers(RenderBarrierStage::COPY, reads, 3, nullptr, 0);
        w->commandList->copyBufferRegion({positions.get(), 0}, {gpu->screen.screenPos.buffer, 0}, 48);
        w->commandList->copyBufferRegion({colours.get(), 0}, {gpu->screen.screenCol.buffer, 0}, 48);
        w->commandList->copyBufferRegion({coords.get(), 0}, {gpu->screen.screenTc.buffer, 0}, 24);
    });
    std::vector<interop::float4> screen(3), colour(3);
    std::vector<interop::float2> tc(3);
    std::memcpy(screen.data(), readBuffer(positions.get(), 48).data(), 48);
    std::memcpy(colour.data(), readBuffer(colours.get(), 48).data(), 48);
    std::memcpy(tc.data(), readBuffer(coords.get(), 24).data(), 24);
    // Worked out by hand. Vertex 1 at (-5, 7) gives 160 + 2 * 5 = 170 and 120 - 3 * 27 = 39.
    // Vertex 2 at (300, -300) gives 160 + 2 * 310 = 780 and 120 + 3 * 280 = 960. Its size and sign
    // also check that 16-bit positions arrive with their sign intact.
    const float expected[3][2] = {{180, 60}, {170, 39}, {780, 960}};
    for (uint32_t v = 0; v < 3; v++) {
        SCOPED_TRACE(v);
        EXPECT_EQ(screen[v].x, expected[v][0]);
        EXPECT_EQ(screen[v].y, expected[v][1]);
        EXPECT_EQ(screen[v].w, 1.0f);
    }
    // The second colour is the bytes 0, 51, 102, 153, so green is 0.2 and alpha 0.6. Reading the
    // last vertex's alpha as well shows that the four-byte step holds to the end.
    EXPECT_NEAR(colour[1].y, 51.0f / 255.0f, 1e-6f);
    EXPECT_NEAR(colour[1].w, 153.0f / 255.0f, 1e-6f);
    EXPECT_NEAR(colour[2].w, 4.0f / 255.0f, 1e-6f);
    EXPECT_EQ(tc[1].x, 1.5f);
    EXPECT_EQ(tc[1].y, 2.5f);

    // A per-vertex array shorter than the vertex count would be read past its end: nothing is processed.
    d.lookAtIndices.pop_back();
    EXPECT_FALSE(arrays.upload(device.get(), d, uploaded.rsp, uploaded.screen, uploaded.world, uploaded.worldOutputs));
}

}  // namespace
}  // namespace prismo_test
