// A context: a screen-sized area holding documents in show order.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui/engine/data_model.h"
#include "ui/engine/document.h"

namespace qrml {

class System;

class Context {
public:
    Context(System& system, std::string name, Vec2i dimensions);
    ~Context();

    const std::string& name() const { return name_; }
    Vec2i dimensions() const { return dimensions_; }
    void set_dimensions(Vec2i dimensions);
    // Pixels per density-independent pixel.
    float dp_ratio() const { return dp_ratio_; }
    void set_dp_ratio(float ratio);

    // Loads an RML file; null (with "file:line: what" reported) when it is malformed or unreadable.
    Document* load_document(const std::string& path);
    Document* load_document_from_memory(std::string_view rml, const std::string& source_url);
    Document* create_document(const std::string& root_tag = "body");
    // Adopts a document built elsewhere (for instance a free-standing one).
    Document* adopt_document(std::unique_ptr<Document> document);
    void unload_document(Document* document);

    size_t document_count() const { return documents_.size(); }
    Document* document(size_t index) const { return documents_[index].get(); }
    // Shown documents, back to front.
    std::vector<Document*> shown_documents() const;
    void pull_to_front(Document* document);

    // Input. Each returns false when a listener stopped the event (it was consumed), true otherwise.
    // Positions are in context pixels; buttons are 0 (primary), 1 (secondary), 2 (middle).
    bool process_mouse_move(int x, int y, int modifiers = 0);
    bool process_mouse_button_down(int button, int modifiers = 0);
    bool process_mouse_button_up(int button, int modifiers = 0);
    // Positive deltas scroll down, in notches of the wheel.
    bool process_mouse_wheel(float delta, int modifiers = 0);
    bool process_mouse_leave();
    bool process_key_down(int key_identifier, int modifiers = 0);
    bool process_key_up(int key_identifier, int modifiers = 0);
    bool process_text_input(std::string_view text);

    // Focus leaf: the element keys and text go to (null when nothing has focus).
    Element* focus_element() const { return focus_.get(); }
    bool set_focus(Element* element, bool visible);
    // Element the primary button went down on, while it is held.
    Element* active_element() const { return active_.get(); }
    Element* drag_element() const { return dragging_ ? drag_.get() : nullptr; }
    Vec2i mouse_position() const { return mouse_; }

    Element* hover_element() const { return hover_; }
    // Topmost visible element whose border box holds the point.
    Element* element_at_point(Vec2 point) const;
    // Moves :hover to the element under the point and its ancestors.
    void set_mouse_position(Vec2 point);
    // Forgets an element that is about to leave the tree.
    void forget(Element* element);

    // Data models, one per name: a second model of a name gives an invalid constructor. Documents bind to a
    // model through data-model when they load, so the model is made first.
    DataModelConstructor create_data_model(const std::string& name);
    DataModel* get_data_model(const std::string& name) const;
    bool remove_data_model(const std::string& name);

    // Data views of models with dirty variables, then the documents' style, layout and geometry.
    void update();
    void render();

private:
    friend class Document;
    void mark_all_dirty();
    void document_shown(Document* document, FocusFlag flag);
    void document_hidden(Document* document);
    void set_hover(Element* next);
    Element* key_target() const;
    void key_default_action(Element* target, int key, int modifiers);
    Dictionary mouse_parameters(int button = -1) const;

    System& system_;
    std::string name_;
    Vec2i dimensions_;
    float dp_ratio_ = 1.0f;
    // Models are declared first so documents (whose elements hold the models' listeners) go first.
    std::vector<std::unique_ptr<DataModel>> models_;
    std::vector<std::unique_ptr<Document>> documents_;  // show order: last is in front
    // Documents whose markup failed part-way: elements their instancers made may already be referenced by code
    // outside the engine, so their nodes live as long as the context, never shown.
    std::vector<std::unique_ptr<Document>> failed_documents_;
    Element* hover_ = nullptr;
    ElementRef focus_;
    ElementRef active_;
    ElementRef drag_;
    bool dragging_ = false;
    bool primary_down_ = false;
    Vec2i mouse_;
    Vec2i press_position_;
    int modifiers_ = 0;
};

}  // namespace qrml
