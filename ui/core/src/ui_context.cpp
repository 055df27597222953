/*
 * Keeps the table of UI contexts and lets a thread work on one context at a time. Opening an id
 * looks it up, locks that context's mutex and records it in two thread-locals; the calls that add,
 * destroy or queue compare their id with that record, and closing undoes it. While a context is
 * open, element updates and new texts collect in its queues until process_updates delivers them.
 * Contexts own their elements and styles through a resource table. Breaking these rules leads to
 * context_error, which shows a message and ends the process.
 */
#include "ui/core/ui_context.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "console/os/error_handling.h"
#include "context_internal.h"
#include "ui/core/ui_state.h"
#include "ui/engine/document.h"
#include "ui/engine/style.h"
#include "ui/engine/system.h"

namespace vanticui {
namespace {

// The low 30 bits of a resource id hold its key in the context's table. Flags such as kElementBit
// sit above them and must be masked off before a lookup.
constexpr uint32_t kKeyMask = 0x3FFFFFFF;

struct ContextState {
    // Guards the table, the document map and the style sheet. It is recursive because contexts are
    // destroyed while it is held, and a context lookup made during that teardown would otherwise
    // deadlock on the same thread.
    std::recursive_mutex lock;
    slot_map<Context> contexts;
    // Holds real documents only; a context that still has the placeholder cannot be found through
    // this map.
    std::unordered_map<qrml::Document*, ContextId> documents;
    std::shared_ptr<qrml::StyleSheet> style_sheet;
};

ContextState& context_state() {
    static ContextState* state = new ContextState();  // lives to process exit; threads may still look up
    return *state;
}

// This pointer and the id below change together. A null pointer means that the thread has no
// context open.
thread_local Context* t_opened_context = nullptr;
thread_local ContextId t_opened_context_id = ContextId::null();

// Placeholder for a context whose document is not loaded (yet); an engine without a renderer suffices.
qrml::Document* dummy_document() {
    static qrml::System* system = new qrml::System(nullptr);
    static qrml::Document* document = new qrml::Document(*system, "");
    return document;
}

// Indexed by the numeric value of ContextErrorType, so the order must match that enumeration.
// context_error_text answers with a general text for values past the end.
constexpr const char* kErrorTexts[] = {
    "Attempted to open a UI context without closing another UI context",
    "Attempted to open an invalid UI context",
    "Attempted to close a UI context without one being open",
    "Attempted to close a different UI context than the one that's open",
    "Attempted to destroy an invalid UI element",
    "Attempted to get the current UI context with no UI context open",
    "Attempted to create a UI resource with no open UI context",
    "Attempted to create a UI resource in a different UI context than the one that's open",
    "Attempted to update a UI element with no open UI context",
    "Attempted to update a UI element in a different UI context than the one that's open",
    "Attempted to set the text of a UI element with no open UI context",
    "Attempted to set the text of a UI element in a different UI context than the one that's open",
    "Attempted to get a UI resource with no open UI context",
    "Failed to get a UI resource from the current open UI context",
    "Attempted to destroy a UI resource with no open UI context",
    "Attempted to destroy a UI resource in a different UI context than the one that's open",
    "Attempted to destroy a UI resource that doesn't exist in the current context",
    "Attempted to get the document of an invalid UI context",
    "Attempted to get the autofocus element of an invalid UI context",
    "Attempted to set the autofocus element of an invalid UI context",
    "Internal error in UI context",
};

// The lock covers the lookup alone. The pointer is good only until the context is destroyed, so
// callers must not keep it beyond that.
Context* find_context(ContextId id) {
    std::lock_guard lock(context_state().lock);
    return context_state().contexts.find(id.slot_id);
}

// Requires `id` to be the context open on this thread: `none` when nothing is open, `other` otherwise.
Context& require_open(ContextId id, ContextErrorType none, ContextErrorType other) {
    if (t_opened_context == nullptr) context_error(id, none);
    if (t_opened_context_id != id) context_error(id, other);
    return *t_opened_context;
}

// Gives a new context its table entry. A null document is replaced by the shared placeholder,
// which is not recorded in the map, since several contexts may stand on it.
ContextId insert_context(qrml::Document* document, bool record) {
    auto& state = context_state();
    std::lock_guard lock(state.lock);
    uint32_t key = state.contexts.emplace(document ? document : dummy_document());
    if (key == slot_map<Context>::kInvalid) context_error(ContextId::null(), ContextErrorType::InternalError);
    ContextId id{key};
    // The key exists only after the emplace, so the context learns its own id here. clear_context
    // and the destructor depend on it.
    state.contexts.find(key)->own_id = id;
    if (record && document) state.documents.emplace(document, id);
    return id;
}

// Destroys the root's children first and then the loose elements, leaving the root itself in
// place. The context must be open on this thread, because destroy_resource checks for that.
void clear_context(Context& ctx) {
    if (Element* root = &*ctx.root_element) root->clear_children();
    // Destroying one loose element may take others with it; each leaves the list as it goes.
    while (!ctx.loose_elements.empty()) {
        Element* e = ctx.loose_elements.front();
        ctx.own_id.destroy_resource(e->get_resource_id());
    }
}

}  // namespace

Context::Context(qrml::Document* doc) : document(doc) { root_element.emplace(doc); }

Context::~Context() {
    // The queues and the loose list hold raw element pointers, so they are emptied before the
    // elements themselves go.
    to_set_text.clear();
    to_update.clear();
    loose_elements.clear();
    // Elements left in the table may still destroy children of their own, which needs this context open. They
    // go before the root element, whose removal can discard the document their nodes still point into.
    Context* saved = t_opened_context;
    ContextId saved_id = t_opened_context_id;
    // Set by hand instead of through open(), which would lock the mutex and refuse to run if the
    // thread had another context open. The saved pair is put back at the end for that case.
    t_opened_context = this;
    t_opened_context_id = own_id;
    resources.clear();
    root_element.reset();
    t_opened_context = saved;
    t_opened_context_id = saved_id;
}

// Styles and elements share one table, so the element flag makes no difference to the lookup. An
// unknown id gives null and is not an error here.
Style* Context::find_resource(ResourceId id) {
    std::unique_ptr<Style>* slot = resources.find(id.slot_id & kKeyMask);
    return slot ? slot->get() : nullptr;
}

Context* opened_context() { return t_opened_context; }
ContextId opened_context_id() { return t_opened_context_id; }

Context& current_context() {
    if (t_opened_context == nullptr) context_error(ContextId::null(), ContextErrorType::GetContextWithoutOpen);
    return *t_opened_context;
}

const char* context_error_text(ContextErrorType type) {
    auto index = static_cast<size_t>(type);
    return index < std::size(kErrorTexts) ? kErrorTexts[index] : "Unknown UI context error";
}

// Callers go on to use pointers they have just found to be null, so they depend on this function
// not returning.
void mod_fatal_error(const std::string& what) {
    std::string text = "Fatal error in mod - " + what;
    message_box(text.c_str());
    palimon::error_handling::quick_exit(__FILE__, __LINE__, "context_error", 1);
}

void context_error(ContextId, ContextErrorType type) { mod_fatal_error(std::string(context_error_text(type)) + "."); }

void ContextId::open() {
    // Checked before locking: the context mutex is not recursive, so opening the same context
    // twice on one thread must end here and not at the lock.
    if (t_opened_context != nullptr) context_error(*this, ContextErrorType::OpenWithoutClose);
    Context* ctx = find_context(*this);
    if (ctx == nullptr) context_error(*this, ContextErrorType::OpenInvalidContext);
    // The table lock is already released at this point, so waiting for a busy context does not
    // hold up lookups of others.
    ctx->mutex.lock();
    t_opened_context = ctx;
    t_opened_context_id = *this;
}

void ContextId::close() {
    if (t_opened_context == nullptr) context_error(*this, ContextErrorType::CloseWithoutOpen);
    if (t_opened_context_id != *this) context_error(*this, ContextErrorType::CloseWrongContext);
    Context* ctx = t_opened_context;
    // The thread's record is cleared before the unlock, so this thread no longer counts the
    // context as its own once another can take it.
    t_opened_context = nullptr;
    t_opened_context_id = ContextId::null();
    ctx->mutex.unlock();
}

bool ContextId::exists() const { return find_context(*this) != nullptr; }

// True means that this call opened the context and the caller has to close it; false means it was
// open already and must be left so. If a different context is open, open() raises the error.
bool ContextId::open_if_not_already() {
    if (t_opened_context != nullptr && t_opened_context_id == *this) return false;
    open();
    return true;
}

// Returns the id so that the caller can reopen the context later, or the null id when nothing was
// open.
ContextId try_close_current_context() {
    if (t_opened_context == nullptr) return ContextId::null();
    ContextId id = t_opened_context_id;
    id.close();
    return id;
}

ContextId get_current_context() {
    if (t_opened_context == nullptr) context_error(ContextId::null(), ContextErrorType::GetContextWithoutOpen);
    return t_opened_context_id;
}

// While the document is being read the work is stored, and create_context runs it after the read
// with the context still open. At other times it runs at once.
void run_when_document_read(std::function<void()> work) {
    Context& ctx = current_context();
    if (ctx.loading) {
        ctx.after_load.push_back(std::move(work));
    } else {
        work();
    }
}

// An unknown document gives the null id instead of an error, so callers have to check for it.
ContextId get_context_from_document(qrml::Document* document) {
    auto& state = context_state();
    std::lock_guard lock(state.lock);
    auto it = state.documents.find(document);
    return it == state.documents.end() ? ContextId::null() : it->second;
}

// Looks the id up in the table, so the context need not be open on this thread.
qrml::Document* ContextId::get_document() {
    Context* ctx = find_context(*this);
    if (ctx == nullptr) context_error(*this, ContextErrorType::GetDocumentInvalidContext);
    return ctx->document;
}

Element* ContextId::get_root_element() {
    Context* ctx = find_context(*this);
    if (ctx == nullptr) context_error(*this, ContextErrorType::GetDocumentInvalidContext);
    return &*ctx->root_element;
}

Element* ContextId::get_autofocus_element() {
    Context* ctx = find_context(*this);
    if (ctx == nullptr) context_error(*this, ContextErrorType::GetAutofocusInvalidContext);
    return ctx->autofocus_element;
}

void ContextId::set_autofocus_element(Element* element) {
    Context* ctx = find_context(*this);
    if (ctx == nullptr) context_error(*this, ContextErrorType::SetAutofocusInvalidContext);
    ctx->autofocus_element = element;
}

// A missing context counts as not capturing, and the setters below ignore it, whereas the getters
// above treat it as fatal.
bool ContextId::captures_input() {
    Context* ctx = find_context(*this);
    return ctx != nullptr && ctx->captures_input;
}

bool ContextId::captures_mouse() {
    Context* ctx = find_context(*this);
    return ctx != nullptr && ctx->captures_mouse;
}

void ContextId::set_captures_input(bool captures) {
    if (Context* ctx = find_context(*this)) ctx->captures_input = captures;
}

void ContextId::set_captures_mouse(bool captures) {
    if (Context* ctx = find_context(*this)) ctx->captures_mouse = captures;
}

// Moves the resource into the open context's table, which owns it from then on, and returns a
// plain pointer to it.
Style* ContextId::add_resource_impl(std::unique_ptr<Style>&& resource) {
    Context& ctx =
        require_open(*this, ContextErrorType::AddResourceWithoutOpen, ContextErrorType::AddResourceToWrongContext);
    // Both this flag and the raw pointer are taken before the move, which leaves the parameter
    // empty.
    bool element = resource->is_element();
    Style* raw = resource.get();
    uint32_t key = ctx.resources.emplace(std::move(resource));
    if (key == slot_map<std::unique_ptr<Style>>::kInvalid) context_error(*this, ContextErrorType::InternalError);
    ResourceId id{key & kKeyMask};
    if (element) {
        auto* e = static_cast<Element*>(raw);
        // The key makes the document id unique among live elements of the context: type name
        // "label" with key 5 gives "label-5".
        e->set_id(std::string(e->get_type_name()) + "-" + std::to_string(key));
        id.slot_id |= ResourceId::kElementBit;
        // Queues a first Update event, so a new element is updated at the next process_updates
        // without asking for it.
        ctx.to_update.insert(id);
    }
    raw->resource_id = id;
    return raw;
}

Style* ContextId::create_style() { return add_resource_impl(std::make_unique<Style>()); }

void ContextId::destroy_resource(ResourceId resource) {
    Context& ctx = require_open(*this, ContextErrorType::DestroyResourceWithoutOpen,
                                ContextErrorType::DestroyResourceInWrongContext);
    uint32_t key = resource.slot_id & kKeyMask;
    std::unique_ptr<Style>* slot = ctx.resources.find(key);
    if (slot == nullptr) context_error(*this, ContextErrorType::DestroyResourceNotFound);
    // The resource is moved out and its slot erased before the destructor runs. An element that
    // destroys its children there then works on a table that is not in the middle of an erase, and
    // its own id no longer resolves.
    std::unique_ptr<Style> owned = std::move(*slot);
    ctx.resources.erase(key);
    owned.reset();
}

void ContextId::destroy_resource(Style* resource) { destroy_resource(resource->get_resource_id()); }

// The list does not own the element; the resource table does. clear_context destroys loose
// elements by resource id, so the element must have one in this context by then.
void ContextId::add_loose_element(Element* element) {
    Context& ctx =
        require_open(*this, ContextErrorType::AddResourceWithoutOpen, ContextErrorType::AddResourceToWrongContext);
    element->loose = true;
    ctx.loose_elements.push_back(element);
}

void ContextId::clear_children() {
    Context& ctx = require_open(*this, ContextErrorType::DestroyResourceWithoutOpen,
                                ContextErrorType::DestroyResourceInWrongContext);
    clear_context(ctx);
}

void ContextId::queue_element_update(ResourceId element) {
    Context& ctx = require_open(*this, ContextErrorType::UpdateElementWithoutContext,
                                ContextErrorType::UpdateElementInWrongContext);
    if (ctx.find_resource(element) == nullptr) context_error(*this, ContextErrorType::UpdateElementInWrongContext);
    // A set, so an element queued several times before the next process_updates gets a single
    // Update event.
    ctx.to_update.insert(element);
}

void ContextId::queue_set_text(Element* element, std::string&& text) {
    Context& ctx = require_open(*this, ContextErrorType::SetTextElementWithoutContext,
                                ContextErrorType::SetTextElementInWrongContext);
    // The id is kept beside the pointer so that process_updates can tell whether the element still
    // exists when the text is applied.
    ctx.to_set_text.push_back({element, element->get_resource_id(), std::move(text)});
}

// Sends the Update events first and applies texts after them. Text that an update handler sets is
// therefore shown in the same pass, while an element it queues for update waits for the next call.
void ContextId::process_updates() {
    Context& ctx = require_open(*this, ContextErrorType::InternalError, ContextErrorType::InternalError);
    std::set<ResourceId> updates = std::move(ctx.to_update);
    // A moved-from set has no guaranteed content, so it is emptied explicitly before handlers add
    // to it.
    ctx.to_update.clear();
    for (ResourceId id : updates) {
        if (!id.is_element()) continue;
        // Looked up afresh because an earlier handler in this loop may have destroyed the element.
        if (Style* s = ctx.find_resource(id)) static_cast<Element*>(s)->handle_event(Event::update());
    }
    std::vector<TextUpdate> texts = std::move(ctx.to_set_text);
    ctx.to_set_text.clear();
    for (TextUpdate& t : texts) {
        Element* target = nullptr;
        // The text was queued before the element had an id, so the live resources are searched for
        // its address. The stored pointer is only compared, and with no match the text is dropped.
        if (t.id.is_null()) {
            for (uint32_t key : ctx.resources.keys()) {
                if (ctx.resources.find(key)->get() == t.element) target = t.element;
            }
        } else if (Style* s = ctx.find_resource(t.id); s && s->is_element()) {
            target = static_cast<Element*>(s);
        }
        if (target) target->get_node()->set_inner_rml(t.text);
    }
}

Style* get_resource_from_current_context(ResourceId resource) {
    if (t_opened_context == nullptr)
        context_error(resource.is_null() ? ContextId::null() : t_opened_context_id,
                      ContextErrorType::GetResourceWithoutOpen);
    Style* s = t_opened_context->find_resource(resource);
    if (s == nullptr) context_error(t_opened_context_id, ContextErrorType::GetResourceFailed);
    return s;
}

Style* ResourceId::operator*() const { return get_resource_from_current_context(*this); }
// The cast is unchecked, so the id must belong to an element and not to a plain style.
Element* ResourceId::as_element() const { return static_cast<Element*>(get_resource_from_current_context(*this)); }

// Only the create_context overload without arguments applies this sheet, at the moment of
// creation, so load it before making such contexts. If the file cannot be read, a message is shown
// and the previous sheet stays.
void init_styling(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        message_box(("Failed to load the UI style sheet " + path.string()).c_str());
        return;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto& state = context_state();
    std::lock_guard lock(state.lock);
    state.style_sheet = qrml::StyleSheet::parse(text, path.filename().string());
}

ContextId create_context(qrml::Document* document) { return insert_context(document, true); }

ContextId create_context(const std::filesystem::path& path) {
    ContextId id = insert_context(nullptr, false);
    // Opened before the read because elements created while the document loads need an open
    // context to be added to.
    id.open();
    Context* ctx = t_opened_context;
    ctx->loading = true;
    qrml::Document* document = load_document(path);
    // Cleared before the stored work runs, so that anything this work passes to
    // run_when_document_read is run directly.
    ctx->loading = false;
    std::vector<std::function<void()>> after_load = std::exchange(ctx->after_load, {});
    if (document != nullptr) {
        ctx->document = document;
        // The root element was built around the placeholder, so it has to be pointed at the real
        // document before the stored work uses it.
        ctx->root_element->base = document;
        {
            std::lock_guard lock(context_state().lock);
            context_state().documents.emplace(document, id);
        }
        for (std::function<void()>& work : after_load) work();
    } else {
        // The context stays in the table on its placeholder document and its id is still returned.
        // The stored work is discarded.
        message_box(("Failed to load the UI document " + path.string()).c_str());
    }
    id.close();
    return id;
}

ContextId create_context() {
    qrml::Document* document = create_empty_document();
    {
        // Held just for handing over the sheet and released before the context is opened below,
        // since a context's mutex is taken ahead of this lock.
        std::lock_guard lock(context_state().lock);
        document->set_style_sheet(context_state().style_sheet);
    }
    ContextId id = insert_context(document, true);
    id.open();
    Element* root = id.get_root_element();
    root->shim = false;
    root->set_width(100, Unit::Percent);
    root->set_height(100, Unit::Percent);
    root->set_display(Display::Flex);
    id.close();
    // A new context starts hidden, so it has to be shown explicitly.
    document->hide();
    return id;
}

void destroy_context(ContextId id) {
    auto& state = context_state();
    if (find_context(id) == nullptr) context_error(id, ContextErrorType::DestroyInvalidContext);
    // Waits until another thread that has the context open closes it.
    id.open();
    clear_context(*t_opened_context);
    // Read while the context is open, since the map entry is removed after it has been closed.
    qrml::Document* document = t_opened_context->document;
    // Closed before the erase below, because a mutex must not be destroyed while it is locked.
    id.close();
    std::lock_guard lock(state.lock);
    // A later document at the same address must not resolve to the destroyed context.
    auto it = state.documents.find(document);
    // The id is compared because emplace keeps an existing entry: if two contexts were made for
    // one document, the map still names the first, and destroying the second must not remove it.
    if (it != state.documents.end() && it->second == id) state.documents.erase(it);
    state.contexts.erase(id.slot_id);
}

// Clears the contexts one by one and then drops the whole table. The calling thread must have no
// context open: its mutex would be locked a second time, and the thread's record is reset to null
// below.
void destroy_all_contexts() {
    hide_all_contexts();
    auto& state = context_state();
    std::vector<uint32_t> keys;
    {
        std::lock_guard lock(state.lock);
        keys = state.contexts.keys();
    }
    // A context's own lock is taken before the table lock everywhere (an open context looks itself up), so the
    // table lock is not held while each context is cleared.
    for (uint32_t key : keys) {
        Context* ctx = find_context(ContextId{key});
        // The keys are a snapshot, so a context may have gone before its turn comes.
        if (ctx == nullptr) continue;
        std::lock_guard context_lock(ctx->mutex);
        // Marks the context as open by hand, since its mutex is already held and open() would lock
        // it again. clear_context needs this record.
        t_opened_context = ctx;
        t_opened_context_id = ContextId{key};
        clear_context(*ctx);
        t_opened_context = nullptr;
        t_opened_context_id = ContextId::null();
    }
    std::lock_guard lock(state.lock);
    // Runs the context destructors, which release the remaining styles and the root elements. The
    // context mutexes have been unlocked by now.
    state.contexts.clear();
    state.documents.clear();
}

}  // namespace vanticui
