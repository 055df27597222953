// Translation of the engine's events on an element's node into UI events, and the RML text helpers.
#include <string>

#include "ui/core/ui_element.h"
#include "ui/engine/document.h"

namespace vanticui {
namespace {

bool is(const qrml::Event& e, const char* type) { return e.type() == type; }

// A parameter the event does not carry reads as 0.
float param(const qrml::Event& e, const char* name) { return static_cast<float>(e.float_parameter(name, 0.0)); }

// The engine's key identifiers of the arrows, in the order of the navigation directions.
constexpr int64_t kArrowKeys[] = {91, 92, 93, 90};

}  // namespace

// Works in a single pass, so the ampersands it inserts are not escaped again: "a<b" becomes
// "a&lt;b". A newline turns into a line break tag, and the reserved size is only a lower bound.
std::string escape_rml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '\n':
                out += "<br/>";
                break;
            case '"':
                out += "&quot;";
                break;
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
                break;
        }
    }
    return out;
}

// Keeps 0 to 2 and folds everything else, negative values included, into 3.
uint32_t convert_rml_mouse_button(int64_t index) { return index >= 0 && index <= 2 ? static_cast<uint32_t>(index) : 3; }

void Element::translate_event(qrml::Event& e) {
    if (is(e, "mousedown") || is(e, "mouseup")) {
        // The default of -1 makes an event without a button fail the range check, so it is dropped
        // like buttons above 2.
        int64_t button = e.int_parameter("button", -1);
        if (button >= 0 && button <= 2) {
            handle_event(Event::mousebutton(param(e, "mouse_x"), param(e, "mouse_y"), convert_rml_mouse_button(button),
                                            is(e, "mousedown")));
        }
    } else if (is(e, "click")) {
        handle_event(Event::click(param(e, "mouse_x"), param(e, "mouse_y")));
    } else if (is(e, "drag")) {
        handle_event(Event::drag(param(e, "mouse_x"), param(e, "mouse_y"), DragPhase::Move));
    } else if (is(e, "keydown")) {
        // The default 0 matches no entry in kArrowKeys, so a missing key raises nothing. Key 93
        // sits at index 2 and becomes direction 2, which Style::nav_property maps to NavDown.
        int64_t key = e.int_parameter("key_identifier", 0);
        for (uint32_t dir = 0; dir < 4; ++dir) {
            if (key == kArrowKeys[dir]) handle_event(Event::navigate(static_cast<NavDirection>(dir)));
        }
    }
    // Mouse buttons, clicks, drag moves and keys are handled above in any phase, so an element
    // also sees those of its descendants. What follows counts only when this node is the target;
    // otherwise moving between two children would look like the parent losing and regaining hover.
    if (e.phase() != qrml::EventPhase::Target) return;
    if (is(e, "mouseover") || is(e, "mouseout")) {
        handle_event(Event::hover(is(e, "mouseover")));
    } else if (is(e, "focus") || is(e, "blur")) {
        handle_event(Event::focus(is(e, "focus")));
    } else if (is(e, "dragstart") || is(e, "dragend")) {
        handle_event(Event::drag(param(e, "mouse_x"), param(e, "mouse_y"),
                                 is(e, "dragstart") ? DragPhase::Start : DragPhase::End));
    } else if (is(e, "change") && (events_enabled & event_bit(EventType::Text))) {
        // The new text is read from the node's attribute, not from the event, and without that
        // attribute no event is raised.
        if (const std::string* value = base->attribute("value")) handle_event(Event::text_event(*value));
    }
}

// Runs the translation in the context that owns the target's document, which may differ from the
// caller's. The caller's context is closed first and reopened last, so the two are not held
// together.
void Element::ProcessEvent(qrml::Event& e) {
    ContextId previous = try_close_current_context();
    qrml::Element* target = e.target_element();
    qrml::Document* doc = target ? target->owner_document() : nullptr;
    ContextId ctx = doc ? get_context_from_document(doc) : ContextId::null();
    // Remembers whether this call did the opening, so that a context that was already open is not
    // closed below.
    bool opened = !ctx.is_null() && ctx.open_if_not_already();
    translate_event(e);
    if (opened) ctx.close();
    if (!previous.is_null()) previous.open();
}

}  // namespace vanticui
