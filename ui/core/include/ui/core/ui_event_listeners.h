// Named event handlers for the event attributes of documents ("handler" or "handler:argument").
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "ui/engine/event.h"

namespace vanticui {

using EventHandler = void (*)(const std::string& argument, qrml::Event& event);

class UiEventListener : public qrml::EventListener {
public:
    UiEventListener(EventHandler handler, std::string arg) : callback(handler), argument(std::move(arg)) {}
    void process_event(qrml::Event& event) override { callback(argument, event); }

private:
    EventHandler callback;
    std::string argument;  // from the first colon on, the colon included
};

class UiEventListenerInstancer : public qrml::EventListenerInstancer {
public:
    // One listener per distinct attribute value, kept for the instancer's life; null for an unknown handler.
    qrml::EventListener* instance_event_listener(const std::string& value, qrml::Element* element) override;

private:
    friend void register_event(UiEventListenerInstancer&, const std::string&, EventHandler);
    std::unordered_map<std::string, EventHandler> event_handlers;
    std::unordered_map<std::string, std::unique_ptr<UiEventListener>> listener_cache;
};

// The first registration of a name wins.
void register_event(UiEventListenerInstancer& instancer, const std::string& name, EventHandler handler);

}  // namespace vanticui
