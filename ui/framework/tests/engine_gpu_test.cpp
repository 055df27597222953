// The interface engine's own fixture documents drawn through the render interface on the GPU, against the
// goldens of the engine's CPU rasteriser (ui/engine/tests/goldens), which were looked at when made.
#include <gtest/gtest.h>

#include "gpu_frame.h"
#include "ui/engine/context.h"
#include "ui/engine/document.h"
#include "ui/engine/element.h"
#include "ui/engine/font_engine.h"
#include "ui/engine/system.h"

namespace vanticui::test {
namespace {

// Runs the engine's own system and context directly, without the framework's contexts, on the
// render interface that the base fixture sets up.
class EngineGpuTest : public GpuFrameTest {
protected:
    void SetUp() override {
        // The base goes first because it initialises `ui`, whose interface is handed to the system
        // on the next line.
        GpuFrameTest::SetUp();
        system = std::make_unique<qrml::System>(ui.get_rml_interface());
        // The faces are read from an absolute system folder, so the text golden depends on Lato
        // being installed there.
        for (const char* face : {"Lato-Regular", "Lato-Italic", "Lato-Bold", "Lato-BoldItalic"}) {
            system->fonts().load_face(std::string("/usr/share/fonts/truetype/lato/") + face + ".ttf");
        }
        context = std::make_unique<qrml::Context>(*system, "main", qrml::Vec2i{200, 120});
    }
    void TearDown() override {
        // Teardown runs against the order of creation: the context was built on the system, and
        // the system draws through `ui`, which the base TearDown resets.
        context.reset();
        system.reset();
        GpuFrameTest::TearDown();
    }
    // Returns null when the engine refuses the document, which is what the tests assert on.
    // Otherwise the document is shown and laid out once, so elements can be looked up and scrolled
    // right away.
    qrml::Document* load(const std::string& body, const std::string& rcss) {
        const std::string rml = "<rml><head><style>" + rcss + "</style></head><body>" + body + "</body></rml>";
        qrml::Document* document = context->load_document_from_memory(rml, "test.rml");
        if (document != nullptr) {
            document->show();
            context->update();
        }
        return document;
    }
    // Updates once more so that classes or scroll positions changed since load() reach the
    // picture. The frame has the size of the context, 200 by 120, and starts from opaque black,
    // the background that the expected blends are worked out against.
    Picture draw() {
        context->update();
        return frame(200, 120, {0, 0, 0, 255}, [&] { context->render(); });
    }
    // A channel may be off by 3. `max_bad` is the number of pixels that may be off by more, so 0
    // allows none.
    void expect_golden(const Picture& picture, const char* name, int max_bad) {
        const std::string failure =
            compare_golden(picture, std::string(RML_GOLDEN_DIR) + "/" + name + ".png", 3, max_bad);
        EXPECT_TRUE(failure.empty()) << failure;
    }

    // Declared before the context, so that it is also destroyed after it when members are released
    // in reverse order.
    std::unique_ptr<qrml::System> system;
    std::unique_ptr<qrml::Context> context;
};

TEST_F(EngineGpuTest, BoxesMatchTheCpuRasteriser) {
    ASSERT_NE(load("<div id='e'/><div id='d'/><div id='a'/><div id='b'/><div id='c'><div id='c1'/></div>",
                   "#a { position: absolute; left: 10px; top: 10px; width: 40px; height: 30px; "
                   "background-color: #ff0000; }"
                   "#b { position: absolute; left: 60px; top: 10px; width: 40px; height: 30px; "
                   "background-color: #00ff00; border: 4px #0000ff; border-radius: 10px; }"
                   "#c { position: absolute; left: 120px; top: 10px; width: 40px; height: 30px; "
                   "background-color: #ffffff; opacity: 0.5; }"
                   "#c1 { position: absolute; left: 5px; top: 5px; width: 10px; height: 10px; "
                   "background-color: #ff0000; }"
                   "#e { position: relative; top: 60px; left: 10px; width: 40px; height: 20px; "
                   "background-color: #ffff00; }"
                   "#d { margin-top: 30px; width: 40px; height: 20px; background-color: #00ffff; }"),
              nullptr);
    const Picture picture = draw();
    // The pixel lies inside #c (x 120 to 160, y 10 to 40) but below its child #c1, which ends at y
    // 25. White at half opacity over black gives 127.5, hence 128 with a tolerance of 1.
    EXPECT_TRUE(near(picture.at(130, 35), {128, 128, 128, 255}, 1)) << "white at opacity 0.5 over black";
    expect_golden(picture, "boxes", 0);
}

TEST_F(EngineGpuTest, TranslucentRoundedBoxStaysTranslucentThroughRestyledFrames) {
    // Alpha 12 over black gives 185 * 12 / 255 = 8.7, 125 * 12 / 255 = 5.9 and 242 * 12 / 255 =
    // 11.4, so the inside of the box should read about (9, 6, 11). A lost or accumulated alpha
    // would make it brighter.
    ASSERT_NE(load("<div id='a'/>",
                   "#a { position: absolute; left: 10px; top: 10px; width: 120px; height: 40px; "
                   "background-color: rgba(185, 125, 242, 12); border: 1.1px rgba(185, 125, 242, 204); "
                   "border-radius: 12px; } #a.x { color: #ff0000; }"),
              nullptr);
    qrml::Element* box = context->document(0)->get_element_by_id("a");
    // The class x changes only the text colour, and the box has no text. The style is therefore
    // worked out again on each switch while the picture must stay the same. The assertion ends the
    // loop at the first frame that drifts.
    for (int i = 0; i < 30; ++i) {
        box->set_class("x", i % 2 == 1);
        context->set_dp_ratio(1.0f);
        const Picture picture = draw();
        ASSERT_TRUE(near(picture.at(70, 30), {9, 6, 11, 255}, 2)) << "alpha 12 over black, frame " << i;
    }
}

TEST_F(EngineGpuTest, FourLatoFacesMatchTheCpuRasteriser) {
    // The weight is given once as the word `bold` and once as the number 700, so both spellings
    // have to pick a bold face.
    ASSERT_NE(
        load("<div id='r'>Quorvan Wave</div><div id='i'>Quorvan Wave</div><div id='b'>Quorvan Wave</div>"
             "<div id='bi'>Quorvan Wave</div>",
             "body { font-family: Lato; font-size: 20px; line-height: 26px; color: #ffffff; "
             "background-color: #203040; }"
             "#i { font-style: italic; } #b { font-weight: bold; } #bi { font-style: italic; font-weight: 700; }"),
        nullptr);
    // Up to 40 of the 24000 pixels may be out of tolerance here, while the box and image pictures
    // allow none.
    expect_golden(draw(), "faces", 40);
}

TEST_F(EngineGpuTest, QueuedImageAndClippedScrollContainerMatchTheCpuRasteriser) {
    // Four RGBA texels in two rows: red and green above, blue and white below.
    const std::vector<char> checker = {char(255), 0, 0,         char(255), 0,         char(255), 0,         char(255),
                                       0,         0, char(255), char(255), char(255), char(255), char(255), char(255)};
    // Queued before the document loads, under the same name that the img element uses as its
    // source.
    ui.queue_image_from_bytes_rgba32("?thumb", checker, 2, 2);
    qrml::Document* document = load(
        "<img id='im' src='?thumb'/><div id='sc'><div class='r a'/><div class='r b'/><div class='r a'/>"
        "<div class='r b'/><div class='r a'/><div class='r b'/></div>",
        "#im { position: absolute; left: 10px; top: 10px; width: 40px; height: 40px; }"
        "#sc { position: absolute; left: 60px; top: 10px; width: 100px; height: 60px; overflow-y: auto;"
        "      background-color: #202020; }"
        ".r { height: 20px; } .a { background-color: #ff0000; } .b { background-color: #0000ff; }"
        "scrollbarvertical { width: 10px; background-color: #808080; } sliderbar { background-color: #ffffff; }");
    ASSERT_NE(document, nullptr);
    context->update();
    // Six rows of 20 make 120 pixels of content in a box 60 high, so 30 is within the scroll
    // range. The view then covers content from 30 to 90: half a blue row, a red one, a blue one
    // and half a red one.
    document->get_element_by_id("sc")->set_scroll_top(30);
    const Picture picture = draw();
    EXPECT_TRUE(near(picture.at(11, 11), {255, 0, 0, 255}, 1)) << "image corner texel";
    // The container ends at y 70. Content row 72 - 10 + 30 = 92 belongs to a red block, so without
    // the clip this pixel would be red instead of the black clear colour.
    EXPECT_TRUE(near(picture.at(70, 72), {0, 0, 0, 255}, 0)) << "row below the clip";
    expect_golden(picture, "image_scroll", 0);
}

}  // namespace
}  // namespace vanticui::test
