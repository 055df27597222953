// Events: dispatch in capture, target and bubble phases to listeners attached per element, type and phase.
#pragma once

#include <functional>
#include <string>

#include "ui/engine/variant.h"

namespace qrml {

class Element;

enum class EventPhase { None = 0, Capture = 1, Target = 2, Bubble = 4 };

class Event {
public:
    Event(Element* target, std::string type, Dictionary parameters, bool interruptible = true);

    const std::string& type() const { return type_; }
    EventPhase phase() const { return phase_; }
    // The element the event was sent to, and the one whose listener runs now.
    Element* target_element() const { return target_; }
    Element* current_element() const { return current_; }

    const Dictionary& parameters() const { return parameters_; }
    Dictionary& parameters() { return parameters_; }
    const Variant* parameter(std::string_view name) const;
    int64_t int_parameter(std::string_view name, int64_t fallback = 0) const;
    double float_parameter(std::string_view name, double fallback = 0) const;
    std::string string_parameter(std::string_view name, const std::string& fallback = {}) const;

    // Ends the dispatch after the current element; the engine's default action is skipped too.
    void stop_propagation();
    // Ends the dispatch at once, even for further listeners of the current element.
    void stop_immediate_propagation();
    bool is_propagating() const { return propagating_; }
    bool is_immediate_propagating() const { return immediate_; }
    bool is_interruptible() const { return interruptible_; }

    void set_phase(EventPhase phase) { phase_ = phase; }
    void set_current_element(Element* e) { current_ = e; }

private:
    Element* target_;
    Element* current_ = nullptr;
    std::string type_;
    Dictionary parameters_;
    EventPhase phase_ = EventPhase::None;
    bool interruptible_;
    bool propagating_ = true;
    bool immediate_ = true;
};

class EventListener {
public:
    virtual ~EventListener() = default;
    virtual void process_event(Event& event) = 0;
    // Told when the listener is added to an element and when it is removed (or the element goes away).
    virtual void on_attach(Element*) {}
    virtual void on_detach(Element*) {}
};

// A listener calling a function; handy for code that owns its listeners.
class FunctionListener : public EventListener {
public:
    explicit FunctionListener(std::function<void(Event&)> fn) : fn_(std::move(fn)) {}
    void process_event(Event& event) override { fn_(event); }

private:
    std::function<void(Event&)> fn_;
};

// Turns the value of an event attribute (on + type) into a listener; null for none. The instancer owns
// what it returns.
class EventListenerInstancer {
public:
    virtual ~EventListenerInstancer() = default;
    virtual EventListener* instance_event_listener(const std::string& value, Element* element) = 0;
};

// Events that only reach their target and its capture listeners.
bool event_bubbles(std::string_view type);

}  // namespace qrml
