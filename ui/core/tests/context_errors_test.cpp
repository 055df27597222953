// Every misuse of the context rules ends the program with status 1 and its exact "Fatal error in mod - " text.
#include <functional>

#include "ui_fixture.h"

namespace vanticui::test {
namespace {

// Runs a table of small closures, each breaking one rule about open, closed or destroyed contexts,
// and matches the text with which the program ends. Two helpers prepare the usual starting points:
// an id whose context is gone, and a pair of contexts with the first open. Every closure runs in
// the child process of a death test, so a context it creates or leaves open does not reach the
// next row. The text lookup is also checked for a value outside its table, where it returns a
// string instead of ending the program.
struct FatalCase {
    const char* name;
    std::function<void()> misuse;
    const char* text;
};

ContextId stale_context() {
    // An id is a plain value and can outlive its context, which is what makes it stale here.
    ContextId id = create_context();
    destroy_context(id);
    return id;
}

// A context and a second one, the first open.
std::pair<ContextId, ContextId> two_contexts_first_open() {
    // Context a is still open on return. Callers take the first id to act on the right context and
    // the second to act on one that is not open.
    ContextId a = create_context();
    ContextId b = create_context();
    a.open();
    return {a, b};
}

std::vector<FatalCase> fatal_cases() {
    // Several misuses share one text: destroying the second context while the first is open
    // reports the same as opening it would. The ids written as numbers have no resource behind
    // them, since these rows create none. Where no context or another one is open, the text is
    // about the context, so the id does not matter; in the stale rows the right context is open
    // and the missing resource is what fails.
    return {
        {"open twice",
         [] {
             // Opening the same context twice on one thread is as fatal as opening a second one.
             // Code that may find it already open has open_if_not_already for that.
             ContextId a = create_context();
             a.open();
             a.open();
         },
         "Attempted to open a UI context without closing another UI context"},
        {"open a second", [] { two_contexts_first_open().second.open(); },
         "Attempted to open a UI context without closing another UI context"},
        {"destroy while open", [] { destroy_context(two_contexts_first_open().second); },
         "Attempted to open a UI context without closing another UI context"},
        {"open stale", [] { stale_context().open(); }, "Attempted to open an invalid UI context"},
        {"close none", [] { create_context().close(); }, "Attempted to close a UI context without one being open"},
        {"close other", [] { two_contexts_first_open().second.close(); },
         "Attempted to close a different UI context than the one that's open"},
        {"destroy stale", [] { destroy_context(stale_context()); }, "Attempted to destroy an invalid UI element"},
        {"current none", [] { get_current_context(); },
         "Attempted to get the current UI context with no UI context open"},
        {"element without context", [] { Element e(static_cast<Element*>(nullptr)); },
         "Attempted to get the current UI context with no UI context open"},
        {"style without open", [] { create_context().create_style(); },
         "Attempted to create a UI resource with no open UI context"},
        {"style in other", [] { two_contexts_first_open().second.create_style(); },
         "Attempted to create a UI resource in a different UI context than the one that's open"},
        {"update without open", [] { create_context().queue_element_update(ResourceId{0x40100000}); },
         "Attempted to update a UI element with no open UI context"},
        {"update in other", [] { two_contexts_first_open().second.queue_element_update(ResourceId{0x40100000}); },
         "Attempted to update a UI element in a different UI context than the one that's open"},
        {"update stale", [] { two_contexts_first_open().first.queue_element_update(ResourceId{0x40100000}); },
         "Attempted to update a UI element in a different UI context than the one that's open"},
        {"update before resource",
         [] {
             ContextId a = two_contexts_first_open().first;
             // Built on the stack rather than through create_element, so the context has not taken
             // it in as a resource when the update is queued. The right context is open, yet the
             // call ends with the text for a different one.
             Element e(a.get_root_element());
             e.queue_update();
         },
         "Attempted to update a UI element in a different UI context than the one that's open"},
        {"text without open", [] { create_context().queue_set_text(nullptr, "x"); },
         "Attempted to set the text of a UI element with no open UI context"},
        {"text in other", [] { two_contexts_first_open().second.queue_set_text(nullptr, "x"); },
         "Attempted to set the text of a UI element in a different UI context than the one that's open"},
        {"resource without open", [] { (void)*ResourceId{0x100000}; },
         "Attempted to get a UI resource with no open UI context"},
        {"resource stale",
         [] {
             // The returned ids are dropped but the first context stays open, so the lookup gets
             // past the check for an open context and fails on the missing element.
             two_contexts_first_open();
             (void)ResourceId{0x40100000}.as_element();
         },
         "Failed to get a UI resource from the current open UI context"},
        {"destroy resource without open", [] { create_context().destroy_resource(ResourceId{0x100000}); },
         "Attempted to destroy a UI resource with no open UI context"},
        {"clear without open", [] { create_context().clear_children(); },
         "Attempted to destroy a UI resource with no open UI context"},
        {"destroy resource in other", [] { two_contexts_first_open().second.destroy_resource(ResourceId{0x100000}); },
         "Attempted to destroy a UI resource in a different UI context than the one that's open"},
        {"clear in other", [] { two_contexts_first_open().second.clear_children(); },
         "Attempted to destroy a UI resource in a different UI context than the one that's open"},
        {"destroy resource stale", [] { two_contexts_first_open().first.destroy_resource(ResourceId{0x100000}); },
         "Attempted to destroy a UI resource that doesn't exist in the current context"},
        {"document stale", [] { stale_context().get_document(); },
         "Attempted to get the document of an invalid UI context"},
        {"root stale", [] { stale_context().get_root_element(); },
         "Attempted to get the document of an invalid UI context"},
        {"autofocus get stale", [] { stale_context().get_autofocus_element(); },
         "Attempted to get the autofocus element of an invalid UI context"},
        {"autofocus set stale", [] { stale_context().set_autofocus_element(nullptr); },
         "Attempted to set the autofocus element of an invalid UI context"},
        {"updates without open", [] { create_context().process_updates(); }, "Internal error in UI context"},
        {"updates in other", [] { two_contexts_first_open().second.process_updates(); },
         "Internal error in UI context"},
    };
}

using ContextErrorsDeathTest = UiTest;

// Googletest runs suites whose names end in DeathTest ahead of the others, so the children are
// started before other tests have had a chance to leave threads behind.
TEST_F(ContextErrorsDeathTest, EachMisuseEndsWithItsText) {
    for (const FatalCase& c : fatal_cases()) {
        // Names the row in a failure message, as all rows share the one check below.
        SCOPED_TRACE(c.name);
        // The closure is evaluated in the child alone; the parent compares exit status and output,
        // and its own contexts stay as they were.
        EXPECT_EXIT(c.misuse(), ::testing::ExitedWithCode(1),
                    fatal_text(std::string("Fatal error in mod - ") + c.text + "."));
    }
}

TEST_F(ContextErrorsDeathTest, ChildOfATextElementIsFatal) {
    auto misuse = [] {
        ContextId ctx = create_context();
        ctx.open();
        // The last argument makes this a text element. Creating it is allowed; the fatal step is
        // the next line, which uses it as a parent.
        Element* label = ctx.create_element<Element>(ctx.get_root_element(), 0u, "div", true);
        ctx.create_element<Element>(label);
    };
    // This text starts in lower case and has no full stop, so it is spelled out here rather than
    // built like the rows of the table.
    EXPECT_EXIT(misuse(), ::testing::ExitedWithCode(1),
                fatal_text("Fatal error in mod - attempted to create a child of a text element"));
}

TEST(ContextErrorText, OutOfRangeIsUnknown) {
    // The value 21 has no text of its own. The lookup needs no UI state, hence the plain test
    // without the fixture.
    EXPECT_STREQ(context_error_text(static_cast<ContextErrorType>(21)), "Unknown UI context error");
}

}  // namespace
}  // namespace vanticui::test
