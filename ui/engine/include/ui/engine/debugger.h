// Debugger: an overlay that outlines the element under the pointer and lists what the engine knows of it.
#pragma once

#include <string>

#include "ui/engine/element.h"

namespace qrml {

class Context;
class Document;

class Debugger {
public:
    explicit Debugger(Context& context);
    ~Debugger();
    Debugger(const Debugger&) = delete;
    Debugger& operator=(const Debugger&) = delete;

    bool visible() const;
    void set_visible(bool visible);
    void toggle() { set_visible(!visible()); }
    // Follows the element under the pointer; call once per frame before the context renders.
    void update();
    Element* inspected() const { return inspected_.get(); }

    // Tag, id, classes, border box, computed display and visibility, focus and tab-index, one per line.
    static std::string describe(const Element& element);

private:
    Context& context_;
    Document* document_ = nullptr;
    Element* outline_ = nullptr;
    Element* panel_ = nullptr;
    ElementRef inspected_;
    std::string shown_text_;
};

}  // namespace qrml
