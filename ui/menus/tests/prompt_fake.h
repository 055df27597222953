// A prompt view that records its content and takes the UI lock for shown-state calls, as the framework does.
#pragma once

#include <atomic>
#include <mutex>

#include "ui/menus/prompt.h"

namespace vanticui::test {

struct RecordingPromptView : PromptView {
    std::recursive_mutex* ui_lock = nullptr;
    PromptContent content;
    bool shown = false;
    int shows = 0;

    void set_content(const PromptContent& c) override { content = c; }
    bool is_shown() override {
        std::lock_guard guard(*ui_lock);
        return shown;
    }
    void show() override {
        std::lock_guard guard(*ui_lock);
        shown = true;
        ++shows;
    }
    void hide() override {
        std::lock_guard guard(*ui_lock);
        shown = false;
    }
};

}  // namespace vanticui::test
