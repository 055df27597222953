/*
 * Tracks which contexts are on screen and guards that list, together with the engine context, by
 * one global lock. Showing and hiding first close the caller's own context, take the lock, change
 * the list and the document, then reopen the context. The queries and document loaders take the
 * same lock and give false or null when there is no UI state. Errors go through a replaceable
 * message box backend and to standard output.
 */
#include "ui/core/ui_state.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "base/platform/dialogs.h"
#include "ui/core/ui_element.h"
#include "ui/core/ui_event_listeners.h"
#include "ui/engine/context.h"
#include "ui/engine/document.h"
#include "ui/engine/system.h"

namespace vanticui {
namespace {

void platform_box(const char* title, const char* text) { platform::show_message_box(title, text); }

// Atomic because message_box reads it without taking the UI lock.
std::atomic<MessageBoxBackend> g_backend{&platform_box};

}  // namespace

// Recursive, so code that runs under the lock can call the functions below again on the same
// thread.
std::recursive_mutex ui_state_mutex;
std::unique_ptr<UIState> ui_state;

UIState::UIState() = default;
UIState::~UIState() = default;

void UIState::show_context(ContextId id) {
    if (std::any_of(shown_contexts.begin(), shown_contexts.end(), [&](auto& d) { return d.context == id; })) {
        message_box("Attemped to show the same context twice");
    }
    qrml::Document* document = id.get_document();
    // The order of this list matters: focus_in_top_context takes the last entry as the top one.
    shown_contexts.push_back({id, document});
    document->pull_to_front();
    document->show(qrml::FocusFlag::Auto);
    // A screen shown again gives focus back to the control that had it (the one that opened what just closed); a
    // player on keys or a controller sees where it is.
    qrml::Element* leaf = document->focus_leaf();
    // Applies only once the mouse state is known and the mouse is not in use. A leaf equal to the
    // document means that no control inside it held focus.
    if (leaf != nullptr && leaf != document && mouse_is_active_initialized && !mouse_is_active) leaf->focus(true);
    // Comes after the restored focus, so an autofocus element wins when there is one.
    if (Element* autofocus = id.get_autofocus_element()) autofocus->focus();
}

void UIState::hide_context(ContextId id) {
    // Comparing the size before and after the erase tells whether the context was listed at all.
    size_t before = shown_contexts.size();
    std::erase_if(shown_contexts, [&](const ContextDetails& d) { return d.context == id; });
    if (shown_contexts.size() == before) message_box("Attemped to hide a context that isn't shown");
    id.get_document()->hide();
}

namespace {

// Runs `fn` under the UI lock with the calling thread's context closed, which keeps the lock order.
template <typename Fn>
void with_ui_lock_outside_context(Fn fn) {
    ContextId previous = try_close_current_context();
    {
        std::lock_guard lock(ui_state_mutex);
        if (ui_state) fn(*ui_state);
    }
    // Reached after the inner scope has released the UI lock, and also when there was no UI state
    // and fn was skipped, so the caller gets its context back either way.
    if (!previous.is_null()) previous.open();
}

// Runs pred under the UI lock, so it should stay short. An empty list gives false.
template <typename Pred>
bool any_shown(Pred pred) {
    std::lock_guard lock(ui_state_mutex);
    return ui_state && std::any_of(ui_state->shown_contexts.begin(), ui_state->shown_contexts.end(), pred);
}

}  // namespace

void show_context(ContextId context, std::string_view) {
    with_ui_lock_outside_context([&](UIState& state) { state.show_context(context); });
}

void hide_context(ContextId context) {
    with_ui_lock_outside_context([&](UIState& state) { state.hide_context(context); });
}

bool is_context_shown(ContextId context) {
    return any_shown([&](const ContextDetails& d) { return d.context == context; });
}

bool is_any_context_shown() {
    return any_shown([](const ContextDetails&) { return true; });
}

bool is_context_capturing_input() {
    // One capturing context is enough, wherever it stands in the list.
    return any_shown([](const ContextDetails& d) { return ContextId{d.context}.captures_input(); });
}

bool is_context_capturing_mouse() {
    return any_shown([](const ContextDetails& d) { return ContextId{d.context}.captures_mouse(); });
}

bool focus_in_top_context(std::string_view id) {
    std::lock_guard lock(ui_state_mutex);
    // False also covers an id that is not in the top document and an element that refuses focus;
    // contexts lower in the list are not searched.
    if (!ui_state || ui_state->shown_contexts.empty() || id.empty()) return false;
    qrml::Element* element = ui_state->shown_contexts.back().document->get_element_by_id(id);
    return element != nullptr && element->focus(true);
}

qrml::Document* load_document(const std::filesystem::path& path) {
    std::lock_guard lock(ui_state_mutex);
    if (!ui_state || !ui_state->context) return nullptr;
    // Loading does not show the document; that takes a separate show_context call.
    return ui_state->context->load_document(path.string());
}

qrml::Document* create_empty_document() {
    std::lock_guard lock(ui_state_mutex);
    if (!ui_state || !ui_state->context) return nullptr;
    return ui_state->context->create_document("body");
}

void hide_all_contexts() {
    std::lock_guard lock(ui_state_mutex);
    if (!ui_state) return;
    // Uses the document pointers stored when each context was shown, so no context has to be
    // looked up here.
    for (ContextDetails& details : ui_state->shown_contexts) details.document->hide();
    ui_state->shown_contexts.clear();
}

void message_box(const char* text) {
    // The backend runs first, so one that blocks until the user answers also delays the printed
    // line.
    g_backend.load()("Quorvan Blocks", text);
    std::printf("[ERROR] %s\n", text);
    // Fatal paths leave through quick_exit, which flushes nothing.
    std::fflush(stdout);
}

// Null puts the platform box back, so the stored pointer is never null and message_box can call it
// unchecked.
void set_message_box_backend(MessageBoxBackend backend) { g_backend.store(backend ? backend : &platform_box); }

}  // namespace vanticui
