/*
 * Drives the real prompt overlay through the free prompt functions and checks what ends up on
 * screen. The fixture registers the overlay as the prompt view together with the UI mutex. The
 * tests then open, replace and close prompts, and read the elements' display property, the
 * autofocus element and the focus classes.
 */
#include "ui/menus/prompt_overlay.h"

#include <gtest/gtest.h>

#include "ui/engine/document.h"
#include "ui/framework/ui_widgets.h"
#include "ui_fixture.h"

namespace vanticui {
namespace {

class PromptOverlayTest : public test::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // The overlay is built and registered under the same mutex that is handed to
        // set_prompt_view.
        std::lock_guard guard(ui_state_mutex);
        overlay = std::make_unique<PromptOverlay>();
        set_prompt_view(overlay.get(), &ui_state_mutex);
    }
    void TearDown() override {
        // The view is unregistered first, so the prompt functions no longer hold a pointer to the
        // overlay when it is destroyed. The base fixture is torn down last.
        set_prompt_view(nullptr, nullptr);
        overlay.reset();
        UiTest::TearDown();
    }
    // Looks only at the display property set on the element itself. No local value, or one other
    // than "none", counts as shown, and a hidden parent is not noticed.
    static std::string display(Element* e) {
        const qrml::Property* p = e->get_node()->local_property(qrml::PropertyId::Display);
        return p && p->is_keyword(qrml::PropertyId::Display, "none") ? "none" : "shown";
    }
    std::unique_ptr<PromptOverlay> overlay;
};

TEST_F(PromptOverlayTest, KindsShowTheirPartsAndFocus) {
    int confirmed = 0;
    open_choice_prompt(
        "Quit?", "Sure?", "Quit", "Cancel", [&] { ++confirmed; }, nullptr, 4, 2, true, "id");
    EXPECT_TRUE(is_context_shown(overlay->context()));
    EXPECT_EQ(display(overlay->confirm()), "shown");
    EXPECT_EQ(display(overlay->cancel()), "shown");
    EXPECT_EQ(overlay->context().get_autofocus_element(), overlay->cancel());

    // Opened over the choice that is still showing. An info prompt's single button is the cancel
    // button, so the confirm button is the one hidden.
    open_info_prompt("Done", "Installed", "OK", nullptr, 1, "id");
    EXPECT_EQ(display(overlay->confirm()), "none");
    EXPECT_EQ(display(overlay->cancel()), "shown");

    open_notification("Installing", "Please wait", "id");
    // A notification has no buttons, so the check is on the row as a whole.
    EXPECT_EQ(display(overlay->row()), "none");
    close_prompt();
    EXPECT_FALSE(is_context_shown(overlay->context()));

    // The same prompt with focus_on_cancel false moves the autofocus to the confirm button.
    open_choice_prompt(
        "Quit?", "Sure?", "Quit", "Cancel", [&] { ++confirmed; }, nullptr, 4, 2, false, "id");
    EXPECT_EQ(overlay->context().get_autofocus_element(), overlay->confirm());
    run_confirm_callback();
    EXPECT_EQ(confirmed, 1);
    EXPECT_FALSE(is_prompt_open());
}

// Closing the prompt, by either button or by Back, gives focus, shown as keys show it, back to the control that
// opened it; an id the screen below lacks leaves focus alone.
TEST_F(PromptOverlayTest, FocusReturnsToTheOpener) {
    ContextId menu = open_new_context();
    auto* opener = menu.create_element<Button>(menu.get_root_element(), "Quit Game", ButtonStyle::Primary);
    opener->set_id("opener");
    menu.close();
    show_context(menu);
    const struct {
        const char* name;
        const char* return_id;
        void (*close)();
        bool focused;
    } cases[] = {
        {"cancel", "opener", &run_cancel_callback, true},
        {"confirm", "opener", &run_confirm_callback, true},
        {"back", "opener", [] { EXPECT_TRUE(press_prompt_back()); }, true},
        {"unknown id", "elsewhere", &run_cancel_callback, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the focus the previous case gave back. Without this, the unknown id case would
        // find the opener still focused from the "back" case.
        opener->get_node()->blur();
        open_choice_prompt("Quit?", "Sure?", "Quit", "Cancel", nullptr, nullptr, 4, 2, true, c.return_id);
        c.close();
        EXPECT_FALSE(is_prompt_open());
        EXPECT_EQ(opener->get_node()->has_pseudo_class(qrml::kFocus), c.focused);
        EXPECT_EQ(opener->get_node()->has_pseudo_class(qrml::kFocusVisible), c.focused);
    }
    hide_context(menu);
}

}  // namespace
}  // namespace vanticui
