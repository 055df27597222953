// The UI functions mods call by name: each unpacks its guest arguments, does one operation on the context open on
// the calling thread and writes its result back. Families of style setters share one template each.
#include "ui/framework/ui_api.h"

#include "console/runtime/overlays.h"
#include "ui/core/ui_state.h"
#include "ui/framework/ui_value_widgets.h"
#include "ui/framework/ui_widgets.h"
#include "ui_api_guest.h"

namespace vanticui {
namespace {

using guest::arg;
using guest::arg_float;

using guest::kNone;
using guest::kRoot;

// A setter's resource: -2 the open context's root, else a style or element of the open context.
Style* resource_arg(uint32_t id) {
    // The root id is tested first because it is a reserved number and not the slot of a resource.
    // Since it stands for the root of the context open at the time of the call, the same -2
    // reaches different elements as contexts are opened and closed.
    if (id == kRoot) return get_current_context().get_root_element();
    return *ResourceId{id};
}

// Turns an id into an element or ends in a mod fault with the caller's text. The is_element test
// has to come before the cast, because static_cast does not check the type and a plain style would
// be used as an element.
Element* element_arg(uint32_t id, const char* refusal) {
    if (id == kNone) mod_fatal_error(refusal);
    Style* style = resource_arg(id);
    if (!style->is_element()) mod_fatal_error(refusal);
    return static_cast<Element*>(style);
}

// A creator's parent: -1 none, -2 the root of the given context, else an element of the open context.
Element* parent_arg(ContextId context, uint32_t id) {
    // A null parent is a valid result and means the new element is created without one. The root
    // case asks the context passed in, while other ids are looked up through ResourceId, so a mod
    // should have that same context open when it names an ordinary parent.
    if (id == kNone) return nullptr;
    if (id == kRoot) return context.get_root_element();
    Style* style = *ResourceId{id};
    if (!style->is_element()) mod_fatal_error("attempted to create an element under a style");
    return static_cast<Element*>(style);
}

// Constructs a T with the parent followed by the forwarded arguments, then returns the new slot id
// to the mod. Mods handle elements by this id and never receive the host pointer.
template <typename T, typename... Args>
void create(vantic_context* ctx, ContextId context, Element* parent, Args&&... args) {
    T* created = context.create_element<T>(parent, std::forward<Args>(args)...);
    guest::return_int(ctx, int32_t(created->get_resource_id().slot_id));
}

// The setter is a template argument, not a runtime one, so each instantiation is an ordinary
// function with the export signature and can be stored in the export table. The float arrives as
// raw bits in an integer argument, and the unit as its enum number.
template <void (Style::*Setter)(float, Unit)>
void length_setter(uint8_t* rdram, vantic_context* ctx) {
    (resource_arg(arg(rdram, ctx, 0))->*Setter)(arg_float(rdram, ctx, 1), Unit(arg(rdram, ctx, 2)));
}

// Serves setters whose value is an enum or another type that can be cast from a 32-bit word. The
// number a mod passes is the enumerator's value, so renumbering such an enum changes what mods
// get.
template <typename Value, void (Style::*Setter)(Value)>
void keyword_setter(uint8_t* rdram, vantic_context* ctx) {
    (resource_arg(arg(rdram, ctx, 0))->*Setter)(Value(arg(rdram, ctx, 1)));
}

template <void (Style::*Setter)()>
void auto_setter(uint8_t* rdram, vantic_context* ctx) {
    (resource_arg(arg(rdram, ctx, 0))->*Setter)();
}

template <void (Style::*Setter)(float)>
void number_setter(uint8_t* rdram, vantic_context* ctx) {
    (resource_arg(arg(rdram, ctx, 0))->*Setter)(arg_float(rdram, ctx, 1));
}

template <void (Style::*Setter)(const Color&)>
void color_setter(uint8_t* rdram, vantic_context* ctx) {
    // Argument 1 is the guest address of four colour bytes, not a packed colour.
    Style* style = resource_arg(arg(rdram, ctx, 0));
    (style->*Setter)(guest::read_color(rdram, arg(rdram, ctx, 1), "a colour"));
}

}  // namespace
}  // namespace vanticui

extern "C" {

using namespace vanticui;

void vanticui_create_context(uint8_t*, vantic_context* ctx) {
    guest::return_int(ctx, int32_t(create_context().slot_id));
}
// Setters and ordinary resource ids work on the context open on the calling thread, so a mod opens
// a context first, makes its changes and then closes it.
void vanticui_open_context(uint8_t* rdram, vantic_context* ctx) { ContextId{arg(rdram, ctx, 0)}.open(); }
void vanticui_close_context(uint8_t* rdram, vantic_context* ctx) { ContextId{arg(rdram, ctx, 0)}.close(); }
// Returns the reserved root id without looking at any context. The id is resolved when it is used,
// as the guest constant kRoot: -2 is 0xFFFFFFFE as an unsigned word.
void vanticui_context_root(uint8_t*, vantic_context* ctx) { guest::return_int(ctx, -2); }
void vanticui_show_context(uint8_t* rdram, vantic_context* ctx) { show_context(ContextId{arg(rdram, ctx, 0)}, ""); }
void vanticui_hide_context(uint8_t* rdram, vantic_context* ctx) { hide_context(ContextId{arg(rdram, ctx, 0)}); }

void vanticui_set_context_captures_input(uint8_t* rdram, vantic_context* ctx) {
    // Any non-zero word counts as true.
    ContextId{arg(rdram, ctx, 0)}.set_captures_input(arg(rdram, ctx, 1) != 0);
}

void vanticui_set_context_captures_mouse(uint8_t* rdram, vantic_context* ctx) {
    ContextId{arg(rdram, ctx, 0)}.set_captures_mouse(arg(rdram, ctx, 1) != 0);
}

void vanticui_create_style(uint8_t* rdram, vantic_context* ctx) {
    // A style gets its id from the same kind of slot as an element, which is why the setters
    // accept either and the element-only exports have to test is_element.
    Style* style = ContextId{arg(rdram, ctx, 0)}.create_style();
    guest::return_int(ctx, int32_t(style->get_resource_id().slot_id));
}

void vanticui_create_element(uint8_t* rdram, vantic_context* ctx) {
    ContextId context{arg(rdram, ctx, 0)};
    create<Element>(ctx, context, parent_arg(context, arg(rdram, ctx, 1)));
}

void vanticui_create_button(uint8_t* rdram, vantic_context* ctx) {
    ContextId context{arg(rdram, ctx, 0)};
    Element* parent = parent_arg(context, arg(rdram, ctx, 1));
    // The string is copied out of guest memory before the button is created, so a bad address ends
    // in a mod fault with no half-built element.
    const std::string text = guest::read_string(rdram, arg(rdram, ctx, 2), "a button's text");
    create<Button>(ctx, context, parent, text, ButtonStyle(arg(rdram, ctx, 3)));
}

void vanticui_create_label(uint8_t* rdram, vantic_context* ctx) {
    ContextId context{arg(rdram, ctx, 0)};
    Element* parent = parent_arg(context, arg(rdram, ctx, 1));
    const std::string text = guest::read_string(rdram, arg(rdram, ctx, 2), "a label's text");
    create<Label>(ctx, context, parent, text, LabelStyle(arg(rdram, ctx, 3)));
}

void vanticui_create_span(uint8_t* rdram, vantic_context* ctx) {
    ContextId context{arg(rdram, ctx, 0)};
    Element* parent = parent_arg(context, arg(rdram, ctx, 1));
    const std::string text = guest::read_string(rdram, arg(rdram, ctx, 2), "a span's text");
    create<Span>(ctx, context, parent, text);
}

void vanticui_create_textinput(uint8_t* rdram, vantic_context* ctx) {
    ContextId context{arg(rdram, ctx, 0)};
    // The final true selects the plain text field; the password export below differs from this one
    // in that flag alone.
    create<TextInput>(ctx, context, parent_arg(context, arg(rdram, ctx, 1)), true);
}

void vanticui_create_passwordinput(uint8_t* rdram, vantic_context* ctx) {
    ContextId context{arg(rdram, ctx, 0)};
    create<TextInput>(ctx, context, parent_arg(context, arg(rdram, ctx, 1)), false);
}

void vanticui_create_labelradio(uint8_t* rdram, vantic_context* ctx) {
    ContextId context{arg(rdram, ctx, 0)};
    Element* parent = parent_arg(context, arg(rdram, ctx, 1));
    const uint32_t options = arg(rdram, ctx, 2);
    const uint32_t count = arg(rdram, ctx, 3);
    // The whole list is checked before the radio exists. The count is widened to 64 bits before
    // the multiplication, so 0x40000000 entries give 0x100000000 bytes and not a wrapped 0. With a
    // count of 0 the list address is not looked at, so it may be anything.
    if (count != 0) guest::check_range(options, uint64_t(count) * 4, "a radio group's option list");
    Radio* radio = context.create_element<Radio>(parent);
    // The list holds guest addresses of strings, one 32-bit word each, so every option takes two
    // reads. Option 2, for example, has its address at options + 8. The order of the list becomes
    // the order of the add_option calls.
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t text = guest::read_word(rdram, options + i * 4, "a radio group's option list");
        radio->add_option(guest::read_string(rdram, text, "a radio option's text"));
    }
    guest::return_int(ctx, int32_t(radio->get_resource_id().slot_id));
}

void vanticui_create_slider(uint8_t* rdram, vantic_context* ctx) {
    ContextId context{arg(rdram, ctx, 0)};
    Element* parent = parent_arg(context, arg(rdram, ctx, 1));
    Slider* slider = context.create_element<Slider>(parent, SliderType(arg(rdram, ctx, 2)));
    // Bounds and step go in before the value, so set_value already works with the mod's range and
    // not the default 0 to 100. Arguments 4, 5 and 6 no longer fit in registers and come from the
    // stack at sp + 16, sp + 20 and sp + 24.
    slider->set_min_value(arg_float(rdram, ctx, 3));
    slider->set_max_value(arg_float(rdram, ctx, 4));
    slider->set_step_value(arg_float(rdram, ctx, 5));
    slider->set_value(arg_float(rdram, ctx, 6));
    guest::return_int(ctx, int32_t(slider->get_resource_id().slot_id));
}

void vanticui_destroy_element(uint8_t* rdram, vantic_context* ctx) {
    // Argument 0 is the parent and argument 1 the child to remove. The root id is accepted for the
    // parent, so top-level elements can be removed as well.
    Style* parent = resource_arg(arg(rdram, ctx, 0));
    if (!parent->is_element()) {
        mod_fatal_error("attempted to remove child from non-element or element not found in context");
    }
    // remove_child reports failure by returning false, which is turned into a mod fault so that a
    // wrong parent does not pass unnoticed.
    if (!static_cast<Element*>(parent)->remove_child(ResourceId{arg(rdram, ctx, 1)})) {
        mod_fatal_error("attempted to remove child from wrong parent");
    }
}

void vanticui_set_text(uint8_t* rdram, vantic_context* ctx) {
    Element* element =
        element_arg(arg(rdram, ctx, 0), "attempted to set text of non-element or element not found in context");
    element->set_text(guest::read_string(rdram, arg(rdram, ctx, 1), "a text"));
}

void vanticui_get_input_value_u32(uint8_t* rdram, vantic_context* ctx) {
    Element* element =
        element_arg(arg(rdram, ctx, 0), "attempted to get value of non-element or element not found in context");
    // The integer result goes back in r2, while the float variant below uses f0, so the mod has to
    // declare the matching return type.
    guest::return_int(ctx, int32_t(element->get_input_value_u32()));
}

void vanticui_get_input_value_float(uint8_t* rdram, vantic_context* ctx) {
    Element* element =
        element_arg(arg(rdram, ctx, 0), "attempted to get value of non-element or element not found in context");
    guest::return_float(ctx, element->get_input_value_float());
}

void vanticui_get_input_text(uint8_t* rdram, vantic_context* ctx) {
    Element* element =
        element_arg(arg(rdram, ctx, 0), "attempted to get input text of non-element or element not found in context");
    // Each call allocates a new block in the mod heap and returns its guest address. No record of
    // the block is kept here, so releasing it is up to the mod.
    guest::return_int(ctx, int32_t(guest::copy_to_mod_heap(rdram, element->get_input_text(), "an input text")));
}

void vanticui_set_input_value_u32(uint8_t* rdram, vantic_context* ctx) {
    Element* element =
        element_arg(arg(rdram, ctx, 0), "attempted to set value of non-element or element not found in context");
    // set_input_value is virtual, so the widget decides what the number means: Slider and Radio
    // each have their own override.
    element->set_input_value(ElementValue{arg(rdram, ctx, 1)});
}

void vanticui_set_input_value_float(uint8_t* rdram, vantic_context* ctx) {
    Element* element =
        element_arg(arg(rdram, ctx, 0), "attempted to set value of non-element or element not found in context");
    element->set_input_value(ElementValue{arg_float(rdram, ctx, 1)});
}

void vanticui_set_input_text(uint8_t* rdram, vantic_context* ctx) {
    Element* element =
        element_arg(arg(rdram, ctx, 0), "attempted to set input text of non-element or element not found in context");
    element->set_input_text(guest::read_string(rdram, arg(rdram, ctx, 1), "an input text"));
}

// Shared by the navigation exports so that they refuse a bad id with the same text. It is static
// because it is a helper and not an export.
static Element* nav_element(uint8_t* rdram, vantic_context* ctx) {
    return element_arg(arg(rdram, ctx, 0),
                       "attempted to set navigation on non-element or element not found in context");
}

void vanticui_set_nav_auto(uint8_t* rdram, vantic_context* ctx) {
    nav_element(rdram, ctx)->set_nav_auto(NavDirection(arg(rdram, ctx, 1)));
}

void vanticui_set_nav_none(uint8_t* rdram, vantic_context* ctx) {
    nav_element(rdram, ctx)->set_nav_none(NavDirection(arg(rdram, ctx, 1)));
}

void vanticui_set_nav(uint8_t* rdram, vantic_context* ctx) {
    Element* element = nav_element(rdram, ctx);
    // The target passes the same tests as the element, so -1 is refused here and cannot be used to
    // clear a direction; vanticui_set_nav_none exists for that.
    Element* target =
        element_arg(arg(rdram, ctx, 2),
                    "attempted to set element navigation to non-element or target element not found in context");
    element->set_nav(NavDirection(arg(rdram, ctx, 1)), target);
}

void vanticui_register_callback(uint8_t* rdram, vantic_context* ctx) {
    Element* element = element_arg(arg(rdram, ctx, 0),
                                   "attempted to register callback on non-element or element not found in context");
    // The open context is passed along because a queued callback carries a context id, which
    // vantic_run_ui_callbacks opens around the mod's function. Arguments 1 and 2 are the guest
    // function and the user data handed back to it.
    element->register_callback(get_current_context(), arg(rdram, ctx, 1), arg(rdram, ctx, 2));
}

}  // extern "C"

namespace vanticui {

#include "ui_api_table.inc"

// Joins the main table and the image table on the first call. The static is initialised once even
// when threads arrive together, and the returned reference stays valid until the program shuts
// down.
const std::vector<UiExport>& ui_export_table() {
    static const std::vector<UiExport> table = [] {
        std::vector<UiExport> all(std::begin(kUiExports), std::end(kUiExports));
        const std::vector<UiExport>& images = ui_image_export_table();
        all.insert(all.end(), images.begin(), images.end());
        return all;
    }();
    return table;
}

void register_ui_exports() {
    // Loops over kUiExports and not over ui_export_table(), because the joined table also holds
    // the image entries, which register_ui_image_exports registers itself. Using the joined table
    // here would register those twice.
    for (const UiExport& entry : kUiExports) vantic::overlays::register_base_export(entry.name, entry.function);
    register_ui_image_exports();
    vantic::overlays::register_base_export("vantic_run_ui_callbacks", &vantic_run_ui_callbacks);
}

}  // namespace vanticui
