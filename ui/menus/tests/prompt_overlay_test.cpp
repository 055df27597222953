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
        std::lock_guard guard(ui_state_mutex);
        overlay = std::make_unique<PromptOverlay>();
        set_prompt_view(overlay.get(), &ui_state_mutex);
    }
    void TearDown() override {
        set_prompt_view(nullptr, nullptr);
        overlay.reset();
        UiTest::TearDown();
    }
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

    open_info_prompt("Done", "Installed", "OK", nullptr, 1, "id");
    EXPECT_EQ(display(overlay->confirm()), "none");
    EXPECT_EQ(display(overlay->cancel()), "shown");

    open_notification("Installing", "Please wait", "id");
    EXPECT_EQ(display(overlay->row()), "none");
    close_prompt();
    EXPECT_FALSE(is_context_shown(overlay->context()));

    open_choice_prompt(
        "Quit?", "Sure?", "Quit", "Cancel", [&] { ++confirmed; }, nullptr, 4, 2, false, "id");
    EXPECT_EQ(overlay->context().get_autofocus_element(), overlay->confirm());
    run_confirm_callback();
    EXPECT_EQ(confirmed, 1);
    EXPECT_FALSE(is_prompt_open());
}

}  // namespace
}  // namespace vanticui
