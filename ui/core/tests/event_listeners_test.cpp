// Event attributes of documents reach the handlers registered by name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/core/ui_event_listeners.h"
#include "ui/engine/context.h"
#include "ui/engine/document.h"
#include "ui/engine/system.h"

namespace vanticui {
namespace {

// Loads a document whose elements name a handler in their click attribute, dispatches a click to
// each and compares the lines the handlers log here. The handlers are plain functions, so this
// list is shared and has to be cleared before use.
std::vector<std::string> g_calls;
void first(const std::string& arg, qrml::Event& e) { g_calls.push_back("first " + e.type() + " [" + arg + "]"); }
void second(const std::string& arg, qrml::Event&) { g_calls.push_back("second [" + arg + "]"); }

TEST(EventListeners, AttributesCallTheirHandlersWithTheArgument) {
    g_calls.clear();
    UiEventListenerInstancer instancer;
    register_event(instancer, "go", &first);
    // The first registration of a name stays: second is never called.
    register_event(instancer, "go", &second);
    qrml::System system(nullptr);
    system.set_event_listener_instancer(&instancer);
    qrml::Context context(system, "main", {100, 100});
    qrml::Document* doc = context.load_document_from_memory(
        R"(<rml><body><div id="a" onclick="go:tab:2"/><div id="b" onclick="go"/><div id="c" onclick="go:tab:2"/>
           <div id="d" onclick="nothing"/></body></rml>)",
        "events.rml");
    ASSERT_NE(doc, nullptr);
    for (const char* id : {"a", "b", "c", "d"}) doc->get_element_by_id(id)->dispatch_event("click", {});
    // The argument is what follows the name, colon included: go:tab:2 passes :tab:2, and a bare go
    // passes nothing. The unregistered name adds no line.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"first click [:tab:2]", "first click []", "first click [:tab:2]"}));
    EXPECT_EQ(instancer.instance_event_listener("go:tab:2", nullptr),
              instancer.instance_event_listener("go:tab:2", nullptr))
        << "one listener per value";
    EXPECT_EQ(instancer.instance_event_listener("nothing", nullptr), nullptr);
}

}  // namespace
}  // namespace vanticui
