// Raw triangles and a signal-processor body drawn through the render-to-RAM recorder with the ubershader on lavapipe,
// driven in the interpreter's order: the console's 16-bit pixels they leave in RDRAM, worked out by hand, and no byte
// outside the framebuffers touched.
#include <gtest/gtest.h>

#include "interpolated_scene.h"
#include "ram_frame_run.h"
#include "raster_recorder_fixture.h"
#include "renderer/frame_pipeline/frame_recorder_ram.h"
#include "renderer/raster/raster_shader_cache.h"
#include "vulkan_backend.h"
#include "workload_builder.h"

namespace prismo_test::ram_triangle {
namespace {

using namespace PRISMO;
using Vertex = WorkloadBuilder::Vertex;

constexpr uint32_t kFirstAddress = 0x100000, kSecondAddress = 0x110000;
constexpr uint16_t kWidth = 64, kHeight = 48;
constexpr uint32_t kBlue16 = 0x0021, kRed16 = 0xF801, kGreen16 = 0x07C1;
constexpr uint8_t kUntouched = 0xA5;

// The shade for colour and alpha, dithering off.
interop::RenderParams unditheredShadeKey() { return shadeKey((3u << 6) | (3u << 4)); }

class RAMTriangles : public RasterRecorderTest {
protected:
    void SetUp() override {
        RasterRecorderTest::SetUp();
        config.resolutionScale = {1.0f, 1.0f};
    }
    // With `rsp` the recorder runs the signal processor's pass over the workloads' own arrays.
    std::unique_ptr<RAMFrameRecorder> makeRecorder(const RdramView& rdram, RSPProcessor* rsp = nullptr) {
        FrameRecorder::Services services = recorderServices();
        services.rspProcessor = rsp;
        return std::make_unique<RAMFrameRecorder>(services, &config, rdram);
    }
};

// Two pairs over a blue fill: a red triangle (8, 4), (40, 4), (8, 36) in the first image, a green one (20, 10),
// (20, 40), (50, 40) in the second. The half-pixel offset puts the corners on pixel centres, so the red one covers
// pixel (x, y) when x >= 8, y >= 4 and x + y < 44; the green one when x >= 20, y < 40 and y > x - 10. Centres on
// a left or top edge are inside, on a right or bottom edge (both long edges are right edges) outside.
bool inRed(uint32_t x, uint32_t y) { return x >= 8 && y >= 4 && x + y < 44; }
bool inGreen(uint32_t x, uint32_t y) { return x >= 20 && y < 40 && int(y) > int(x) - 10; }

TEST_F(RAMTriangles, TrianglesLeaveTheirPixelsInRDRAM) {
    struct Case {
        const char* name;
        // The interpreter submits each batch of pairs on its own; the seam also lets both share one list.
        bool oneList;
    };
    for (const Case& c : {Case{"a list per batch", false}, Case{"both batches in one list", true}}) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> ram(2u << 20, kUntouched);
        const RdramView rdram(ram.data(), ram.size());
        auto recorder = makeRecorder(rdram);
        Workload workload;
        WorkloadBuilder b(workload);
        b.pair(kFirstAddress, 2, kWidth, kHeight);
        b.fill(0, 0, kWidth, kHeight, kBlue16);
        b.triangles(flat({{8, 4}, {40, 4}, {8, 36}}, 1, 0, 0), unditheredShadeKey(), blankRDP());
        b.pair(kSecondAddress, 2, kWidth, kHeight);
        b.fill(0, 0, kWidth, kHeight, kBlue16);
        b.triangles(flat({{20, 10}, {20, 40}, {50, 40}}, 0, 1, 0), unditheredShadeKey(), blankRDP());
        for (uint32_t address : {kFirstAddress, kSecondAddress}) {
            framebuffers->get(address, 2, kWidth, kHeight).ditherPatterns = {0, 0, 0, 1};
        }

        RenderToRAMSeam& hub = *recorder;
        hub.processVertices(workload);
        hub.prepareTargets(workload, 0);
        hub.prepareTargets(workload, 1);
        hub.dropResizedFramebuffers();
        hub.beginCommands();
        for (uint32_t p = 0; p < 2; p++) {
            hub.setupPairs(workload, p, p + 1);
            hub.recordPair(workload, p);
            hub.copyTargetToNative(workload, p, false, p);
            if (c.oneList) continue;
            hub.executeAndWait();
            hub.copyNativeToRAM(workload, p, false);
            if (p == 0) hub.beginCommands();
        }
        if (c.oneList) {
            hub.executeAndWait();
            hub.copyNativeToRAM(workload, 0, false);
            hub.copyNativeToRAM(workload, 1, false);
        }
        hub.endFrame();

        auto consoleByte = [&](uint32_t address) { return ram[address ^ 3]; };
        uint32_t wrong = 0;
        for (uint32_t image = 0; image < 2; image++) {
            const uint32_t base = image == 0 ? kFirstAddress : kSecondAddress;
            const uint32_t drawn = image == 0 ? kRed16 : kGreen16;
            for (uint32_t y = 0; y < kHeight; y++) {
                for (uint32_t x = 0; x < kWidth; x++) {
                    const uint32_t a = base + (y * kWidth + x) * 2;
                    const uint32_t value = uint32_t(consoleByte(a)) << 8 | consoleByte(a + 1);
                    const bool inside = image == 0 ? inRed(x, y) : inGreen(x, y);
                    if (value != (inside ? drawn : kBlue16) && wrong++ < 8) {
                        ADD_FAILURE() << "image " << image << " pixel " << x << "," << y << " holds " << std::hex
                                      << value;
                    }
                }
            }
        }
        EXPECT_EQ(wrong, 0u);
        const uint32_t imageBytes = kWidth * kHeight * 2;
        uint32_t touched = 0;
        for (uint32_t a = 0; a < ram.size(); a++) {
            const bool inImage = (a >= kFirstAddress && a < kFirstAddress + imageBytes) ||
                                 (a >= kSecondAddress && a < kSecondAddress + imageBytes);
            if (!inImage && consoleByte(a) != kUntouched && touched++ < 4) {
                ADD_FAILURE() << "byte outside the images at " << std::hex << a;
            }
        }
        EXPECT_EQ(touched, 0u);
    }
}

// With the magic-square dither on, a fill comes back into RDRAM as the word it was (the console writes fill words
// undithered), while a drawn colour between two 5-bit steps is dithered: red 133 of 255 lies between 16 and 17.
TEST_F(RAMTriangles, FillsKeepTheirWordsWhileDrawnColoursDither) {
    std::vector<uint8_t> ram(2u << 20, kUntouched);
    const RdramView rdram(ram.data(), ram.size());
    auto recorder = makeRecorder(rdram);
    Workload workload;
    WorkloadBuilder b(workload);
    b.pair(kFirstAddress, 2, kWidth, kHeight);
    b.fill(0, 0, kWidth, kHeight, kBlue16);
    b.triangles(flat({{8, 4}, {40, 4}, {8, 36}}, 133.0f / 255.0f, 0, 0), shadeKey(), blankRDP());
    framebuffers->get(kFirstAddress, 2, kWidth, kHeight).ditherPatterns = {1, 0, 0, 0};
    renderOnePairToRAM(*recorder, workload, 0);
    uint32_t wrongBackground = 0, reds[32] = {};
    for (uint32_t y = 0; y < kHeight; y++) {
        for (uint32_t x = 0; x < kWidth; x++) {
            const uint32_t a = kFirstAddress + (y * kWidth + x) * 2;
            const uint32_t value = uint32_t(ram[a ^ 3]) << 8 | ram[(a + 1) ^ 3];
            if (inRed(x, y)) {
                reds[value >> 11]++;
            } else if (value != kBlue16) {
                wrongBackground++;
            }
        }
    }
    EXPECT_EQ(wrongBackground, 0u);
    EXPECT_GT(reds[16], 0u);
    EXPECT_GT(reds[17], 0u);
    EXPECT_EQ(reds[16] + reds[17], 528u) << "every pixel of the triangle is red 16 or 17";
}

// A signal-processor triangle (0, 0), (16, 0), (0, 16) in model units, its world transform moving it to (x, 4) in
// console pixels, over a blue fill: the recorder's own vertex pass places it, so it covers pixel (px, py) when
// px >= x, py >= 4 and px + py < x + 20 (136 pixels). Frames in a row move it: each frame's pixels come from that
// frame's vertices.
TEST_F(RAMTriangles, SignalProcessorBodiesLeaveTheirPixelsInRDRAM) {
    std::vector<uint8_t> ram(2u << 20, kUntouched);
    const RdramView rdram(ram.data(), ram.size());
    RSPProcessor rsp(device.get());
    auto recorder = makeRecorder(rdram, &rsp);
    constexpr uint32_t kYellow16 = 0xFFC1;
    uint64_t copyNumber = 0;
    for (float x : {24.0f, 8.0f, 40.0f}) {
        SCOPED_TRACE(x);
        Workload workload;
        WorkloadBuilder b(workload, copyNumber + 1);
        b.pair(kFirstAddress, 2, kWidth, kHeight);
        b.fill(0, 0, kWidth, kHeight, kBlue16);
        modelTriangleCall(workload, x, unditheredShadeKey());
        renderOnePairToRAM(*recorder, workload, copyNumber++);

        uint32_t wrong = 0, yellow = 0;
        for (uint32_t y = 0; y < kHeight; y++) {
            for (uint32_t px = 0; px < kWidth; px++) {
                const uint32_t a = kFirstAddress + (y * kWidth + px) * 2;
                const uint32_t value = uint32_t(ram[a ^ 3]) << 8 | ram[(a + 1) ^ 3];
                const bool inside = float(px) >= x && y >= 4 && float(px + y) < x + 20;
                yellow += value == kYellow16;
                if (value != (inside ? kYellow16 : kBlue16) && wrong++ < 8) {
                    ADD_FAILURE() << "pixel " << px << "," << y << " holds " << std::hex << value;
                }
            }
        }
        EXPECT_EQ(wrong, 0u);
        EXPECT_EQ(yellow, 136u);
    }
}

}  // namespace
}  // namespace prismo_test::ram_triangle
