// Antialiasing changed while the game runs: the prepared test cartridge boots with the shipped renderer context on an
// X server of the test's own with lavapipe and the validation layer, and a thread of its own, as the graphics menu
// does, switches antialiasing between off and 4x ten times through the runtime's graphics configuration. The gfx
// thread applies each change between two graphics tasks while the workload and present threads keep drawing; each
// switch must be applied, be followed by newly drawn workloads and shown screen updates, and leave the validation
// layer (and, in the sanitizer flavours, the thread and address checkers) silent.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/renderer/prismo_context.h"
#include "base/contracts/renderer_seam.h"
#include "base/platform/testing/xvfb_display.h"
#include "boot_test_support.h"
#include "console/os/renderer.h"
#include "validated_boot.h"

namespace {

namespace fs = std::filesystem;
using palimon::renderer::Antialiasing;
using namespace qvc::gamecode::testing;

constexpr int kSwitches = 10;
// Screen updates shown before the first switch, and after each switch before the next.
constexpr std::uint64_t kShownBeforeFirst = 30;
constexpr std::uint64_t kShownBetween = 8;

Antialiasing target_of(int switchIndex) { return switchIndex % 2 == 0 ? Antialiasing::MSAA4X : Antialiasing::None; }

// What the gfx thread saw of each switch, read by the test's switching thread.
struct Applied {
    std::mutex lock;
    int count = 0;
    std::vector<std::string> failures;
};
Applied g_applied;
std::atomic<PRISMO::ProductionServices*> g_services{nullptr};

// The shipped context, watching the configuration updates the gfx thread hands it.
class SwitchingContext final : public palimon::renderer::RendererContext {
public:
    SwitchingContext(std::uint8_t* rdram, palimon::renderer::WindowHandle window, bool developer_mode)
        : inner_(qvc::renderer::create_render_context(rdram, window, developer_mode)) {
        setup_result = inner_->get_setup_result();
        chosen_api = inner_->get_chosen_api();
        auto* context = dynamic_cast<qvc::renderer::PRISMOContext*>(inner_.get());
        PRISMO::ProductionServices* services = context != nullptr ? context->production_services() : nullptr;
        // Switches start once the first ubershader is there, so the frames before them are drawn in full.
        if (services != nullptr) services->waitForUbershader();
        g_services = services;
    }
    ~SwitchingContext() override { g_services = nullptr; }
    bool valid() override { return inner_->valid(); }
    std::int32_t get_setup_result() override { return inner_->get_setup_result(); }
    palimon::renderer::GraphicsApi get_chosen_api() override { return inner_->get_chosen_api(); }
    bool update_config(const palimon::renderer::GraphicsConfig& old_config,
                       const palimon::renderer::GraphicsConfig& new_config) override {
        const bool applied = inner_->update_config(old_config, new_config);
        // The program's start-up may store its settings again; only a change of antialiasing is a switch.
        if (old_config.msaa_option == new_config.msaa_option) return applied;
        std::lock_guard guard(g_applied.lock);
        const int index = g_applied.count;
        if (!applied || index >= kSwitches || new_config.msaa_option != target_of(index)) {
            g_applied.failures.push_back("an antialiasing change the test did not make, or not applied, at switch " +
                                         std::to_string(index));
            return applied;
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
};

std::unique_ptr<palimon::renderer::RendererContext> create_context(std::uint8_t* rdram,
                                                                   palimon::renderer::WindowHandle window,
                                                                   bool developer_mode) {
    return std::make_unique<SwitchingContext>(rdram, window, developer_mode);
}

// The menu's side: asked every few milliseconds on a thread of its own, it switches once enough screen updates were
// shown since the last switch was applied, and is done when the last switch was followed by as many.
class Switcher {
public:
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
        if (applied > 0 && !afterSwitch_[applied - 1].seen) {
            afterSwitch_[applied - 1] = {true, shown.presentId, shown.workloadId, {}};
        }
        const std::uint64_t since = applied == 0 ? 0 : afterSwitch_[applied - 1].presentId;
        if (shown.presentId < since + (applied == 0 ? kShownBeforeFirst : kShownBetween)) return false;
        if (applied > 0) afterSwitch_[applied - 1].next = shown;
        if (requested_ == kSwitches) return true;
        palimon::renderer::GraphicsConfig config = palimon::renderer::get_graphics_config();
        config.msaa_option = target_of(requested_++);
        palimon::renderer::set_graphics_config(config);
        return false;
    }

    // Every applied switch was followed by newly drawn workloads on newly shown screen updates.
    void expectDrawingGoesOn() const {
        for (int i = 0; i < requested_; i++) {
            const Seen& seen = afterSwitch_[i];
            ASSERT_TRUE(seen.seen) << "switch " << i << " was never applied";
            EXPECT_GT(seen.next.presentId, seen.presentId) << "switch " << i;
            EXPECT_GT(seen.next.workloadId, seen.workloadId) << "no workload drawn after switch " << i;
        }
    }
    int requested() const { return requested_; }

private:
    struct Seen {
        bool seen = false;
        std::uint64_t presentId = 0;
        std::uint64_t workloadId = 0;
        PRISMO::ProductionServices::Shown next;
    };
    int requested_ = 0;
    Seen afterSwitch_[kSwitches];
};

TEST(MsaaSwitchBoot, AntialiasingSwitchedTenTimesWhileTheGameRuns) {
    keep_validation_layer_loaded();
    platform::testing::Xvfb xvfb;
    ASSERT_TRUE(xvfb.start("1280x960x24")) << "Xvfb could not be started";
    setenv("DISPLAY", xvfb.display().c_str(), 1);

    StreamsToFile streams;
    ASSERT_TRUE(streams.start(fs::current_path() / "msaa_switch_streams.txt"));
    Switcher switcher;
    int status = -1;
    const auto enough = [&] { return switcher.enough(); };
    boot_until("msaa_switch_boot_test", create_context, enough, status);
    const std::string output = streams.finish();

    EXPECT_EQ(status, 0) << output;
    expect_validation_silent(output);
    EXPECT_EQ(switcher.requested(), kSwitches);
    std::lock_guard guard(g_applied.lock);
    EXPECT_EQ(g_applied.count, kSwitches);
    for (const std::string& failure : g_applied.failures) ADD_FAILURE() << failure;
    switcher.expectDrawingGoesOn();
}

}  // namespace
