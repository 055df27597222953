/*
 * Runs Application's setup and end against a fake GPU and services that record what they are
 * handed. The tests set the GPU's properties and the user configuration first, since setup reads
 * them, then compare the recorded values and the order of events. Table-driven tests build a new
 * Rig for each row, so no state leaks from one case to the next. The Core test at the end needs no
 * application and checks register masks only.
 */
#include "renderer/host/application.h"

#include <gtest/gtest.h>

#include <mutex>

#include "base/platform/log.h"
#include "recording_services.h"

using namespace host_test;
using GraphicsAPI = UserConfiguration::GraphicsAPI;
using Result = Application::SetupResult;

namespace {

constexpr uint64_t MiB = 1024ull * 1024ull;

// Packs four 16-bit parts with the first one highest, so comparing two versions as plain integers
// orders them: 32.0.15.6589 is below 32.0.15.6590. The parts are not masked, so each must stay
// below 65536.
uint64_t version(uint64_t a, uint64_t b, uint64_t c, uint64_t d) { return (a << 48) | (b << 32) | (c << 16) | d; }

// With detection and the configuration file both off, a test depends only on the settings it makes
// itself, not on what the user's data folder holds.
ApplicationConfiguration noFiles() {
    ApplicationConfiguration config;
    config.detectDataPath = false;
    config.useConfigurationFile = false;
    return config;
}

// The sink receives nothing but the line, so captured text has to gather in a global.
std::vector<std::string> logged;
void captureLine(std::string_view line) { logged.emplace_back(line); }

// Redirects the log for one scope. The constructor empties the list, so each case sees only its
// own lines, and the destructor puts the earlier sink back even when a failed ASSERT leaves the
// test early.
struct LogCapture {
    LogCapture() {
        logged.clear();
        previous = platform::log::set_sink(captureLine);
    }
    ~LogCapture() { platform::log::set_sink(previous); }
    platform::log::Sink previous;
};

// The member order matters: the services are built on the GPU, and the application on the core and
// the services. Being declared last, the application is destroyed first, while everything it was
// given still exists.
struct Rig {
    FakeGpu gpu;
    RecordingServices services{gpu};
    Core core;
    std::unique_ptr<Application> app;

    explicit Rig(uint32_t threads = 8) { app = std::make_unique<Application>(core, noFiles(), services, threads); }
    Result setup() { return app->setup(); }
};

TEST(ApplicationSetup, WorkerThreadCountsFollowHardwareThreads) {
    struct Case {
        uint32_t hardware, compile, uber, texture;
    };
    // The rows fit half the hardware threads for compiling, all but two for ubershaders and a
    // quarter for textures, each at least one: 16 gives 8, 14 and 4. With 0 or 1 threads, an
    // unsigned subtraction of two would wrap to a huge count, so those rows guard the lower limit.
    for (const Case c : {Case{0, 1, 1, 1}, Case{1, 1, 1, 1}, Case{2, 1, 1, 1}, Case{4, 2, 2, 1}, Case{8, 4, 6, 2},
                         Case{16, 8, 14, 4}}) {
        Rig rig(c.hardware);
        ASSERT_EQ(rig.setup(), Result::Success);
        EXPECT_EQ(rig.services.compileThreads, c.compile) << c.hardware;
        EXPECT_EQ(rig.services.ubershaderThreads, c.uber) << c.hardware;
        EXPECT_EQ(rig.services.textureThreads, c.texture) << c.hardware;
    }
}

TEST(ApplicationSetup, ReplacementPoolIsTwoThirdsOfVideoMemoryAtLeast512MiB) {
    struct Case {
        uint64_t videoMemory, pool;
    };
    // Two thirds of 768 MiB is exactly 512 MiB, the point where the minimum stops mattering. Two
    // thirds of 512 MiB would be about 341 MiB and is raised, while 3072 MiB gives 2048 MiB.
    for (const Case c :
         {Case{0, 512 * MiB}, Case{512 * MiB, 512 * MiB}, Case{768 * MiB, 512 * MiB}, Case{3072 * MiB, 2048 * MiB}}) {
        Rig rig;
        rig.gpu.description.dedicatedVideoMemory = c.videoMemory;
        ASSERT_EQ(rig.setup(), Result::Success);
        EXPECT_EQ(rig.services.poolSize, c.pool) << c.videoMemory;
    }
}

TEST(ApplicationSetup, VendorRulesPickBackEndAndHardwareResolve) {
    using HR = UserConfiguration::HardwareResolve;
    using CF = UserConfiguration::InternalColorFormat;
    struct Case {
        const char* what;
        uint32_t vendor;
        uint64_t driver;
        const char* name;
        bool preferHDR;
        GraphicsAPI api;
        HR resolve;
        CF color;
        GraphicsAPI chosen;
        bool hardwareResolve;
    };
    const uint64_t newNv = version(32, 0, 15, 6590);
    // Driver rows come in pairs on either side of a limit: resolve goes off at 32.0.15.6590, and
    // the switch to Vulkan ends at 30.0.14.7515. An all-ones driver version exceeds every limit
    // yet keeps resolve on. Only an automatic API choice may be switched; an explicit D3D12
    // request stays, even with the driver or card that would otherwise cause the switch.
    const Case cases[] = {
        {"nv below resolve cut", 0x10DE, version(32, 0, 15, 6589), "", false, GraphicsAPI::D3D12, HR::Automatic,
         CF::Automatic, GraphicsAPI::D3D12, true},
        {"nv at resolve cut", 0x10DE, newNv, "", false, GraphicsAPI::D3D12, HR::Automatic, CF::Automatic,
         GraphicsAPI::D3D12, false},
        {"nv all-ones driver", 0x10DE, ~0ull, "", false, GraphicsAPI::D3D12, HR::Automatic, CF::Automatic,
         GraphicsAPI::D3D12, true},
        {"nv resolve enabled", 0x10DE, newNv, "", false, GraphicsAPI::D3D12, HR::Enabled, CF::Automatic,
         GraphicsAPI::D3D12, true},
        {"nv resolve disabled", 0x10DE, version(1, 0, 0, 0), "", false, GraphicsAPI::D3D12, HR::Disabled, CF::Automatic,
         GraphicsAPI::D3D12, false},
        {"nv on vulkan keeps resolve", 0x10DE, newNv, "", false, GraphicsAPI::Vulkan, HR::Automatic, CF::Automatic,
         GraphicsAPI::Vulkan, true},
        {"nv old driver, d3d12 asked", 0x10DE, version(30, 0, 14, 7514), "", false, GraphicsAPI::D3D12, HR::Automatic,
         CF::Automatic, GraphicsAPI::D3D12, true},
        {"nv new enough driver", 0x10DE, version(30, 0, 14, 7515), "", false, GraphicsAPI::D3D12, HR::Automatic,
         CF::Automatic, GraphicsAPI::D3D12, true},
        {"amd rx 7 with hdr, d3d12 asked", 0x1002, 0, "AMD Radeon RX 7900 XTX", true, GraphicsAPI::D3D12, HR::Automatic,
         CF::Automatic, GraphicsAPI::D3D12, true},
        {"nv old driver, automatic", 0x10DE, version(30, 0, 14, 7514), "", false, GraphicsAPI::Automatic, HR::Automatic,
         CF::Automatic, GraphicsAPI::Vulkan, true},
        {"amd rx 7 with hdr, automatic", 0x1002, 0, "AMD Radeon RX 7600", true, GraphicsAPI::Automatic, HR::Automatic,
         CF::Automatic, GraphicsAPI::Vulkan, true},
        {"amd rx 7 (tm) with hdr, automatic", 0x1002, 0, "AMD Radeon(TM) RX 7900", true, GraphicsAPI::Automatic,
         HR::Automatic, CF::Automatic, GraphicsAPI::Vulkan, true},
        {"amd rx 7 standard colour", 0x1002, 0, "AMD Radeon RX 7600", true, GraphicsAPI::Automatic, HR::Automatic,
         CF::Standard, GraphicsAPI::D3D12, true},
        {"amd rx 7 without hdr", 0x1002, 0, "AMD Radeon RX 7600", false, GraphicsAPI::Automatic, HR::Automatic,
         CF::Automatic, GraphicsAPI::D3D12, true},
        {"amd other series", 0x1002, 0, "AMD Radeon RX 6800", true, GraphicsAPI::D3D12, HR::Automatic, CF::Automatic,
         GraphicsAPI::D3D12, true},
    };
    for (const Case& c : cases) {
        Rig rig;
        // Automatic selection starts from D3D12 here, so a row that asks for Automatic and ends on
        // Vulkan shows that a vendor rule overrode it.
        rig.services.automatic = GraphicsAPI::D3D12;
        rig.gpu.description.vendor = c.vendor;
        rig.gpu.description.driverVersion = c.driver;
        rig.gpu.description.name = c.name;
        rig.gpu.capabilities.preferHDR = c.preferHDR;
        rig.app->userConfig.graphicsAPI = c.api;
        rig.app->userConfig.hardwareResolve = c.resolve;
        rig.app->userConfig.internalColorFormat = c.color;
        ASSERT_EQ(rig.setup(), Result::Success) << c.what;
        EXPECT_EQ(rig.app->chosenGraphicsAPI, c.chosen) << c.what;
        EXPECT_EQ(rig.services.hardwareResolve, c.hardwareResolve) << c.what;
        const bool switched = c.api == GraphicsAPI::Automatic && c.chosen == GraphicsAPI::Vulkan;
        // The vendor rules need a device's description, so the D3D12 interface and device are
        // created first, then released, device before interface, before Vulkan starts. The
        // comparison skips the interpreter and window events at 0 and 1 and takes the next six.
        if (switched) {
            const std::vector<std::string> order = {"interface d3d12",  "device d3d12",     "~device d3d12",
                                                    "~interface d3d12", "interface vulkan", "device vulkan"};
            EXPECT_EQ(std::vector<std::string>(rig.services.events.begin() + 2, rig.services.events.begin() + 8), order)
                << c.what;
        }
    }
}

TEST(ApplicationSetup, MultisamplingFallsBackToNoneWhenAFormatLacksTheCount) {
    using AA = UserConfiguration::Antialiasing;
    struct Case {
        AA asked;
        RenderSampleCounts color, depth;
        AA kept;
        uint32_t samples;
    };
    // Each bit's value is a sample count: 0x7 allows 1, 2 and 4, and 0xF allows 8 as well. Both
    // colour and depth must have the count. A refused 8X goes straight to None, although both
    // masks allow 4X.
    for (const Case c : {Case{AA::MSAA8X, 0xF, 0x7, AA::None, 1}, Case{AA::MSAA8X, 0x7, 0xF, AA::None, 1},
                         Case{AA::MSAA4X, 0x7, 0x7, AA::MSAA4X, 4}, Case{AA::MSAA2X, 0x3, 0xF, AA::MSAA2X, 2},
                         Case{AA::None, 0x1, 0x1, AA::None, 1}}) {
        Rig rig;
        rig.gpu.colorSamples = c.color;
        rig.gpu.depthSamples = c.depth;
        rig.gpu.capabilities.sampleLocations = true;
        rig.app->userConfig.antialiasing = c.asked;
        ASSERT_EQ(rig.setup(), Result::Success);
        EXPECT_EQ(rig.app->userConfig.antialiasing, c.kept) << int(c.asked);
        EXPECT_EQ(rig.services.multisampling.sampleCount, c.samples) << int(c.asked);
        EXPECT_TRUE(rig.services.multisampling.sampleLocations);
        // The queues must get the count after the fallback, not the one asked for, or their setup
        // would disagree with the rest of the renderer.
        EXPECT_EQ(rig.services.queueSetup.multisampling.sampleCount, c.samples);
    }
}

TEST(ApplicationSetup, EveryResultWithItsMessageAndWhatSurvives) {
    struct Case {
        const char* what;
        GraphicsAPI api;
        bool vulkanMissing, deviceFails, swapChainFails;
        Result result;
        const char* message;
    };
    // GraphicsAPI(9) is a value no named API in these cases has, so it exercises the unknown
    // branch. A missing device and a failed swap chain give the same result code; only the message
    // tells them apart.
    const Case cases[] = {
        {"success", GraphicsAPI::Automatic, false, false, false, Result::Success, nullptr},
        {"metal", GraphicsAPI::Metal, false, false, false, Result::UnsupportedGraphicsAPI,
         "Metal is not supported on this platform. Please select a different Graphics API.\n"},
        {"unknown", GraphicsAPI(9), false, false, false, Result::UnsupportedGraphicsAPI,
         "Unknown Graphics API specified in configuration.\n"},
        {"no interface", GraphicsAPI::Vulkan, true, false, false, Result::GraphicsInterfaceFailed,
         "Unable to initialize graphics API.\n"},
        {"no device", GraphicsAPI::Vulkan, false, true, false, Result::NoCompatibleDevice,
         "Unable to find compatible graphics device.\n"},
        {"no swap chain", GraphicsAPI::Vulkan, false, false, true, Result::NoCompatibleDevice,
         "Unable to create the swap chain for the window.\n"},
    };
    for (const Case& c : cases) {
        LogCapture capture;
        Rig rig;
        if (c.vulkanMissing) {
            rig.services.missingApis.insert(GraphicsAPI::Vulkan);
        }
        rig.gpu.deviceFails = c.deviceFails;
        rig.gpu.swapChainFails = c.swapChainFails;
        rig.app->userConfig.graphicsAPI = c.api;
        EXPECT_EQ(rig.setup(), c.result) << c.what;
        // Success must log nothing. The checks below hold for failures only, since a successful
        // setup keeps its device.
        if (c.message == nullptr) {
            EXPECT_TRUE(logged.empty()) << c.what;
            continue;
        }
        // Comparing the whole list also catches a second message, for instance from a later step
        // that ran after the failure.
        EXPECT_EQ(logged, std::vector<std::string>{c.message}) << c.what;
        // In the swap chain case a device had already been created, so this shows that setup lets
        // go of it.
        EXPECT_EQ(rig.app->device, nullptr) << c.what;
        // The interpreter and the window come before the API is examined, so even a rejected API
        // leaves these two events.
        EXPECT_EQ(rig.services.events.at(0), "interpreter") << c.what;
        EXPECT_EQ(rig.services.events.at(1), "own window PRISMO") << c.what;
    }
}

TEST(ApplicationSetup, SetupAndEndRunInTheirFixedOrders) {
    Rig rig;
    rig.app->userConfig.displayBuffering = UserConfiguration::DisplayBuffering::Triple;
    ASSERT_EQ(rig.setup(), Result::Success);
    rig.app->end();
    // The release numbers count positions in the teardown, and named events take up a position
    // too: the swap chain stands at 11, the device at 14 and the interface at 15. The swap chain
    // must go before its device, and the device before its interface.
    const std::vector<std::string> expected = {
        "interpreter", "own window PRISMO", "interface vulkan", "device vulkan", "init hook", "workers", "swapchain 3",
        "shader library", "raster shader cache", "texture cache", "queues", "post processing", "present queue",
        "state hub",
        // end: state hub, queues, borders, post-processing, deinit hook, uploaders, shared resources, caches
        "release 0", "release 1", "release 2", "release 3", "release 4", "release 5", "release 6", "release 7",
        "release 8", "release 9", "release 10", "~swapchain", "release 12", "release 13", "~device vulkan",
        "~interface vulkan", "release 16"};
    EXPECT_EQ(rig.services.events, expected);
}

TEST(ApplicationSetup, DoubleBufferingAndHostWindow) {
    FakeGpu gpu;
    RecordingServices services(gpu);
    Core core;
    // A non-null handle makes setup use the host's window instead of creating one. The address
    // belongs to no real window, so nothing in this test may dereference it.
    core.window = reinterpret_cast<SDL_Window*>(0x1000);
    Application app(core, noFiles(), services, 4);
    ASSERT_EQ(app.setup(), Result::Success);
    EXPECT_EQ(services.events.at(1), "host window");
    // The swap chain event has the same index as in the fixed-order test, because a host window
    // replaces the own-window event one for one. Buffering is left at its default, which gives two
    // images.
    EXPECT_EQ(services.events.at(6), "swapchain 2");
    EXPECT_EQ(services.queueSetup.swapChainWidth, 640u);
    EXPECT_EQ(services.queueSetup.refreshRate, 60u);
}

TEST(ApplicationSetup, HdrFollowsColourFormat) {
    using CF = UserConfiguration::InternalColorFormat;
    struct Case {
        CF format;
        bool preferHDR, hdr;
    };
    // High and Standard decide by themselves, so their rows set the device preference to the
    // opposite; only Automatic follows it.
    for (const Case c : {Case{CF::High, false, true}, Case{CF::Standard, true, false}, Case{CF::Automatic, true, true},
                         Case{CF::Automatic, false, false}}) {
        Rig rig;
        rig.gpu.capabilities.preferHDR = c.preferHDR;
        rig.app->userConfig.internalColorFormat = c.format;
        ASSERT_EQ(rig.setup(), Result::Success);
        EXPECT_EQ(rig.services.usesHDR, c.hdr);
        EXPECT_EQ(rig.services.queueSetup.usesHDR, c.hdr);
    }
}

TEST(Core, DecodeVIMasksRegisters) {
    // With all bits set, each decoded field equals its own mask.
    uint32_t regs[14];
    for (uint32_t& r : regs) {
        r = 0xFFFFFFFFu;
    }
    Core core;
    // The core holds pointers to the registers rather than values, hence the extra level of
    // indirection. As all the words are equal, this test cannot notice two registers being
    // swapped.
    uint32_t** fields[] = {&core.viStatusReg,      &core.viOriginReg, &core.viWidthReg,  &core.viIntrReg,
                           &core.viCurrentLineReg, &core.viBurstReg,  &core.viVSyncReg,  &core.viHSyncReg,
                           &core.viLeapReg,        &core.viHStartReg, &core.viVStartReg, &core.viVBurstReg,
                           &core.viXScaleReg,      &core.viYScaleReg};
    for (int i = 0; i < 14; i++) {
        *fields[i] = &regs[i];
    }
    const VIRegisters vi = core.decodeVI();
    // The origin keeps 24 bits, the width 12 and the line counters 10, while status and the Y
    // scale pass through whole.
    EXPECT_EQ(vi.origin, 0xFFFFFFu);
    EXPECT_EQ(vi.width, 0xFFFu);
    EXPECT_EQ(vi.intr, 0x3FFu);
    EXPECT_EQ(vi.vCurrentLine, 0x3FFu);
    EXPECT_EQ(vi.vSync, 0x3FFu);
    EXPECT_EQ(vi.status, 0xFFFFFFFFu);
    EXPECT_EQ(vi.yScale, 0xFFFFFFFFu);
}

}  // namespace
