#include <gtest/gtest.h>

#include <fstream>

#include "base/platform/log.h"
#include "recording_services.h"
#include "renderer/host/application.h"

using namespace host_test;
using Result = Application::SetupResult;

namespace application_updates_test {
namespace {

std::vector<std::string> logged;
void captureLine(std::string_view line) { logged.emplace_back(line); }

ApplicationConfiguration filesIn(const std::filesystem::path& folder, bool use) {
    ApplicationConfiguration config;
    config.detectDataPath = false;
    config.dataPath = folder;
    config.useConfigurationFile = use;
    return config;
}

struct Running {
    FakeGpu gpu;
    RecordingServices services{gpu};
    std::unique_ptr<Application> app;
    size_t mark = 0;

    explicit Running(bool sampleLocations) {
        gpu.capabilities.sampleLocations = sampleLocations;
        gpu.colorSamples = 0x7;
        app = std::make_unique<Application>(Core{}, filesIn({}, false), services, 4);
        EXPECT_EQ(app->setup(), Result::Success);
        mark = services.events.size();
    }
    std::vector<std::string> since() const {
        return std::vector<std::string>(services.events.begin() + long(mark), services.events.end());
    }
};

TEST(ApplicationUpdates, MultisamplingChangeRebuildsOnEveryDevice) {
    using AA = UserConfiguration::Antialiasing;
    struct Case {
        bool sampleLocations;
        AA asked;
        const char* rebuild;
        AA kept;
    };
    for (const Case c :
         {Case{true, AA::MSAA4X, "rebuild 4", AA::MSAA4X}, Case{false, AA::MSAA4X, "rebuild 4", AA::MSAA4X},
          Case{false, AA::MSAA8X, "rebuild 1", AA::None}}) {
        Running r(c.sampleLocations);
        r.app->userConfig.antialiasing = c.asked;
        r.app->updateMultisampling();
        EXPECT_EQ(r.since(), std::vector<std::string>{c.rebuild});
        EXPECT_EQ(r.app->userConfig.antialiasing, c.kept);
    }
}

TEST(ApplicationUpdates, ConfigurationRecordsReachTheRenderThreads) {
    Running r(false);
    r.app->userConfig.refreshRateTarget = 144;
    r.app->updateUserConfig(false);
    r.app->enhancementConfig.presentation.mode = PresentationMode::PresentEarly;
    r.app->updateEnhancementConfig();
    r.app->updateEmulatorConfig();
    EXPECT_EQ(r.since(), (std::vector<std::string>{"publish user", "publish enhancement 2", "publish emulator"}));
    EXPECT_EQ(r.services.published.refreshRateTarget, 144);
}

// Graphics tasks and screen updates reach the interpreter only while the renderer runs; the screen update carries
// the registers as read at that moment, masked.
TEST(ApplicationUpdates, TasksAndScreenUpdatesOnlyWhileRunning) {
    uint32_t registers[14] = {};
    Core core;
    uint32_t** pointers[] = {&core.viStatusReg,      &core.viOriginReg, &core.viWidthReg,  &core.viIntrReg,
                             &core.viCurrentLineReg, &core.viBurstReg,  &core.viVSyncReg,  &core.viHSyncReg,
                             &core.viLeapReg,        &core.viHStartReg, &core.viVStartReg, &core.viVBurstReg,
                             &core.viXScaleReg,      &core.viYScaleReg};
    for (size_t i = 0; i < 14; i++) *pointers[i] = &registers[i];
    FakeGpu gpu;
    RecordingServices services{gpu};
    Application app(core, filesIn({}, false), services, 4);
    app.processDisplayLists(0x100, 0, true);
    app.updateScreen();
    EXPECT_TRUE(services.events.empty());
    ASSERT_EQ(app.setup(), Result::Success);
    const size_t mark = services.events.size();
    registers[1] = 0xAB123456;
    registers[2] = 0x1140;
    app.processDisplayLists(0x2000, 0, true);
    app.processDisplayLists(0x3000, 0x3100, false);
    app.updateScreen();
    app.end();
    const size_t ended = services.events.size();
    app.processDisplayLists(0x100, 0, true);
    app.updateScreen();
    EXPECT_EQ(services.events.size(), ended);
    const std::vector<std::string> seen(services.events.begin() + long(mark), services.events.begin() + long(mark) + 3);
    EXPECT_EQ(seen, (std::vector<std::string>{"list 8192 0 high", "list 12288 12544 raw",
                                              "screen " + std::to_string(0x123456) + " " + std::to_string(0x140)}));
}

TEST(ApplicationUpdates, FunctionKeysAndDeveloperMode) {
    logged.clear();
    const platform::log::Sink previous = platform::log::set_sink(captureLine);
    Running r(false);
    for (uint32_t key = 0; key < 5; key++) {
        EXPECT_EQ(r.app->functionKeyPressed(key), key < 4);
    }
    r.app->userConfig.developerMode = true;
    r.app->functionKeyPressed(0);
    platform::log::set_sink(previous);
    EXPECT_EQ(r.since(), (std::vector<std::string>{"flip 1", "flip 2", "flip 3", "overlay"}));
    EXPECT_EQ(logged, std::vector<std::string>{
                          "Inspector is not available: developer mode is not enabled in the configuration.\n"});
}

TEST(ApplicationUpdates, ConfigurationFileOnlyWhenInUse) {
    const std::filesystem::path folder = std::filesystem::path(testing::TempDir()) / "prismo_host_config";
    std::filesystem::remove_all(folder);
    {
        FakeGpu gpu;
        RecordingServices services(gpu);
        Application app(Core{}, filesIn(folder, false), services, 4);
        EXPECT_FALSE(app.loadConfiguration());
        EXPECT_FALSE(app.saveConfiguration());
        EXPECT_FALSE(std::filesystem::exists(folder / "prismo.json"));
    }
    {
        FakeGpu gpu;
        RecordingServices services(gpu);
        Application app(Core{}, filesIn(folder / "nested", true), services, 4);
        ASSERT_EQ(app.setup(), Result::Success);
        EXPECT_TRUE(std::filesystem::exists(folder / "nested" / "prismo.json"));
    }
    {
        std::ofstream(folder / "nested" / "prismo.json") << R"({"configuration": {"refreshRateTarget": 5}})";
        FakeGpu gpu;
        RecordingServices services(gpu);
        Application app(Core{}, filesIn(folder / "nested", true), services, 4);
        EXPECT_TRUE(app.loadConfiguration());
        EXPECT_EQ(app.userConfig.refreshRateTarget, 10);
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace application_updates_test
