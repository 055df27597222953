/*
 * Runs the one modal prompt: callers open it with texts and two optional actions, and a button
 * press, a back command, a close or a newer prompt ends it. The content goes to the installed
 * view, while the actions wait in prompt_state. Functions that call the view take the UI lock
 * first and the state lock second, and that order must hold to avoid deadlock. Actions run after
 * the state lock is released but with the recursive UI lock still held, so an action can open
 * another prompt from the same thread.
 */
#include "ui/menus/prompt.h"

#include <utility>

namespace vanticui {
namespace {

struct PromptState {
    PromptView* view = nullptr;
    std::recursive_mutex* ui_lock = nullptr;
    std::function<void()> confirm_action;
    std::function<void()> cancel_action;
    std::string return_element_id;
    PromptKind kind = PromptKind::Notification;
    // Not recursive, and held during calls to the view, so a view method must not call back into
    // the prompt functions.
    std::mutex lock;
};

PromptState prompt_state;
std::recursive_mutex fallback_ui_lock;

std::recursive_mutex& ui_lock() { return prompt_state.ui_lock ? *prompt_state.ui_lock : fallback_ui_lock; }

void run(const std::function<void()>& action) {
    if (action) {
        action();
    }
}

void open_prompt(const PromptContent& content, std::function<void()> confirm, std::function<void()> cancel) {
    std::lock_guard ui(ui_lock());
    std::function<void()> previous;
    bool was_shown = false;
    {
        std::lock_guard guard(prompt_state.lock);
        // The displaced cancel action runs below only if its prompt was still on screen: opening B
        // over A cancels A once B's content is in place.
        previous = std::exchange(prompt_state.cancel_action, std::move(cancel));
        prompt_state.confirm_action = std::move(confirm);
        prompt_state.return_element_id = content.return_element_id;
        prompt_state.kind = content.kind;
        // With no view there is nothing to show, and neither the new nor the displaced actions run
        // here.
        if (!prompt_state.view) {
            return;
        }
        prompt_state.view->set_content(content);
        was_shown = prompt_state.view->is_shown();
        if (!was_shown) {
            prompt_state.view->show();
        }
    }
    if (was_shown) {
        run(previous);
    }
}

// Hides the overlay before the action runs, so a prompt the action opens stays shown.
void press(std::function<void()> PromptState::*slot) {
    std::lock_guard ui(ui_lock());
    std::function<void()> action;
    {
        std::lock_guard guard(prompt_state.lock);
        action = std::move(prompt_state.*slot);
        // A moved-from std::function has an unspecified value, so the slot is cleared explicitly
        // and a second press runs nothing.
        prompt_state.*slot = nullptr;
        if (prompt_state.view) {
            prompt_state.view->hide();
        }
    }
    run(action);
}

}  // namespace

std::array<uint8_t, 3> button_variant_color(int variant) {
    static constexpr std::array<std::array<uint8_t, 3>, 6> colors = {{
        {185, 125, 242},
        {23, 214, 232},
        {242, 242, 242},
        {69, 208, 67},
        {248, 96, 57},
        {233, 205, 53},
    }};
    // Variant 3 gives {69, 208, 67}; -1 or 6 falls outside the table and gives white.
    if (variant < 0 || variant >= static_cast<int>(colors.size())) {
        return {255, 255, 255};
    }
    return colors[static_cast<size_t>(variant)];
}

void set_prompt_view(PromptView* view, std::recursive_mutex* lock) {
    std::lock_guard guard(prompt_state.lock);
    prompt_state.view = view;
    prompt_state.ui_lock = lock;
    // Actions left from a prompt on the former view are dropped without running.
    prompt_state.confirm_action = nullptr;
    prompt_state.cancel_action = nullptr;
}

void open_choice_prompt(const std::string& title, const std::string& text, const std::string& confirm_label,
                        const std::string& cancel_label, std::function<void()> confirm_action,
                        std::function<void()> cancel_action, int confirm_variant, int cancel_variant,
                        bool focus_on_cancel, const std::string& return_element_id) {
    PromptContent content{PromptKind::Choice, title,           text,           confirm_label,
                          cancel_label,       confirm_variant, cancel_variant, focus_on_cancel ? 1 : 0,
                          return_element_id};
    open_prompt(content, std::move(confirm_action), std::move(cancel_action));
}

void open_info_prompt(const std::string& title, const std::string& text, const std::string& okay_label,
                      std::function<void()> okay_action, int okay_variant, const std::string& return_element_id) {
    // The single button is the cancel button, with focus index 1, so pressing it and pressing back
    // both reach okay_action through the cancel slot.
    PromptContent content{PromptKind::Info, title, text, "", okay_label, 0, okay_variant, 1, return_element_id};
    open_prompt(content, nullptr, std::move(okay_action));
}

void open_notification(const std::string& title, const std::string& text, const std::string& return_element_id) {
    PromptContent content{PromptKind::Notification, title, text, "", "", 0, 0, 0, return_element_id};
    open_prompt(content, nullptr, nullptr);
}

void close_prompt() {
    std::lock_guard ui(ui_lock());
    std::function<void()> action;
    {
        std::lock_guard guard(prompt_state.lock);
        if (!prompt_state.view || !prompt_state.view->is_shown()) {
            return;
        }
        action = prompt_state.cancel_action;
        prompt_state.view->hide();
    }
    run(action);
}

bool is_prompt_open() {
    std::lock_guard ui(ui_lock());
    std::lock_guard guard(prompt_state.lock);
    return prompt_state.view && prompt_state.view->is_shown();
}

bool press_prompt_back() {
    std::lock_guard ui(ui_lock());
    {
        std::lock_guard guard(prompt_state.lock);
        // A notification has no buttons, so back leaves it up and returns false.
        if (!prompt_state.view || !prompt_state.view->is_shown() || prompt_state.kind == PromptKind::Notification) {
            return false;
        }
    }
    // The state lock is free again here, because press takes it itself; the UI lock is recursive
    // and can be taken twice.
    press(&PromptState::cancel_action);
    return true;
}

void run_confirm_callback() { press(&PromptState::confirm_action); }

void run_cancel_callback() { press(&PromptState::cancel_action); }

}  // namespace vanticui
