/*
 * Exercises the preset functions when no renderer can answer: once with a null handle and once
 * with one that was never live. Both must fall back to the built-in list and the default folder.
 * Handle and saved-preset source are process-wide, so each test sets the handle it needs.
 */
#include "app/renderer/shader_presets.h"

#include <gtest/gtest.h>

using namespace qvc::renderer;

namespace {

TEST(ShaderPresets, WithoutARunningRenderer) {
    set_postfx_handle(nullptr);
    std::string error;
    EXPECT_FALSE(set_shader_preset("none", &error));
    EXPECT_EQ(error, "The renderer is not running yet.");
    // A null error pointer is allowed when the caller does not want the reason.
    EXPECT_FALSE(set_shader_preset("crt", nullptr));
    EXPECT_EQ(shader_folder(), "shaders");
    // The saved value "off" reads back as an empty name, while other names such as "crt" pass
    // through.
    set_saved_preset_source([] { return std::string("off"); });
    EXPECT_EQ(active_shader_preset(), "");
    set_saved_preset_source([] { return std::string("crt"); });
    EXPECT_EQ(active_shader_preset(), "crt");
    const auto presets = list_shader_presets();
    ASSERT_EQ(presets.size(), 1u);
    EXPECT_EQ(presets[0].name, "None");
    EXPECT_TRUE(presets[0].builtin);
    EXPECT_TRUE(shaders_supported());
    EXPECT_FALSE(shaders_ready());
}

TEST(ShaderPresets, AnEndedRendererHandleIsRefused) {
    // A handle that was never live: the renderer's last error explains, and no preset list comes back.
    set_postfx_handle(reinterpret_cast<void*>(0x10));
    std::string error;
    EXPECT_FALSE(set_shader_preset("crt", &error));
    EXPECT_EQ(error, "post-processing is not available (renderer not set up)");
    EXPECT_EQ(list_shader_presets().size(), 1u);
    EXPECT_EQ(shader_folder(), "shaders");
    // Leaves no bogus handle behind for tests that run later in this process.
    set_postfx_handle(nullptr);
}

}  // namespace
