/*
 * Builds and drives an options screen: a header with a back button and title, a scrolling column
 * of option rows, and a label that describes the current row. build_config_sub_menu loads the
 * document into a context of its own, whose id is kept at namespace level for the back handling,
 * and returns the menu found in it. Rows enter through the three typed add methods, which create
 * the row and pass it to add_option for its texts, callbacks and navigation. Hover and focus both
 * end in set_description_option_element, which picks the text to show. Value changes travel from
 * the control through its row to the caller's callback, with the option id in front.
 */
#include "ui/menus/config_sub_menu.h"

#include "base/platform/log.h"
#include "menu_type.h"
#include "ui/core/ui_state.h"
#include "ui/engine/document.h"
#include "ui/menus/custom_elements.h"
#include "ui/menus/menu_controller.h"
#include "ui/menus/mod_menu.h"

namespace vanticui {
namespace {

// Null until the first build, then the context of the latest build, even when that document turned
// out to hold no menu.
ContextId sub_menu_context = ContextId::null();

}  // namespace

// The name label is created here, before the derived constructor adds its control, so the name
// precedes the control in the column.
ConfigOptionElement::ConfigOptionElement(Element* parent) : Element(parent) {
    get_node()->add_event_listener("mouseover", &hover_listener);
    get_node()->add_event_listener("mouseout", &hover_listener);
    set_display(Display::Flex);
    set_flex_direction(FlexDirection::Column);
    set_gap(16);
    set_height(100);
    name_label = get_current_context().create_element<Label>(this, LabelStyle::Normal);
    use_menu_type(name_label, MenuText::Name);
}

// The node was given the address of this row's listener, so both registrations must end before the
// row is gone.
ConfigOptionElement::~ConfigOptionElement() {
    get_node()->remove_event_listener("mouseover", &hover_listener);
    get_node()->remove_event_listener("mouseout", &hover_listener);
}

void ConfigOptionElement::HoverListener::process_event(qrml::Event& event) {
    // As the framework does for its own events: the row's context is the open one while it reacts.
    ContextId previous = try_close_current_context();
    qrml::Document* doc = row->get_node()->owner_document();
    ContextId ctx = doc ? get_context_from_document(doc) : ContextId::null();
    // Remembers whether this call did the opening, so a context that was already open is not
    // closed below. If the row's own context was current, it is closed above, opened here, closed
    // again and reopened at the end, and so finishes as it began. Without a document the row still
    // gets its hover event.
    bool opened = !ctx.is_null() && ctx.open_if_not_already();
    row->process_event(Event::hover(event.type() == "mouseover"));
    if (opened) ctx.close();
    if (!previous.is_null()) previous.open();
}

void ConfigOptionElement::set_name(std::string_view name) {
    option_name = name;
    name_label->set_text(name);
}

void ConfigOptionElement::process_event(const Event& e) {
    // The type is tested first because std::get throws when the variant holds another alternative.
    if (e.type != EventType::Hover || !hover_callback) return;
    hover_callback(this, std::get<EventHover>(e.variant).active);
}

// Reads option_id at the time of the call, since add_option sets it only after the constructor has
// wired up the control.
void ConfigOptionElement::report_focus(bool focused) {
    if (focus_callback) focus_callback(option_id, focused);
}

ConfigOptionSlider::ConfigOptionSlider(Element* parent, double value, double min, double max, double step, bool percent,
                                       std::function<void(const std::string&, double)> callback)
    : ConfigOptionElement(parent), change_callback(std::move(callback)) {
    focus_element =
        get_current_context().create_element<Slider>(this, percent ? SliderType::Percent : SliderType::Double);
    focus_element->set_max_width(380);
    // Range and step are set before the value they apply to, and the change callback is added
    // after it, so the starting value is set with no listener attached.
    focus_element->set_min_value(min);
    focus_element->set_max_value(max);
    focus_element->set_step_value(step);
    focus_element->set_value(value);
    focus_element->add_value_changed_callback([this](double v) { slider_value_changed(v); });
    focus_element->set_focus_callback([this](bool focused) { report_focus(focused); });
}

void ConfigOptionSlider::slider_value_changed(double value) {
    if (change_callback) change_callback(option_id, value);
}

ConfigOptionTextInput::ConfigOptionTextInput(Element* parent, std::string_view text,
                                             std::function<void(const std::string&, const std::string&)> callback)
    : ConfigOptionElement(parent), change_callback(std::move(callback)) {
    focus_element = get_current_context().create_element<TextInput>(this, true);
    focus_element->set_max_width(400);
    focus_element->set_text(text);
    // Added after set_text, so filling in the stored text does not go through text_changed. The
    // lambda holds this, so the row must live as long as its input can call back.
    focus_element->add_text_changed_callback([this](const std::string& t) { text_changed(t); });
    focus_element->set_focus_callback([this](bool focused) { report_focus(focused); });
}

void ConfigOptionTextInput::text_changed(const std::string& text) {
    if (change_callback) change_callback(option_id, text);
}

ConfigOptionRadio::ConfigOptionRadio(Element* parent, uint32_t index, const std::vector<std::string>& choices,
                                     std::function<void(const std::string&, uint32_t)> callback)
    : ConfigOptionElement(parent), change_callback(std::move(callback)) {
    focus_element = get_current_context().create_element<Radio>(this);
    // The choices must exist before an index can refer to them. With three choices, indexes 0 to 2
    // select one and 3 clears the selection. The change callback comes last, so neither path
    // reports a change.
    for (const std::string& choice : choices) focus_element->add_option(choice);
    use_menu_type(focus_element);
    if (index < choices.size()) {
        focus_element->set_index(index);
    } else {
        // A stored index past the choices selects none of them.
        focus_element->clear_selection();
    }
    focus_element->add_index_changed_callback([this](uint32_t i) { index_changed(i); });
    focus_element->set_focus_callback([this](bool focused) { report_focus(focused); });
}

// Reports the position in the choices vector, not the choice's text.
void ConfigOptionRadio::index_changed(uint32_t index) {
    if (change_callback) change_callback(option_id, index);
}

ConfigSubMenu::ConfigSubMenu(Element* parent) : Element(parent) {
    ContextId ctx = get_current_context();
    set_display(Display::Flex);
    set_flex(1, 1, 100, Unit::Percent);
    set_flex_direction(FlexDirection::Column);
    set_height(100, Unit::Percent);

    header_container = ctx.create_element<Container>(this, FlexDirection::Row, JustifyContent::FlexStart);
    header_container->set_flex_grow(0);
    header_container->set_align_items(AlignItems::Center);
    header_container->set_padding(12);
    header_container->set_gap(24);
    back_button = ctx.create_element<Button>(header_container, "Back", ButtonStyle::Secondary);
    // Captures nothing because back_button_pressed works on the shared context id alone, which
    // also lets press_config_sub_menu_back call it without a menu pointer.
    back_button->add_pressed_callback([] { back_button_pressed(); });
    title_label = ctx.create_element<Label>(header_container, "Title", LabelStyle::Large);
    use_menu_type(back_button);
    use_menu_type(title_label, MenuText::Title);

    body_container = ctx.create_element<Container>(this, FlexDirection::Row, JustifyContent::SpaceEvenly);
    body_container->set_padding(32);
    option_container = ctx.create_element<Container>(body_container, FlexDirection::Column, JustifyContent::Center);
    option_container->set_display(Display::Block);
    option_container->set_flex_basis(100, Unit::Percent);
    option_container->set_align_items(AlignItems::Center);
    option_scroll_container = ctx.create_element<ScrollContainer>(option_container, ScrollDirection::Vertical);
    description_label = ctx.create_element<Label>(body_container, "", LabelStyle::Small);
    description_label->set_min_width(800);
    use_menu_type(description_label, MenuText::Body);
    description_label->set_padding_left(16);
    description_label->set_padding_right(16);

    // The back button exists whatever rows are added, so a menu without options still has
    // something to focus.
    ctx.set_autofocus_element(back_button);
}

void ConfigSubMenu::enter(std::string_view title) { title_label->set_text(title); }

// option_elements points at the scroll container's children, so both are emptied together;
// otherwise add_option would link a new control to a removed one. With the list empty, the next
// row is linked to the back button again.
void ConfigSubMenu::clear_options() {
    option_scroll_container->clear_children();
    option_elements.clear();
    description_option_element = nullptr;
}

void ConfigSubMenu::add_slider_option(std::string_view id, std::string_view name, std::string_view description,
                                      double value, double min, double max, double step, bool percent,
                                      std::function<void(const std::string&, double)> callback) {
    auto* row = get_current_context().create_element<ConfigOptionSlider>(option_scroll_container, value, min, max, step,
                                                                         percent, std::move(callback));
    add_option(row, id, name, description);
}

void ConfigSubMenu::add_text_option(std::string_view id, std::string_view name, std::string_view description,
                                    std::string_view text,
                                    std::function<void(const std::string&, const std::string&)> callback) {
    auto* row =
        get_current_context().create_element<ConfigOptionTextInput>(option_scroll_container, text, std::move(callback));
    add_option(row, id, name, description);
}

void ConfigSubMenu::add_radio_option(std::string_view id, std::string_view name, std::string_view description,
                                     uint32_t index, const std::vector<std::string>& choices,
                                     std::function<void(const std::string&, uint32_t)> callback) {
    auto* row = get_current_context().create_element<ConfigOptionRadio>(option_scroll_container, index, choices,
                                                                        std::move(callback));
    add_option(row, id, name, description);
}

// Completes a freshly created row. Every typed add method ends here, so ids, descriptions and
// navigation are handled the same way for all kinds of control.
void ConfigSubMenu::add_option(ConfigOptionElement* row, std::string_view id, std::string_view name,
                               std::string_view description) {
    row->set_option_id(id);
    row->set_name(name);
    row->set_description(description);
    row->set_hover_callback([this](ConfigOptionElement* r, bool active) { set_description_option_element(r, active); });
    // The focus callback passes only the option id, so the row is captured; the hover callback
    // passes the row itself.
    row->set_focus_callback(
        [this, row](const std::string&, bool active) { set_description_option_element(row, active); });
    Element* control = row->get_focus_element();
    // Links the controls into a vertical chain. For rows A and B, Down goes from Back to A to B,
    // and Up goes from B to A to Back.
    if (option_elements.empty()) {
        back_button->set_nav(NavDirection::Down, control);
        control->set_nav(NavDirection::Up, back_button);
    } else {
        Element* previous = option_elements.back()->get_focus_element();
        previous->set_nav(NavDirection::Down, control);
        control->set_nav(NavDirection::Up, previous);
    }
    // Appended after the linking, because back() above must still be the preceding row.
    option_elements.push_back(row);
}

// Keeps the label on the row that became active last. If A has focus and the pointer enters B, B's
// text shows; a later inactive report from A only writes B's text again, while one from B clears
// the label.
void ConfigSubMenu::set_description_option_element(ConfigOptionElement* row, bool active) {
    if (active) {
        description_option_element = row;
        description_label->set_text(row->get_description());
    } else if (row == description_option_element) {
        description_option_element = nullptr;
        description_label->set_text("");
    } else if (description_option_element != nullptr) {
        description_label->set_text(description_option_element->get_description());
    }
}

void ConfigSubMenu::back_button_pressed() {
    hide_context(sub_menu_context);
    show_context(get_config_context_id());
    focus_mod_configure_button();
}

ContextId get_config_sub_menu_context_id() { return sub_menu_context; }

// Returns false when the sub-menu is not on screen, which tells the caller that the press was not
// used here.
bool press_config_sub_menu_back() {
    if (sub_menu_context.is_null() || !is_context_shown(sub_menu_context)) return false;
    ConfigSubMenu::back_button_pressed();
    return true;
}

// Destroys the context of an earlier build, so a menu pointer from that build must not be used
// afterwards. The new context is open only during the lookup and is closed on return; adding rows
// needs an open context again. Returns null, after a warning, when no menu is found.
ConfigSubMenu* build_config_sub_menu(const std::filesystem::path& document) {
    if (!sub_menu_context.is_null() && sub_menu_context.exists()) destroy_context(sub_menu_context);
    sub_menu_context = create_context(document);
    sub_menu_context.open();
    qrml::Document* doc = sub_menu_context.get_document();
    // The cast gives null both for a missing id and for an id on another kind of element. The host
    // creates its menu once the document has been read, so this lookup has to follow
    // create_context.
    auto* host = doc ? dynamic_cast<ElementConfigSubMenu*>(doc->get_element_by_id("config_sub_menu")) : nullptr;
    ConfigSubMenu* menu = host ? host->get_config_sub_menu_element() : nullptr;
    if (menu == nullptr) {
        platform::log::print(platform::log::Area::Warn,
                             "The configuration document has no vantic-config-sub-menu element \"config_sub_menu\"");
    }
    sub_menu_context.close();
    return menu;
}

}  // namespace vanticui
