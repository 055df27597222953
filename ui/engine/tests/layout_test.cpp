// Boxes of small documents against hand-computed CSS results (viewport 200x200, body without margins).
#include <cmath>

#include "support/engine_fixture.h"

namespace qrml::test {
namespace {

// Lays out tiny documents and compares the border boxes of elements, looked up by id, with
// positions and sizes worked out by hand. Most of the work is a table: cases() pairs a sheet and a
// body with the expected boxes, and one test loads each pair into a new context and checks the
// boxes listed for it. The remaining tests cover what a table of static results can't: scroll
// offsets, text measured with the real font, visibility, and changes of ratio or viewport after
// loading, which need context->update() before boxes are read again.
struct Box {
    const char* id;
    float x, y, w, h;  // border box in context pixels
};

// The strings are plain pointers that the case does not own, so what they point to must outlive
// the table: literals, or the static strings in cases(). The ratio comes last with a default, so a
// case that doesn't depend on it can leave it out.
struct Case {
    const char* name;
    const char* rcss;
    const char* body;
    std::vector<Box> boxes;
    float ratio = 1.0f;
};

const char* kFlexItems = "<div id='i1' class='it'/><div id='i2' class='it'/><div id='i3' class='it'/>";
// Three items take 60 of the 200 px, which leaves 140 px to distribute along the row and 40 px
// across it.
const char* kRow = ".row { display: flex; width: 200px; height: 50px; } .it { width: 20px; height: 10px; }";
// Three items take 60 of the 150 px, which leaves 90 px to distribute down the column.
const char* kColumn =
    ".col { display: flex; flex-direction: column; height: 150px; } .it { width: 30px; height: 20px; }";

// Wraps the three shared items in a container of the given class. The extra style goes inline, so
// cases can vary one property while sharing a sheet.
std::string in_div(const char* cls, const char* extra_style = "") {
    return std::string("<div id='c' class='") + cls + "' style='" + extra_style + "'>" + kFlexItems + "</div>";
}

// Expected numbers assume the 200 px wide viewport. A case lists only the boxes worth checking; an
// element left out still takes part in the layout.
std::vector<Case> cases() {
    std::vector<Case> c;
    // a: (200 - 100) / 2 = 50. b: 100 content + 10 padding + 2 border = 112 wide, and the auto
    // margin pushes it to 88. c starts 10 px below b's end at 30. Between c and d the margins 10
    // and 15 collapse to the larger: 45 + 15 = 60.
    c.push_back({"widths, auto margins and sibling margin collapsing",
                 "#a { width: 100px; margin: 0 auto; height: 10px; }"
                 "#b { width: 50%; margin-left: auto; height: 10px; padding: 5px; border-left: 2px #fff; }"
                 "#c { margin: 10px 20px; height: 5px; } #d { margin-top: 15px; height: 5px; }",
                 "<div id='a'/><div id='b'/><div id='c'/><div id='d'/>",
                 {{"a", 50, 0, 100, 10}, {"b", 88, 10, 112, 20}, {"c", 20, 40, 160, 5}, {"d", 0, 60, 200, 5}}});
    // e keeps padding and border inside its 100x50; f adds them outside: 100 + 20 + 10 = 130 and
    // 50 + 20 + 10 = 80.
    c.push_back(
        {"border-box against content-box",
         "#e, #f { width: 100px; height: 50px; padding: 10px; border: 5px #fff; } #e { box-sizing: border-box; }",
         "<div id='e'/><div id='f'/>",
         {{"e", 0, 0, 100, 50}, {"f", 0, 50, 130, 80}}});
    // For h the maximum cuts the height from 10 to 5, then the minimum raises it to 8, so i starts
    // at 10 + 8 = 18. The 50% width of i would be 100 and is cut to 60.
    c.push_back({"min and max sizes, min wins over max",
                 "#g { width: 300px; max-width: 150px; height: 10px; }"
                 "#h { width: 10px; min-width: 40px; height: 10px; max-height: 5px; min-height: 8px; }"
                 "#i { width: 50%; max-width: 60px; height: 10px; }",
                 "<div id='g'/><div id='h'/><div id='i'/>",
                 {{"g", 0, 0, 150, 10}, {"h", 0, 10, 40, 8}, {"i", 0, 18, 60, 10}}});
    // One dp is ratio pixels: at 0.5 the box is 20x5 at x = 2.5, at 2 it is 80x20 at x = 10.
    for (float r : {0.5f, 1.0f, 2.0f}) {
        c.push_back({"dp follows the context ratio",
                     "#j { width: 40dp; height: 10dp; margin-left: 5dp; }",
                     "<div id='j'/>",
                     {{"j", 5 * r, 0, 40 * r, 10 * r}},
                     r});
    }
    c.push_back({"percent of the containing block",
                 "#k { height: 100px; } #l { height: 50%; width: 25%; }",
                 "<div id='k'><div id='l'/></div>",
                 {{"l", 0, 0, 50, 50}}});
    const char* justify[] = {"flex-start", "flex-end", "center", "space-between", "space-around", "space-evenly"};
    // Left edges of the items for each value above, with 140 px free. space-between puts 140 / 2 =
    // 70 between items. space-around gives each item 140 / 3, half of it on either side, so the
    // first starts at 70 / 3. space-evenly makes four equal spaces of 35.
    const float jx[6][3] = {{0, 20, 40},  {140, 160, 180},           {70, 90, 110},
                            {0, 90, 180}, {70.f / 3, 90, 470.f / 3}, {35, 90, 145}};
    for (int k = 0; k < 6; ++k) {
        // Static because the cases keep only c_str() pointers, which are read after this function
        // has returned. There is one string per value of k, since overwriting a shared one would
        // change the text of cases already added.
        static std::string bodies[6];
        static std::string names[6];
        bodies[k] = in_div("row", (std::string("justify-content: ") + justify[k]).c_str());
        names[k] = std::string("row justify-content ") + justify[k];
        c.push_back({names[k].c_str(),
                     kRow,
                     bodies[k].c_str(),
                     {{"i1", jx[k][0], 0, 20, 10}, {"i2", jx[k][1], 0, 20, 10}, {"i3", jx[k][2], 0, 20, 10}}});
    }
    c.push_back({"row align-items flex-end",
                 kRow,
                 "<div class='row' style='align-items: flex-end'><div id='i1' class='it'/></div>",
                 {{"i1", 0, 40, 20, 10}}});
    c.push_back({"row align-items center",
                 kRow,
                 "<div class='row' style='align-items: center'><div id='i1' class='it'/></div>",
                 {{"i1", 0, 20, 20, 10}}});
    c.push_back({"row align-items flex-start",
                 kRow,
                 "<div class='row' style='align-items: flex-start'><div id='i1' class='it'/></div>",
                 {{"i1", 0, 0, 20, 10}}});
    c.push_back({"row align-items baseline lays out as flex-start",
                 kRow,
                 "<div class='row' style='align-items: baseline'><div id='i1' class='it'/></div>",
                 {{"i1", 0, 0, 20, 10}}});
    // i1 has no height of its own and takes the row's 50 px; i2's set height of 10 px is not
    // stretched.
    c.push_back({"row align-items stretch fills an auto height",
                 kRow,
                 "<div class='row'><div id='i1' style='width: 20px'/><div id='i2' class='it'/></div>",
                 {{"i1", 0, 0, 20, 50}, {"i2", 20, 0, 20, 10}}});
    // The main axis starts at the right edge, so the first item is at 200 - 20 = 180 and the
    // others follow leftwards.
    c.push_back(
        {"row-reverse starts at the right",
         kRow,
         "<div class='row' style='flex-direction: row-reverse'><div id='i1' class='it'/><div id='i2' class='it'/>"
         "<div id='i3' class='it'/></div>",
         {{"i1", 180, 0, 20, 10}, {"i2", 160, 0, 20, 10}, {"i3", 140, 0, 20, 10}}});
    // With the axis reversed, flex-end is the left edge. Item order still runs from the right, so
    // i2 ends up at 0 and i1 at 20.
    c.push_back(
        {"row-reverse with flex-end packs at the left",
         kRow,
         "<div class='row' style='flex-direction: row-reverse; justify-content: flex-end'><div id='i1' class='it'/>"
         "<div id='i2' class='it'/></div>",
         {{"i1", 20, 0, 20, 10}, {"i2", 0, 0, 20, 10}}});
    c.push_back(
        {"column stacks from the top",
         kColumn,
         "<div class='col' style='align-items: flex-start'><div id='i1' class='it'/><div id='i2' class='it'/></div>",
         {{"i1", 0, 0, 30, 20}, {"i2", 0, 20, 30, 20}}});
    // The first item sits on the container's bottom edge: 150 - 20 = 130.
    c.push_back(
        {"column-reverse stacks from the bottom",
         kColumn,
         "<div class='col' style='flex-direction: column-reverse; align-items: flex-start'><div id='i1' class='it'/>"
         "<div id='i2' class='it'/></div>",
         {{"i1", 0, 130, 30, 20}, {"i2", 0, 110, 30, 20}}});
    // Down the column half of the free 90 px comes first, so i1 is at 45; across it, (200 - 30) /
    // 2 = 85.
    c.push_back({"column justify and align center",
                 kColumn,
                 "<div class='col' style='justify-content: center; align-items: center'><div id='i1' class='it'/>"
                 "<div id='i2' class='it'/><div id='i3' class='it'/></div>",
                 {{"i1", 85, 45, 30, 20}, {"i2", 85, 65, 30, 20}, {"i3", 85, 85, 30, 20}}});
    c.push_back({"column stretch fills the width",
                 kColumn,
                 "<div class='col'><div id='i1' style='height: 20px'/></div>",
                 {{"i1", 0, 0, 200, 20}}});
    // Two items take the two ends, the first at the bottom because of the reversal; flex-end
    // across the column gives 200 - 30 = 170.
    c.push_back({"column-reverse with space-between",
                 kColumn,
                 "<div class='col' style='flex-direction: column-reverse; justify-content: space-between; align-items: "
                 "flex-end'>"
                 "<div id='i1' class='it'/><div id='i2' class='it'/></div>",
                 {{"i1", 170, 130, 30, 20}, {"i2", 170, 0, 30, 20}}});
    // The bases leave 200 - 100 = 100 px, shared 1 to 3: 50 + 25 = 75 and 50 + 75 = 125.
    c.push_back(
        {"grow shares free space by factor from the basis",
         ".f { display: flex; width: 200px; } #a { flex: 1 1 50px; height: 5px; } #b { flex: 3 1 50px; height: 5px; }",
         "<div class='f'><div id='a'/><div id='b'/></div>",
         {{"a", 0, 0, 75, 5}, {"b", 75, 0, 125, 5}}});
    // The bases are 100 px too wide. Factor times basis gives weights 150 and 450, so a loses 25
    // px and b loses 75.
    c.push_back({"shrink weighs factors by basis",
                 ".f { display: flex; width: 200px; } #a { flex: 0 1 150px; height: 5px; } #b { flex: 0 3 150px; "
                 "height: 5px; }",
                 "<div class='f'><div id='a'/><div id='b'/></div>",
                 {{"a", 0, 0, 125, 5}, {"b", 125, 0, 75, 5}}});
    // Both items would get 100 px. The maximum holds a at 60, and b must then receive the 40 px
    // that a can't use: 140, not 100.
    c.push_back({"max-width freezes an item and the rest takes the space",
                 ".f { display: flex; width: 200px; } #a { flex: 1; max-width: 60px; height: 5px; } #b { flex: 1; "
                 "height: 5px; }",
                 "<div class='f'><div id='a'/><div id='b'/></div>",
                 {{"a", 0, 0, 60, 5}, {"b", 60, 0, 140, 5}}});
    c.push_back({"gaps between items",
                 ".f { display: flex; width: 200px; column-gap: 10px; } .it { width: 20px; height: 5px; }",
                 "<div class='f'><div id='i1' class='it'/><div id='i2' class='it'/><div id='i3' class='it'/></div>",
                 {{"i1", 0, 0, 20, 5}, {"i2", 30, 0, 20, 5}, {"i3", 60, 0, 20, 5}}});
    // The gap is a minimum that counts as used space: 200 - 60 - 20 = 120 is free, 60 goes to each
    // interval on top of its 10, and the second item starts at 20 + 70 = 90.
    c.push_back({"gaps with space-between",
                 ".f { display: flex; width: 200px; gap: 10px; justify-content: space-between; } .it { width: 20px; "
                 "height: 5px; }",
                 "<div class='f'><div id='i1' class='it'/><div id='i2' class='it'/><div id='i3' class='it'/></div>",
                 {{"i1", 0, 0, 20, 5}, {"i2", 90, 0, 20, 5}, {"i3", 180, 0, 20, 5}}});
    // The auto margin absorbs the 180 px of free space.
    c.push_back({"auto margin pushes an item to the end",
                 ".f { display: flex; width: 200px; } #a { width: 20px; height: 5px; margin-left: auto; }",
                 "<div class='f'><div id='a'/></div>",
                 {{"a", 180, 0, 20, 5}}});
    // Only r itself is shifted; n is placed as if r were still at 0..20.
    c.push_back({"relative offsets leave the flow alone",
                 "#r { position: relative; left: 10px; top: 5px; width: 20px; height: 20px; } #n { height: 10px; }",
                 "<div id='r'/><div id='n'/>",
                 {{"r", 10, 5, 20, 20}, {"n", 0, 20, 200, 10}}});
    // The padding box of pc spans 30..140 across and 7..117 down. So ab is at 140 - 10 - 20 = 110
    // and 117 - 20 - 10 = 87, and ab2 gets its width from left and right together. ab3 has no
    // offsets and stays where the flow would put it: inside the padding, below st, at 7 + 5 + 3 =
    // 15. Neither ab nor ab2 takes space there.
    c.push_back({"absolute boxes against the positioned ancestor's padding box",
                 "#top { height: 7px; } #pc { position: relative; margin-left: 30px; width: 100px; height: 100px; "
                 "padding: 5px; }"
                 "#ab { position: absolute; right: 10px; bottom: 20px; width: 20px; height: 10px; }"
                 "#ab2 { position: absolute; left: 0; right: 0; top: 10px; height: 5px; }"
                 "#st { height: 3px; } #ab3 { position: absolute; width: 4px; height: 4px; }",
                 "<div id='top'/><div id='pc'><div id='st'/><div id='ab'/><div id='ab2'/><div id='ab3'/></div>",
                 {{"pc", 30, 7, 110, 110}, {"ab", 110, 87, 20, 10}, {"ab2", 30, 17, 110, 5}, {"ab3", 35, 15, 4, 4}}});
    // Three boxes fill 90 of 100 px and a fourth would not fit. Zero font size gives the spaces
    // between boxes no width, and each line is 20 px high although its boxes are 10.
    c.push_back({"inline-blocks wrap and line-height sets the line box",
                 "#iw { width: 100px; font-size: 0; line-height: 20px; } .ib { display: inline-block; width: 30px; "
                 "height: 10px; }",
                 "<div id='iw'><div id='b1' class='ib'/><div id='b2' class='ib'/><div id='b3' class='ib'/><div id='b4' "
                 "class='ib'/>"
                 "<div id='b5' class='ib'/></div>",
                 {{"b1", 0, 0, 30, 10},
                  {"b3", 60, 0, 30, 10},
                  {"b4", 0, 20, 30, 10},
                  {"b5", 30, 20, 30, 10},
                  {"iw", 0, 0, 100, 40}}});
    // With no font height the baseline is in the middle of the 30 px line, at 15. A 10 px box
    // stands on it and so starts at 5, or at 30 + 5 on the second line.
    c.push_back({"a forced break starts a new line",
                 "#bx { font-size: 0; line-height: 30px; } .ib { display: inline-block; width: 30px; height: 10px; }",
                 "<div id='bx'><div id='b1' class='ib'/><br/><div id='b2' class='ib'/></div>",
                 {{"b1", 0, 5, 30, 10}, {"b2", 0, 35, 30, 10}, {"bx", 0, 0, 200, 60}}});
    // Margin 2, border 3 and padding 5 put b1 at 10. The span is 3 + 5 + 30 + 4 = 42 wide, so b2
    // follows at 2 + 42 = 44. The span's own box has no height, because its font size is zero, and
    // lies on the baseline at 10.
    c.push_back({"inline box edges push its content along the line",
                 "#iw { font-size: 0; line-height: 20px; } .ib { display: inline-block; width: 30px; height: 10px; }"
                 "#sp { margin-left: 2px; border-left: 3px #fff; padding-left: 5px; padding-right: 4px; }",
                 "<div id='iw'><span id='sp'><div id='b1' class='ib'/></span><div id='b2' class='ib'/></div>",
                 {{"sp", 2, 10, 42, 0}, {"b1", 10, 0, 30, 10}, {"b2", 44, 0, 30, 10}}});
    c.push_back({"text-align center",
                 "#ta { width: 100px; text-align: center; font-size: 0; line-height: 10px; }"
                 ".ib { display: inline-block; width: 30px; height: 10px; }",
                 "<div id='ta'><div id='b1' class='ib'/></div>",
                 {{"b1", 35, 0, 30, 10}}});
    // A word wider than its box is not split, so the 1 px box gets three lines of 20 px. The 1000
    // px box holds the same text on one line, and the forced break makes two lines where the text
    // would fit on one.
    c.push_back({"text wraps at spaces, one line per word when nothing fits",
                 "#narrow { width: 1px; font-size: 16px; line-height: 20px; font-family: Lato; }"
                 "#wide { width: 1000px; font-size: 16px; line-height: 20px; font-family: Lato; }"
                 "#broken { font-size: 16px; line-height: 20px; font-family: Lato; }",
                 "<div id='narrow'>aaa bbb ccc</div><div id='wide'>aaa bbb ccc</div><div id='broken'>a<br/>b</div>",
                 {{"narrow", 0, 0, 1, 60}, {"wide", 0, 60, 1000, 20}, {"broken", 0, 80, 200, 40}}});
    return c;
}

class LayoutTest : public EngineTest {};

TEST_F(LayoutTest, BoxesMatchHandComputedResults) {
    for (const Case& k : cases()) {
        // A new context per case keeps documents and the ratio of the previous case out of this
        // one.
        context = std::make_unique<Context>(system, "main", Vec2i{200, 200});
        // Set before load() so that the first layout already uses it; a change afterwards is
        // tested separately below.
        context->set_dp_ratio(k.ratio);
        Document* doc = load(k.body, k.rcss);
        // A document or element that is missing ends the whole table, while a wrong number below
        // is reported and the run goes on.
        ASSERT_NE(doc, nullptr) << k.name;
        for (const Box& b : k.boxes) {
            Element* e = doc->get_element_by_id(b.id);
            ASSERT_NE(e, nullptr) << k.name << " #" << b.id;
            Vec2 p = e->absolute_offset(), s = e->border_box_size();
            // The slack is for results that floats can't hold exactly, such as 70 / 3.
            EXPECT_NEAR(p.x, b.x, 0.01) << k.name << " #" << b.id << " x";
            EXPECT_NEAR(p.y, b.y, 0.01) << k.name << " #" << b.id << " y";
            EXPECT_NEAR(s.x, b.w, 0.01) << k.name << " #" << b.id << " width";
            EXPECT_NEAR(s.y, b.h, 0.01) << k.name << " #" << b.id << " height";
        }
    }
}

// Five rows of 20 px in a 50 px view give 100 px of content, so offsets run from 0 to 50.
TEST_F(LayoutTest, ScrollOffsetsClampAndMoveTheContent) {
    Document* doc = load(
        "<div id='sc'><div id='c0' class='r'/><div class='r'/><div class='r'/><div class='r'/>"
        "<div id='c4' class='r'/></div><div id='after'/>",
        "#sc { height: 50px; overflow-y: auto; } .r { height: 20px; }"
        "scrollbarvertical { width: 8px; } sliderbar { min-height: 4px; }");
    ASSERT_NE(doc, nullptr);
    Element* sc = doc->get_element_by_id("sc");
    EXPECT_EQ(sc->scroll_height(), 100);
    // 200 less the 8 px scrollbar leaves 192, which is also the width the rows are laid out in.
    EXPECT_EQ(sc->client_box(), (Rect{0, 0, 192, 50})) << "the scrollbar takes its width from the sheet";
    EXPECT_EQ(doc->get_element_by_id("c0")->border_box_size(), (Vec2{192, 20}));
    sc->set_scroll_top(30);
    // Scrolling moves the content, not the boxes after the container: c0 goes to -30 while the
    // next sibling stays at 50.
    EXPECT_EQ(doc->get_element_by_id("c0")->absolute_offset().y, -30);
    EXPECT_EQ(doc->get_element_by_id("after")->absolute_offset().y, 50);
    sc->set_scroll_top(1000);
    EXPECT_EQ(sc->scroll_top(), 50) << "clamped to scroll height minus client height";
    // Back to the top first: the clamped offset is already the 50 expected below, so without this
    // the next check would pass with no scrolling at all.
    sc->set_scroll_top(0);
    doc->get_element_by_id("c4")->scroll_into_view_nearest();
    EXPECT_EQ(sc->scroll_top(), 50) << "the last row's bottom meets the bottom edge";
    doc->get_element_by_id("c0")->scroll_into_view_nearest();
    EXPECT_EQ(sc->scroll_top(), 0);
}

// The bare text must act as a flex item beside a, so that the two are centred as one group.
TEST_F(LayoutTest, TextInAFlexContainerIsAnAnonymousItem) {
    Document* doc =
        load("<div id='f'>Label<div id='a'/></div>",
             "#f { display: flex; width: 200px; height: 40px; justify-content: center; align-items: center;"
             "     font-family: Lato; font-size: 16px; line-height: 20px; } #a { width: 20px; height: 20px; }");
    ASSERT_NE(doc, nullptr);
    // The expected width comes from shaping the word with the same font and size, not from a fixed
    // number. The shaper counts in 1/64 px, hence the division.
    float w = system.fonts().shape("Label", system.fonts().match("Lato", false, 400), 16, 0).width / 64.0f;
    Element* text = doc->get_element_by_id("f")->child(0);
    // Text and box together are w + 20 wide, and half of what remains of 200 is on the left.
    float left = (200 - w - 20) / 2;
    EXPECT_NEAR(text->absolute_offset().x, left, 0.01);
    EXPECT_NEAR(text->border_box_size().x, w, 0.01);
    EXPECT_NEAR(doc->get_element_by_id("a")->absolute_offset().x, left + w, 0.01);
    EXPECT_NEAR(doc->get_element_by_id("a")->absolute_offset().y, 10, 0.01);
}

TEST_F(LayoutTest, ChangingTheRatioRelaysOutDpLengths) {
    Document* doc = load("<div id='j'/><div id='k'/>", "#j { width: 40dp; height: 10dp; } #k { height: 5px; }");
    ASSERT_NE(doc, nullptr);
    // 40dp and 10dp become 60 and 15 px; k, sized in px, keeps its height but moves down to j's
    // new bottom edge.
    context->set_dp_ratio(1.5f);
    context->update();
    EXPECT_EQ(doc->get_element_by_id("j")->border_box_size(), (Vec2{60, 15}));
    EXPECT_EQ(doc->get_element_by_id("k")->absolute_offset().y, 15);
    // A new viewport must also reach boxes without a set width: k goes from 200 to 100 px.
    context->set_dimensions({100, 50});
    context->update();
    EXPECT_EQ(doc->get_element_by_id("k")->border_box_size().x, 100);
}

// is_visible() is false for an element under a display: none ancestor as well as for a hidden one.
// Only the hidden box takes space: v is at 10, where counting n too would give 20.
TEST_F(LayoutTest, DisplayNoneAndVisibility) {
    Document* doc = load(
        "<div id='n' style='display: none; height: 10px'><div id='inner'/></div>"
        "<div id='h' style='visibility: hidden; height: 10px'/><div id='v' style='height: 10px'/>");
    EXPECT_FALSE(doc->get_element_by_id("n")->is_visible());
    EXPECT_FALSE(doc->get_element_by_id("inner")->is_visible());
    EXPECT_FALSE(doc->get_element_by_id("h")->is_visible());
    EXPECT_EQ(doc->get_element_by_id("v")->absolute_offset().y, 10) << "hidden boxes keep their space, none do not";
}

}  // namespace
}  // namespace qrml::test
