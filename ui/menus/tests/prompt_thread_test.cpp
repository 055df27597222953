// The window-event thread opens and closes prompts while the draw hook, holding the UI lock, presses the buttons.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "prompt_fake.h"
#include "ui/menus/prompt.h"

namespace vanticui {
namespace {

TEST(PromptThreads, OpenersAndButtonsNeitherRaceNorDeadlock) {
    std::recursive_mutex ui_lock;
    test::RecordingPromptView view;
    view.ui_lock = &ui_lock;
    set_prompt_view(&view, &ui_lock);
    std::atomic<int> actions{0};
    auto count = [&actions] { actions.fetch_add(1); };
    std::thread events([&] {
        for (int i = 0; i < 2000; ++i) {
            open_choice_prompt("Quit?", "t", "Quit", "Cancel", count, count, 4, 2, true, "id");
            if (i % 3 == 0) {
                close_prompt();
            }
        }
    });
    for (int i = 0; i < 2000; ++i) {
        std::lock_guard hook(ui_lock);
        if (i % 2 == 0) {
            run_confirm_callback();
        } else {
            run_cancel_callback();
        }
        (void)is_prompt_open();
    }
    events.join();
    set_prompt_view(nullptr, nullptr);
    EXPECT_GT(actions.load(), 0);
}

}  // namespace
}  // namespace vanticui
