// Event values, listener lists and the three-phase dispatch.
#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>

#include "internals.h"
#include "ui/engine/document.h"
#include "ui/engine/system.h"

namespace qrml {

// An empty value and an empty string both come out as "", so the text alone cannot tell them
// apart.
std::string Variant::to_string() const {
    switch (type()) {
        case Type::Empty:
            return {};
        case Type::Bool:
            return std::get<bool>(v_) ? "true" : "false";
        case Type::Int:
            return std::to_string(std::get<int64_t>(v_));
        case Type::UInt:
            return std::to_string(std::get<uint64_t>(v_));
        case Type::Double: {
            double d = std::get<double>(v_);
            // Non-finite values are spelled by hand because printf may add a sign to a NaN on some
            // platforms; d != d holds only for NaN.
            if (!std::isfinite(d)) return d != d ? "nan" : (d > 0 ? "inf" : "-inf");
            char buf[64];
            // Six significant digits are kept, so 0.30000000000000004 prints as 0.3 and 1234567.0
            // as 1.23457e+06. Going through text and back can therefore change a double.
            std::snprintf(buf, sizeof buf, "%.6g", d);
            return buf;
        }
        case Type::String:
            return std::get<std::string>(v_);
    }
    return {};
}

// Anything without a numeric reading gives 0, so a caller that must tell "absent" or "malformed"
// from a real zero has to look at type() first.
double Variant::to_number() const {
    switch (type()) {
        case Type::Empty:
            return 0;
        case Type::Bool:
            return std::get<bool>(v_) ? 1 : 0;
        case Type::Int:
            return static_cast<double>(std::get<int64_t>(v_));
        case Type::UInt:
            return static_cast<double>(std::get<uint64_t>(v_));
        case Type::Double:
            return std::get<double>(v_);
        case Type::String: {
            const std::string& s = std::get<std::string>(v_);
            size_t b = s.find_first_not_of(" \t\n\r");
            size_t e = s.find_last_not_of(" \t\n\r");
            if (b == std::string::npos) return 0;
            const char* first = s.data() + b;
            const char* last = s.data() + e + 1;
            // from_chars accepts a leading minus but not a leading plus, so the plus is stepped
            // over here.
            if (*first == '+') ++first;
            double d = 0;
            auto [ptr, ec] = std::from_chars(first, last, d);
            // The whole trimmed text has to be a number: " 12 " gives 12, while "12px" stops at
            // the p and gives 0. Text beyond the range of a double, such as "1e999", also gives 0.
            if (ec != std::errc() || ptr != last) return 0;
            return d;
        }
    }
    return 0;
}

int64_t Variant::to_int() const {
    // An Int is returned directly because a double holds integers exactly only up to 2^53.
    if (type() == Type::Int) return std::get<int64_t>(v_);
    double d = to_number();
    if (!(d == d)) return 0;
    // Both limits lie just inside the int64_t range of about 9.223e18. Converting a double outside
    // that range is undefined in C++, so such values, infinities included, are clamped before the
    // cast.
    if (d >= 9.2e18) return INT64_MAX;
    if (d <= -9.2e18) return INT64_MIN;
    return static_cast<int64_t>(d);
}

bool Variant::to_bool() const {
    switch (type()) {
        case Type::Empty:
            return false;
        case Type::Bool:
            return std::get<bool>(v_);
        case Type::String: {
            const std::string& s = std::get<std::string>(v_);
            // Strings are judged by spelling, not by number: "", "false" and "0" are false, while
            // "0.0" and "no" are true.
            return !s.empty() && s != "false" && s != "0";
        }
        default:
            return to_number() != 0;
    }
}

// Two numeric kinds compare by value, so true equals 1 and Int 2 equals Double 2.0. Empty equals
// only Empty, not 0 or "". Once a string is involved both sides are compared as text: Int 5 equals
// "5" but not "5.0".
bool Variant::operator==(const Variant& o) const {
    bool numeric = type() != Type::String && type() != Type::Empty;
    bool o_numeric = o.type() != Type::String && o.type() != Type::Empty;
    if (numeric && o_numeric) return to_number() == o.to_number();
    if (type() == Type::Empty || o.type() == Type::Empty) return type() == o.type();
    return to_string() == o.to_string();
}

Event::Event(Element* target, std::string type, Dictionary parameters, bool interruptible)
    : target_(target), type_(std::move(type)), parameters_(std::move(parameters)), interruptible_(interruptible) {}

// The pointer refers into the event's own dictionary, so it must not be kept after the event is
// gone.
const Variant* Event::parameter(std::string_view name) const {
    auto it = parameters_.find(name);
    return it == parameters_.end() ? nullptr : &it->second;
}

// The fallback covers only a missing name. A parameter that is present but has no numeric reading
// gives 0, as to_int decides.
int64_t Event::int_parameter(std::string_view name, int64_t fallback) const {
    const Variant* v = parameter(name);
    return v ? v->to_int() : fallback;
}

double Event::float_parameter(std::string_view name, double fallback) const {
    const Variant* v = parameter(name);
    return v ? v->to_number() : fallback;
}

std::string Event::string_parameter(std::string_view name, const std::string& fallback) const {
    const Variant* v = parameter(name);
    return v ? v->to_string() : fallback;
}

// Listeners left on the current element still run; run_listeners turns away the elements that
// follow. An event that is not interruptible ignores this call, so its default action cannot be
// cancelled by it.
void Event::stop_propagation() {
    if (interruptible_) propagating_ = false;
}

// Clearing both flags also ends the loop over the current element's listeners, which checks the
// immediate flag before each call.
void Event::stop_immediate_propagation() {
    if (interruptible_) propagating_ = immediate_ = false;
}

// The types named here still pass through the capture and target phases; dispatch_event leaves out
// only the walk back up through the ancestors.
bool event_bubbles(std::string_view type) {
    return type != "focus" && type != "blur" && type != "load" && type != "unload" && type != "show" && type != "hide";
}

// A registration is identified by listener, type and phase together. Adding the same triple twice
// does nothing, so on_attach runs once per stored entry and is matched by one on_detach.
void Element::add_event_listener(const std::string& type, EventListener* listener, bool in_capture_phase) {
    if (!listener) return;
    for (const ListenerEntry& l : in_->listeners) {
        if (l.listener == listener && l.type == type && l.capture == in_capture_phase) return;
    }
    in_->listeners.push_back({type, listener, in_capture_phase, false});
    listener->on_attach(this);
}

void Element::remove_event_listener(const std::string& type, EventListener* listener, bool in_capture_phase) {
    auto& ls = in_->listeners;
    auto it = std::find_if(ls.begin(), ls.end(), [&](const ListenerEntry& l) {
        return l.listener == listener && l.type == type && l.capture == in_capture_phase;
    });
    if (it == ls.end()) return;
    // The entry goes before on_detach runs, so a listener that frees itself there leaves no
    // dangling pointer in the list.
    ls.erase(it);
    listener->on_detach(this);
}

namespace {

// The weak pointer expires with the element, which lets the dispatch test the raw pointer before
// it is used.
struct PathEntry {
    Element* element;
    std::weak_ptr<char> life;
};

// Looks the entry up again by its values because a callback may have changed the vector, which
// would invalidate iterators and references into it.
bool still_registered(const Element& e, const ListenerEntry& want) {
    for (const ListenerEntry& l : in(e).listeners) {
        if (l.listener == want.listener && l.type == want.type && l.capture == want.capture) return true;
    }
    return false;
}

// Calls the listeners of one element for one phase. Listeners may free elements, other listeners or the
// element itself: each call is preceded by a check that both still exist.
void run_listeners(const PathEntry& at, Event& event, EventPhase phase, bool capture) {
    if (at.life.expired() || !event.is_propagating()) return;
    // The matching entries are copied first, so a listener added by a callback is not called in
    // this run, and one removed by a callback is skipped by the lookup below.
    std::vector<ListenerEntry> now;
    for (const ListenerEntry& l : in(*at.element).listeners) {
        if (l.capture == capture && l.type == event.type()) now.push_back(l);
    }
    event.set_phase(phase);
    event.set_current_element(at.element);
    for (const ListenerEntry& l : now) {
        if (at.life.expired() || !event.is_immediate_propagating()) return;
        if (!still_registered(*at.element, l)) continue;
        l.listener->process_event(event);
    }
}

}  // namespace

// Returns false when a listener stopped the event or the target died on the way, and in both cases
// the default action is skipped. Input code relies on this result to decide whether its own
// default handling follows.
bool Element::dispatch_event(const std::string& type, Dictionary parameters, bool interruptible) {
    Event event(this, type, std::move(parameters), interruptible);
    // The path is saved first: listeners may reshape the tree while the event travels.
    std::vector<PathEntry> path;
    for (Element* e = this; e; e = in(*e).parent) path.push_back({e, in(*e).life});
    // Runs from the root down to the target's parent: with three entries i takes the values 2 and
    // 1, and index 0 is left to the target phase.
    for (size_t i = path.size(); i-- > 1;) run_listeners(path[i], event, EventPhase::Capture, true);
    // On the target itself, capture listeners run before the others. If one of them stops
    // propagation, the second call returns at once.
    run_listeners(path[0], event, EventPhase::Target, true);
    run_listeners(path[0], event, EventPhase::Target, false);
    if (event_bubbles(type)) {
        for (size_t i = 1; i < path.size(); ++i) run_listeners(path[i], event, EventPhase::Bubble, false);
    }
    event.set_current_element(nullptr);
    event.set_phase(EventPhase::None);
    if (!event.is_propagating() || path[0].life.expired()) return false;
    process_default_action(event);
    return event.is_propagating();
}

void Element::process_default_action(Event&) {}

void Element::on_attribute_change(const std::string&) {}

void Element::on_child_add(Element*) {}

int Element::source_line() const { return in_->source_line; }

// An event attribute ("onclick") becomes a listener through the system's instancer, replacing the listener the
// attribute made before.
void attach_attribute_listener(Element& e, const std::string& name, const std::string* value) {
    std::string type = name.substr(2);
    auto& ls = in(e).listeners;
    for (auto it = ls.begin(); it != ls.end(); ++it) {
        if (it->from_attribute && it->type == type) {
            // The pointer is copied out because erase invalidates the iterator, and on_detach may
            // free the listener.
            EventListener* old = it->listener;
            ls.erase(it);
            old->on_detach(&e);
            break;
        }
    }
    Document* doc = in(e).document;
    // A null value means the attribute was removed, so the work ends with the detach above. An
    // element outside a document gets no listener either, since the instancer is reached through
    // the document.
    if (!value || !doc) return;
    EventListenerInstancer* instancer = doc->system().event_listener_instancer();
    if (!instancer) return;
    EventListener* l = instancer->instance_event_listener(*value, &e);
    if (!l) return;
    // The last flag marks the entry as made by an attribute, so a later change replaces this one
    // and leaves listeners added from code alone.
    ls.push_back({type, l, false, true});
    l->on_attach(&e);
}

void detach_all_listeners(Element& e) {
    // The list is moved out first, so an on_detach that adds or removes listeners on the element
    // does not disturb this loop.
    std::vector<ListenerEntry> ls = std::move(in(e).listeners);
    in(e).listeners.clear();
    for (const ListenerEntry& l : ls) l.listener->on_detach(&e);
}

}  // namespace qrml
