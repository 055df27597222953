// Settings changed while the game runs: the prepared test cartridge boots with the shipped renderer context on an X
// server of the test's own with lavapipe and the validation layer, and a thread of its own, as the graphics menu
// does, changes the graphics configuration through the runtime step by step: antialiasing between off and 4x ten
// times, then the resolution, downsampling, full screen, the high-precision colour format and the aspect ratio and
// back. The gfx thread applies each change between two graphics tasks while the workload and present threads keep
// drawing; each change must be applied (with the render targets at the sample count the device gives for it), be
// followed by newly drawn workloads and shown screen updates, and leave the validation layer (and, in the sanitizer
// flavours, the thread and address checkers) silent; a step that changes nothing fails the test. The screen is read
// four times, at 4x, back at the high-precision default, with the aspect ratio expanded and back: the cartridge's
// picture must stand where the picture boot test's goldens have it (expanded, across the game window's full width),
// with their background colour and the cartridge's green bar. The run asks for Direct3D 12 on its command line, which
// this platform lacks: one line says so and Vulkan runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/renderer/api_override.h"
#include "app/renderer/prismo_context.h"
#include "base/contracts/renderer_seam.h"
#include "base/platform/testing/xvfb_display.h"
#include "boot_test_support.h"
#include "console/os/renderer.h"
#include "validated_boot.h"

namespace {

namespace fs = std::filesystem;
using palimon::renderer::Antialiasing;
using palimon::renderer::GraphicsConfig;
using namespace qvc::gamecode::testing;

// Screen updates shown before the first change, and after each change before the next.
constexpr std::uint64_t kShownBeforeFirst = 30;
constexpr std::uint64_t kShownBetween = 8;

// How the cartridge's picture must stand on the screen when it is read: 4:3 with black beside it, or widened to the
// game window's full width.
enum class Shot { None, FourThree, Wide };

// One change the menu makes, the sample count the render targets must have once it is applied, and which picture the
// screen must show before the next change, if it is read.
struct Step {
    const char* what;
    void (*change)(GraphicsConfig&);
    std::uint32_t samples;
    Shot shot;
};
void msaa4x(GraphicsConfig& c) { c.msaa_option = Antialiasing::MSAA4X; }
void msaaOff(GraphicsConfig& c) { c.msaa_option = Antialiasing::None; }
const Step kSteps[] = {
    {"4x", msaa4x, 4, Shot::None},
    {"off", msaaOff, 1, Shot::None},
    {"4x", msaa4x, 4, Shot::None},
    {"off", msaaOff, 1, Shot::None},
    {"4x", msaa4x, 4, Shot::None},
    {"off", msaaOff, 1, Shot::None},
    {"4x", msaa4x, 4, Shot::None},
    {"off", msaaOff, 1, Shot::None},
    {"4x", msaa4x, 4, Shot::FourThree},
    {"off", msaaOff, 1, Shot::None},
    {"resolution 2x", [](GraphicsConfig& c) { c.res_option = palimon::renderer::Resolution::Original2x; }, 1,
     Shot::None},
    {"downsample 2", [](GraphicsConfig& c) { c.ds_option = 2; }, 1, Shot::None},
    {"downsample off", [](GraphicsConfig& c) { c.ds_option = 1; }, 1, Shot::None},
    {"resolution auto", [](GraphicsConfig& c) { c.res_option = palimon::renderer::Resolution::Auto; }, 1, Shot::None},
    {"full screen", [](GraphicsConfig& c) { c.wm_option = palimon::renderer::WindowMode::Fullscreen; }, 1, Shot::None},
    {"windowed", [](GraphicsConfig& c) { c.wm_option = palimon::renderer::WindowMode::Windowed; }, 1, Shot::None},
    {"high precision on", [](GraphicsConfig& c) { c.hpfb_option = palimon::renderer::HighPrecisionFramebuffer::On; }, 1,
     Shot::None},
    {"high precision auto",
     [](GraphicsConfig& c) { c.hpfb_option = palimon::renderer::HighPrecisionFramebuffer::Auto; }, 1, Shot::FourThree},
    // The cartridge starts with the original aspect ratio; expanded, the picture fills the 16:9 game window.
    {"aspect expand", [](GraphicsConfig& c) { c.ar_option = palimon::renderer::AspectRatio::Expand; }, 1, Shot::Wide},
    {"aspect original", [](GraphicsConfig& c) { c.ar_option = palimon::renderer::AspectRatio::Original; }, 1,
     Shot::FourThree},
};
constexpr int kStepCount = int(std::size(kSteps));

// What the gfx thread saw of each change, read by the test's changing thread.
struct Applied {
    std::mutex lock;
    int count = 0;
    std::vector<GraphicsConfig> expected;
    std::vector<std::string> failures;
};
Applied g_applied;
std::atomic<PRISMO::ProductionServices*> g_services{nullptr};

// The shipped context, watching the configuration updates the gfx thread hands it.
class WatchingContext final : public palimon::renderer::RendererContext {
public:
    WatchingContext(std::uint8_t* rdram, palimon::renderer::WindowHandle window, bool developer_mode)
        : inner_(qvc::renderer::create_render_context(rdram, window, developer_mode)) {
        setup_result = inner_->get_setup_result();
        chosen_api = inner_->get_chosen_api();
        auto* context = dynamic_cast<qvc::renderer::PRISMOContext*>(inner_.get());
        services_ = context != nullptr ? context->production_services() : nullptr;
        // Changes start once the first ubershader is there, so the frames before them are drawn in full.
        if (services_ != nullptr) services_->waitForUbershader();
        g_services = services_;
    }
    ~WatchingContext() override { g_services = nullptr; }
    bool valid() override { return inner_->valid(); }
    std::int32_t get_setup_result() override { return inner_->get_setup_result(); }
    palimon::renderer::GraphicsApi get_chosen_api() override { return inner_->get_chosen_api(); }
    bool update_config(const GraphicsConfig& old_config, const GraphicsConfig& new_config) override {
        const bool applied = inner_->update_config(old_config, new_config);
        // The program's start-up may store its settings again unchanged.
        if (old_config == new_config) return applied;
        std::lock_guard guard(g_applied.lock);
        const int index = g_applied.count;
        if (!applied || index >= int(g_applied.expected.size()) || !(new_config == g_applied.expected[index])) {
            g_applied.failures.push_back("a change the test did not make, or not applied, at step " +
                                         std::to_string(index));
            return applied;
        }
        // The gfx thread is back from the rebuild: the host asked for the step's sample count, and the targets have
        // it where the device can place the samples (elsewhere antialiasing renders with one sample).
        const PRISMO::MultisamplingSetup asked = services_->multisampling();
        const std::uint32_t made = asked.sampleLocations ? kSteps[index].samples : 1;
        if (asked.sampleCount != kSteps[index].samples || services_->sampleCount() != made) {
            g_applied.failures.push_back(std::string(kSteps[index].what) + ": render targets with " +
                                         std::to_string(asked.sampleCount) + " samples asked, " +
                                         std::to_string(services_->sampleCount()) + " made");
        }
        g_applied.count++;
        return applied;
    }
    void enable_instant_present() override { inner_->enable_instant_present(); }
    void send_dl(const OSTask* task) override { inner_->send_dl(task); }
    void send_dummy_workload(std::uint32_t address) override { inner_->send_dummy_workload(address); }
    void update_screen() override { inner_->update_screen(); }
    void shutdown() override { inner_->shutdown(); }
    std::uint32_t get_display_framerate() const override { return inner_->get_display_framerate(); }
    float get_resolution_scale() const override { return inner_->get_resolution_scale(); }

private:
    std::unique_ptr<palimon::renderer::RendererContext> inner_;
    PRISMO::ProductionServices* services_ = nullptr;
};

std::unique_ptr<palimon::renderer::RendererContext> create_context(std::uint8_t* rdram,
                                                                   palimon::renderer::WindowHandle window,
                                                                   bool developer_mode) {
    return std::make_unique<WatchingContext>(rdram, window, developer_mode);
}

// The X server's screen as RGB rows, read with xwd and converted by ImageMagick.
struct Screen {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    const unsigned char* at(int x, int y) const { return &rgb[(std::size_t(y) * width + x) * 3]; }
};
bool read_screen(const std::string& display, const fs::path& ppm, Screen& screen) {
    const std::string command =
        "xwd -root -silent -display " + display + " | convert xwd:- -depth 8 ppm:" + ppm.string();
    if (std::system(command.c_str()) != 0) return false;
    std::ifstream in(ppm, std::ios::binary);
    // The header's fields, with ImageMagick's comment line skipped.
    const auto field = [&in] {
        std::string token;
        while (in >> token && token[0] == '#') std::getline(in, token);
        return token;
    };
    const std::string magic = field();
    screen.width = std::atoi(field().c_str());
    screen.height = std::atoi(field().c_str());
    const int maximum = std::atoi(field().c_str());
    in.get();
    if (magic != "P6" || maximum != 255) return false;
    screen.rgb.resize(std::size_t(screen.width) * screen.height * 3);
    return bool(in.read(reinterpret_cast<char*>(screen.rgb.data()), std::streamsize(screen.rgb.size())));
}

// The cartridge's picture where the picture boot test's goldens show it on this screen: black around it (above and
// below only when widened to the 1280x720 game window), the background's green and blue (its red follows the frame
// counter) where nothing is drawn over it, and on the bar's rows one run of pure green 40 of the cartridge's 320
// columns wide at the picture's height scale, wherever the bar has moved to.
std::vector<std::string> picture_faults(const Screen& screen, Shot shot) {
    std::vector<std::string> faults;
    if (screen.width != 1280 || screen.height != 960) return {"screen is not 1280x960"};
    const bool wide = shot == Shot::Wide;
    const auto near = [](int value, int expected) { return std::abs(value - expected) <= 4; };
    std::vector<std::pair<int, int>> black{{640, 60}, {640, 900}};
    std::vector<std::pair<int, int>> background{{200, 150}, {1050, 500}, {1000, 800}, {640, 650}, {170, 830}};
    for (const std::pair<int, int>& beside : {std::pair{80, 480}, {1200, 480}}) {
        (wide ? background : black).push_back(beside);
    }
    for (const auto& [x, y] : black) {
        const unsigned char* p = screen.at(x, y);
        if (p[0] + p[1] + p[2] != 0)
            faults.push_back("not black outside the picture at " + std::to_string(x) + "," + std::to_string(y));
    }
    for (const auto& [x, y] : background) {
        const unsigned char* p = screen.at(x, y);
        if (!near(p[1], 101) || !near(p[2], 166)) {
            faults.push_back("no background at " + std::to_string(x) + "," + std::to_string(y) + ": " +
                             std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]));
        }
    }
    int green = 0;
    for (int x = wide ? 0 : 161; x <= (wide ? 1279 : 1118); x++) {
        const unsigned char* p = screen.at(x, 750);
        green += (p[0] < 8 && p[1] > 247 && p[2] < 8) ? 1 : 0;
    }
    // 40 columns at the picture's scale of 958 / 320 (its height's, 718 / 240, when widened), give or take the edge
    // columns.
    if (green < 117 || green > 122) faults.push_back("bar " + std::to_string(green) + " pixels wide");
    return faults;
}

// The menu's side: asked every few milliseconds on a thread of its own, it makes the next change once enough
// screen updates were shown since the last change was applied, and is done when the last change was followed by as
// many.
class Changer {
public:
    explicit Changer(std::string display) : display_(std::move(display)) {}

    bool enough() {
        PRISMO::ProductionServices* services = g_services.load();
        if (services == nullptr) return false;
        const PRISMO::ProductionServices::Shown shown = services->lastShown();
        int applied = 0;
        {
            std::lock_guard guard(g_applied.lock);
            applied = g_applied.count;
        }
        if (applied < requested_) return false;
        if (applied > 0 && !afterStep_[applied - 1].seen) {
            afterStep_[applied - 1] = {true, shown.presentId, shown.workloadId, {}};
        }
        const std::uint64_t since = applied == 0 ? 0 : afterStep_[applied - 1].presentId;
        if (shown.presentId < since + (applied == 0 ? kShownBeforeFirst : kShownBetween)) return false;
        if (applied > 0) {
            afterStep_[applied - 1].next = shown;
            if (kSteps[applied - 1].shot != Shot::None) checkScreen(kSteps[applied - 1]);
        }
        if (requested_ == kStepCount) return true;
        GraphicsConfig config = palimon::renderer::get_graphics_config();
        const GraphicsConfig before = config;
        kSteps[requested_].change(config);
        // The gfx thread ignores a configuration equal to the one it has, so such a step would be waited on forever.
        if (config == before) {
            unchanged_ = kSteps[requested_].what;
            return true;
        }
        {
            std::lock_guard guard(g_applied.lock);
            g_applied.expected.push_back(config);
        }
        requested_++;
        palimon::renderer::set_graphics_config(config);
        return false;
    }

    // Every applied change was followed by newly drawn workloads on newly shown screen updates.
    void expectDrawingGoesOn() const {
        for (int i = 0; i < requested_; i++) {
            const Seen& seen = afterStep_[i];
            ASSERT_TRUE(seen.seen) << kSteps[i].what << " was never applied";
            EXPECT_GT(seen.next.presentId, seen.presentId) << kSteps[i].what;
            EXPECT_GT(seen.next.workloadId, seen.workloadId) << "no workload drawn after " << kSteps[i].what;
        }
    }
    int requested() const { return requested_; }
    // The step that changed nothing, if one did.
    const std::string& unchanged() const { return unchanged_; }
    const std::vector<std::string>& screenFaults() const { return screenFaults_; }
    int screensRead() const { return screensRead_; }

private:
    // The present thread shows a picture a moment before the X server has it, and a slow build (sanitizers) shows
    // the first pictures after a change late: reads a quarter of a second apart, the last one counts.
    void checkScreen(const Step& step) {
        const std::string what = step.what;
        const fs::path ppm = fs::current_path() / ("settings_" + std::to_string(screensRead_++) + ".ppm");
        std::vector<std::string> faults{"screen not read"};
        for (int attempt = 0; attempt < 40 && !faults.empty(); attempt++) {
            if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(250));
            Screen screen;
            faults = read_screen(display_, ppm, screen) ? picture_faults(screen, step.shot)
                                                        : std::vector<std::string>{"no read"};
        }
        for (const std::string& fault : faults) screenFaults_.push_back(what + ": " + fault);
    }

    struct Seen {
        bool seen = false;
        std::uint64_t presentId = 0;
        std::uint64_t workloadId = 0;
        PRISMO::ProductionServices::Shown next;
    };
    std::string display_;
    int requested_ = 0;
    int screensRead_ = 0;
    Seen afterStep_[kStepCount];
    std::vector<std::string> screenFaults_;
    std::string unchanged_;
};

TEST(SettingsBoot, SettingsChangedWhileTheGameRuns) {
    keep_validation_layer_loaded();
    platform::testing::Xvfb xvfb;
    ASSERT_TRUE(xvfb.start("1280x960x24")) << "Xvfb could not be started";
    setenv("DISPLAY", xvfb.display().c_str(), 1);

    StreamsToFile streams;
    ASSERT_TRUE(streams.start(fs::current_path() / "settings_boot_streams.txt"));
    Changer changer(xvfb.display());
    // Asked for on the command line, Direct3D 12 is named as missing and Vulkan runs.
    const char* arguments[] = {"msaa_switch_boot_test", "--graphics-api", "d3d12"};
    qvc::renderer::apply_graphics_api_arguments(3, arguments);
    int status = -1;
    const auto enough = [&] { return changer.enough(); };
    boot_until("msaa_switch_boot_test", create_context, enough, status);
    const std::string output = streams.finish();

    EXPECT_EQ(status, 0) << output;
    expect_validation_silent(output);
    EXPECT_NE(output.find("[renderer] Direct3D 12 is not available on this platform; using Vulkan instead (requested "
                          "by the command line)"),
              std::string::npos);
    EXPECT_NE(output.find("[renderer] graphics API: Vulkan (requested D3D12)"), std::string::npos);
    EXPECT_EQ(changer.unchanged(), "") << "a step left the configuration as it was";
    EXPECT_EQ(changer.requested(), kStepCount);
    {
        std::lock_guard guard(g_applied.lock);
        EXPECT_EQ(g_applied.count, kStepCount);
        for (const std::string& failure : g_applied.failures) ADD_FAILURE() << failure;
    }
    changer.expectDrawingGoesOn();
    EXPECT_EQ(changer.screensRead(), 4);
    for (const std::string& fault : changer.screenFaults()) ADD_FAILURE() << fault;
}

}  // namespace
