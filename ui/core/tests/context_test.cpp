// Context and resource ids, the update pass, clearing and destruction.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

#include "ui/core/ui_style.h"
#include "ui/engine/document.h"
#include "ui_fixture.h"

namespace vanticui::test {
namespace {

// Counts destructions, to show every element goes exactly once.
class CountedElement : public Element {
public:
    // The counter is borrowed and written in the destructor, so it has to outlive the element and
    // the context that owns it.
    CountedElement(Element* parent, int* counter) : Element(parent), counter_(counter) {}
    ~CountedElement() override { ++*counter_; }

private:
    int* counter_;
};

using ContextTest = UiTest;

TEST_F(ContextTest, FirstIdsOfAFreshTable) {
    ContextId ctx = open_new_context();
    // The low 20 bits of an id are the slot and the bits from 0x100000 upwards a version that
    // starts at 1, so slot 0 of a new table is 0x100000. An element's resource id also carries
    // 0x40000000.
    EXPECT_EQ(ctx.slot_id, 0x100000u);
    Element* e = ctx.create_element<Element>(ctx.get_root_element());
    EXPECT_EQ(e->get_resource_id().slot_id, 0x40100000u);
    // The readable id is made from the slot id without the element bit: 0x100000 is 1048576 in
    // decimal.
    EXPECT_EQ(e->get_id(), "Element-1048576");
    EXPECT_EQ(e->get_node()->id(), "Element-1048576");
    // Styles and elements take slots from the same table, so the style gets slot 1, and it has no
    // element bit.
    Style* s = ctx.create_style();
    EXPECT_EQ(s->get_resource_id().slot_id, 0x100001u);
    ctx.close();

    ContextId second = open_new_context();
    EXPECT_EQ(second.slot_id, 0x100001u);
    // Resource slots are counted per context. The number starts again here although the first
    // context still exists.
    EXPECT_EQ(second.create_style()->get_resource_id().slot_id, 0x100000u) << "a style first in its context";
    second.close();
}

TEST_F(ContextTest, ContextSlotIsReusedAfter65DestroyedWithVersion2) {
    struct Case {
        int destroyed;
        bool reused;
    };
    // A freed context slot is held back until more than 64 are free. After 64 the next context
    // takes the new slot 64, id 0x100040; after 65 the slot freed first comes back as 0x200000.
    for (const Case& c : {Case{64, false}, Case{65, true}}) {
        // Each row needs an untouched table, or the slots left by the row before would shift the
        // expected ids.
        destroy_all_contexts();
        std::vector<ContextId> ids;
        // All are created before the first is destroyed, so they hold different slots and ids[0]
        // is the one freed first.
        for (int i = 0; i < c.destroyed; ++i) ids.push_back(create_context());
        for (ContextId id : ids) destroy_context(id);
        ContextId next = create_context();
        if (c.reused) {
            EXPECT_EQ(next.slot_id, ids[0].slot_id + 0x100000u) << "only the version field differs";
        } else {
            EXPECT_EQ(next.slot_id, 0x100000u + static_cast<uint32_t>(c.destroyed));
        }
        // A live context captures input by default, so in the reused case this would be true if
        // the lookup compared the slot alone and ignored the version.
        EXPECT_FALSE(ids[0].captures_input()) << "the old id stays stale";
    }
}

TEST_F(ContextTest, StaleContextIdIsHarmlessWhereNotFatal) {
    ContextId ctx = create_context();
    // Kept past the destruction of its context as a key for the lookup below; the test does not
    // read through it after that.
    qrml::Document* doc = ctx.get_document();
    EXPECT_EQ(get_context_from_document(doc), ctx);
    EXPECT_TRUE(ctx.captures_input());
    EXPECT_TRUE(ctx.captures_mouse());
    ctx.set_captures_mouse(false);
    EXPECT_FALSE(ctx.captures_mouse());
    destroy_context(ctx);
    EXPECT_FALSE(ctx.captures_input());
    EXPECT_FALSE(ctx.captures_mouse());
    // Setting a flag through a stale id is silently ignored, unlike opening or destroying one,
    // which ends the program.
    ctx.set_captures_input(true);
    EXPECT_FALSE(ctx.captures_input());
    EXPECT_EQ(get_context_from_document(doc), ContextId::null()) << "the document map forgets it";
    EXPECT_EQ(try_close_current_context(), ContextId::null());
}

TEST_F(ContextTest, EmptyContextHasAHiddenFlexBody) {
    ContextId ctx = create_context();
    qrml::Document* doc = ctx.get_document();
    EXPECT_EQ(doc->tag(), "body");
    EXPECT_FALSE(doc->is_shown());
    // Null when the property is not set on the body itself, so this is asserted before it is used.
    const qrml::Property* display = doc->local_property(qrml::PropertyId::Display);
    ASSERT_NE(display, nullptr);
    EXPECT_TRUE(display->is_keyword(qrml::PropertyId::Display, "flex"));
    EXPECT_EQ(*doc->local_property(qrml::PropertyId::Width), qrml::Property::percent(100));
    // The root wraps the document and is not a resource in the context's table, so it has no id to
    // look up or destroy it by.
    EXPECT_EQ(ctx.get_root_element()->get_resource_id(), ResourceId::null());
    EXPECT_EQ(ui_state->context->document_count(), 1u);
    destroy_context(ctx);
    EXPECT_EQ(ui_state->context->document_count(), 0u) << "the document leaves the engine with its context";
}

TEST_F(ContextTest, OpenIfNotAlreadyAndTryClose) {
    ContextId a = create_context();
    // The result tells the caller whether this call did the opening, and so whether closing is its
    // job.
    EXPECT_TRUE(a.open_if_not_already());
    EXPECT_FALSE(a.open_if_not_already());
    EXPECT_EQ(get_current_context(), a);
    EXPECT_EQ(try_close_current_context(), a);
    // With nothing open this returns the null id, where close would end the program.
    EXPECT_EQ(try_close_current_context(), ContextId::null());
}

TEST_F(ContextTest, UpdatePassAppliesTheLastTextAndOneUpdate) {
    ContextId ctx = open_new_context();
    Element* root = ctx.get_root_element();
    auto* label = ctx.create_element<RecordingElement>(root, 0u, "div", true);
    auto* gone = ctx.create_element<RecordingElement>(root, 0u, "div", true);
    label->set_text("one");
    label->set_text("two");
    // The last of several queued texts wins. The angle brackets must come back as plain
    // characters, not be read as a tag.
    label->set_text("<three>");
    gone->set_text("never");
    label->queue_update();
    label->queue_update();
    qrml::Element* gone_node = gone->get_node();
    // Setting a text only queues it; the node stays empty until the update pass.
    EXPECT_EQ(gone_node->child_count(), 0u);
    // Removed while its text is still queued, so the pass meets an entry whose element is gone and
    // has to skip it. The node pointer taken above is not used from here on.
    root->remove_child(gone->get_resource_id());
    ctx.process_updates();
    EXPECT_EQ(label->get_node()->inner_text(), "<three>");
    ASSERT_EQ(label->events.size(), 1u) << "a new element and two queued updates make one update event";
    EXPECT_EQ(label->events[0].type, EventType::Update);
    // The first pass emptied the queue and used up the update due to a new element, so a second
    // pass delivers nothing.
    ctx.process_updates();
    EXPECT_EQ(label->events.size(), 1u);
    ctx.close();
}

TEST_F(ContextTest, TextSetBeforeTheElementIsAResourceIsFoundByScan) {
    ContextId ctx = open_new_context();
    // Built directly, without create_element, so it has no resource id yet when its text is set.
    // The queued text can then be tied to it only by the element's address.
    auto element = std::make_unique<Element>(ctx.get_root_element(), 0u, "div", true);
    element->set_text("early");
    // Ownership moves to the context here and the element becomes a resource. The pass below must
    // match the earlier text to it.
    Element* raw = static_cast<Element*>(ctx.add_resource_impl(std::move(element)));
    ctx.process_updates();
    EXPECT_EQ(raw->get_node()->inner_text(), "early");
    ctx.close();
}

TEST_F(ContextTest, ElementBitIsIgnoredByLookups) {
    ContextId ctx = open_new_context();
    Element* e = ctx.create_element<Element>(ctx.get_root_element());
    // Turns 0x40100000 into 0x100000. Both forms must reach the same element through
    // dereferencing, as_element and destruction.
    ResourceId without{e->get_resource_id().slot_id & ~ResourceId::kElementBit};
    EXPECT_EQ(*without, e);
    EXPECT_EQ(without.as_element(), e);
    // The element is gone after this, so e must not be used again; the parent's list is checked
    // instead.
    ctx.destroy_resource(without);
    EXPECT_TRUE(ctx.get_root_element()->get_children().empty()) << "the parent forgets a child destroyed directly";
    ctx.close();
}

TEST_F(ContextTest, DestroyAllContextsStartsTheTableAfresh) {
    for (int i = 0; i < 3; ++i) create_context();
    // Without the fresh table the next context would not get the first id again. Versions start
    // over too, so an id kept from before can equal that of a new context.
    destroy_all_contexts();
    EXPECT_EQ(create_context().slot_id, 0x100000u);
}

TEST_F(ContextTest, EveryElementIsDestroyedExactlyOnce) {
    int destroyed = 0;
    // A wrapping root (a document loaded elsewhere): its children are also loose elements.
    qrml::Document* doc = create_empty_document();
    ContextId ctx = create_context(doc);
    ctx.open();
    Element* root = ctx.get_root_element();
    auto* a = ctx.create_element<CountedElement>(root, &destroyed);
    ctx.create_element<CountedElement>(a, &destroyed);
    ctx.create_element<CountedElement>(root, &destroyed);
    // Direct children only: the third element hangs under the first.
    EXPECT_EQ(root->get_children().size(), 2u);
    // Explicitly clearing the wrapper's children, then the context: nothing goes twice.
    root->clear_children();
    // Clearing the root takes the grandchild along, which makes three.
    EXPECT_EQ(destroyed, 3);
    // The context also keeps these elements as its own, so a second clearing would count them
    // again if the first had left them listed.
    ctx.clear_children();
    EXPECT_EQ(destroyed, 3);
    // The wrapper stays usable after being cleared. This fourth element is left for the context's
    // destruction to remove.
    ctx.create_element<CountedElement>(root, &destroyed);
    ctx.close();
    destroy_context(ctx);
    EXPECT_EQ(destroyed, 4);
}

TEST_F(ContextTest, ParentlessElementsGoWithTheirContext) {
    int destroyed = 0;
    ContextId ctx = open_new_context();
    // With a null parent the element belongs to the open context but hangs under no root, so
    // walking down from the root would miss it and its child.
    auto* orphan = ctx.create_element<CountedElement>(nullptr, &destroyed);
    ctx.create_element<CountedElement>(orphan, &destroyed);
    ctx.close();
    destroy_all_contexts();
    EXPECT_EQ(destroyed, 2);
}

TEST_F(ContextTest, DestroyingAnElementTakesItsSubtree) {
    std::vector<std::string> order;
    struct Named : Element {
        // The names go to a vector owned by the test, which must outlive the elements because
        // their destructors append to it.
        Named(Element* p, std::string n, std::vector<std::string>* o) : Element(p), name(std::move(n)), out(o) {}
        ~Named() override { out->push_back(name); }
        std::string name;
        std::vector<std::string>* out;
    };
    ContextId ctx = open_new_context();
    auto* a = ctx.create_element<Named>(ctx.get_root_element(), "a", &order);
    auto* b = ctx.create_element<Named>(a, "b", &order);
    ctx.create_element<Named>(b, "c", &order);
    ctx.create_element<Named>(a, "d", &order);
    // Destroying a must reach c through b as well as the direct child d.
    ctx.destroy_resource(a);
    // Sorted because the order of destruction within a subtree is not part of the rule; what
    // counts is that each name appears once.
    std::sort(order.begin(), order.end());
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(ctx.get_document()->child_count(), 0u);
    ctx.close();
}

}  // namespace
}  // namespace vanticui::test

namespace vanticui::test {
namespace {

// A global, because the message box backend is a plain function pointer and cannot carry a
// capture.
std::vector<std::string> g_reports;
void recording_box(const char*, const char* text) { g_reports.emplace_back(text); }

class DocumentFileTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        set_message_box_backend(&recording_box);
        // Emptied for each test, since the tests count reports exactly and the list outlives the
        // fixture.
        g_reports.clear();
        // The process id keeps test programs running side by side out of each other's files.
        dir = std::filesystem::temp_directory_path() / ("ui_docs_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        UiTest::TearDown();
        std::filesystem::remove_all(dir);
    }
    std::filesystem::path write(const char* name, const std::string& text) {
        // The stream is a temporary, closed at the end of this statement, so the text is on disk
        // before the path is handed out.
        std::ofstream(dir / name) << text;
        return dir / name;
    }
    std::filesystem::path dir;
};

TEST_F(DocumentFileTest, ContextFromAFileWrapsItsDocument) {
    auto path = write("menu.rml", "<rml><body><div id=\"x\">hi</div></body></rml>");
    ContextId ctx = create_context(path);
    qrml::Document* doc = ctx.get_document();
    ASSERT_NE(doc->get_element_by_id("x"), nullptr);
    EXPECT_EQ(get_context_from_document(doc), ctx);
    // The root wraps the loaded document's own node; no extra element is put between them.
    EXPECT_EQ(ctx.get_root_element()->get_node(), doc);
    EXPECT_TRUE(g_reports.empty());
    destroy_context(ctx);
    EXPECT_EQ(ui_state->context->document_count(), 1u) << "a wrapped document stays with its owner";
}

TEST_F(DocumentFileTest, MissingDocumentIsReportedOnceAndTheContextRunsOn) {
    // A missing file gives one report and still yields a context with a document, so the caller
    // can open it and add elements.
    ContextId ctx = create_context(dir / "absent.rml");
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_NE(g_reports[0].find("absent.rml"), std::string::npos);
    ctx.open();
    Element* e = ctx.create_element<Element>(ctx.get_root_element());
    EXPECT_NE(e->get_node(), nullptr);
    ctx.close();
}

// Whether another thread could take the UI lock now (it is recursive, so this thread's own try says nothing).
bool ui_lock_free_elsewhere() {
    // The async policy matters: a deferred call would run on this thread inside get(), where a
    // recursive mutex already held here would be granted again.
    return std::async(std::launch::async,
                      [] {
                          const bool got = ui_state_mutex.try_lock();
                          // Released on the thread that took it, as a mutex requires, and before
                          // the result is read.
                          if (got) ui_state_mutex.unlock();
                          return got;
                      })
        .get();
}

// What instancers leave for after the read runs in the loading context once the document is read, in the order the
// tags were met, without the UI lock: it may open other contexts, as a screen that loads one of its own does.
// A refused document drops it; outside a read it runs at once.
class DeferredWorkTest : public DocumentFileTest {
protected:
    struct Run {
        std::string tag;
        ContextId context;
        bool lock_free;
        bool in_read_document;
        ContextId opened = ContextId::null();
    };

    void SetUp() override {
        DocumentFileTest::SetUp();
        // Has none of the tags registered below, so loading it from inside deferred work does not
        // queue more work.
        plain = write("plain.rml", "<rml><body><p id=\"plain\"/></body></rml>");
        for (const char* tag : {"later-a", "later-b"}) {
            ui_state->system->register_instancer(tag, [this](qrml::Document& doc, const std::string& t) {
                auto e = std::make_unique<qrml::Element>(doc, t);
                // Taken before ownership leaves with the return, so that the deferred work can
                // reach the element. It is valid only while the element lives, which is why a
                // refused document has to drop the work.
                qrml::Element* made = e.get();
                run_when_document_read([this, made, t] {
                    ContextId ctx = get_current_context();
                    // Recorded before the context is switched, so it describes the state in which
                    // the work was started.
                    Run run{t, ctx, ui_lock_free_elsewhere(), made->owner_document() == ctx.get_document()};
                    // The loading context is closed for the nested load and opened again
                    // afterwards, so whoever runs the work finds it open as before.
                    ContextId loading = try_close_current_context();
                    run.opened = create_context(plain);
                    loading.open();
                    runs.push_back(run);
                });
                return e;
            });
        }
    }

    std::filesystem::path plain;
    std::vector<Run> runs;
};

TEST_F(DeferredWorkTest, RunsAfterTheReadInTheLoadingContextWithoutTheUiLock) {
    // The tag later-b is nested but comes first in the text, while later-a was registered first,
    // so the order below can come only from the document.
    ContextId ctx = create_context(write("two.rml", "<rml><body><div><later-b/></div><later-a/></body></rml>"));
    ASSERT_EQ(runs.size(), 2u);
    const char* order[] = {"later-b", "later-a"};
    for (size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].tag, order[i]);
        EXPECT_EQ(runs[i].context, ctx);
        EXPECT_TRUE(runs[i].lock_free) << runs[i].tag << " ran under the UI lock";
        EXPECT_TRUE(runs[i].in_read_document) << runs[i].tag;
        EXPECT_NE(runs[i].opened.get_document()->get_element_by_id("plain"), nullptr);
    }
    // Loading other documents from within the work must not disturb the link between this document
    // and its context.
    EXPECT_EQ(get_context_from_document(ctx.get_document()), ctx);
    EXPECT_EQ(try_close_current_context(), ContextId::null());
    EXPECT_TRUE(g_reports.empty());
}

TEST_F(DeferredWorkTest, RefusedDocumentDropsItAndOutsideAReadItRunsAtOnce) {
    // The div is closed by a span, so the document is refused after later-a has already been met
    // and its work queued.
    create_context(write("bad.rml", "<rml><body><div><later-a/></span></body></rml>"));
    EXPECT_TRUE(runs.empty());
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_NE(g_reports[0].find("bad.rml"), std::string::npos);

    ContextId ctx = open_new_context();
    // No document is being read here, so the work runs inside this call, with the context the test
    // opened. The element stays outside the tree and is held by the local pointer.
    std::unique_ptr<qrml::Element> made = ui_state->system->instance_element(*ctx.get_document(), "later-b");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].context, ctx);
    EXPECT_TRUE(runs[0].lock_free);
    // The work closed this context and opened it again, so it must be current once the call
    // returns.
    EXPECT_EQ(get_current_context(), ctx);
    ctx.close();
}

TEST_F(DocumentFileTest, SharedStyleSheetReachesContextsBuiltInCode) {
    // A missing sheet is reported, and a later call can still load a good one.
    init_styling(dir / "absent.rcss");
    EXPECT_EQ(g_reports.size(), 1u);
    init_styling(write("ui.rcss", "div { opacity: 0.5; }"));
    ContextId ctx = open_new_context();
    Element* e = ctx.create_element<Element>(ctx.get_root_element());
    ctx.close();
    // Contexts built in code start hidden; the document is shown before the update that works out
    // its styles.
    ctx.get_document()->show();
    ui_state->context->update();
    EXPECT_EQ(e->get_node()->computed(qrml::PropertyId::Opacity), qrml::Property::number(0.5f));
    // Still the one report from the missing sheet: loading the valid one added none.
    EXPECT_EQ(g_reports.size(), 1u);
    init_styling(write("empty.rcss", ""));  // the sheet is process-wide
}

}  // namespace
}  // namespace vanticui::test

namespace vanticui::test {
namespace {

using ContextThreadTest = UiTest;

// A context is open on at most one thread: a second opener waits until the first closes, and each thread sees
// only its own open context.
TEST_F(ContextThreadTest, SecondOpenerWaitsForTheFirstToClose) {
    ContextId shared = create_context();
    ContextId own = create_context();
    // Atomic because both threads use it at once. The plain variables below are written by the
    // other thread and read after the join, which orders the two.
    std::atomic<bool> first_closed{false};
    bool saw_close = false;
    ContextId seen_on_thread = ContextId::null();
    // Opened before the thread starts, so this thread is certain to be the first.
    shared.open();
    std::thread other([&] {
        // Blocks until the main thread closes the context.
        shared.open();
        saw_close = first_closed.load();
        shared.close();
        own.open();
        seen_on_thread = get_current_context();
        own.close();
    });
    ContextId mine = get_current_context();
    // Set before the close, not after: otherwise the waiting thread could get in between the two
    // and read false although it had waited properly.
    first_closed = true;
    shared.close();
    // Must come before the checks, and before the locals that the thread uses by reference go out
    // of scope.
    other.join();
    EXPECT_EQ(mine, shared);
    EXPECT_TRUE(saw_close);
    EXPECT_EQ(seen_on_thread, own);
    EXPECT_EQ(try_close_current_context(), ContextId::null());
}

}  // namespace
}  // namespace vanticui::test
