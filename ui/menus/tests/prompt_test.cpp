/*
 * Checks the prompt rules without a real interface: which action runs, when, and how often, as
 * prompts are opened, replaced, answered and closed. Prompts go through the free functions to a
 * recording view, which keeps the latest content and counts the shows. Actions append their names
 * to a shared list, so comparing that list checks both order and count. The view and its lock are
 * registered before each test and removed after it.
 */
#include "ui/menus/prompt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "prompt_fake.h"

namespace vanticui {
namespace {

class PromptTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The recording view dereferences this pointer in its show, hide and is_shown calls, so it
        // is set before the view is registered.
        view.ui_lock = &ui_lock;
        set_prompt_view(&view, &ui_lock);
    }
    // The view is a member of the fixture, so it is unregistered before the fixture is destroyed.
    void TearDown() override { set_prompt_view(nullptr, nullptr); }
    std::function<void()> record(const char* name) {
        return [this, name] { runs.push_back(name); };
    }
    void choice(const char* tag, bool focus_on_cancel = true) {
        open_choice_prompt(std::string(tag) + " title", "text", "Yes", "No", record("confirm"), record("cancel"), 3, 4,
                           focus_on_cancel, "id");
    }

    // Recursive, because the view locks it again in its own calls, which may happen on a thread
    // that already holds it.
    std::recursive_mutex ui_lock;
    test::RecordingPromptView view;
    std::vector<std::string> runs;
};

TEST_F(PromptTest, ChoiceOverInfoRunsTheOkayActionOnceAfterTheNewTexts) {
    // The action reads the view's title when it runs, not when it is created. Seeing "Choice
    // title" therefore proves the new content was set before the replaced prompt's action ran.
    open_info_prompt(
        "Info", "text", "OK", [this] { runs.push_back("okay saw " + view.content.title); }, 1, "id");
    choice("Choice");
    EXPECT_EQ(runs, (std::vector<std::string>{"okay saw Choice title"}));
    EXPECT_TRUE(is_prompt_open());
    EXPECT_EQ(view.shows, 1) << "replacing does not show again";
}

TEST_F(PromptTest, NotificationOverChoiceCancelsAndStoresNothing) {
    choice("Choice");
    open_notification("Installing", "wait", "id");
    EXPECT_EQ(runs, (std::vector<std::string>{"cancel"}));
    EXPECT_EQ(view.content.kind, PromptKind::Notification);
    close_prompt();
    // The choice's cancel already ran when the notification replaced it, so closing adds no second
    // entry.
    EXPECT_EQ(runs.size(), 1u);
    EXPECT_FALSE(is_prompt_open());
}

// Confirming hides the prompt but does not run its cancel. Opening the next prompt must not run it
// either, so "confirm" stays the only entry.
TEST_F(PromptTest, ConfirmRunsOnlyConfirmAndTheCancelIsDiscardedLater) {
    choice("Choice");
    run_confirm_callback();
    EXPECT_FALSE(is_prompt_open());
    choice("Next");
    EXPECT_EQ(runs, (std::vector<std::string>{"confirm"})) << "a hidden prompt's cancel is dropped unrun";
}

TEST_F(PromptTest, CloseRunsCancelOnlyWhenShown) {
    close_prompt();
    EXPECT_TRUE(runs.empty());
    choice("Choice");
    close_prompt();
    EXPECT_EQ(runs, (std::vector<std::string>{"cancel"}));
    EXPECT_FALSE(is_prompt_open());
}

// Back answers a prompt as its cancel (or only) button does; a notification has no button and stays.
TEST_F(PromptTest, BackPressesTheCancelButton) {
    EXPECT_FALSE(press_prompt_back()) << "no prompt";
    choice("Choice");
    EXPECT_TRUE(press_prompt_back());
    EXPECT_FALSE(is_prompt_open());
    open_info_prompt("Info", "text", "OK", record("okay"), 1, "id");
    EXPECT_TRUE(press_prompt_back());
    open_notification("Installing", "wait", "id");
    EXPECT_FALSE(press_prompt_back());
    EXPECT_TRUE(is_prompt_open());
    // The notification added nothing, and the calls with no prompt open or a notification showing
    // returned false.
    EXPECT_EQ(runs, (std::vector<std::string>{"cancel", "okay"}));
}

// Index 0 is the confirm button and 1 the cancel button. An info prompt stores its label as the
// cancel label, so its focus index is 1.
TEST_F(PromptTest, FocusAndButtonsPerKind) {
    choice("a", true);
    EXPECT_EQ(view.content.focus_index, 1);
    choice("b", false);
    EXPECT_EQ(view.content.focus_index, 0);
    EXPECT_EQ(view.content.confirm_variant, 3);
    open_info_prompt("i", "t", "OK", nullptr, 5, "id");
    EXPECT_EQ(view.content.kind, PromptKind::Info);
    EXPECT_EQ(view.content.cancel_label, "OK");
    EXPECT_EQ(view.content.focus_index, 1);
}

// An action may open a prompt while the old one is being answered. The new prompt has to survive
// that, both after a confirm and after a close that runs the cancel action.
TEST_F(PromptTest, ActionsMayOpenPrompts) {
    open_choice_prompt(
        "first", "t", "Go", "Back", [] { open_info_prompt("opened by confirm", "t", "OK", nullptr, 0, "id"); },
        [] { open_info_prompt("opened by cancel", "t", "OK", nullptr, 0, "id"); }, 0, 0, true, "id");
    run_confirm_callback();
    EXPECT_TRUE(is_prompt_open()) << "the prompt the action opened stays";
    EXPECT_EQ(view.content.title, "opened by confirm");
    // This replaces the info prompt left open above, whose action is null, so nothing else runs
    // here.
    open_choice_prompt(
        "second", "t", "Go", "Back", nullptr, [] { open_info_prompt("opened by cancel", "t", "OK", nullptr, 0, "id"); },
        0, 0, true, "id");
    close_prompt();
    EXPECT_TRUE(is_prompt_open());
    EXPECT_EQ(view.content.title, "opened by cancel");
}

TEST(ButtonVariant, Colours) {
    using C = std::array<uint8_t, 3>;
    EXPECT_EQ(button_variant_color(0), (C{185, 125, 242}));
    EXPECT_EQ(button_variant_color(1), (C{23, 214, 232}));
    EXPECT_EQ(button_variant_color(2), (C{242, 242, 242}));
    EXPECT_EQ(button_variant_color(3), (C{69, 208, 67}));
    EXPECT_EQ(button_variant_color(4), (C{248, 96, 57}));
    EXPECT_EQ(button_variant_color(5), (C{233, 205, 53}));
    // Variants 0 to 5 have their own colours; a number past either end, such as 6 or -1, gives
    // white.
    EXPECT_EQ(button_variant_color(6), (C{255, 255, 255}));
    EXPECT_EQ(button_variant_color(-1), (C{255, 255, 255}));
}

}  // namespace
}  // namespace vanticui
