// Event dispatch, pointer and key input, and focus navigation on small documents.
#include <algorithm>

#include "support/engine_fixture.h"
#include "ui/engine/debugger.h"
#include "ui/engine/focus.h"
#include "ui/engine/input.h"

namespace qrml::test {
namespace {

// Supplies the last field of the strings Recorder logs, so these words must match the expected
// lists letter for letter. Any phase without a case of its own reads "none".
const char* phase_name(EventPhase p) {
    switch (p) {
        case EventPhase::Capture:
            return "capture";
        case EventPhase::Target:
            return "target";
        case EventPhase::Bubble:
            return "bubble";
        default:
            return "none";
    }
}

// Falls back to the tag, which is why a document without an id shows up as "body" in the expected
// lists. The element must not be null, so a test that may have lost its focus has to check that
// first.
std::string name_of(const Element* e) { return e->id().empty() ? e->tag() : e->id(); }

// Records "type:current:phase" for every event it hears; optionally stops at one element and phase.
struct Recorder : EventListener {
    // Borrowed and without a default: it has to point at a vector before the first event arrives,
    // as process_event writes through it unchecked.
    std::vector<std::string>* log;
    // Compared with the whole entry, for example "click:b:bubble". Left empty it stops nothing,
    // because an entry contains at least its two colons.
    std::string stop_at;
    void process_event(Event& e) override {
        std::string entry = e.type() + ":" + name_of(e.current_element()) + ":" + phase_name(e.phase());
        log->push_back(entry);
        // The entry is logged before this comparison, so the event that stops propagation is
        // itself the last one in the log.
        if (entry == stop_at) e.stop_propagation();
    }
};

// Fixture for the input tests. It owns every listener made through on() and listen(), while the
// elements hold plain pointers to them, so a listener has to outlive the elements it was added to.
class EventTest : public EngineTest {
protected:
    // Elements do not own their listeners: the documents go before the listeners the fixture keeps.
    ~EventTest() override { context.reset(); }

    std::vector<std::string> events;
    // Held by unique_ptr so that a recorder keeps its address when the vector grows; the elements
    // were given that address.
    std::vector<std::unique_ptr<Recorder>> recorders;
    std::vector<std::unique_ptr<FunctionListener>> functions;

    // Wraps a callable as a listener and keeps it in the fixture, so the returned reference stays
    // good while later calls add more. The caller still has to attach it to an element.
    FunctionListener& on(std::function<void(Event&)> fn) {
        functions.push_back(std::make_unique<FunctionListener>(std::move(fn)));
        return *functions.back();
    }

    // Adds two recorders per element, one for capture and one for bubble, both writing to events.
    // On the target itself both run in the target phase, so a single click gives two equal entries
    // there.
    void listen(Element* e, const std::string& type, const std::string& stop_at = "") {
        for (bool capture : {true, false}) {
            recorders.push_back(std::make_unique<Recorder>());
            recorders.back()->log = &events;
            recorders.back()->stop_at = stop_at;
            e->add_event_listener(type, recorders.back().get(), capture);
        }
    }
    // The button calls carry no position: the press and release land on whatever the preceding
    // move put under the pointer, so the move has to come first.
    void click_at(int x, int y) {
        context->process_mouse_move(x, y);
        context->process_mouse_button_down(0);
        context->process_mouse_button_up(0);
    }
};

// The three boxes share their top left corner, so a point such as 10,10 lies in all of them and
// hits c, the innermost.
constexpr const char* kNested = "<div id='a'><div id='b'><div id='c'/></div></div>";
constexpr const char* kNestedStyle =
    "#a { width: 100px; height: 100px; } #b { width: 80px; height: 80px; } #c { width: 40px; height: 40px; }";

TEST_F(EventTest, ClickTravelsCaptureTargetBubbleAndStopsWherePropagationStops) {
    struct Case {
        std::string stop_at;
        std::vector<std::string> want;
    };
    // The complete route of one click on c. The target entry appears twice because listen() gave c
    // a capture and a bubble recorder.
    const std::vector<std::string> full = {"click:body:capture", "click:a:capture",  "click:b:capture",
                                           "click:c:target",     "click:c:target",   "click:b:bubble",
                                           "click:a:bubble",     "click:body:bubble"};
    std::vector<Case> cases;
    cases.push_back({"", full});
    // Derives one case per distinct entry: stopping at entry i must leave exactly the first i + 1.
    // For i = 2 the stop is "click:b:capture" and the log ends after body, a and b.
    for (size_t i = 0; i < full.size(); ++i) {
        // Both target-phase entries read alike; stopping at the first skips the second.
        if (i > 0 && full[i] == full[i - 1]) continue;
        cases.push_back({full[i], std::vector<std::string>(full.begin(), full.begin() + static_cast<long>(i) + 1)});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE("stop at " + c.stop_at);
        // Replacing the context destroys the previous case's document. This has to precede
        // recorders.clear(), or the old elements would be left pointing at freed recorders.
        context = std::make_unique<Context>(system, "main", Vec2i{200, 200});
        events.clear();
        recorders.clear();
        Document* doc = load(kNested, kNestedStyle);
        ASSERT_NE(doc, nullptr);
        // The cast gives the braced list a single element type; Document* next to Element* would
        // not deduce.
        for (Element* e : {static_cast<Element*>(doc), doc->get_element_by_id("a"), doc->get_element_by_id("b"),
                           doc->get_element_by_id("c")})
            listen(e, "click", c.stop_at);
        click_at(10, 10);
        EXPECT_EQ(events, c.want);
    }
}

TEST_F(EventTest, CurrentAndTargetElementsAndParameters) {
    Document* doc = load(kNested, kNestedStyle);
    Element* a = doc->get_element_by_id("a");
    std::vector<std::string> seen;
    // Attached to a but fired by a press on c, so target and current element differ and a mix-up
    // of the two would show in the text.
    FunctionListener& l = on([&](Event& e) {
        // The default of -1 keeps a missing button parameter distinct from button 0. The y value
        // goes through std::to_string of a float, hence its six decimals in the expected text,
        // while x is read as a string.
        seen.push_back(name_of(e.target_element()) + "/" + name_of(e.current_element()) +
                       " button=" + std::to_string(e.int_parameter("button", -1)) +
                       " x=" + e.string_parameter("mouse_x") + " y=" + std::to_string(e.float_parameter("mouse_y")));
    });
    a->add_event_listener("mousedown", &l);
    context->process_mouse_move(30, 20);
    context->process_mouse_button_down(2);
    context->process_mouse_button_up(2);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], "c/a button=2 x=30 y=20.000000");
}

// Hands out one listener per distinct attribute value and records each request. The cache owns the
// listeners, so the instancer has to outlive the elements that use them.
struct NamedInstancer : EventListenerInstancer {
    struct Named : EventListener {
        std::string argument;
        std::vector<std::string>* calls;
        // Counted per listener, not per element: a listener shared by two elements reaches 2.
        int attached = 0, detached = 0;
        void process_event(Event& e) override { calls->push_back(argument + "@" + name_of(e.current_element())); }
        void on_attach(Element*) override { ++attached; }
        void on_detach(Element*) override { ++detached; }
    };
    std::vector<std::string> values;
    std::vector<std::string> calls;
    std::map<std::string, std::unique_ptr<Named>> cache;
    EventListener* instance_event_listener(const std::string& value, Element*) override {
        values.push_back(value);
        // Indexing the map creates an empty slot for a new value; a repeated value finds its
        // listener there and gets the same pointer back.
        auto& slot = cache[value];
        if (!slot) {
            slot = std::make_unique<Named>();
            size_t colon = value.find(':');
            // The substring starts at the colon and keeps it: "open:general tab" gives ":general
            // tab", and "close", having no colon, gives an empty argument.
            slot->argument = colon == std::string::npos ? "" : value.substr(colon);
            slot->calls = &calls;
        }
        return slot.get();
    }
};

TEST_F(EventTest, EventAttributesReachTheInstancerWithTheirWholeValue) {
    NamedInstancer instancer;
    // Set before loading, since the attributes are turned into listeners during the load: the
    // requested values are checked before any input is sent.
    system.set_event_listener_instancer(&instancer);
    Document* doc = load(
        "<div id='x' onclick='open:general tab'/><div id='y' onclick='open:general tab'/>"
        "<div id='z' onmousedown='close'/>",
        "div { width: 50px; height: 20px; }");
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(instancer.values, (std::vector<std::string>{"open:general tab", "open:general tab", "close"}));
    // Three requests but two listeners, because x and y carry the same value.
    EXPECT_EQ(instancer.cache.size(), 2u);
    NamedInstancer::Named* shared = instancer.cache["open:general tab"].get();
    EXPECT_EQ(shared->attached, 2);
    // The boxes are 20 px high and stacked, so y = 5, 25 and 45 fall in x, y and z. The last gets
    // a press without a release, as z listens for mousedown.
    click_at(5, 5);
    click_at(5, 25);
    context->process_mouse_move(5, 45);
    context->process_mouse_button_down(0);
    EXPECT_EQ(instancer.calls, (std::vector<std::string>{":general tab@x", ":general tab@y", "@z"}));
    doc->get_element_by_id("x")->remove_attribute("onclick");
    EXPECT_EQ(shared->detached, 1);
    // Removing the attribute detached the shared listener from x only; unloading the document
    // detaches it from y. This also ends the elements' use of the listeners before the local
    // instancer goes out of scope.
    context->unload_document(doc);
    EXPECT_EQ(shared->detached, 2);
    system.set_event_listener_instancer(nullptr);
}

TEST_F(EventTest, ListenersThatFreeElementsOrHideTheDocumentLetDispatchFinish) {
    Document* doc = load(kNested, kNestedStyle);
    Element* a = doc->get_element_by_id("a");
    Element* b = doc->get_element_by_id("b");
    std::vector<std::string> log;
    // b's bubble listener frees b (and c, the target); a and the document still hear the event.
    FunctionListener& remover = on([&](Event&) {
        log.push_back("remove");
        a->remove_child(b);
    });
    FunctionListener& hider = on([&](Event&) {
        log.push_back("hide");
        doc->hide();
    });
    FunctionListener& after = on([&](Event& e) { log.push_back("after@" + name_of(e.current_element())); });
    b->add_event_listener("click", &remover);
    // Added after the remover and expected not to run: the log has no "after@b", so freeing the
    // current element ends its own listener list. Hiding the document does not, as a's second
    // listener still runs.
    b->add_event_listener("click", &after);
    a->add_event_listener("click", &hider);
    a->add_event_listener("click", &after);
    doc->add_event_listener("click", &after);
    click_at(10, 10);
    EXPECT_EQ(log, (std::vector<std::string>{"remove", "hide", "after@a", "after@body"}));
    EXPECT_FALSE(doc->is_shown());
    // Both pointers must be cleared, since the element that was under the mouse has been freed.
    EXPECT_EQ(context->hover_element(), nullptr);
    EXPECT_EQ(context->focus_element(), nullptr);
}

TEST_F(EventTest, HoverChainClickDragAndWheel) {
    Document* doc = load("<div id='a'><div id='b'/></div><div id='scroll'><div id='inner'><div id='deep'/></div></div>",
                         "#a { width: 100px; height: 40px; drag: drag; } #b { width: 50px; height: 20px; }"
                         "#scroll { width: 100px; height: 50px; overflow-y: auto; } #inner { height: 200px; }"
                         "#deep { height: 20px; }");
    Element* a = doc->get_element_by_id("a");
    Element* b = doc->get_element_by_id("b");
    for (const char* t : {"mouseover", "mouseout", "click", "dragstart", "drag", "dragend"}) {
        // Capture listeners on the document hear each event once on its way down, whichever
        // descendant it targets.
        recorders.push_back(std::make_unique<Recorder>());
        recorders.back()->log = &events;
        doc->add_event_listener(t, recorders.back().get(), true);
    }
    std::vector<std::string> positions;
    FunctionListener& pos = on([&](Event& e) {
        positions.push_back(e.type() + "(" + e.string_parameter("mouse_x") + "," + e.string_parameter("mouse_y") + ")");
    });
    for (const char* t : {"dragstart", "drag", "dragend"}) a->add_event_listener(t, &pos);

    context->process_mouse_move(10, 10);
    EXPECT_EQ(context->hover_element(), b);
    EXPECT_TRUE(b->has_pseudo_class(kHover) && a->has_pseudo_class(kHover) && doc->has_pseudo_class(kHover));
    // x = 70 is past b's 50 px but within a's 100 px, so b loses the hover state while its parent
    // keeps it.
    context->process_mouse_move(70, 10);
    EXPECT_FALSE(b->has_pseudo_class(kHover));
    EXPECT_TRUE(a->has_pseudo_class(kHover));
    EXPECT_EQ(events,
              (std::vector<std::string>{"mouseover:body:capture", "mouseout:body:capture", "mouseover:body:capture"}));
    events.clear();
    // Press on a and move 2 px: below the threshold, so release gives a click.
    context->process_mouse_button_down(0);
    EXPECT_TRUE(a->has_pseudo_class(kActive));
    context->process_mouse_move(72, 10);
    context->process_mouse_button_up(0);
    EXPECT_FALSE(a->has_pseudo_class(kActive));
    EXPECT_EQ(events, (std::vector<std::string>{"click:body:capture"}));
    events.clear();
    // Press and move 10 px: a drag of a (its drag is not none), no click.
    context->process_mouse_button_down(0);
    // The press was at 72,10, so this move goes 8 px right and 2 down. It passes the threshold and
    // yields both dragstart and the first drag at 80,12; the release then reports the last
    // position, 90,15.
    context->process_mouse_move(80, 12);
    context->process_mouse_move(90, 15);
    EXPECT_EQ(context->drag_element(), a);
    context->process_mouse_button_up(0);
    EXPECT_EQ(positions,
              (std::vector<std::string>{"dragstart(80,12)", "drag(80,12)", "drag(90,15)", "dragend(90,15)"}));
    EXPECT_EQ(std::count(events.begin(), events.end(), "click:body:capture"), 0);

    // The wheel over a nested child scrolls the nearest scroll container.
    Element* scroll = doc->get_element_by_id("scroll");
    // The scroll container starts at y = 40, below a, so y = 50 falls in deep, two levels inside
    // it.
    context->process_mouse_move(10, 50);
    EXPECT_EQ(context->hover_element(), doc->get_element_by_id("deep"));
    context->process_mouse_wheel(1);
    EXPECT_FLOAT_EQ(scroll->scroll_top(), 40.0f);
    // One step is 40 px, so ten would reach 440; the limit is 200 - 50 = 150. Two steps back then
    // give 150 - 80 = 70.
    context->process_mouse_wheel(10);
    EXPECT_FLOAT_EQ(scroll->scroll_top(), 150.0f);  // clamped to content minus view
    context->process_mouse_wheel(-2);
    EXPECT_FLOAT_EQ(scroll->scroll_top(), 70.0f);
}

TEST_F(EventTest, TabOrderWrapsBothWaysAndSkipsUnfocusable) {
    Document* doc = load(
        "<button id='b1'/><div><button id='b2'/><button id='off' style='focus: none'/></div>"
        "<button id='hid' style='display: none'/><button id='b3'/>",
        "button { display: block; width: 20px; height: 10px; tab-index: auto; }");
    std::vector<std::string> order;
    context->set_focus(doc->get_element_by_id("b1"), false);
    // Three buttons can take focus, so four presses pass the end once: b2, b3, b1, b2. The four
    // backward presses start from that b2 and wrap from b1 to b3.
    for (int i = 0; i < 4; ++i) {
        context->process_key_down(KI_TAB);
        order.push_back(name_of(context->focus_element()));
    }
    for (int i = 0; i < 4; ++i) {
        context->process_key_down(KI_TAB, KM_SHIFT);
        order.push_back(name_of(context->focus_element()));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"b2", "b3", "b1", "b2", "b1", "b3", "b2", "b1"}));
    EXPECT_TRUE(context->focus_element()->has_pseudo_class(kFocusVisible));
}

TEST_F(EventTest, FocusAndBlurEventsAndShowFocusFlags) {
    const char* body = "<button id='b1'/><button id='b2' autofocus/><button id='b3'/>";
    const char* style = "button { display: block; width: 20px; height: 10px; tab-index: auto; }";
    // Loaded directly and shown by hand, so that the listeners are in place before show() first
    // moves the focus.
    Document* doc = context->load_document_from_memory(
        std::string("<rml><head><style>") + style + "</style></head><body>" + body + "</body></rml>", "t.rml");
    ASSERT_NE(doc, nullptr);
    std::vector<std::string> log;
    FunctionListener& l = on([&](Event& e) { log.push_back(e.type() + ":" + name_of(e.target_element())); });
    doc->add_event_listener("focus", &l, true);
    doc->add_event_listener("blur", &l, true);
    doc->show(FocusFlag::Auto);
    EXPECT_EQ(context->focus_element(), doc->get_element_by_id("b2"));  // autofocus
    context->process_key_down(KI_TAB);
    EXPECT_EQ(context->focus_element(), doc->get_element_by_id("b3"));
    doc->hide();
    EXPECT_EQ(context->focus_element(), nullptr);
    doc->show(FocusFlag::Auto);  // the element it focused last
    EXPECT_EQ(context->focus_element(), doc->get_element_by_id("b3"));
    doc->show(FocusFlag::Document);
    EXPECT_EQ(context->focus_element(), doc);
    // Hiding logs a blur with no focus after it, and showing again logs a focus with no blur
    // before it, which is why "blur:b3" is followed by "focus:b3".
    EXPECT_EQ(log, (std::vector<std::string>{"focus:b2", "blur:b2", "focus:b3", "blur:b3", "focus:b3", "blur:b3",
                                             "focus:body"}));
    // b3 has no children and b2 comes before it, so the search covers more than the subtree of the
    // element passed in.
    EXPECT_EQ(find_autofocus_element(doc->get_element_by_id("b3")), doc->get_element_by_id("b2"));
}

// A 3x3 grid of 20x20 buttons 10 px apart, focus starting in the centre (c11).
TEST_F(EventTest, ArrowNavigationFollowsEachNavValue) {
    struct Case {
        const char* nav;  // declarations on the centre button
        int key;
        const char* want;  // focus after the key, "c11" when it stays
    };
    // Names read row then column, so c01 is above the centre and c10 left of it. An axis value
    // works only for keys along that axis, and an id moves the focus even when the element is not
    // in the key's direction; an unknown id leaves it where it was.
    const Case cases[] = {
        {"", KI_UP, "c11"},  // nav-* default to none
        {"nav-up: auto;", KI_UP, "c01"},
        {"nav-down: auto;", KI_DOWN, "c21"},
        {"nav-left: auto;", KI_LEFT, "c10"},
        {"nav-right: auto;", KI_RIGHT, "c12"},
        {"nav-up: none;", KI_UP, "c11"},
        {"nav-left: horizontal;", KI_LEFT, "c10"},
        {"nav-up: horizontal;", KI_UP, "c11"},
        {"nav-down: vertical;", KI_DOWN, "c21"},
        {"nav-right: vertical;", KI_RIGHT, "c11"},
        {"nav-down: #c00;", KI_DOWN, "c00"},
        {"nav-down: #nothing;", KI_DOWN, "c11"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.nav) + " key " + std::to_string(c.key));
        // A new context per case keeps the focus and the style of the previous case out of this
        // one.
        context = std::make_unique<Context>(system, "main", Vec2i{200, 200});
        std::string body;
        for (int r = 0; r < 3; ++r) {
            body += "<div class='row'>";
            for (int col = 0; col < 3; ++col) body += "<button id='c" + std::to_string(r) + std::to_string(col) + "'/>";
            body += "</div>";
        }
        Document* doc = load(body,
                             ".row { display: flex; height: 20px; margin-bottom: 10px; }"
                             "button { width: 20px; height: 20px; margin-right: 10px; tab-index: auto; }"
                             "#c11 { " +
                                 std::string(c.nav) + " }");
        ASSERT_NE(doc, nullptr);
        context->set_focus(doc->get_element_by_id("c11"), false);
        context->process_key_down(c.key);
        EXPECT_EQ(name_of(context->focus_element()), c.want);
    }
}

TEST_F(EventTest, KeysAndTextGoToTheFocusLeafAndEnterClicks) {
    Document* doc = load("<button id='b'/>", "button { display: block; width: 20px; height: 10px; tab-index: auto; }");
    Element* b = doc->get_element_by_id("b");
    std::vector<std::string> log;
    // One format serves all four event types: a key event fills in the identifier, a text event
    // the text, and a click neither, so its entry ends in a colon.
    FunctionListener& l = on([&](Event& e) {
        log.push_back(e.type() + ":" + name_of(e.target_element()) + ":" + e.string_parameter("key_identifier") +
                      e.string_parameter("text") + (e.int_parameter("shift_key") ? "+shift" : ""));
    });
    for (const char* t : {"keydown", "keyup", "textinput", "click"}) doc->add_event_listener(t, &l);
    context->process_key_down(KI_A, KM_SHIFT);  // nothing focused: the front document hears it
    b->focus();
    // The click comes from the key going down: in the log it stands between keydown and keyup.
    context->process_key_down(KI_RETURN);
    context->process_key_up(KI_RETURN);
    context->process_text_input("é");
    EXPECT_EQ(log, (std::vector<std::string>{"keydown:body:12+shift", "keydown:b:69", "click:b:", "keyup:b:69",
                                             "textinput:b:é"}));
}

}  // namespace
}  // namespace qrml::test

namespace qrml::test {
namespace {

TEST_F(EventTest, DebuggerOutlinesTheElementUnderThePointer) {
    Document* doc =
        load("<div id='box' class='a b'/>",
             "#box { position: absolute; left: 20px; top: 30px; width: 40px; height: 10px; tab-index: auto; }");
    // A local that refers to the context, so it is destroyed before the fixture lets the context
    // go.
    Debugger debugger(*context);
    debugger.set_visible(true);
    context->process_mouse_move(25, 35);
    // Has to follow the mouse move, as it picks up the element then under the pointer. The context
    // is updated afterwards so that the check below runs with the overlay in place.
    debugger.update();
    context->update();
    Element* box = doc->get_element_by_id("box");
    EXPECT_EQ(context->hover_element(), box);  // the overlay does not take the pointer
    EXPECT_EQ(debugger.inspected(), box);
    EXPECT_EQ(Debugger::describe(*box),
              "<div> #box .a b\nbox 20.0, 30.0  40.0 x 10.0\ndisplay block\nvisibility visible\nfocus auto\n"
              "tab-index auto");
    debugger.toggle();
    EXPECT_FALSE(debugger.visible());
}

}  // namespace
}  // namespace qrml::test
