// The one modal prompt: a choice between two buttons, a notice with one button, or a notification without any.
// Opening a prompt while one is shown replaces its content and counts the old one as cancelled.
//
// Locking: the UI lock is always taken before the prompt lock, and no action runs with the prompt lock held, so an
// action may open another prompt and the window-event thread cannot deadlock against the draw hook.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace vanticui {

enum class PromptKind { Choice, Info, Notification };

struct PromptContent {
    PromptKind kind = PromptKind::Notification;
    std::string title;
    std::string text;
    std::string confirm_label;
    std::string cancel_label;
    int confirm_variant = 0;
    int cancel_variant = 0;
    // 0 the confirm button, 1 the cancel button.
    int focus_index = 0;
    std::string return_element_id;
};

// What the prompt shows itself on; the overlay in the program, a recorder in tests. The calls come with the UI
// lock and the prompt lock held.
class PromptView {
public:
    virtual ~PromptView() = default;
    virtual void set_content(const PromptContent& content) = 0;
    virtual bool is_shown() = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
};

// Red, green, blue of a button variant; white outside 0 to 5.
std::array<uint8_t, 3> button_variant_color(int variant);

// `ui_lock` is the lock taken before the prompt's own; the program passes the UI framework's lock.
void set_prompt_view(PromptView* view, std::recursive_mutex* ui_lock);

void open_choice_prompt(const std::string& title, const std::string& text, const std::string& confirm_label,
                        const std::string& cancel_label, std::function<void()> confirm_action,
                        std::function<void()> cancel_action, int confirm_variant, int cancel_variant,
                        bool focus_on_cancel, const std::string& return_element_id);
void open_info_prompt(const std::string& title, const std::string& text, const std::string& okay_label,
                      std::function<void()> okay_action, int okay_variant, const std::string& return_element_id);
void open_notification(const std::string& title, const std::string& text, const std::string& return_element_id);
void close_prompt();
bool is_prompt_open();
// The player's Back (Escape, the controller's menu button): presses the cancel button of the prompt shown; false when
// no prompt with a cancel button is shown (a notification waits for its own end).
bool press_prompt_back();
// The two buttons' pressed handlers.
void run_confirm_callback();
void run_cancel_callback();

}  // namespace vanticui
