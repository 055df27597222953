// The stack of shown contexts, its queries and the message box's printed line.
#include <string>
#include <vector>

#include "ui/engine/document.h"
#include "ui_fixture.h"

namespace vanticui::test {
namespace {

// Shows and hides contexts and checks the stack in ui_state, the visibility of the documents, the
// focus and the texts sent to the message box. show_context pushes a context and hide_context
// removes it; the queries for shown and capturing contexts follow that stack. Reported misuse
// lands in this list instead of a real box, and the list is cleared before each test.
std::vector<std::string> g_boxes;
void recording_state_box(const char*, const char* text) { g_boxes.emplace_back(text); }

class ShownStackTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // Replaces the backend that the base set-up has just installed, so it has to come second;
        // the base tear-down removes it.
        set_message_box_backend(&recording_state_box);
        g_boxes.clear();
    }
    size_t stack_size() { return ui_state->shown_contexts.size(); }
};

TEST_F(ShownStackTest, ShowingTwiceReportsOnceAndOneHideRemovesBoth) {
    ContextId a = create_context();
    show_context(a);
    EXPECT_TRUE(g_boxes.empty());
    // The repeat is reported but still pushed, which is why the stack holds 2 until one hide
    // removes both entries.
    show_context(a);
    EXPECT_EQ(g_boxes, (std::vector<std::string>{"Attemped to show the same context twice"}));
    EXPECT_EQ(stack_size(), 2u);
    EXPECT_TRUE(a.get_document()->is_shown());
    hide_context(a);
    EXPECT_EQ(stack_size(), 0u);
    EXPECT_FALSE(a.get_document()->is_shown());
    EXPECT_EQ(g_boxes.size(), 1u);
}

TEST_F(ShownStackTest, HidingAContextNeverShownReportsAndHidesItsDocument) {
    ContextId a = create_context();
    ContextId b = create_context();
    show_context(a);
    // Shown without going through the stack, so the hide below has a visible document to act on
    // although there is no entry to remove.
    b.get_document()->show();
    hide_context(b);
    EXPECT_EQ(g_boxes, (std::vector<std::string>{"Attemped to hide a context that isn't shown"}));
    EXPECT_EQ(stack_size(), 1u);
    EXPECT_FALSE(b.get_document()->is_shown());
}

// A screen shown again (the launcher after the settings) puts focus back on the control that opened what closed;
// the focus is drawn while the player uses keys or a controller, not while the pointer leads.
TEST_F(ShownStackTest, AScreenShownAgainFocusesItsOpenerShownOnKeys) {
    // Focus is drawn only when input has been seen and the mouse does not lead: with no input yet,
    // mouse is false and the focus still isn't drawn.
    const struct {
        const char* name;
        bool initialized;
        bool mouse;
        bool visible;
    } cases[] = {
        {"keys", true, false, true},
        {"pointer", true, true, false},
        {"no input yet", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ContextId launcher = open_new_context();
        auto* opener = launcher.create_element<Element>(launcher.get_root_element());
        opener->enable_focus();
        launcher.close();
        ContextId settings = create_context();
        show_context(launcher);
        ASSERT_TRUE(opener->get_node()->focus(false));
        hide_context(launcher);
        show_context(settings);
        // Set before the launcher is shown again, because the focus it restores is drawn according
        // to these flags.
        ui_state->mouse_is_active_initialized = c.initialized;
        ui_state->mouse_is_active = c.mouse;
        hide_context(settings);
        show_context(launcher);
        EXPECT_TRUE(opener->get_node()->has_pseudo_class(qrml::kFocus));
        EXPECT_EQ(opener->get_node()->has_pseudo_class(qrml::kFocusVisible), c.visible);
        hide_context(launcher);
    }
}

TEST_F(ShownStackTest, QueriesFollowTheStackAndTheCaptureFlags) {
    ContextId a = create_context();
    ContextId b = create_context();
    EXPECT_FALSE(is_any_context_shown());
    EXPECT_FALSE(is_context_capturing_input());
    show_context(a);
    show_context(b);
    EXPECT_TRUE(is_context_shown(b));
    // Context a gives up both captures while b keeps both, so one capturing context on the stack
    // is enough.
    a.set_captures_input(false);
    a.set_captures_mouse(false);
    EXPECT_TRUE(is_context_capturing_input());
    // Context b still captures the mouse: the two flags are independent.
    b.set_captures_input(false);
    EXPECT_FALSE(is_context_capturing_input());
    EXPECT_TRUE(is_context_capturing_mouse());
    hide_all_contexts();
    EXPECT_FALSE(is_any_context_shown());
    EXPECT_FALSE(a.get_document()->is_shown());
    EXPECT_FALSE(b.get_document()->is_shown());
}

TEST_F(ShownStackTest, ShowingReopensTheCallersContextAndFocusesTheAutofocusElement) {
    ContextId a = open_new_context();
    Element* button = a.create_element<Element>(a.get_root_element());
    button->enable_focus();
    a.set_autofocus_element(button);
    a.close();
    ContextId mine = open_new_context();
    show_context(a);
    // show_context works on a but must hand the caller's open context back.
    EXPECT_EQ(get_current_context(), mine);
    EXPECT_EQ(ui_state->context->focus_element(), button->get_node());
    mine.close();
}

TEST_F(ShownStackTest, QueriesWithoutAStateAnswerFalse) {
    ContextId a = create_context();
    show_context(a);
    // As at shut-down: contexts go before the state that holds their documents.
    destroy_all_contexts();
    {
        std::lock_guard lock(ui_state_mutex);
        ui_state.reset();
    }
    EXPECT_FALSE(is_any_context_shown());
    // The id outlives its context here, and the answer must still be false.
    EXPECT_FALSE(is_context_shown(a));
    EXPECT_FALSE(is_context_capturing_mouse());
    hide_all_contexts();
    show_context(a);
}

TEST(MessageBox, PrintsTheErrorLineAfterTheBox) {
    set_message_box_backend(&recording_state_box);
    g_boxes.clear();
    ::testing::internal::CaptureStdout();
    message_box("no disc");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[ERROR] no disc\n");
    EXPECT_EQ(g_boxes, (std::vector<std::string>{"no disc"}));
    // No fixture resets the backend here, so the test does it itself.
    set_message_box_backend(nullptr);
}

}  // namespace
}  // namespace vanticui::test
