/*
 * Exercises the calls a host makes on an Application around and after setup: changes of
 * configuration, display lists, screen updates, function keys and saving or loading the file. The
 * recording services turn the effects into event strings, and tests note the event count
 * beforehand so that only later events are compared. Tests that write files use a folder of their
 * own below the temporary directory, cleared at the start and removed at the end.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "base/platform/files.h"
#include "base/platform/log.h"
#include "base/platform/testing/scripted_clock.h"
#include "recording_services.h"
#include "renderer/host/application.h"

using namespace host_test;
using Result = Application::SetupResult;

namespace application_updates_test {
namespace {

std::vector<std::string> logged;
void captureLine(std::string_view line) { logged.emplace_back(line); }

// Detection is off so that the given folder is the one used. Tests without files pass an empty
// folder and false.
ApplicationConfiguration filesIn(const std::filesystem::path& folder, bool use) {
    ApplicationConfiguration config;
    config.detectDataPath = false;
    config.dataPath = folder;
    config.useConfigurationFile = use;
    return config;
}

// A core whose video registers are the 14 words given, in the order the core lists them.
Core videoCore(uint32_t (&registers)[14]) {
    // The core stores addresses into the caller's array, so the array must outlive it. In return,
    // a later write to a word is seen the next time the registers are decoded.
    Core core;
    uint32_t** pointers[] = {&core.viStatusReg,      &core.viOriginReg, &core.viWidthReg,  &core.viIntrReg,
                             &core.viCurrentLineReg, &core.viBurstReg,  &core.viVSyncReg,  &core.viHSyncReg,
                             &core.viLeapReg,        &core.viHStartReg, &core.viVStartReg, &core.viVBurstReg,
                             &core.viXScaleReg,      &core.viYScaleReg};
    for (size_t i = 0; i < 14; i++) *pointers[i] = &registers[i];
    return core;
}

// An application that has already been set up. The mark is the event count after setup, and
// since() returns what was recorded from there on.
struct Running {
    FakeGpu gpu;
    RecordingServices services{gpu};
    std::unique_ptr<Application> app;
    size_t mark = 0;

    uint32_t registers[14] = {};

    explicit Running(bool sampleLocations) {
        gpu.capabilities.sampleLocations = sampleLocations;
        // Allows 1, 2 and 4 samples but not 8, which the multisampling test needs for its fallback
        // row.
        gpu.colorSamples = 0x7;
        // Created in the body rather than the initialiser list, because setup must find the GPU
        // properties assigned above and because the registers, declared later, are zeroed only by
        // then.
        app = std::make_unique<Application>(videoCore(registers), filesIn({}, false), services, 4);
        // ASSERT macros return from the function and cannot be used in a constructor, so a failed
        // setup is reported without stopping here.
        EXPECT_EQ(app->setup(), Result::Success);
        mark = services.events.size();
    }
    std::vector<std::string> since() const {
        return std::vector<std::string>(services.events.begin() + long(mark), services.events.end());
    }
};

// The render threads draw with the pipelines and targets a rebuild replaces: they finish first, then the old
// specialised shaders go, and only then is anything rebuilt.
TEST(ApplicationUpdates, MultisamplingChangeRebuildsOnEveryDevice) {
    using AA = UserConfiguration::Antialiasing;
    struct Case {
        bool sampleLocations;
        AA asked;
        const char* rebuild;
        AA kept;
    };
    // The first two rows differ only in sample location support and must behave alike. In the
    // third, colour lacks 8 samples, so the rebuild uses 1 and the setting itself becomes None.
    for (const Case c :
         {Case{true, AA::MSAA4X, "rebuild 4", AA::MSAA4X}, Case{false, AA::MSAA4X, "rebuild 4", AA::MSAA4X},
          Case{false, AA::MSAA8X, "rebuild 1", AA::None}}) {
        Running r(c.sampleLocations);
        r.app->userConfig.antialiasing = c.asked;
        r.app->updateMultisampling();
        EXPECT_EQ(r.since(), (std::vector<std::string>{"wait render threads", "destroy shader cache", c.rebuild}));
        EXPECT_EQ(r.app->userConfig.antialiasing, c.kept);
    }
}

TEST(ApplicationUpdates, ShaderCacheAndMultisamplingOnlyWhileRunning) {
    Running r(false);
    r.app->destroyShaderCache();
    EXPECT_EQ(r.since(), (std::vector<std::string>{"wait render threads", "destroy shader cache"}));
    r.app->end();
    // Moves the mark past the events of end(), so that the calls below must add nothing at all.
    r.mark = r.services.events.size();
    r.app->destroyShaderCache();
    r.app->updateMultisampling();
    EXPECT_TRUE(r.since().empty());
}

TEST(ApplicationUpdates, ConfigurationRecordsReachTheRenderThreads) {
    Running r(false);
    r.app->userConfig.refreshRateTarget = 144;
    r.app->updateUserConfig(false);
    r.app->enhancementConfig.presentation.mode = PresentationMode::PresentEarly;
    r.app->updateEnhancementConfig();
    r.app->updateEmulatorConfig();
    EXPECT_EQ(r.since(), (std::vector<std::string>{"publish user", "publish enhancement 2", "publish emulator"}));
    // The event text does not show the rate, so it is read from the published record.
    EXPECT_EQ(r.services.published.refreshRateTarget, 144);
}

// Graphics tasks and screen updates reach the interpreter only while the renderer runs; the screen update carries
// the registers as read at that moment, masked.
TEST(ApplicationUpdates, TasksAndScreenUpdatesOnlyWhileRunning) {
    uint32_t registers[14] = {};
    FakeGpu gpu;
    RecordingServices services{gpu};
    Application app(videoCore(registers), filesIn({}, false), services, 4);
    // Before setup both calls must be ignored without leaving an event.
    app.processDisplayLists(0x100, 0, true);
    app.updateScreen();
    EXPECT_TRUE(services.events.empty());
    ASSERT_EQ(app.setup(), Result::Success);
    const size_t mark = services.events.size();
    // Written after setup to show that registers are read at the update. The masks cut 0xAB123456
    // to 0x123456 and 0x1140 to 0x140.
    registers[1] = 0xAB123456;
    registers[2] = 0x1140;
    app.processDisplayLists(0x2000, 0, true);
    app.processDisplayLists(0x3000, 0x3100, false);
    app.updateScreen();
    app.end();
    // Counted after end(), whose teardown adds events of its own; for the same reason only three
    // events after the mark are compared below.
    const size_t ended = services.events.size();
    app.processDisplayLists(0x100, 0, true);
    app.updateScreen();
    EXPECT_EQ(services.events.size(), ended);
    const std::vector<std::string> seen(services.events.begin() + long(mark), services.events.begin() + long(mark) + 3);
    // Addresses are recorded in decimal: 0x2000 is 8192, 0x3000 is 12288 and 0x3100 is 12544.
    EXPECT_EQ(seen, (std::vector<std::string>{"list 8192 0 high", "list 12288 12544 raw",
                                              "screen " + std::to_string(0x123456) + " " + std::to_string(0x140)}));
}

// Each high-level task and each screen update closes one sample of its own ring; raw lists are not timed.
TEST(ApplicationUpdates, TasksAndScreenUpdatesAreTimed) {
    platform::testing::ScriptedClock clock;
    // Reading the clock must not advance it, or the exact comparisons of milliseconds below would
    // fail.
    clock.readCost = 0;
    Running r(false);
    // Replaced after setup, so both rings start empty on the scripted clock. The first call on
    // each only starts its timing, which makes slot 1 the first real interval.
    r.app->displayListProfiler = ProfilingTimer(120, &clock);
    r.app->screenUpdateProfiler = ProfilingTimer(120, &clock);
    r.app->processDisplayLists(0x100, 0, true);
    clock.time += 4'000'000;
    r.app->updateScreen();
    clock.time += 12'000'000;
    r.app->processDisplayLists(0x200, 0x300, false);
    r.app->processDisplayLists(0x100, 0, true);
    clock.time += 16'000'000;
    r.app->updateScreen();
    EXPECT_EQ(r.app->displayListProfiler.index(), 2u);
    // From the first task to the next high-level one pass 4 + 12 = 16 ms. Had the raw list closed
    // a sample, the index would be 3.
    EXPECT_EQ(r.app->displayListProfiler.data()[1], 16.0);
    EXPECT_EQ(r.app->screenUpdateProfiler.index(), 2u);
    // The two screen updates are 12 + 16 = 28 ms apart.
    EXPECT_EQ(r.app->screenUpdateProfiler.data()[1], 28.0);
}

// False when the file cannot be opened as well as when its content is refused.
bool readSaved(const std::filesystem::path& file, UserConfiguration& config) {
    std::ifstream in(file);
    return in.is_open() && ConfigurationJSON::read(config, in);
}

// The editor queues a save with every change; the file is written once, at the first task after the render threads
// applied the configuration, with the values they draw with, and through a temporary name.
TEST(ApplicationUpdates, QueuedConfigurationSaveWritesTheLastChangeOnce) {
    const std::filesystem::path folder = std::filesystem::path(testing::TempDir()) / "prismo_host_queued_save";
    const std::filesystem::path file = folder / "prismo.json";
    std::filesystem::remove_all(folder);
    uint32_t registers[14] = {};
    FakeGpu gpu;
    RecordingServices services(gpu);
    Application app(videoCore(registers), filesIn(folder, true), services, 4);
    ASSERT_EQ(app.setup(), Result::Success);
    // Setup has already written the file. Removing it makes any later write visible, and the
    // assertion confirms that it was there.
    ASSERT_TRUE(std::filesystem::remove(file));
    for (const int rate : {30, 60, 120}) {
        services.published.refreshRateTarget = rate;
        services.saveQueued = true;
        app.processDisplayLists(0x100, 0, true);
        EXPECT_FALSE(std::filesystem::exists(file)) << rate;
    }
    // Until this flag is set the save stays pending, so the three rates above leave no file. A raw
    // list then triggers it just as a high-level one would.
    services.configurationApplied = true;
    app.processDisplayLists(0x200, 0x300, false);
    UserConfiguration saved;
    ASSERT_TRUE(readSaved(file, saved));
    EXPECT_EQ(saved.refreshRateTarget, 120);
    // The application's own configuration takes over the published values too, not just the file.
    EXPECT_EQ(app.userConfig.refreshRateTarget, 120);
    ASSERT_TRUE(std::filesystem::remove(file));
    app.processDisplayLists(0x100, 0, true);
    app.updateScreen();
    EXPECT_FALSE(std::filesystem::exists(file));
    // An empty folder also shows that the temporary file is gone.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 0);
    std::filesystem::remove_all(folder);
}

// A link put under the file's name is refused: the save fails and the file it points to stays as it was.
TEST(ApplicationUpdates, ConfigurationSaveNeverWritesThroughALink) {
    const std::filesystem::path folder = std::filesystem::path(testing::TempDir()) / "prismo_host_linked_save";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "data");
    ASSERT_EQ(platform::replace_file(folder / "elsewhere.txt", "kept"), 0);
    // The target lies outside the data folder, so its content shows whether a write followed the
    // link.
    std::filesystem::create_symlink(folder / "elsewhere.txt", folder / "data" / "prismo.json");
    FakeGpu gpu;
    RecordingServices services(gpu);
    Application app(Core{}, filesIn(folder / "data", true), services, 4);
    EXPECT_FALSE(app.saveConfiguration());
    std::string kept;
    ASSERT_EQ(platform::read_regular_file(folder / "elsewhere.txt", kept).status, platform::FileReadStatus::ok);
    EXPECT_EQ(kept, "kept");
    std::filesystem::remove_all(folder);
}

TEST(ApplicationUpdates, FunctionKeysAndDeveloperMode) {
    logged.clear();
    const platform::log::Sink previous = platform::log::set_sink(captureLine);
    Running r(false);
    for (uint32_t key = 0; key < 5; key++) {
        // Keys 0 to 3 are recognised and 4 is not. Key 0 returns true even while developer mode is
        // off, though it then only logs the refusal; the overlay event comes from the second press
        // below.
        EXPECT_EQ(r.app->functionKeyPressed(key), key < 4);
    }
    r.app->userConfig.developerMode = true;
    r.app->functionKeyPressed(0);
    // Restored before the checks, so their outcome cannot leave the capture installed for later
    // tests.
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
        // Neither the folder nor its parent exists yet, so setup has to create both levels before
        // writing.
        Application app(Core{}, filesIn(folder / "nested", true), services, 4);
        ASSERT_EQ(app.setup(), Result::Success);
        EXPECT_TRUE(std::filesystem::exists(folder / "nested" / "prismo.json"));
    }
    {
        // The unnamed stream closes at the end of this statement, so the text is on disk before
        // loading. A rate of 5 is below the lower limit and is read back as 10.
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
