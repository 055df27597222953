// A UI state over an engine without a renderer, a message box that never blocks, and helpers for fatal texts.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "ui/core/ui_context.h"
#include "ui/core/ui_element.h"
#include "ui/core/ui_state.h"
#include "ui/engine/context.h"
#include "ui/engine/system.h"

namespace vanticui::test {

// Writes the box to standard error, where death tests read it.
inline void stderr_box(const char* title, const char* text) { std::fprintf(stderr, "%s: %s\n", title, text); }

// The exact message of a fatal misuse, as a regular expression.
inline std::string fatal_text(const std::string& text) {
    std::string out = "Quorvan Blocks: ";
    for (char c : text) {
        if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out + "\n";
}

class UiTest : public ::testing::Test {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        set_message_box_backend(&stderr_box);
        std::lock_guard lock(ui_state_mutex);
        ui_state = std::make_unique<UIState>();
        ui_state->system = std::make_unique<qrml::System>(nullptr);
        ui_state->context = std::make_unique<qrml::Context>(*ui_state->system, "main", qrml::Vec2i{1920, 1080});
    }
    void TearDown() override {
        try_close_current_context();
        destroy_all_contexts();
        std::lock_guard lock(ui_state_mutex);
        ui_state.reset();
        set_message_box_backend(nullptr);
    }

    // A context built in code, opened on this thread.
    ContextId open_new_context() {
        ContextId id = create_context();
        id.open();
        return id;
    }
};

// Records the UI events an element receives.
class RecordingElement : public Element {
public:
    using Element::Element;
    std::vector<Event> events;
    void process_event(const Event& e) override { events.push_back(e); }
};

}  // namespace vanticui::test
