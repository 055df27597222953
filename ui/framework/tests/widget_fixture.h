// A context open on the test thread, a frame's update pass and readers of node properties.
#pragma once

#include <chrono>

#include "console/os/timers.h"
#include "ui/engine/document.h"
#include "ui/framework/ui_value_widgets.h"
#include "ui_fixture.h"

namespace vanticui::test {

struct FixedClock : palimon::ClockSource {
    std::chrono::milliseconds since_start{0};
    std::chrono::steady_clock::time_point now() const override { return palimon::get_start() + since_start; }
};

class WidgetTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        palimon::set_clock_source(&clock);
        ctx = open_new_context();
        root = ctx.get_root_element();
    }
    void TearDown() override {
        palimon::set_clock_source(nullptr);
        UiTest::TearDown();
    }
    // One presented frame's update pass, with the context closed around it as the draw hook finds it.
    void frame() { ctx.process_updates(); }
    // Sends an engine event to an element's node with the context closed, as input arrives on the present thread.
    void send(Element* e, const char* type, qrml::Dictionary params = {}) {
        ctx.close();
        e->get_node()->dispatch_event(type, std::move(params));
        ctx.open();
    }
    static qrml::Property local(Element* e, qrml::PropertyId id) {
        const qrml::Property* p = e->get_node()->local_property(id);
        return p ? *p : qrml::Property{};
    }
    static qrml::Property colour(Color c) { return qrml::Property::colour_value({c.r, c.g, c.b, c.a}); }

    FixedClock clock;
    ContextId ctx;
    Element* root = nullptr;
};

}  // namespace vanticui::test
