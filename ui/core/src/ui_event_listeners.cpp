/*
 * Turns listener strings into event listeners: the text before the first colon picks a handler
 * added through register_event, and each distinct string gets one cached listener.
 */
#include "ui/core/ui_event_listeners.h"

namespace vanticui {

qrml::EventListener* UiEventListenerInstancer::instance_event_listener(const std::string& value, qrml::Element*) {
    if (auto it = listener_cache.find(value); it != listener_cache.end()) return it->second.get();
    size_t colon = value.find(':');
    auto handler = event_handlers.find(value.substr(0, colon));
    // An unknown name is not cached, so the same string works once its handler is registered.
    if (handler == event_handlers.end()) return nullptr;
    // The argument keeps its colon: "open:menu" passes ":menu".
    auto listener = std::make_unique<UiEventListener>(handler->second,
                                                      colon == std::string::npos ? std::string() : value.substr(colon));
    // The cache owns the listener; callers share a plain pointer.
    return listener_cache.emplace(value, std::move(listener)).first->second.get();
}

void register_event(UiEventListenerInstancer& instancer, const std::string& name, EventHandler handler) {
    instancer.event_handlers.emplace(name, handler);
}

}  // namespace vanticui
