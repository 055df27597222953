/*
 * Exercises the C entry points for post-processing and widescreen borders through an Application
 * whose services supply two scripted fakes. Calls go from the opaque handle to the application's
 * live components, and the tests check the returned values, the strings and what reached the
 * fakes. Presets are read by index from a list that must be refreshed first, and the last error
 * belongs to one application. Null and ended handles must give neutral results.
 */
#include "renderer/host/prismo_flat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "recording_services.h"
#include "renderer/host/application.h"
#include "renderer/host/post_effects.h"

using namespace host_test;

namespace {

class FakePost : public PostProcessing {
public:
    void setSearchDirectory(const std::string& folder) override { directory = folder; }
    std::string getSearchDirectory() override { return directory; }
    std::vector<PostProcessPresetEntry> listPresets() override {
        return {{"crt", "CRT", "MIT", "/p/crt", true}, {"soft", "Soft", "", "/p/soft", false}};
    }
    // Accepts only "crt"; "soft" is listed but refused like an unknown name. A refusal fills the
    // error text and leaves the active preset unchanged.
    bool setPreset(const std::string& name, std::string& error) override {
        if (name == "crt") {
            active = name;
            return true;
        }
        error = "no preset named " + name;
        return false;
    }
    std::string getActivePreset() override { return active; }
    std::vector<PostProcessParameterInfo> getParameters() override { return parameters; }
    bool setParameter(const std::string& name, float value) override {
        for (auto& p : parameters) {
            if (p.name == name) {
                p.value = value;
                return true;
            }
        }
        return false;
    }
    void resetParameters() override { parameters[0].value = parameters[0].defaultValue; }

    std::string directory, active;
    // Value and default start out equal at 2.2, so after setting 1.5 a reader that mixes up the
    // two fields is caught.
    std::vector<PostProcessParameterInfo> parameters = {{"gamma", "Gamma", 2.2f, 2.2f, 1.0f, 3.0f, 0.1f}};
};

class FakeBorders : public BorderCanvas {
public:
    void setEnabled(bool e) override { enabled = e; }
    bool isEnabled() override { return enabled; }
    // Looks at the width alone and ignores the pixels. The counter tells a call refused here from
    // one that was turned away before it arrived.
    bool setCanvas(const uint8_t*, size_t, uint32_t w, uint32_t, uint32_t) override {
        canvasCalls++;
        return w > 0;
    }
    void setShaderScope(bool both) override { scope = both; }
    bool getShaderScope() override { return scope; }
    void setLinearFiltering(bool) override {}
    bool enabled = false, scope = true;
    int canvasCalls = 0;
};

class EffectServices : public RecordingServices {
public:
    using RecordingServices::RecordingServices;
    // Only the two fakes are filled in; the other components keep their defaults.
    LiveComponents liveComponents() override {
        LiveComponents live;
        live.postProcess = &post;
        live.borders = &borders;
        return live;
    }
    FakePost post;
    FakeBorders borders;
};

// Members are destroyed in reverse order, so the application ends before the services and the GPU
// description it refers to.
struct Live {
    FakeGpu gpu;
    EffectServices services{gpu};
    Application app{Core{}, ApplicationConfiguration{"prismo", "", false, false}, services, 4};
    Live() { EXPECT_EQ(app.setup(), Application::SetupResult::Success); }
};

TEST(PrismoFlat, NullAndEndedHandlesGiveNeutralResults) {
    void* stale = nullptr;
    {
        Live live;
        stale = live.app.handle();
        ASSERT_NE(stale, nullptr);
        // Fills the preset list while the handle is valid. The null preset id after the end
        // therefore shows that the list can no longer be reached, not that it was never filled.
        EXPECT_EQ(prismo_postprocess_refresh_presets(stale), 2);
        live.app.end();
        EXPECT_EQ(live.app.handle(), nullptr);
    }
    // By now the stale handle's application has been destroyed, so each entry point has to
    // recognise the handle without touching the object it stood for.
    for (void* handle : {static_cast<void*>(nullptr), stale}) {
        EXPECT_EQ(prismo_postprocess_preset_id(handle, 0), nullptr);
        EXPECT_EQ(prismo_postprocess_refresh_presets(handle), 0);
        EXPECT_EQ(prismo_postprocess_set_preset(handle, "crt"), 0);
        EXPECT_STREQ(prismo_postprocess_last_error(handle), "post-processing is not available (renderer not set up)");
        EXPECT_STREQ(prismo_postprocess_active_preset(handle), "");
        EXPECT_STREQ(prismo_postprocess_get_search_directory(handle), "");
        EXPECT_EQ(prismo_postprocess_parameter_count(handle), 0);
        EXPECT_EQ(prismo_postprocess_set_parameter(handle, "gamma", 1.0f), 0);
        EXPECT_EQ(prismo_widescreen_is_enabled(handle), 0);
        EXPECT_EQ(prismo_widescreen_set_canvas(handle, nullptr, 0, 4, 4, 2), 0);
    }
    EXPECT_EQ(prismo_postprocess_supported(), 1);
    EXPECT_EQ(prismo_widescreen_supported(), 1);
}

TEST(PrismoFlat, HandlesAreNotReusedByLaterApplications) {
    void* first = nullptr;
    {
        Live live;
        first = live.app.handle();
        // Leaves an error behind in the first application; the second must start with an empty
        // one.
        prismo_postprocess_set_preset(first, "missing");
    }
    Live second;
    // The second Live may occupy the same memory as the first, so a handle must not simply repeat
    // when an address does.
    EXPECT_NE(second.app.handle(), first);
    EXPECT_STREQ(prismo_postprocess_last_error(second.app.handle()), "");
}

TEST(PrismoFlat, PresetsParametersAndBorders) {
    Live live;
    void* h = live.app.handle();
    // Null until the first refresh, even though the fake has presets to offer.
    EXPECT_EQ(prismo_postprocess_preset_id(h, 0), nullptr);
    ASSERT_EQ(prismo_postprocess_refresh_presets(h), 2);
    EXPECT_STREQ(prismo_postprocess_preset_id(h, 1), "soft");
    EXPECT_STREQ(prismo_postprocess_preset_name(h, 0), "CRT");
    EXPECT_STREQ(prismo_postprocess_preset_license(h, 0), "MIT");
    EXPECT_EQ(prismo_postprocess_preset_is_builtin(h, 0), 1);
    // With two presets, index 2 is just past the end: the flag reads 0, and the id below is null
    // there as well as at -1.
    EXPECT_EQ(prismo_postprocess_preset_is_builtin(h, 2), 0);
    EXPECT_EQ(prismo_postprocess_preset_id(h, -1), nullptr);
    EXPECT_EQ(prismo_postprocess_preset_id(h, 2), nullptr);
    EXPECT_EQ(prismo_postprocess_set_preset(h, "nope"), 0);
    EXPECT_STREQ(prismo_postprocess_last_error(h), "no preset named nope");
    EXPECT_EQ(prismo_postprocess_set_preset(h, "crt"), 1);
    // A successful call clears the message left by the failed one.
    EXPECT_STREQ(prismo_postprocess_last_error(h), "");
    EXPECT_STREQ(prismo_postprocess_active_preset(h), "crt");
    // A null folder is taken as the empty string.
    prismo_postprocess_set_search_directory(h, nullptr);
    EXPECT_STREQ(prismo_postprocess_get_search_directory(h), "");

    ASSERT_EQ(prismo_postprocess_parameter_count(h), 1);
    EXPECT_EQ(prismo_postprocess_set_parameter(h, "gamma", 1.5f), 1);
    EXPECT_EQ(prismo_postprocess_set_parameter(h, nullptr, 1.5f), 0);
    prismo_postprocess_parameter p{};
    EXPECT_EQ(prismo_postprocess_get_parameter(h, 0, nullptr), 0);
    ASSERT_EQ(prismo_postprocess_get_parameter(h, 0, &p), 1);
    EXPECT_STREQ(p.name, "gamma");
    EXPECT_EQ(p.value, 1.5f);
    EXPECT_EQ(p.defaultValue, 2.2f);
    EXPECT_EQ(prismo_postprocess_get_parameter(h, 1, &p), 0);

    EXPECT_EQ(prismo_widescreen_set_canvas(h, nullptr, 0, -1, 4, 2), 0);
    // A width of -1 turned into uint32_t would be 4294967295, which the fake accepts. The zero
    // count proves that the sign was checked before the conversion.
    EXPECT_EQ(live.services.borders.canvasCalls, 0);
    EXPECT_EQ(prismo_widescreen_set_canvas(h, nullptr, 0, 4, 4, 2), 1);
    prismo_widescreen_set_enabled(h, 7);
    EXPECT_EQ(prismo_widescreen_is_enabled(h), 1);
    // The switch above takes any nonzero value as on, but the scope is set only by exactly 1: 2
    // reads back as 0. The fake starts with the scope on, so the 0 also shows that the call
    // arrived.
    prismo_widescreen_set_shader_scope(h, 2);
    EXPECT_EQ(prismo_widescreen_get_shader_scope(h), 0);
    prismo_widescreen_set_shader_scope(h, 1);
    EXPECT_EQ(prismo_widescreen_get_shader_scope(h), 1);
}

}  // namespace
