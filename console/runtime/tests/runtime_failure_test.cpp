// A renderer that cannot be set up ends the runtime in order, with an exit status, after one message.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "console/os/lifecycle.h"
#include "console/runtime/game_registry.h"
#include "console/runtime/runtime.h"

namespace {

// Global because the message box callback below captures nothing.
std::vector<std::string> g_messages;

// A renderer that exists but reports itself unusable. The failure is carried by valid() and the
// two fields set in the constructor; the API chosen there is the one the expected message names.
class FailedContext final : public palimon::renderer::RendererContext {
public:
    FailedContext() {
        setup_result = 2;
        chosen_api = palimon::renderer::GraphicsApi::Vulkan;
    }
    bool valid() override { return false; }
    bool update_config(const palimon::renderer::GraphicsConfig&, const palimon::renderer::GraphicsConfig&) override {
        return false;
    }
    void enable_instant_present() override {}
    void send_dl(const OSTask*) override {}
    void send_dummy_workload(std::uint32_t) override {}
    void update_screen() override {}
    void shutdown() override {}
    std::uint32_t get_display_framerate() const override { return 0; }
    float get_resolution_scale() const override { return 1.0f; }
};

TEST(RuntimeFailure, RendererSetupFailureEndsWithAStatusAfterOneMessage) {
    // The process id in the name keeps test runs going on at the same time out of each other's
    // folder.
    const auto folder = std::filesystem::temp_directory_path() / ("qvc-runtime-failure-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    vantic::register_config_path(folder);

    vantic::Configuration config;
    config.renderer_callbacks.create_render_context = [](std::uint8_t*, palimon::renderer::WindowHandle,
                                                         bool) -> std::unique_ptr<palimon::renderer::RendererContext> {
        // Returns a real object and not null, so the runtime has to find the failure by asking the
        // context.
        return std::make_unique<FailedContext>();
    };
    config.error_handling_callbacks.message_box = [](const char* text) { g_messages.emplace_back(text); };

    // start() has to return here with a status; if it ended the process, none of the checks below
    // would run.
    EXPECT_EQ(vantic::start(config), 1);
    // Comparing the whole list checks the count as well as the wording: a second message would
    // fail it too.
    EXPECT_EQ(g_messages, std::vector<std::string>{
                              "An error has been encountered on startup: Vulkan is not supported on this platform. "
                              "Please select a different graphics API."});
    EXPECT_TRUE(palimon::is_exited());
    std::filesystem::remove_all(folder);
}

}  // namespace
