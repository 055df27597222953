// Translation of the engine's events into UI events, the context switch around it and the mod callback queue.
#include <string>
#include <vector>

#include "ui/core/ui_callbacks.h"
#include "ui/engine/input.h"
#include "ui_fixture.h"

namespace vanticui::test {
namespace {

// Sends engine events to the nodes of three nested elements and compares what their handlers
// receive. Each handler call appends the element's name, the event and the context open at that
// moment to one log, so the order of the log shows how far and in which direction an event
// travelled. The fixture closes its context after building the tree, so opening it for the
// handlers is up to the dispatch. The last tests follow the queue of mod callbacks, which is
// shared by the whole process and so is drained before its entries are counted.
struct LogEntry {
    std::string element;
    Event event;
    ContextId open;
};

class LoggingElement : public Element {
public:
    // The log belongs to the fixture and is shared by the three elements, which gives one common
    // order of calls.
    LoggingElement(Element* parent, uint32_t events, std::string name, std::vector<LogEntry>* log)
        : Element(parent, events), name_(std::move(name)), log_(log) {}
    // Asking for the current context with none open ends the program, so a handler run outside its
    // context could not go unnoticed.
    void process_event(const Event& e) override { log_->push_back({name_, e, get_current_context()}); }

private:
    std::string name_;
    std::vector<LogEntry>* log_;
};

// Bits 1 to 9 are set and bit 0 is clear.
constexpr uint32_t kAll = 0x3FE;

class EventTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        ctx = open_new_context();
        outer = ctx.create_element<LoggingElement>(ctx.get_root_element(), kAll, "outer", &log);
        inner = ctx.create_element<LoggingElement>(outer, kAll, "inner", &log);
        // Registered for no events: what is sent to it is either passed up to inner and outer or
        // reaches nobody.
        leaf = ctx.create_element<LoggingElement>(inner, 0u, "leaf", &log);
        ctx.close();
    }
    // Entries left by earlier tests would otherwise be taken for those of the test that calls
    // this.
    void drain_callbacks() {
        while (take_queued_ui_callback()) {
        }
    }
    ContextId ctx;
    std::vector<LogEntry> log;
    LoggingElement* outer = nullptr;
    LoggingElement* inner = nullptr;
    LoggingElement* leaf = nullptr;
};

struct TranslationCase {
    const char* name;
    const char* type;
    qrml::Dictionary params;
    int target;  // 0 outer, 1 inner, 2 leaf
    // In the order the handlers must run. An empty list means that no element may be told.
    std::vector<std::pair<std::string, Event>> expected;
};

bool same_event(const Event& a, const Event& b) {
    // Comparing the variant index first guarantees that the std::get below finds the same
    // alternative and does not throw.
    if (a.type != b.type || a.variant.index() != b.variant.index()) return false;
    return std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            const T& y = std::get<T>(b.variant);
            // Each alternative with fields compares them and returns. One without fields falls
            // through to the final true, as the type has already matched.
            if constexpr (std::is_same_v<T, EventClick>) return x.x == y.x && x.y == y.y;
            if constexpr (std::is_same_v<T, EventFocus> || std::is_same_v<T, EventHover> ||
                          std::is_same_v<T, EventEnable>)
                return x.active == y.active;
            if constexpr (std::is_same_v<T, EventDrag>) return x.x == y.x && x.y == y.y && x.phase == y.phase;
            if constexpr (std::is_same_v<T, EventText>) return x.text == y.text;
            if constexpr (std::is_same_v<T, EventNavigate>) return x.direction == y.direction;
            if constexpr (std::is_same_v<T, EventMouseButton>)
                return x.x == y.x && x.y == y.y && x.button == y.button && x.pressed == y.pressed;
            return true;
        },
        a.variant);
}

std::vector<TranslationCase> translation_cases() {
    // One coordinate is an integer and the other a fraction, so both kinds of number have to
    // arrive as floats.
    qrml::Dictionary pos{{"mouse_x", 3}, {"mouse_y", 4.5}};
    // Takes the dictionary by value, so adding a button for one row leaves the shared position
    // unchanged for the rest.
    auto with = [&](qrml::Dictionary d, const char* k, qrml::Variant v) {
        d[k] = std::move(v);
        return d;
    };
    // Clicks, mouse buttons, drag moves and arrow keys climb to the parent; drag starts, hover and
    // focus stay at the target. Missing data is treated differently by event: a click without a
    // position becomes (0, 0), while a mouse button without a number, or with number 3, is
    // dropped. Keys 90 to 93 are left, up, right and down, and 89 just below them gives nothing.
    return {
        {"click bubbles innermost first",
         "click",
         pos,
         2,
         {{"inner", Event::click(3, 4.5f)}, {"outer", Event::click(3, 4.5f)}}},
        {"click without position", "click", {}, 1, {{"inner", Event::click(0, 0)}, {"outer", Event::click(0, 0)}}},
        {"mousedown right",
         "mousedown",
         with(pos, "button", 1),
         1,
         {{"inner", Event::mousebutton(3, 4.5f, 1, true)}, {"outer", Event::mousebutton(3, 4.5f, 1, true)}}},
        {"mouseup left", "mouseup", with(pos, "button", 0), 0, {{"outer", Event::mousebutton(3, 4.5f, 0, false)}}},
        {"mousedown without button", "mousedown", pos, 1, {}},
        {"mousedown button 3", "mousedown", with(pos, "button", 3), 1, {}},
        {"drag moves",
         "drag",
         pos,
         1,
         {{"inner", Event::drag(3, 4.5f, DragPhase::Move)}, {"outer", Event::drag(3, 4.5f, DragPhase::Move)}}},
        {"dragstart only at the target", "dragstart", pos, 1, {{"inner", Event::drag(3, 4.5f, DragPhase::Start)}}},
        {"dragend", "dragend", pos, 0, {{"outer", Event::drag(3, 4.5f, DragPhase::End)}}},
        {"mouseover on the node", "mouseover", {}, 1, {{"inner", Event::hover(true)}}},
        {"mouseout on the leaf reaches no element", "mouseout", {}, 2, {}},
        {"focus", "focus", {}, 1, {{"inner", Event::focus(true)}}},
        {"blur", "blur", {}, 0, {{"outer", Event::focus(false)}}},
        {"up arrow",
         "keydown",
         {{"key_identifier", 91}},
         1,
         {{"inner", Event::navigate(NavDirection::Up)}, {"outer", Event::navigate(NavDirection::Up)}}},
        {"left arrow", "keydown", {{"key_identifier", 90}}, 0, {{"outer", Event::navigate(NavDirection::Left)}}},
        {"right arrow", "keydown", {{"key_identifier", 92}}, 0, {{"outer", Event::navigate(NavDirection::Right)}}},
        {"down arrow", "keydown", {{"key_identifier", 93}}, 0, {{"outer", Event::navigate(NavDirection::Down)}}},
        {"key 89", "keydown", {{"key_identifier", 89}}, 1, {}},
        {"change without value", "change", {}, 1, {}},
    };
}

TEST_F(EventTest, TranslationTable) {
    qrml::Element* nodes[] = {outer->get_node(), inner->get_node(), leaf->get_node()};
    for (const TranslationCase& c : translation_cases()) {
        log.clear();
        nodes[c.target]->dispatch_event(c.type, c.params);
        // Asserted, because the loop below uses the same index in both lists.
        ASSERT_EQ(log.size(), c.expected.size()) << c.name;
        for (size_t i = 0; i < log.size(); ++i) {
            EXPECT_EQ(log[i].element, c.expected[i].first) << c.name;
            EXPECT_TRUE(same_event(log[i].event, c.expected[i].second)) << c.name << " #" << i;
            EXPECT_EQ(log[i].open, ctx) << "handlers run with their context open";
        }
    }
    EXPECT_EQ(try_close_current_context(), ContextId::null()) << "nothing stays open afterwards";
}

TEST_F(EventTest, ChangeCarriesTheValueAttribute) {
    // The text comes from this attribute and not from the event, which is sent without parameters.
    // One log entry also shows that the change stays at its target, though outer listens too.
    inner->set_attribute("value", "typed");
    inner->get_node()->dispatch_event("change", {});
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(same_event(log[0].event, Event::text_event("typed")));
}

TEST_F(EventTest, ThePreviouslyOpenContextIsRestored) {
    // Another context is open on this thread during the dispatch, so it has to be set aside for
    // the handler and put back afterwards.
    ContextId other = open_new_context();
    inner->get_node()->dispatch_event("focus", {});
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].open, ctx);
    EXPECT_EQ(get_current_context(), other);
    other.close();
}

TEST_F(EventTest, ModCallbacksAreQueuedBeforeTheElementHandlesTheEvent) {
    drain_callbacks();
    // Registered with the element's context open, then closed again so that the dispatch starts
    // with none.
    ctx.open();
    inner->register_callback(ctx, 0x80001000, 7);
    inner->register_callback(ctx, 0x80002000, 8);
    ctx.close();
    // Hover stays at its target, so exactly the two callbacks of inner are queued, in the order of
    // registration.
    inner->get_node()->dispatch_event("mouseover", {});
    auto first = take_queued_ui_callback();
    auto second = take_queued_ui_callback();
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(take_queued_ui_callback());
    EXPECT_EQ(first->resource, inner->get_resource_id());
    EXPECT_EQ(first->callback.callback, 0x80001000u);
    EXPECT_EQ(second->callback.userdata, 8u);
    EXPECT_TRUE(same_event(first->event, Event::hover(true)));
}

TEST(UiCallbackQueue, HoldsAtMost4096AndCountsTheDropped) {
    while (take_queued_ui_callback()) {
    }
    // The count is a running total for the process, so the test compares the difference rather
    // than the value.
    uint64_t dropped = dropped_ui_callback_count();
    // Ten more than fit: 4106 are offered, 4096 kept and ten counted as dropped.
    for (size_t i = 0; i < kMaxQueuedCallbacks + 10; ++i) {
        // The resource id serves as a serial number. No such resources exist, so queueing must not
        // depend on finding them.
        queue_ui_callback(ResourceId{uint32_t(i)}, Event::text_event("t"), {1, 2, 3});
    }
    EXPECT_EQ(dropped_ui_callback_count() - dropped, 10u);
    size_t taken = 0;
    while (auto entry = take_queued_ui_callback()) {
        // Numbers from 0 without a gap show that a full queue refuses new entries and keeps the
        // old ones.
        EXPECT_EQ(entry->resource.slot_id, taken) << "one producer's entries come out in order";
        ++taken;
    }
    EXPECT_EQ(taken, kMaxQueuedCallbacks);
    queue_ui_callback(ResourceId{1}, Event::update(), {1, 2, 3});
    EXPECT_TRUE(take_queued_ui_callback()) << "room again once drained";
}

}  // namespace
}  // namespace vanticui::test
