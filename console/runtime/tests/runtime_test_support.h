#pragma once
// Set-up shared by the tests that run the whole runtime on a fake game made of host functions.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "console/os/renderer.h"
#include "console/os/threads.h"
#include "console/runtime/game_registry.h"
#include "console/runtime/overlays.h"
#include "console/runtime/rom_image.h"
#include "console/runtime/runtime.h"

namespace runtime_test {

// A renderer context that accepts every request and draws nothing.
class NullRendererContext : public palimon::renderer::RendererContext {
public:
    bool valid() override { return true; }
    bool update_config(const palimon::renderer::GraphicsConfig&, const palimon::renderer::GraphicsConfig&) override {
        return true;
    }
    void enable_instant_present() override {}
    void send_dl(const OSTask*) override {}
    void send_dummy_workload(std::uint32_t) override {}
    void update_screen() override {}
    void shutdown() override {}
    std::uint32_t get_display_framerate() const override { return 60; }
    float get_resolution_scale() const override { return 1.0f; }
};

// Creates and starts a game thread with no argument, as the game's own code would.
inline void start_game_thread(std::uint8_t* rdram, std::int32_t thread, std::int32_t id, std::uint32_t entry,
                              std::uint32_t stack, std::int32_t priority) {
    osCreateThread(rdram, thread, id, static_cast<std::int32_t>(entry), 0, static_cast<std::int32_t>(stack), priority);
    osStartThread(rdram, thread);
}

// An empty configuration folder of this process's own, registered with the runtime.
inline std::filesystem::path fresh_config_folder(const std::string& prefix) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / (prefix + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    vantic::register_config_path(folder);
    return folder;
}

// Stores `image`, led by the cartridge's byte-order mark, as the game's stored image and registers the game with
// its one boot section.
inline void install_fake_game(const std::filesystem::path& folder, std::vector<std::uint8_t> image,
                              vantic::GameEntry game, SectionTableEntry* boot_sections) {
    image[0] = 0x80;
    image[1] = 0x37;
    image[2] = 0x12;
    image[3] = 0x40;
    {
        std::ofstream out(folder / (game.game_id + ".z64"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }
    game.rom_hash = vantic::rom_digest(image);
    vantic::register_game(game);
    static std::uint32_t overlay_ids[] = {0};
    vantic::overlays::register_overlays({boot_sections, 1, 1}, {overlay_ids, 1});
}

// Starts from the command line `argv` (which must outlive the start) with a renderer context of type Context.
template <typename Context>
vantic::Configuration fake_game_configuration(int argc, const char* const* argv) {
    vantic::Configuration config;
    config.argc = argc;
    config.argv = argv;
    config.renderer_callbacks.create_render_context = [](std::uint8_t*, palimon::renderer::WindowHandle,
                                                         bool) -> std::unique_ptr<palimon::renderer::RendererContext> {
        return std::make_unique<Context>();
    };
    config.message_queue_control = {true, true, true, false, false, false, true};
    return config;
}

}  // namespace runtime_test
