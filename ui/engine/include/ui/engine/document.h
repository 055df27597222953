// A document: the root element of one loaded or built interface, with its style sheet.
#pragma once

#include <memory>
#include <string>

#include "ui/engine/element.h"

namespace qrml {

class Context;
class System;
struct DrawList;

enum class FocusFlag { None, Document, Keep, Auto };

class Document : public Element {
public:
    Document(System& system, std::string tag);
    ~Document() override;

    System& system() const { return system_; }
    Context* context() const { return context_; }
    // Folder that relative sources and links resolve against (empty for built documents).
    const std::string& folder() const { return folder_; }
    const std::string& source_url() const { return source_url_; }
    void set_source_url(const std::string& url);

    std::unique_ptr<Element> create_element(const std::string& tag);
    std::unique_ptr<Element> create_text_node(std::string text);

    void set_style_sheet(std::shared_ptr<StyleSheet> sheet);
    const std::shared_ptr<StyleSheet>& style_sheet() const { return sheet_; }

    void show(FocusFlag focus = FocusFlag::Auto);
    void hide();
    bool is_shown() const { return shown_; }
    FocusFlag last_focus_flag() const { return focus_flag_; }
    void pull_to_front();
    // The context's focus leaf when it lies in this document.
    Element* focus_leaf() const;

    // Joins a source to the document's folder; a source beginning with '?' is returned unchanged.
    std::string resolve_source(const std::string& src) const;

    // Style, layout and geometry, each only when something it depends on changed.
    void update();
    // Forgets every computed result, so the next update redoes all passes.
    void invalidate();
    bool style_dirty = true;
    bool layout_dirty = true;
    bool geometry_dirty = true;
    DrawList& draw_list() { return *draw_list_; }

private:
    friend class Context;
    void internals_of_new(Element* e);
    System& system_;
    Context* context_ = nullptr;
    std::string folder_;
    std::string source_url_;
    std::shared_ptr<StyleSheet> sheet_;
    bool shown_ = false;
    FocusFlag focus_flag_ = FocusFlag::None;
    ElementRef last_focus_;
    std::unique_ptr<DrawList> draw_list_;
};

}  // namespace qrml
