// Data models and views: model changes reach the document, controls write the model, only dirty views update.
#include "ui/engine/data_model.h"

#include <cstring>

#include "support/engine_fixture.h"
#include "ui/engine/controls.h"
#include "ui/engine/input.h"

namespace qrml::test {
namespace {

// "inputs": a container whose child "array" holds bindings by index and whose enum names address the same
// bindings; every binding is an array of two slots.
struct Inputs {
    // Twelve bindings, one for each entry of kInputNames at the same index.
    std::vector<std::array<std::string, 2>> slots = std::vector<std::array<std::string, 2>>(12);
};
// The order is part of the test: DPAD_UP stands at index 10, so inputs.DPAD_UP and
// inputs.array[10] must reach the same binding.
const char* const kInputNames[] = {"A",      "B",       "Z", "START", "C_UP",    "C_DOWN",
                                   "C_LEFT", "C_RIGHT", "L", "R",     "DPAD_UP", "DPAD_DOWN"};

// Describes one binding as an array of two strings. The definition holds no data; ptr carries the
// object, so one instance serves all bindings.
struct SlotsDefinition : VariableDefinition {
    int size(void*) override { return 2; }
    DataVariable child(void* ptr, const AddressEntry& e) override {
        auto& s = *static_cast<std::array<std::string, 2>*>(ptr);
        // A step by name or outside 0 and 1 gives an empty variable. The range is checked before
        // the index is cast to an unsigned type.
        if (!e.name.empty() || e.index < 0 || e.index > 1) return {};
        return {scalar_definition<std::string>(), &s[static_cast<size_t>(e.index)]};
    }
};
// Describes the list of bindings. slots is not owned; InputsDefinition sets it and keeps its
// target alive.
struct InputArrayDefinition : VariableDefinition {
    SlotsDefinition* slots;
    int size(void* ptr) override { return static_cast<int>(static_cast<Inputs*>(ptr)->slots.size()); }
    DataVariable child(void* ptr, const AddressEntry& e) override {
        auto& in = *static_cast<Inputs*>(ptr);
        if (!e.name.empty() || e.index < 0 || static_cast<size_t>(e.index) >= in.slots.size()) return {};
        // Hands out an address inside the vector, so the vector must not be resized while such a
        // variable is in use.
        return {slots, &in.slots[static_cast<size_t>(e.index)]};
    }
};
// Top level of the "inputs" variable. It owns both nested definitions, and array points at the
// slots member of this same object, so the object must not be copied or moved after construction.
struct InputsDefinition : VariableDefinition {
    SlotsDefinition slots;
    InputArrayDefinition array;
    InputsDefinition() { array.slots = &slots; }
    DataVariable child(void* ptr, const AddressEntry& e) override {
        auto& in = *static_cast<Inputs*>(ptr);
        // ptr is passed on unchanged: "array" is the same Inputs object seen through another
        // definition.
        if (e.name == "array") return {&array, ptr};
        // Finds the name by linear search; its index is also the index of the binding, so
        // "DPAD_UP" returns slots[10]. An unknown name gives an empty variable.
        for (size_t i = 0; i < std::size(kInputNames); ++i) {
            if (e.name == kInputNames[i]) return {&slots, &in.slots[i]};
        }
        return {};
    }
};

// Holds the variables that the model is bound to, together with the record of event callbacks.
class DataModelTest : public EngineTest {
protected:
    // The model keeps the addresses of the fields below. Derived members are destroyed before the
    // base class, so the context has to go here, while they still exist.
    ~DataModelTest() override { context.reset(); }

    int count = 2;
    unsigned uval = 7;
    double ratio = 0.5;
    float width = 30;
    bool flag = false;
    std::string name = "héllo";
    std::string choice = "b";
    std::string markup = "<b>bold</b>";
    int volume = 4;
    std::vector<std::string> list = {"x", "y"};
    Inputs inputs;
    std::vector<std::string> calls;
    // Lets a test mark variables as dirty after it has changed a field directly.
    DataModelHandle handle;

    // Binds the fields by address under the model name "m". Must run before a document with
    // data-model='m' is loaded.
    DataModelConstructor make_model() {
        DataModelConstructor c = context->create_data_model("m");
        EXPECT_TRUE(c);
        c.bind("count", &count);
        c.bind("uval", &uval);
        c.bind("ratio", &ratio);
        c.bind("width", &width);
        c.bind("flag", &flag);
        c.bind("name", &name);
        c.bind("choice", &choice);
        c.bind("markup", &markup);
        c.bind("volume", &volume);
        // The string array type is registered before the bind of list that uses it.
        EXPECT_TRUE(c.register_string_array());
        EXPECT_TRUE(c.bind("list", &list));
        // Inputs gets its hand-written definition here, ahead of the bind below, which relies on
        // it.
        c.type_register().register_definition<Inputs>(std::make_unique<InputsDefinition>());
        EXPECT_TRUE(c.bind("inputs", &inputs));
        // A computed variable without a field: it is worked out from count when read, so count 2
        // gives 4.
        c.bind_func("doubled", [this](Variant& v) { v = count * 2; });
        // Records each call as one line, the event type followed by its arguments, so that a test
        // can compare type, order and values at once.
        c.bind_event_callback("pressed", [this](DataModelHandle, Event& e, const std::vector<Variant>& args) {
            std::string line = e.type();
            for (const Variant& a : args) line += "," + a.to_string();
            calls.push_back(line);
        });
        c.register_transform_func("upper", [](Variant& v, const std::vector<Variant>&) {
            std::string s = v.to_string();
            // Converts byte by byte. The two bytes of é are left alone in the default C locale,
            // which is why the tests expect "HéLLO".
            for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            v = s;
            return true;
        });
        c.register_transform_func("suffix", [](Variant& v, const std::vector<Variant>& args) {
            // The argument is optional; without it the value only becomes a string.
            v = v.to_string() + (args.empty() ? "" : args[0].to_string());
            return true;
        });
        handle = c.get_model_handle();
        return c;
    }

    // One document with every view kind that the tests need. Comparisons and && are written as
    // entities because they stand inside markup. Adding a view that reads count changes the
    // evaluation count in OnlyViewsReadingADirtyVariableAreEvaluated.
    Document* load_fixture() {
        return load(
            "<p id='t'>{{ count }} items, {{ name | upper }}</p>"
            "<div id='rml' data-rml='markup'/>"
            "<div id='if' data-if='count &gt; 2'>more</div>"
            "<div id='vis' data-visible='flag'/>"
            "<div id='attr' data-attr-title=\"'n=' + count\" data-class-big='count &gt;= 3' data-style-width='width + "
            "\"px\"'/>"
            "<div class='row' data-for='item, i : list'><span>{{ i }}:{{ item | suffix('!') }}</span></div>"
            "<input id='range' type='range' min='0' max='10' data-value='volume'/>"
            "<input id='cb' type='checkbox' data-checked='flag'/>"
            "<input id='r1' type='radio' name='g' value='a' data-checked='choice'/>"
            "<input id='r2' type='radio' name='g' value='b' data-checked='choice'/>"
            "<input id='txt' type='text' data-value='name'/>"
            "<div id='btn' data-event-click=\"pressed(doubled, 'x', ev.button)\"/>"
            "<p id='bind'>{{ inputs.array[10][1] }}|{{ inputs.DPAD_UP[1] }}</p>"
            "<p id='num'>{{ ratio }} {{ uval }} {{ doubled }} {{ flag ? 'on' : 'off' }} {{ !flag &amp;&amp; uval != 7 "
            "}}</p>",
            "div, p, input { display: block; height: 10px; } #range { width: 100px; } #btn { width: 50px; }",
            "data-model='m'");
    }
    std::string text(Document* doc, const char* id) { return doc->get_element_by_id(id)->inner_text(); }
};

// Checks all views once after loading and once more after the model has changed.
TEST_F(DataModelTest, EveryViewKindShowsTheModelAndFollowsChanges) {
    make_model();
    // Written before loading, so the first evaluation already sees it through both addresses.
    inputs.slots[10][1] = "Up arrow";
    Document* doc = load_fixture();
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(text(doc, "t"), "2 items, HéLLO");
    Element* rml = doc->get_element_by_id("rml");
    // The markup string was parsed into a real element and not shown as text.
    ASSERT_EQ(rml->child_count(), 1u);
    EXPECT_EQ(rml->child(0)->tag(), "b");
    EXPECT_EQ(doc->get_element_by_id("if")->local_property(PropertyId::Display)->keyword_index(), 0);  // none
    EXPECT_FALSE(doc->get_element_by_id("vis")->is_visible());
    Element* attr = doc->get_element_by_id("attr");
    EXPECT_EQ(*attr->attribute("title"), "n=2");
    EXPECT_FALSE(attr->has_class("big"));
    // The expression yields "30px", which is stored as a length of 30.
    EXPECT_EQ(attr->local_property(PropertyId::Width)->value, 30.0f);
    std::vector<std::string> rows;
    for (size_t i = 0; i < doc->child_count(); ++i) {
        Element* c = doc->child(i);
        // The rows stand beside the element that carries data-for. It has the class "row" too, so
        // the attribute is needed to leave it out.
        if (c->has_class("row") && !c->has_attribute("data-for")) rows.push_back(c->inner_text());
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"0:x!", "1:y!"}));
    EXPECT_EQ(*doc->get_element_by_id("range")->attribute("value"), "4");
    EXPECT_FALSE(doc->get_element_by_id("cb")->has_attribute("checked"));
    // A radio button is checked when its value equals the bound string; choice is "b", so only r2
    // is.
    EXPECT_FALSE(doc->get_element_by_id("r1")->has_attribute("checked"));
    EXPECT_TRUE(doc->get_element_by_id("r2")->has_attribute("checked"));
    EXPECT_EQ(text(doc, "txt"), "héllo");
    EXPECT_EQ(text(doc, "bind"), "Up arrow|Up arrow");
    // doubled is 2 * 2. The last expression is !false && 7 != 7, which is false.
    EXPECT_EQ(text(doc, "num"), "0.5 7 4 off false");

    count = 3;
    flag = true;
    list.push_back("z");
    // Plain assignments to the fields are not noticed by the model; the views follow only after
    // this call and the update.
    handle.dirty_all_variables();
    context->update();
    EXPECT_EQ(text(doc, "t"), "3 items, HéLLO");
    // data-if removes its local display value instead of writing another one, so the style sheet
    // decides again.
    EXPECT_EQ(doc->get_element_by_id("if")->local_property(PropertyId::Display), nullptr);
    EXPECT_TRUE(doc->get_element_by_id("vis")->is_visible());
    // With count 3 both 3 >= 3 and 3 > 2 hold, so the class and the data-if element appear
    // together.
    EXPECT_TRUE(attr->has_class("big"));
    EXPECT_TRUE(doc->get_element_by_id("cb")->has_attribute("checked"));
    EXPECT_EQ(text(doc, "num"), "0.5 7 6 on false");
    rows.clear();
    for (size_t i = 0; i < doc->child_count(); ++i) {
        Element* c = doc->child(i);
        if (c->has_class("row") && !c->has_attribute("data-for")) rows.push_back(c->inner_text());
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"0:x!", "1:y!", "2:z!"}));
    // The message is built only if the check fails, so front() is not called on an empty list.
    EXPECT_TRUE(log.lines.empty()) << log.lines.front();
}

// Uses the model's evaluation counter, because superfluous evaluations would not show in the
// document.
TEST_F(DataModelTest, OnlyViewsReadingADirtyVariableAreEvaluated) {
    make_model();
    Document* doc = load_fixture();
    ASSERT_NE(doc, nullptr);
    DataModel* m = context->get_data_model("m");
    // Loading has already counted evaluations, so only differences from this value mean something.
    uint64_t before = m->view_evaluations();
    context->update();
    EXPECT_EQ(m->view_evaluations(), before);  // nothing dirty
    count = 5;
    // Only "count" is marked. doubled is computed from it, yet the views that read doubled are not
    // among the four counted below; they would need a dirty mark of their own.
    handle.dirty_variable("count");
    EXPECT_TRUE(handle.is_variable_dirty("count"));
    context->update();
    // {{ count }} text, data-if, data-attr-title and data-class-big read count; nothing else does.
    EXPECT_EQ(m->view_evaluations() - before, 4u);
    EXPECT_EQ(text(doc, "t"), "5 items, HéLLO");
    // The update clears the mark.
    EXPECT_FALSE(handle.is_variable_dirty("count"));
}

// Compares element addresses before and after list changes, since equal texts alone would not show
// whether rows had been rebuilt.
TEST_F(DataModelTest, ARefreshedListKeepsItsRowsAndTheFocusOnThem) {
    make_model();
    Document* doc = load("<div class='row' data-for='item, i : list'>{{ i }}:{{ item }}</div>",
                         ".row { display: block; height: 10px; focus: auto; tab-index: auto; }", "data-model='m'");
    ASSERT_NE(doc, nullptr);
    // Collects the rows afresh on each call, because updates add and remove children.
    auto rows = [doc] {
        std::vector<Element*> out;
        for (size_t i = 0; i < doc->child_count(); ++i) {
            Element* c = doc->child(i);
            if (c->has_class("row") && !c->has_attribute("data-for")) out.push_back(c);
        }
        return out;
    };
    auto texts = [&rows] {
        std::vector<std::string> out;
        for (Element* r : rows()) out.push_back(r->inner_text());
        return out;
    };
    std::vector<Element*> before = rows();
    ASSERT_EQ(before.size(), 2u);
    // Focus goes on the second row, which survives the first change and disappears with the
    // second.
    ASSERT_TRUE(before[1]->focus(true));
    list = {"p", "q", "r"};
    handle.dirty_variable("list");
    context->update();
    EXPECT_EQ(texts(), (std::vector<std::string>{"0:p", "1:q", "2:r"}));
    EXPECT_EQ(rows()[0], before[0]) << "the rows that were there stay and show the new items";
    EXPECT_EQ(rows()[1], before[1]);
    // The row is still the same element, so it keeps focus although its text is now "1:q".
    EXPECT_EQ(context->focus_element(), before[1]);
    list = {"s"};
    handle.dirty_variable("list");
    context->update();
    EXPECT_EQ(texts(), (std::vector<std::string>{"0:s"}));
    EXPECT_EQ(rows()[0], before[0]) << "only the tail goes";
    // The focused row was cut off with the tail, and focus does not pass to another row.
    EXPECT_EQ(context->focus_element(), nullptr);
}

// Drives the controls by pointer, keys and text, and checks that the bound fields change.
TEST_F(DataModelTest, ControlsWriteTheModelAndEventsCallBack) {
    make_model();
    Document* doc = load_fixture();
    ASSERT_NE(doc, nullptr);
    // Range: a press at 70 % of its width, then the left arrow.
    Element* range = doc->get_element_by_id("range");
    Vec2 o = range->absolute_offset(BoxArea::Content);
    // The range is 100px wide and runs from 0 to 10, so 70px from its left edge means 7. The 5
    // puts the pointer at half of its 10px height.
    context->process_mouse_move(static_cast<int>(o.x + 70), static_cast<int>(o.y + 5));
    context->process_mouse_button_down(0);
    context->process_mouse_button_up(0);
    EXPECT_EQ(volume, 7);
    context->process_key_down(KI_LEFT);
    // One arrow press moves the value down by one step, from 7 to 6.
    EXPECT_EQ(volume, 6);
    EXPECT_EQ(context->focus_element(), range);  // the range took the arrow, focus stayed
    // Checkbox and radio group.
    doc->get_element_by_id("cb")->click();
    // The field changes as soon as the click returns, without an update in between.
    EXPECT_TRUE(flag);
    doc->get_element_by_id("r1")->click();
    EXPECT_EQ(choice, "a");
    // r2 loses its mark because the shared variable no longer equals its value "b".
    EXPECT_FALSE(doc->get_element_by_id("r2")->has_attribute("checked"));
    // Text field.
    doc->get_element_by_id("txt")->focus();
    context->process_text_input("!");
    EXPECT_EQ(name, "h\xc3\xa9llo!");  // focus puts the caret at the end
    context->update();
    // The test marks nothing as dirty here, so the control itself must have told the model that
    // name changed.
    EXPECT_EQ(text(doc, "t"), "2 items, H\xc3\xa9LLO!");
    // Event binding with arguments from the model, a literal and the event.
    Element* btn = doc->get_element_by_id("btn");
    Vec2 b = btn->absolute_offset();
    context->process_mouse_move(static_cast<int>(b.x + 2), static_cast<int>(b.y + 2));
    context->process_mouse_button_down(0);
    context->process_mouse_button_up(0);
    // count is still 2, so doubled passes 4; then come the literal x and button 0.
    EXPECT_EQ(calls, (std::vector<std::string>{"click,4,x,0"}));
}

// Every kind of fault is provoked more than once, and each must be reported a single time.
TEST_F(DataModelTest, BadNamesAndExpressionsWarnOnceWithDocumentAndLine) {
    make_model();
    Document* doc = load(
        "<p id='a'>{{ nope }}</p>\n<p id='b'>{{ list[99] }}</p>\n<p id='c'>{{ count + }}</p>\n"
        "<div id='d' data-event-click='missing(1)'/>\n<p id='e'>{{ count | nothing }}</p>",
        "p, div { display: block; height: 10px; width: 10px; }", "data-model='m'");
    ASSERT_NE(doc, nullptr);
    // Makes the faulty views run a second time; the two clicks below do the same for the event
    // callback.
    handle.dirty_all_variables();
    context->update();
    doc->get_element_by_id("d")->click();
    doc->get_element_by_id("d")->click();
    std::vector<std::string> want = {"test.rml:1: unknown data variable 'nope'",
                                     "test.rml:2: unknown data variable 'list'", "test.rml:3: bad expression",
                                     "test.rml:4: unknown event callback 'missing'",
                                     "test.rml:5: unknown transform 'nothing'"};
    for (const std::string& w : want) EXPECT_TRUE(log.contains(w)) << w;
    // The exact count is what proves that nothing was reported twice.
    EXPECT_EQ(log.lines.size(), want.size());
    EXPECT_EQ(text(doc, "a"), "{{ nope }}");  // the view did nothing
}

// The refused request returns a constructor that tests false, and the context still accepts
// another name afterwards.
TEST_F(DataModelTest, ADuplicateModelNameIsRefused) {
    make_model();
    DataModelConstructor again = context->create_data_model("m");
    EXPECT_FALSE(again);
    EXPECT_TRUE(log.contains("data model 'm' already exists"));
    EXPECT_TRUE(context->create_data_model("other"));
}

// Text counts as a number only if all of it is one, so "12abc" gives 0 and not 12. Numbers and
// strings compare across types, and the string "false" converts to false.
TEST_F(DataModelTest, VariantConversions) {
    EXPECT_EQ(Variant("12.5").to_number(), 12.5);
    EXPECT_EQ(Variant("abc").to_number(), 0);
    EXPECT_EQ(Variant("12abc").to_number(), 0);
    EXPECT_EQ(Variant(3.0).to_string(), "3");
    EXPECT_EQ(Variant(true).to_string(), "true");
    EXPECT_EQ(Variant(7u).to_string(), "7");
    EXPECT_TRUE(Variant(2) == Variant("2"));
    EXPECT_FALSE(Variant("false").to_bool());
}

// Types and deletes around a two-byte letter and checks the text after each step and the change
// events after each edit.
TEST_F(DataModelTest, TextFieldEditsByWholeCodePoints) {
    Document* doc = load("<input id='t' type='text'/><input id='m' type='text' maxlength='3'/>",
                         "input { display: block; width: 100px; height: 20px; }");
    // The cast relies on the input tag being created as an ElementInput.
    auto* t = static_cast<ElementInput*>(doc->get_element_by_id("t"));
    std::vector<std::string> changes;
    FunctionListener l([&](Event& e) { changes.push_back(e.string_parameter("value")); });
    t->add_event_listener("change", &l);
    t->focus();
    struct Step {
        int key;  // 0: type the text
        const char* text;
        const char* want;
    };
    // Steps build on each other, as text and caret carry over. After KI_LEFT the caret stands
    // between é and l, so the next KI_BACK takes é. KI_HOME puts the caret first, "a" goes in
    // there, and KI_DELETE then removes the h behind it.
    const Step steps[] = {{0, "h\xc3\xa9llo", "h\xc3\xa9llo"},
                          {KI_BACK, "", "h\xc3\xa9ll"},
                          {KI_BACK, "", "h\xc3\xa9l"},
                          {KI_LEFT, "", "h\xc3\xa9l"},
                          {KI_BACK, "", "hl"},  // the two-byte é goes whole
                          {KI_HOME, "", "hl"},
                          {0, "a", "ahl"},
                          {KI_DELETE, "", "al"},
                          {KI_END, "", "al"},
                          {0, "x\x01\ty\x7f", "alxy"}};  // control characters dropped
    size_t edits = 0;
    for (const Step& s : steps) {
        if (s.key) {
            context->process_key_down(s.key);
        } else {
            context->process_text_input(s.text);
        }
        // Caret keys must not raise a change event, so only typing and deleting count.
        bool edit = s.key == 0 || s.key == KI_BACK || s.key == KI_DELETE;
        edits += edit;
        EXPECT_EQ(t->value(), s.want);
        // Stops the test on a mismatch, so that back() below is not used on an empty list.
        ASSERT_EQ(changes.size(), edits) << s.want;
        EXPECT_EQ(changes.back(), t->value());
    }
    EXPECT_EQ(context->focus_element(), t);  // left/right did not navigate away
    auto* m = static_cast<ElementInput*>(doc->get_element_by_id("m"));
    m->focus();
    context->process_text_input("\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9");
    // maxlength counts code points: of four é (eight bytes) three stay, which is six bytes.
    EXPECT_EQ(m->value(), "\xc3\xa9\xc3\xa9\xc3\xa9");
    // The first two bytes of a three-byte sequence. Erasing before offset 2 must take both and
    // return 0, the offset where they began.
    std::string truncated = "\xe2\x82";
    EXPECT_EQ(utf8_erase_before(truncated, 2), 0u);  // a truncated sequence goes whole
    EXPECT_EQ(truncated, "");
    // The listener is a local object, so it has to be taken off before the function ends.
    t->remove_event_listener("change", &l);
}

// Checks how the tab set arranges its children, and that choosing by code and by pointer have the
// same effect.
TEST_F(DataModelTest, TabSetShowsOnlyTheActivePanel) {
    Document* doc = load(
        "<tabset id='ts'><tab>One</tab><panel>P1</panel><tab>Two</tab><panel>P2</panel>"
        "<tab>Three</tab><panel>P3</panel></tabset>",
        "tab { width: 40px; height: 10px; } panel { height: 10px; }");
    auto* ts = static_cast<ElementTabSet*>(doc->get_element_by_id("ts"));
    ASSERT_NE(ts->tabs(), nullptr);
    // The markup alternates tab and panel; the control has sorted them into one container for tabs
    // and one for panels.
    EXPECT_EQ(ts->tabs()->tag(), "tabs");
    EXPECT_EQ(ts->panels()->tag(), "panels");
    EXPECT_EQ(ts->tab_count(), 3);
    EXPECT_EQ(ts->panels()->child_count(), 3u);
    // The first tab is active without being chosen.
    EXPECT_EQ(ts->active_tab(), 0);
    std::vector<int64_t> changes;
    // The default of -1 would show up in the list if the event came without its index.
    FunctionListener l([&](Event& e) { changes.push_back(e.int_parameter("tab_index", -1)); });
    doc->add_event_listener("tabchange", &l);
    ts->set_active_tab(2);
    context->update();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ts->panels()->child(static_cast<size_t>(i))->is_visible(), i == 2) << i;
    // Choosing a tab with the pointer.
    Vec2 o = ts->tabs()->child(1)->absolute_offset();
    // Tabs are 40px by 10px, so an offset of 5 lands inside the second one.
    context->process_mouse_move(static_cast<int>(o.x + 5), static_cast<int>(o.y + 5));
    context->process_mouse_button_down(0);
    context->process_mouse_button_up(0);
    EXPECT_EQ(ts->active_tab(), 1);
    // Both ways of choosing raise tabchange, once each and in this order.
    EXPECT_EQ(changes, (std::vector<int64_t>{2, 1}));
    doc->remove_event_listener("tabchange", &l);
}

}  // namespace
}  // namespace qrml::test

#include "data_expression.h"

namespace qrml::test {
namespace {

// Runs the expression parser and evaluator without a data model; the scope's two functions supply
// the variables and the transform.
TEST(DataExpressionTest, OperatorsPrecedenceAndBounds) {
    ExprScope scope;
    scope.read = [](const std::string& root, const std::vector<Variant>& steps, Variant& out) {
        // Assigns the result and returns true through the comma operator. Returning false means
        // that the name is unknown.
        if (root == "n" && steps.empty()) return out = 4, true;
        if (root == "s" && steps.empty()) return out = "ab", true;
        // Shows how an address arrives: a.b[n - 1] has the root "a" and the steps "b" and 3, with
        // the index already evaluated, and gives "b/3".
        if (root == "a" && steps.size() == 2) return out = steps[0].to_string() + "/" + steps[1].to_string(), true;
        return false;
    };
    scope.transform = [](const std::string& name, Variant& v, const std::vector<Variant>& args) {
        if (name != "pad") return false;
        // The brackets make the order of chained transforms visible: pad('!') and then pad turns
        // ab into [ab!] and then into [[ab!]].
        v = "[" + v.to_string() + (args.empty() ? "" : args[0].to_string()) + "]";
        return true;
    };
    struct Case {
        const char* text;
        const char* want;  // null: evaluation fails
    };
    // All of these texts parse, and n is 4. In the nested conditional n <= 4 holds and n < 4 does
    // not, so the result is 2. A plus sign with a string joins, giving "ab4". The index beyond
    // int64 is held at its largest value.
    const Case cases[] = {
        {"1 + 2 - 4", "-1"},
        {"n + 1 > 4 && !false", "true"},
        {"n == 4 || unknown", "true"},  // short circuit: the unknown name is not read
        {"n != 4 || unknown", nullptr},
        {"n >= 5 ? 'big' : 'small'", "small"},
        {"n <= 4 ? n < 4 ? 1 : 2 : 3", "2"},
        {"s + n", "ab4"},
        {"'b' > 'a'", "true"},
        {"-(n - 6)", "2"},
        {"0.5 + 0.25", "0.75"},
        {"a.b[n - 1]", "b/3"},
        {"s | pad", "[ab]"},
        {"s | pad('!') | pad", "[[ab!]]"},
        {"n | nothing", nullptr},
        {"'x' == \"x\"", "true"},
        {"-1111111111111111111112", "-1.11111e+21"},  // beyond int64: stays a double
        {"a.b[99999999999999999999]", "b/9223372036854775807"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ParsedExpression p = parse_expression(c.text);
        // Must hold before root is dereferenced below; a parse error ends the test.
        ASSERT_TRUE(p.root) << p.error;
        Variant out;
        std::string error;
        bool ok = evaluate_expression(*p.root, scope, out, error);
        // A null want expects evaluation, not parsing, to fail.
        EXPECT_EQ(ok, c.want != nullptr) << error;
        if (ok && c.want) {
            EXPECT_EQ(out.to_string(), c.want);
        }
    }
    // These must fail while parsing, with a message: missing operands, open brackets or quotes,
    // leftover input, and a character that starts nothing.
    for (const char* bad : {"1 +", "(1", "a[1", "'open", "n ? 1", "1 2", "a.", "s |", "#"}) {
        ParsedExpression p = parse_expression(bad);
        EXPECT_FALSE(p.root) << bad;
        EXPECT_FALSE(p.error.empty()) << bad;
    }
    // The call form is accepted only when the second argument allows it; in a plain expression the
    // same text is an error.
    EXPECT_TRUE(parse_expression("f(1, n)", true).root);
    EXPECT_FALSE(parse_expression("f(1, n)", false).root);
    // 200 nested parentheses around a single number, so depth is the only thing that is excessive.
    std::string deep = std::string(200, '(') + "1" + std::string(200, ')');
    EXPECT_NE(parse_expression(deep).error.find("nested too deeply"), std::string::npos);
    std::string wide = "1";
    // Gives 601 operands in 2401 characters without any brackets, so the limit on expression size
    // has to answer, not the one on nesting or on text length.
    for (int i = 0; i < 600; ++i) wide += " + 1";
    EXPECT_NE(parse_expression(wide).error.find("too large"), std::string::npos);
    // A single number of 5000 digits has neither depth nor many parts and must be refused for its
    // length.
    EXPECT_NE(parse_expression(std::string(5000, '1')).error.find("longer than"), std::string::npos);
}

}  // namespace
}  // namespace qrml::test
