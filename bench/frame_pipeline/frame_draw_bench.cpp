// GPU time of one sub-frame of a 320 x 240 scene drawn at resolution scale 4 (1280 x 960) through the frame
// recorder: the game frame itself (main sub-frame) and an in-between one (2D pairing results, placed world
// transforms, the early-present framebuffer drawn into an interpolated target), against a bare clear of a
// 1280 x 960 target. Each is followed by the same copy of the picture into a 1280 x 960 texture, standing in for
// the present. After the benchmarks it prints the ratios (goals: whole frame at most 3 x the bare clear, in-between
// sub-frame at most 1.1 x the main one). With render to RAM on, the interpreter's thread draws each frame a second
// time, at the console's resolution, and writes it back into RDRAM: that pass is measured too and printed as the
// per-frame cost with render to RAM on against off; its picture in RDRAM is checked against the same frame drawn the
// ordinary way at scale 1 and read back. The processor time of all the process's threads per main sub-frame and per
// bare clear is printed as well: lavapipe draws on the CPU, so that is what a frame costs, and it moves less than wall
// time on a machine that other work keeps busy. Run with the software driver:
// VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.json ./build/bin/frame_draw_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "base/platform/system_info.h"
#include "bench_support/timing.h"
#include "bench_support/vulkan_device.h"
#include "ram_frame_run.h"
#include "renderer/frame_interp/interp_2d.h"
#include "renderer/frame_pipeline/frame_recorder.h"
#include "renderer/frame_pipeline/frame_recorder_ram.h"
#include "renderer/frame_pipeline/framebuffer_change.h"
#include "renderer/frame_pipeline/framebuffer_ram.h"
#include "renderer/raster/raster_shader_cache.h"
#include "renderer/raster/shader_description.h"
#include "workload_builder.h"

namespace {

using namespace PRISMO;

constexpr uint32_t Address = 0x100000, Width = 320, Height = 240;
constexpr uint32_t Rectangles = 48, Bodies = 200;

// A background fill, 48 coloured rectangles (moved `shift` pixels right) and 200 bodies of one signal-processor
// triangle each, placed by their world transforms. The draws cover 33,492 of the 76,800 pixels: 384 per rectangle,
// 78 per triangle less the 3 of each that the next row's triangle hides.
void fillScene(Workload& w, uint64_t frame, int32_t shift) {
    prismo_test::WorkloadBuilder builder(w, frame);
    FramebufferPair& p = builder.pair(Address, 2, Width, Height);
    builder.fill(0, 0, Width, Height, 0x0021);
    for (uint32_t r = 0; r < Rectangles; r++) {
        const int32_t x0 = int32_t(r % 8) * 36 + 8 + shift, y0 = int32_t(r / 8) * 20 + 8;
        const float colour[3] = {float(r % 3) * 0.5f, 0.8f, 0.2f};
        builder.rectangle(x0, y0, x0 + 24, y0 + 16, colour, prismo_test::shadeKey(), 0x2000 + 8 * r);
    }
    DrawData& d = w.drawData;
    p.changeProjection(0, Projection::Type::Perspective);
    d.rspViewports = {{{1, -1, 1}, {0, 0, 0.5f}}};
    d.viewProjTransforms = {glm::mat4(1.0f)};
    for (uint32_t b = 0; b < Bodies; b++) {
        const uint16_t v = uint16_t(3 * b);
        d.positions.insert(d.positions.end(), {0, 0, 0, 12, 0, 0, 0, 12, 0});
        for (int k = 0; k < 3; k++) {
            d.texcoords.insert(d.texcoords.end(), {0.0f, 0.0f});
            d.colors.insert(d.colors.end(), {255, uint8_t(b), 0, 255});
            d.viewProjIndices.push_back(0);
            // World transform 0 is the workload's own identity: body b's is the one after it.
            d.worldIndices.push_back(uint16_t(b + 1));
            d.fogIndices.push_back(0);
            d.lightIndices.push_back(0);
            d.lightCounts.push_back(0);
            d.lookAtIndices.push_back(0);
        }
        d.faceIndices.insert(d.faceIndices.end(), {v, uint32_t(v + 1), uint32_t(v + 2)});
        glm::mat4 world(1.0f);
        world[3][0] = float(b % 20) * 15.0f + 4.0f;
        world[3][1] = float(b / 20) * 10.0f + 130.0f;
        d.worldTransforms.push_back(world);
        GameCall call;
        call.callDesc.callIndex = w.gameCallCount++;
        call.callDesc.triangleCount = 1;
        call.callDesc.scissorRect = p.scissorRect;
        call.shaderDesc = prismo_test::shadeKey();
        call.rspIndexStart = 3 * b;
        d.rdpParams.resize(w.gameCallCount);
        d.renderParams.resize(w.gameCallCount, call.shaderDesc);
        p.addGameCall(call);
    }
    p.drawColorRect = p.scissorRect;
}

// A recorder's services of its own at the console's resolution (scale 1), on a worker of its own.
struct ScaleOnePass {
    std::unique_ptr<RenderWorker> worker;
    std::unique_ptr<FrameTargets> targets;
    std::unique_ptr<EmulatedFramebufferManager> framebuffers = std::make_unique<EmulatedFramebufferManager>();
    std::unique_ptr<FramebufferRenderer> renderer;
    std::unique_ptr<RSPProcessor> rsp;
    WorkloadConfiguration config;
    FrameRecorder::Services services;

    ScaleOnePass(RenderDevice* device, const ShaderLibrary* library, RasterShaderCache* cache, bool ubershadersOnly,
                 const char* name) {
        worker = std::make_unique<RenderWorker>(device, name, RenderCommandListType::DIRECT);
        targets = std::make_unique<FrameTargets>(device, false, nullptr);
        renderer = std::make_unique<FramebufferRenderer>(worker.get(), library);
        rsp = std::make_unique<RSPProcessor>(device);
        services.worker = worker.get();
        services.shaderLibrary = library;
        services.targets = targets.get();
        services.framebufferManager = framebuffers.get();
        services.renderer = renderer.get();
        services.rasterShaderCache = cache;
        services.rspProcessor = rsp.get();
        services.ubershadersOnly = ubershadersOnly;
        config.resolutionScale = {1.0f, 1.0f};
        config.aspectRatioSource = config.aspectRatioTarget = 4.0f / 3.0f;
    }
};

// What render to RAM adds per frame: the frame drawn again at scale 1 by recorders of its own on a worker of its own
// (as the interpreter's full sync does), the targets encoded into the console's pixels and written into RDRAM.
struct RAMPass : ScaleOnePass {
    std::unique_ptr<FramebufferChangePool> operations = std::make_unique<FramebufferChangePool>();
    std::vector<uint8_t> rdram = std::vector<uint8_t>(8u << 20);
    std::unique_ptr<RAMFrameRecorder> recorder;
    uint64_t nativeCopies = 0;

    RAMPass(RenderDevice* device, const ShaderLibrary* library, RasterShaderCache* cache, bool ubershadersOnly)
        : ScaleOnePass(device, library, cache, ubershadersOnly, "Bench RAM") {
        services.operationsPool = operations.get();
        recorder = std::make_unique<RAMFrameRecorder>(services, &config, RdramView(rdram.data(), rdram.size()));
    }
    void frame(Workload& w) { prismo_test::renderOnePairToRAM(*recorder, w, nativeCopies++); }
    // The picture RDRAM holds after a frame, as 5-5-5 colours (the coverage bit dropped), row by row.
    std::vector<uint16_t> picture() {
        std::vector<uint8_t> bytes;
        const RdramView view(rdram.data(), rdram.size());
        readConsoleBytes(view, Address, Width * Height * 2, bytes);
        std::vector<uint16_t> colours(Width * Height);
        for (uint32_t i = 0; i < Width * Height; i++)
            colours[i] = uint16_t((bytes[2 * i] << 8 | bytes[2 * i + 1]) & ~1u);
        return colours;
    }
};

// The bytes of a target of 8-bit colours (red, green, blue, alpha), row by row.
std::vector<uint8_t> readTarget(RenderWorker* worker, RenderTarget* target) {
    assert(target->format == RenderFormat::R8G8B8A8_UNORM);
    const uint64_t size = uint64_t(target->width) * target->height * 4;
    RenderBufferDesc desc;
    desc.size = size;
    desc.heapType = RenderHeapType::READBACK;
    const std::unique_ptr<RenderBuffer> readback = worker->device->createBuffer(desc);
    assert(readback != nullptr);
    {
        RenderWorkerExecution execution(worker);
        RenderCommandList* list = worker->commandList.get();
        const RenderTextureBarrier barrier{target->texture.get(), RenderTextureLayout::COPY_SOURCE};
        list->barriers(RenderBarrierStage::COPY, nullptr, 0, &barrier, 1);
        list->copyTextureRegion(RenderTextureCopyLocation::PlacedFootprint(
                                    readback.get(), target->format, target->width, target->height, 1, target->width),
                                RenderTextureCopyLocation::Subresource(target->texture.get(), 0));
        const RenderBufferBarrier bufferBarrier{readback.get(), RenderBufferAccess::READ};
        list->barriers(RenderBarrierStage::COPY, &bufferBarrier, 1, nullptr, 0);
    }
    const RenderRange range{0, size};
    const auto* mapped = static_cast<const uint8_t*>(readback->map(0, &range));
    std::vector<uint8_t> bytes(mapped, mapped + size);
    const RenderRange nothing{0, 0};
    readback->unmap(0, &nothing);
    return bytes;
}

// The same frame drawn the ordinary way at scale 1 and read back: the picture render to RAM should leave in RDRAM.
struct ScaleOneReference : ScaleOnePass {
    std::unique_ptr<FrameRecorder> recorder;

    ScaleOneReference(RenderDevice* device, const ShaderLibrary* library, RasterShaderCache* cache,
                      bool ubershadersOnly)
        : ScaleOnePass(device, library, cache, ubershadersOnly, "Bench reference") {
        recorder = std::make_unique<FrameRecorder>(services);
    }
    // Each pixel's colour as red, green and blue of five bits (the top bits of its 8-bit ones), row by row.
    std::vector<uint16_t> picture(Workload& w) {
        SubFrameRequest request;
        request.workloads = {&w};
        request.workloadSlots = {1};
        request.configuration = &config;
        recorder->renderSubFrame(request);
        RenderTarget* target = targets->targetManager.find({Address, Width, 2, FramebufferType::Color});
        assert(target != nullptr && target->width == Width && target->height == Height);
        const std::vector<uint8_t> rgba = readTarget(worker.get(), target);
        std::vector<uint16_t> colours(Width * Height);
        for (uint32_t i = 0; i < Width * Height; i++) {
            const uint8_t* p = &rgba[4 * i];
            colours[i] = uint16_t((p[0] >> 3) << 11 | (p[1] >> 3) << 6 | (p[2] >> 3) << 1);
        }
        return colours;
    }
};

struct Setup : bench_support::VulkanDevice {
    std::unique_ptr<RenderWorker> worker;
    std::unique_ptr<ShaderLibrary> library;
    std::unique_ptr<RasterShaderCache> cache;
    std::unique_ptr<FrameTargets> targets;
    std::unique_ptr<EmulatedFramebufferManager> framebuffers = std::make_unique<EmulatedFramebufferManager>();
    std::unique_ptr<FramebufferRenderer> renderer;
    std::unique_ptr<RSPProcessor> rsp;
    std::unique_ptr<FrameRecorder> recorder;
    std::unique_ptr<RAMPass> ram;
    std::unique_ptr<RenderTarget> interpolated, bare;
    std::unique_ptr<RenderTexture> shown;
    std::unique_ptr<WorkloadSlots> slots = std::make_unique<WorkloadSlots>();
    Interp2D interp;
    ProcessedSlots placed;
    WorkloadConfiguration config;
    bool specialised = false;

    Setup() {
        if (device == nullptr) return;
        worker = std::make_unique<RenderWorker>(device.get(), "Bench", RenderCommandListType::DIRECT);
        library = std::make_unique<ShaderLibrary>(false, false);
        cache = std::make_unique<RasterShaderCache>(1, 2);
        if (!library->setupCommonShaders(renderInterface.get(), device.get()) ||
            !library->setupMultisamplingShaders(renderInterface.get(), device.get(), RenderMultisampling()) ||
            !cache->setup(device.get(), RenderShaderFormat::SPIRV, library.get(), RenderMultisampling()) ||
            !cache->getGPUShaderUber()->waitForPipelineCreation()) {
            device.reset();
            return;
        }
        // Steady state: the scene's one key has its specialised pipeline (built on the cache's thread).
        const interop::RenderParams key = prismo_test::shadeKey();
        const ShaderDescription desc{key.ccL, key.ccH, key.omL, key.omH, key.flags};
        cache->submit(desc);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
        while (cache->getGPUShader(desc) == nullptr && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        targets = std::make_unique<FrameTargets>(device.get(), false, nullptr);
        renderer = std::make_unique<FramebufferRenderer>(worker.get(), library.get());
        rsp = std::make_unique<RSPProcessor>(device.get());
        FrameRecorder::Services services;
        services.worker = worker.get();
        services.shaderLibrary = library.get();
        services.targets = targets.get();
        services.framebufferManager = framebuffers.get();
        services.renderer = renderer.get();
        services.rasterShaderCache = cache.get();
        services.rspProcessor = rsp.get();
        specialised = cache->getGPUShader(desc) != nullptr;
        services.ubershadersOnly = !specialised;
        recorder = std::make_unique<FrameRecorder>(services);
        config.resolutionScale = {4.0f, 4.0f};
        config.aspectRatioSource = config.aspectRatioTarget = 4.0f / 3.0f;
        fillScene((*slots)[0], 1, 0);
        fillScene((*slots)[1], 2, 3);
        GameFrame previous, current;
        previous.set(*slots, {0});
        current.set(*slots, {1});
        interp.match(*slots, current, previous);
        ProcessedWorkload& p = placed[1];
        for (const glm::mat4& world : (*slots)[1].drawData.worldTransforms) {
            glm::mat4 half = world;
            half[3][0] -= 2.0f;
            p.interpWorldTransforms.push_back(half);
            p.prevWorldTransforms.push_back(world);
        }
        p.invTWorldTransforms.update(p.interpWorldTransforms);
        interpolated = std::make_unique<RenderTarget>(Address, FramebufferType::Color, RenderMultisampling(), false);
        bare = std::make_unique<RenderTarget>(Address, FramebufferType::Color, RenderMultisampling(), false);
        bare->resize(worker.get(), Width * 4, Height * 4);
        shown = device->createTexture(
            RenderTextureDesc::Texture2D(Width * 4, Height * 4, 1, RenderTarget::colorBufferFormat(false)));
        if (shown == nullptr) {
            device.reset();
            return;
        }
        ram = std::make_unique<RAMPass>(device.get(), library.get(), cache.get(), !specialised);
        // The driver compiles each pipeline state at its first draws: measured frames come after those.
        for (int i = 0; i < 3; i++) {
            drawFrame(false);
            drawFrame(true);
            clearOnly();
            ramFrame();
        }
    }
    // The picture's copy into the shown texture, as a present would read it.
    void show(RenderTarget* target) {
        RenderWorkerExecution execution(worker.get());
        RenderCommandList* list = worker->commandList.get();
        const RenderTextureBarrier barriers[2] = {{target->texture.get(), RenderTextureLayout::COPY_SOURCE},
                                                  {shown.get(), RenderTextureLayout::COPY_DEST}};
        list->barriers(RenderBarrierStage::COPY, nullptr, 0, barriers, 2);
        list->copyTexture(shown.get(), target->texture.get());
    }
    void drawFrame(bool inBetween) {
        SubFrameRequest request;
        request.workloads = {&(*slots)[1]};
        request.workloadSlots = {1};
        request.configuration = &config;
        if (inBetween) {
            request.curFrameWeight = request.prevFrameWeight = 0.5f;
            request.interp2D = &interp;
            request.processed = &placed;
            request.previousMatched = true;
            request.interpolationKey = {Address, Width, 2, FramebufferType::Color};
            request.earlyPresentPairIndex = 0;
            request.target = interpolated.get();
            request.targetNumber = 1;
        }
        recorder->renderSubFrame(request);
        show(inBetween ? interpolated.get() : targets->targetManager.find({Address, Width, 2, FramebufferType::Color}));
    }
    void ramFrame() { ram->frame((*slots)[1]); }
    void clearOnly() {
        {
            RenderWorkerExecution execution(worker.get());
            bare->clearColorTarget(worker.get());
        }
        show(bare.get());
    }
};

Setup& shared() {
    static Setup setup;
    return setup;
}

void BM_MainSubFrame(benchmark::State& state) {
    Setup& s = shared();
    if (s.device == nullptr) return state.SkipWithError("no Vulkan device");
    s.drawFrame(false);
    for (auto _ : state) s.drawFrame(false);
}
BENCHMARK(BM_MainSubFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_InBetweenSubFrame(benchmark::State& state) {
    Setup& s = shared();
    if (s.device == nullptr) return state.SkipWithError("no Vulkan device");
    s.drawFrame(true);
    for (auto _ : state) s.drawFrame(true);
}
BENCHMARK(BM_InBetweenSubFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareClear(benchmark::State& state) {
    Setup& s = shared();
    if (s.device == nullptr) return state.SkipWithError("no Vulkan device");
    s.clearOnly();
    for (auto _ : state) s.clearOnly();
}
BENCHMARK(BM_BareClear)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MainSubFrameWithRenderToRAM(benchmark::State& state) {
    Setup& s = shared();
    if (s.device == nullptr) return state.SkipWithError("no Vulkan device");
    for (auto _ : state) {
        s.ramFrame();
        s.drawFrame(false);
    }
}
BENCHMARK(BM_MainSubFrameWithRenderToRAM)->Unit(benchmark::kMillisecond)->UseRealTime();

// Microseconds of processor time the whole process (lavapipe's threads included) spent on `work`: lavapipe draws on
// the CPU, so this is what a frame costs, and it moves less than wall time on a machine other work keeps busy.
template <typename Work>
double processMicros(Work&& work) {
    const double start = platform::process_cpu_seconds();
    work();
    return 1e6 * (platform::process_cpu_seconds() - start);
}

// The picture render to RAM left against the same frame drawn the ordinary way at scale 1 and read back: pixels of
// the background fill's colour in each (those no draw covers), pixels where one holds the background and the other
// not (a draw lost or added), and pixels whose colours differ by more than the one step dithering may add per channel.
void printRAMAgainstReference(Setup& s) {
    ScaleOneReference reference(s.device.get(), s.library.get(), s.cache.get(), !s.specialised);
    const std::vector<uint16_t> drawn = reference.picture((*s.slots)[1]), ram = s.ram->picture();
    // Blue 16, the fill's 0x0021 without its coverage bit.
    constexpr uint16_t Background = 0x0020;
    uint32_t ramBackground = 0, drawnBackground = 0, coverage = 0, differing = 0;
    for (uint32_t i = 0; i < Width * Height; i++) {
        ramBackground += ram[i] == Background;
        drawnBackground += drawn[i] == Background;
        coverage += (ram[i] == Background) != (drawn[i] == Background);
        bool far = false;
        for (int shift : {11, 6, 1}) far |= std::abs(int(ram[i] >> shift & 31) - int(drawn[i] >> shift & 31)) > 1;
        differing += far;
    }
    std::printf(
        "render to RAM left %u of %u pixels with the background's colour in RDRAM; the same frame drawn at scale 1 "
        "and read back leaves %u uncovered; they disagree on %u pixels' coverage, %u colours differ by more than a "
        "dither step\n",
        ramBackground, Width * Height, drawnBackground, coverage, differing);
}

void printRatios() {
    Setup& s = shared();
    if (s.device == nullptr) return;
    // Interleaved, so that the machine's load drifts over all of them alike; each run averages a few frames, and the
    // medians come with the range of the runs.
    std::vector<double> main, between, clear, toRAM, wholeVsClear, betweenVsMain;
    double mainCPU = 0.0, clearCPU = 0.0;
    constexpr int Runs = 21, FramesPerRun = 8;
    auto run = [&](auto&& frame) { return 1e6 * bench_support::averageSeconds(FramesPerRun, [&](int) { frame(); }); };
    for (int i = 0; i < Runs; i++) {
        mainCPU += processMicros([&] { main.push_back(run([&] { s.drawFrame(false); })); });
        between.push_back(run([&] { s.drawFrame(true); }));
        clearCPU += processMicros([&] { clear.push_back(run([&] { s.clearOnly(); })); });
        toRAM.push_back(run([&] { s.ramFrame(); }));
        wholeVsClear.push_back(main.back() / clear.back());
        betweenVsMain.push_back(between.back() / main.back());
    }
    std::printf("processor time per frame (all threads): main sub-frame %.0f us, bare clear %.0f us, ratio %.2f\n",
                mainCPU / (Runs * FramesPerRun), clearCPU / (Runs * FramesPerRun), mainCPU / clearCPU);
    std::printf("draws through the %s\n", s.specialised ? "key's specialised pipeline" : "ubershader");
    printRAMAgainstReference(s);
    using bench_support::spreadOf;
    const bench_support::Spread m = spreadOf(main), b = spreadOf(between), c = spreadOf(clear), r = spreadOf(toRAM),
                                whole = spreadOf(wholeVsClear), inBetween = spreadOf(betweenVsMain);
    std::printf(
        "medians of %d runs of %d frames (range): main sub-frame %.0f us (%.0f-%.0f), in-between sub-frame %.0f us "
        "(%.0f-%.0f), bare clear and copy %.0f us (%.0f-%.0f) (1280 x 960, no swap-chain present on either side)\n",
        Runs, FramesPerRun, m.median, m.low, m.high, b.median, b.low, b.high, c.median, c.low, c.high);
    std::printf(
        "whole frame / bare clear %.2f (%.2f-%.2f; goal at most 3), in-between / main %.3f (%.3f-%.3f; goal at most "
        "1.1)\n",
        whole.median, whole.low, whole.high, inBetween.median, inBetween.low, inBetween.high);
    std::printf("render to RAM pass %.0f us (%.0f-%.0f; 320 x 240): frame with render to RAM on / off %.3f\n", r.median,
                r.low, r.high, (m.median + r.median) / m.median);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    printRatios();
    benchmark::Shutdown();
    return 0;
}
