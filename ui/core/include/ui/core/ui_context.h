// UI contexts: a table of self-contained units of interface, each with its own table of styles and elements,
// worked on only while open on the calling thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace qrml {
class Document;
}

namespace vanticui {

class Style;
class Element;

// Id of a style or element within one context: bits 0-29 the table key, bit 30 set for elements.
class ResourceId {
public:
    static constexpr uint32_t kElementBit = 0x40000000;
    uint32_t slot_id;

    static constexpr ResourceId null() { return ResourceId{0xFFFFFFFF}; }
    constexpr bool is_null() const { return slot_id == 0xFFFFFFFF; }
    constexpr bool is_element() const { return (slot_id & 0xC0000000) == kElementBit; }
    constexpr bool operator==(const ResourceId&) const = default;
    constexpr auto operator<=>(const ResourceId&) const = default;

    // Looked up in the context open on this thread; fatal when none is open or the id is stale.
    Style* operator*() const;
    Element* as_element() const;
};

class ContextId {
public:
    uint32_t slot_id;

    static constexpr ContextId null() { return ContextId{0xFFFFFFFF}; }
    constexpr bool is_null() const { return slot_id == 0xFFFFFFFF; }
    constexpr bool operator==(const ContextId&) const = default;

    void open();
    void close();
    // False, and nothing else, when this context is already the one open on the thread.
    bool open_if_not_already();
    // Whether the context was created and not destroyed since (the renderer's end destroys them all).
    bool exists() const;

    qrml::Document* get_document();
    Element* get_root_element();
    Element* get_autofocus_element();
    void set_autofocus_element(Element* element);
    bool captures_input();
    bool captures_mouse();
    void set_captures_input(bool captures);
    void set_captures_mouse(bool captures);

    Style* add_resource_impl(std::unique_ptr<Style>&& resource);
    Style* create_style();
    template <typename T, typename... Args>
    T* create_element(Args&&... args) {
        return static_cast<T*>(add_resource_impl(std::make_unique<T>(std::forward<Args>(args)...)));
    }
    void destroy_resource(ResourceId resource);
    void destroy_resource(Style* resource);
    void add_loose_element(Element* element);
    void clear_children();
    void queue_element_update(ResourceId element);
    void queue_set_text(Element* element, std::string&& text);
    void process_updates();
};

void init_styling(const std::filesystem::path& path);
ContextId create_context(const std::filesystem::path& path);
ContextId create_context();
ContextId create_context(qrml::Document* document);
void destroy_context(ContextId id);
void destroy_all_contexts();
ContextId try_close_current_context();
ContextId get_current_context();
ContextId get_context_from_document(qrml::Document* document);
// For instancers: runs `work` in the context open on this thread, after the document it is reading has been read
// (and dropped with it when the document is refused), or at once when it reads none. Work that opens other contexts
// must not run inside the read, which holds the UI lock: a context's lock is taken before the UI lock.
void run_when_document_read(std::function<void()> work);

// Shared lookup of the two ResourceId operators.
Style* get_resource_from_current_context(ResourceId resource);

enum class ContextErrorType : uint32_t {
    OpenWithoutClose = 0,
    OpenInvalidContext,
    CloseWithoutOpen,
    CloseWrongContext,
    DestroyInvalidContext,
    GetContextWithoutOpen,
    AddResourceWithoutOpen,
    AddResourceToWrongContext,
    UpdateElementWithoutContext,
    UpdateElementInWrongContext,
    SetTextElementWithoutContext,
    SetTextElementInWrongContext,
    GetResourceWithoutOpen,
    GetResourceFailed,
    DestroyResourceWithoutOpen,
    DestroyResourceInWrongContext,
    DestroyResourceNotFound,
    GetDocumentInvalidContext,
    GetAutofocusInvalidContext,
    SetAutofocusInvalidContext,
    InternalError,
};

// Shows "Fatal error in mod - " and the error's text, then ends the program with status 1.
[[noreturn]] void context_error(ContextId id, ContextErrorType type);
const char* context_error_text(ContextErrorType type);
// Shows "Fatal error in mod - " followed by `what`, then ends the program with status 1.
[[noreturn]] void mod_fatal_error(const std::string& what);

}  // namespace vanticui
