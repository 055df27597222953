// The context record and the thread's open context, shared by the context and element sources.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ui/core/slot_map.h"
#include "ui/core/ui_context.h"
#include "ui/core/ui_element.h"

namespace vanticui {

struct TextUpdate {
    Element* element;
    ResourceId id;
    std::string text;
};

struct Context {
    std::mutex mutex;
    slot_map<std::unique_ptr<Style>> resources;
    qrml::Document* document;
    std::optional<Element> root_element;
    Element* autofocus_element = nullptr;
    std::vector<Element*> loose_elements;
    std::set<ResourceId> to_update;
    std::vector<TextUpdate> to_set_text;
    bool captures_input = true;
    bool captures_mouse = true;
    ContextId own_id = ContextId::null();
    // While its document is read (under the UI lock), the work instancers leave for after the read.
    bool loading = false;
    std::vector<std::function<void()>> after_load;

    explicit Context(qrml::Document* doc);
    ~Context();
    // Resource lookup by bits 0-29 of the id.
    Style* find_resource(ResourceId id);
};

// The context open on the calling thread, or null.
Context* opened_context();
ContextId opened_context_id();
// The open context, or error 5.
Context& current_context();

}  // namespace vanticui
