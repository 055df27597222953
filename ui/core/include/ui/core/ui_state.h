// The UI state record around the engine's "main" context, the UI lock, documents and the error message box.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "ui/core/ui_context.h"

namespace qrml {
class Context;
class Document;
class Element;
class System;
class SystemInterface;
}  // namespace qrml

namespace vanticui {

class RmlRenderInterface_PRISMO;
class UiEventListenerInstancer;

struct ContextDetails {
    ContextId context;
    qrml::Document* document;
};

struct UIState {
    qrml::Element* prev_focus = nullptr;
    bool mouse_is_active_changed = false;
    std::vector<ContextDetails> shown_contexts;
    bool mouse_is_active_initialized = false;
    bool mouse_is_active = false;
    bool cont_is_active = false;
    bool cont_axis_held[2] = {false, false};
    int last_mouse_x = 0;
    int last_mouse_y = 0;
    // Set by the render hooks (the render interface's target owns its type, hence the deleter); declared before
    // the engine so that they outlive its context, whose documents release their textures through them.
    std::unique_ptr<RmlRenderInterface_PRISMO, void (*)(RmlRenderInterface_PRISMO*)> render_interface{nullptr, nullptr};
    std::unique_ptr<qrml::SystemInterface> system_interface;
    std::unique_ptr<UiEventListenerInstancer> event_listener_instancer;
    // The engine's services and its "main" context; the context goes first.
    std::unique_ptr<qrml::System> system;
    std::unique_ptr<qrml::Context> context;

    UIState();
    ~UIState();
    // The caller holds the UI lock.
    void show_context(ContextId context);
    void hide_context(ContextId context);
};

// The UI lock guards `ui_state` and everything reached through it; it is taken before a context's own lock.
extern std::recursive_mutex ui_state_mutex;
extern std::unique_ptr<UIState> ui_state;

qrml::Document* load_document(const std::filesystem::path& path);
qrml::Document* create_empty_document();
void hide_all_contexts();

// The stack of shown contexts; each takes the UI lock, closing the thread's open context around it.
void show_context(ContextId context, std::string_view = {});
void hide_context(ContextId context);
bool is_context_shown(ContextId context);
bool is_any_context_shown();
bool is_context_capturing_input();
bool is_context_capturing_mouse();
// Gives focus, shown, to the element with this id in the topmost shown document (the control that opened a dialog,
// once the dialog is gone); false when that document has no such element.
bool focus_in_top_context(std::string_view id);

// Shows the error to the player, then prints "[ERROR] text" on standard output.
void message_box(const char* text);
// Where the box goes; the default is the platform's message box. Tests install one that never blocks.
using MessageBoxBackend = void (*)(const char* title, const char* text);
void set_message_box_backend(MessageBoxBackend backend);

}  // namespace vanticui
