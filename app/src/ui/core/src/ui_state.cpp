/*
 * Holds the global UI state with its mutex, and the message box used for errors. The document
 * functions take the lock and return null while there is no state or context. The mutex is
 * recursive, so a thread that already holds it can call them. Message boxes use an atomic backend
 * instead and do not take this lock.
 */
#include "vanticui/ui_state.h"

#include <atomic>
#include <cstdio>

#include "platform/dialogs.h"
#include "qrml/context.h"
#include "qrml/document.h"
#include "qrml/system.h"

namespace vanticui {
namespace {

void platform_box(const char* title, const char* text) { platform::show_message_box(title, text); }

std::atomic<MessageBoxBackend> g_backend{&platform_box};

}  // namespace

std::recursive_mutex ui_state_mutex;
std::unique_ptr<UIState> ui_state;

UIState::UIState() = default;
UIState::~UIState() = default;

qrml::Document* load_document(const std::filesystem::path& path) {
    std::lock_guard lock(ui_state_mutex);
    if (!ui_state || !ui_state->context) return nullptr;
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
    // Hides the documents before clearing the list, since the list supplies the pointers.
    for (ContextDetails& details : ui_state->shown_contexts) details.document->hide();
    ui_state->shown_contexts.clear();
}

void message_box(const char* text) {
    g_backend.load()("Quorvan Blocks", text);
    std::printf("[ERROR] %s\n", text);
    // Fatal paths leave through quick_exit, which flushes nothing.
    std::fflush(stdout);
}

// Null restores the platform box, so message_box can call the backend without a check.
void set_message_box_backend(MessageBoxBackend backend) { g_backend.store(backend ? backend : &platform_box); }

}  // namespace vanticui
