// Markup and style-sheet readers: structure, entities, head sheets, sources, custom elements and bad input.
#include "support/engine_fixture.h"

namespace qrml::test {
namespace {

class ReaderTest : public EngineTest {};

// The fixture's load puts this text inside a body element, so everything here is parsed as body
// content.
TEST_F(ReaderTest, ElementsAttributesTextAndEntities) {
    Document* doc = load(
        "<!-- a comment -->"
        "<div id='a' class='x y' data-flag checked onclick=\"do_it\">A &amp; B &lt;&#65;&#x42;&gt; &unknown; "
        "&quot;q&quot;<br/>next</div><fancy-tag id='f'>t</fancy-tag>");
    ASSERT_NE(doc, nullptr);
    Element* a = doc->get_element_by_id("a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->tag(), "div");
    EXPECT_TRUE(a->has_class("x") && a->has_class("y"));
    EXPECT_TRUE(a->has_attribute("data-flag"));
    // An attribute written without a value exists and reads as an empty string.
    EXPECT_EQ(*a->attribute("checked"), "");
    // The text before the br, the br itself and "next" make three children. The self-closing br
    // ends at once and so does not swallow "next".
    ASSERT_EQ(a->child_count(), 3u);
    // Named, decimal and hexadecimal references decode: &#65; gives A and &#x42; gives B, hence
    // <AB>. A name the reader does not know stays in the text as written, ampersand and semicolon
    // included.
    EXPECT_EQ(a->child(0)->text(), "A & B <AB> &unknown; \"q\"");
    EXPECT_EQ(a->child(1)->tag(), "br");
    EXPECT_EQ(a->child(2)->text(), "next");
    auto events = a->event_attributes();
    ASSERT_EQ(events.size(), 1u);
    // The pair keeps the full attribute name, "on" included, beside the code as written.
    EXPECT_EQ(events[0], (std::pair<std::string, std::string>{"onclick", "do_it"}));
    Element* f = doc->get_element_by_id("f");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->tag(), "fancy-tag");
    EXPECT_EQ(f->owner_document(), doc);
    // The document is itself the body element, so top-level markup has it as direct parent.
    EXPECT_EQ(a->parent(), doc);
}

TEST_F(ReaderTest, MalformedMarkupIsRefusedWithFileAndLine) {
    std::string deep;
    // 150 open tags pass the limit of 100 before the end of input is reached, so the depth message
    // comes rather than one about an unclosed div.
    for (int i = 0; i < 150; ++i) deep += "<div>";
    struct Case {
        std::string rml;
        // Matched as a substring, so an entry may leave out the file and line, as the nesting case
        // does.
        std::string message;
    } cases[] = {
        {"<rml><body>\n<div>\n</span>\n</body></rml>",
         "bad.rml:3: closing tag </span> does not match <div> from line 2"},
        {"<rml><body>\n<!-- open\n</body></rml>", "bad.rml:2: unterminated comment"},
        {"<rml><body>\n\n<div id=\"x>text</div></body></rml>", "bad.rml:3: unterminated attribute value"},
        {"<rml><body>\n<div>\n<p>text</p>\n</rml>", "bad.rml:2: <div> is not closed"},
        {"<rml><body><div", "bad.rml:1: unterminated tag"},
        {"<rml><body>< div></body></rml>", "bad.rml:1: expected a tag name"},
        {"<rml><body>" + deep, "elements nested deeper than 100"},
    };
    for (const Case& c : cases) {
        // Without this, a message left by an earlier case could satisfy the check for a later one.
        log.lines.clear();
        EXPECT_EQ(context->load_document_from_memory(c.rml, "bad.rml"), nullptr) << c.rml;
        // The failure text quotes the first message, and the empty check keeps lines[0] from being
        // read when nothing was logged.
        EXPECT_TRUE(log.contains(c.message)) << c.message << " / got: " << (log.lines.empty() ? "" : log.lines[0]);
    }
    EXPECT_EQ(context->document_count(), 0u);
    std::string huge(17u << 20, ' ');
    EXPECT_EQ(context->load_document_from_memory(huge, "huge.rml"), nullptr);
    EXPECT_TRUE(log.contains("huge.rml:0: document too large"));
    EXPECT_EQ(context->load_document("/nonexistent/x.rml"), nullptr);
}

TEST_F(ReaderTest, DeepTreesAndAbsurdSizesAreRefusedWithAMessage) {
    Document* doc = context->create_document("body");
    Element* at = doc;
    int appended = 0;
    for (int i = 0; i < 500; ++i) {
        Element* next = at->append_child(doc->create_element("div"));
        // A refused append gives back null, so `at` stays on the deepest element that was
        // attached, and only successes are counted.
        if (!next) break;
        at = next;
        ++appended;
    }
    // Reaching 500 would mean that no append was refused. The exact limit is left open here.
    EXPECT_LT(appended, 500);
    EXPECT_TRUE(log.contains("element tree deeper than"));
    doc->show();
    context->update();  // a tree at the limit still lays out
    Element* e = doc->append_child(doc->create_element("div"));
    // The unit and number are well formed but the size is absurd: the setter returns false and
    // logs, as it would for a bad word.
    EXPECT_FALSE(e->set_property("width", "1e9px"));
    EXPECT_TRUE(log.contains("invalid value '1e9px' for 'width'"));
    EXPECT_FALSE(e->set_property("height", "nan"));
}

TEST_F(ReaderTest, StyleSheetErrorsSkipOnlyTheirRuleOrDeclaration) {
    // Each rule ends in a newline, so the nth rule stands on line n and the line numbers in the
    // messages below tell which rule was at fault.
    auto sheet = StyleSheet::parse(
        "#a { width: 10px; height: ten; padding-left: 3px }\n"
        "#b { color: #12345 }\n"
        "#c ! d { width: 1px }\n"
        "#d:nonsense { width: 2px }\n"
        "#e { width: 4px; glow: 1; glow: 2 }\n"
        "@media screen { #f { width: 5px } }\n"
        "#g, .h > i { margin: 1px 2px; }\n"
        "#j { width 3px; height: 6px }\n",
        "sheet.rcss");
    EXPECT_TRUE(log.contains("sheet.rcss:1: invalid value 'ten' for 'height'"));
    EXPECT_TRUE(log.contains("sheet.rcss:2: invalid value '#12345' for 'color'"));
    // Only the position is pinned; the wording for the stray '!' may change freely.
    EXPECT_TRUE(log.contains("sheet.rcss:3: "));
    EXPECT_TRUE(log.contains("sheet.rcss:4: unknown pseudo-class ':nonsense'"));
    EXPECT_TRUE(log.contains("sheet.rcss:5: unknown property 'glow' ignored"));
    EXPECT_TRUE(log.contains("sheet.rcss:8: expected ':'"));
    int glow = 0;
    // The comparison adds 1 for each message naming 'glow', so two declarations reported
    // separately would give 2.
    for (const auto& l : log.lines) glow += l.find("'glow'") != std::string::npos;
    EXPECT_EQ(glow, 1) << "an unknown property is reported once";
    // Kept: #a with two declarations, #e, #g and .h > i (two selectors), #j's height.
    ASSERT_EQ(sheet->rules().size(), 5u);
    // Width and padding-left remain; the bad height between them costs neither neighbour.
    EXPECT_EQ(sheet->rules()[0].declarations.size(), 2u);
    // Index 2 is #g, as #b, #c, #d and the @media block leave no rule behind. Its margin shorthand
    // is stored as four declarations, one per side.
    EXPECT_EQ(sheet->rules()[2].declarations.size(), 4u);
    // The selector list was split in source order, so `.h > i` is a rule of its own with parts .h
    // and i, and entry 0 of child_combinator marks the '>' between them.
    EXPECT_EQ(sheet->rules()[3].selector.parts.size(), 2u);
    EXPECT_TRUE(sheet->rules()[3].selector.child_combinator[0]);
    // The missing colon costs `width 3px` alone; parsing picks up again after the semicolon.
    EXPECT_EQ(sheet->rules()[4].declarations.size(), 1u);
}

TEST_F(ReaderTest, LinkedSheetsAndSourcesResolveAgainstTheDocumentFolder) {
    // 2 x 3 pixels at 4 bytes each make the 24 bytes. It must be provided before the load, since
    // the raster refuses names it has not been given.
    raster.provide("?/mods/x/thumb", Image{2, 3, std::vector<uint8_t>(24, 255)});
    Document* doc = context->load_document(fixture_dir() + "/fixtures/linked.rml");
    ASSERT_NE(doc, nullptr);
    doc->show();
    context->update();
    Element* panel = doc->get_element_by_id("panel");
    EXPECT_EQ(panel->computed(PropertyId::BackgroundColor), Property::colour_value({0x33, 0x66, 0x99, 255}));
    EXPECT_EQ(panel->border_box_size(), (Vec2{50, 10}));
    // The "?" name reaches the renderer unchanged; a relative one is joined to the folder.
    EXPECT_NE(std::find(raster.load_requests.begin(), raster.load_requests.end(), "?/mods/x/thumb"),
              raster.load_requests.end());
    // The raster notes each name before looking it up, so this check works although no image was
    // provided for the joined path.
    std::string joined = fixture_dir() + "/fixtures/images/pixel.png";
    EXPECT_NE(std::find(raster.load_requests.begin(), raster.load_requests.end(), joined), raster.load_requests.end());
    // The size is that of the provided image, handed back through load_texture's dimensions.
    EXPECT_EQ(doc->get_element_by_id("thumb")->border_box_size(), (Vec2{2, 3}));
}

// A custom element that builds its subtree while its document loads, through another document.
class Menu : public Element {
public:
    // The nodes come from `builder` and not from the document being loaded, so their owner has to
    // change when the menu joins the loaded tree.
    Menu(Document& builder) : Element("vantic-menu") {
        std::unique_ptr<Element> item = builder.create_element("div");
        item->set_id("built");
        item->append_child(builder.create_text_node("made in code"));
        append_child(std::move(item));
    }
};

TEST_F(ReaderTest, CustomElementSubtreeEndsUpInTheLoadedDocument) {
    Document* builder = context->create_document("body");
    // Must be registered before the load that meets the tag. The lambda ignores the document it is
    // handed and uses the builder.
    system.register_instancer("vantic-menu",
                              [builder](Document&, const std::string&) { return std::make_unique<Menu>(*builder); });
    Document* doc = load("<div><vantic-menu id='m' style='width: 100%'/></div>");
    ASSERT_NE(doc, nullptr);
    Element* built = doc->get_element_by_id("built");
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built->owner_document(), doc);
    // The text node is checked as well as its parent, because the new owner has to reach the whole
    // subtree and not just its top.
    EXPECT_EQ(built->child(0)->owner_document(), doc);
    EXPECT_EQ(built->parent()->id(), "m");
    // The very object the instancer returned sits in the tree, with its C++ type intact.
    EXPECT_NE(dynamic_cast<Menu*>(built->parent()), nullptr);
    // Creating nodes through a document does not attach them to it.
    EXPECT_EQ(builder->child_count(), 0u);
}

// Code outside the engine keeps the elements an instancer made (the menus hold their screens' nodes), so a document
// that fails after one was made keeps its nodes for the context's life, never shown.
TEST_F(ReaderTest, ElementsMadeBeforeAMarkupErrorOutliveTheRefusedDocument) {
    Document* builder = context->create_document("body");
    Element* made = nullptr;
    system.register_instancer("vantic-menu", [builder, &made](Document&, const std::string&) {
        auto menu = std::make_unique<Menu>(*builder);
        // Ownership passes to the engine on return, so this raw pointer is good only while the
        // engine keeps the element.
        made = menu.get();
        return menu;
    });
    // The stray </span> comes after the menu tag, so the instancer has already run when the error
    // is found.
    EXPECT_EQ(context->load_document_from_memory("<rml><body><div><vantic-menu/></span></body></rml>", "bad.rml"),
              nullptr);
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(made->child_count(), 1u);
    EXPECT_EQ(made->child(0)->id(), "built");
    EXPECT_EQ(made->parent()->tag(), "div");
    // Outside code must still be able to detach its element from the refused tree. `made` is not
    // used after this.
    made->parent()->remove_child(made);
    EXPECT_EQ(context->document_count(), 1u) << "only the builder: the refused document is not shown";
}

TEST_F(ReaderTest, DocumentsShowOrderInnerRmlAndFreeStandingDocuments) {
    Document* a = context->create_document("body");
    Document* b = context->create_document("body");
    a->show();
    b->show(FocusFlag::None);
    EXPECT_EQ(context->shown_documents(), (std::vector<Document*>{a, b}));
    // Moves a to the end of the list, so the last entry is the frontmost document.
    a->pull_to_front();
    EXPECT_EQ(context->shown_documents(), (std::vector<Document*>{b, a}));
    b->hide();
    EXPECT_EQ(context->shown_documents(), (std::vector<Document*>{a}));
    // The flag given to show survives hide.
    EXPECT_EQ(b->last_focus_flag(), FocusFlag::None);

    auto holder = a->create_element("div");
    Element* div = a->append_child(std::move(holder));
    EXPECT_TRUE(div->set_inner_rml("one<br/><span id='s'>two &amp; three</span>"));
    ASSERT_EQ(div->child_count(), 3u);
    EXPECT_EQ(a->get_element_by_id("s")->inner_text(), "two & three");
    EXPECT_FALSE(div->set_inner_rml("<span>unclosed"));
    EXPECT_EQ(div->child_count(), 3u) << "malformed markup keeps the old children";

    // Built directly from the system and not through a context, so it has none, and it keeps the
    // empty tag it was given.
    Document loose(system, "");
    EXPECT_EQ(loose.tag(), "");
    EXPECT_EQ(loose.context(), nullptr);
    EXPECT_EQ(b->tag(), "body");
}

}  // namespace
}  // namespace qrml::test
