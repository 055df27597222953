// Shaping against hb-shape for the same face and size, fallback faces, face matching and text boxes.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "support/engine_fixture.h"
#include "text_util.h"

namespace qrml::test {
namespace {

// Checks the font engine's shaping, font matching and atlas page reuse, taking the hb-shape
// command-line tool as the reference for glyph ids and positions. The helper writes a run to a
// temporary file, runs the tool on it and picks the numbers out of its JSON. Tests then compare
// these with what shape() returns, or with the box width of laid-out text. Both sides count in
// 1/64 px, so positions can be compared as exact integers. The last test counts texture
// generations and releases across frames, so its order of updates and renders matters.
struct OracleGlyph {
    uint32_t glyph;
    int32_t advance, x_offset;
};

// Runs hb-shape (OpenType functions, scale in 1/64 px) on one run of text with one font file.
std::vector<OracleGlyph> hb_shape(const std::string& font, const std::string& text, float size) {
    // One file per process: ctest runs the cases of this suite in parallel processes.
    std::string path = testing::TempDir() + "/qrml_shape_" + std::to_string(getpid()) + ".txt";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before hb-shape opens it.
    std::ofstream(path, std::ios::binary) << text;
    std::string cmd = "hb-shape --font-funcs=ot --no-glyph-names --output-format=json --font-size=" +
                      std::to_string(static_cast<int>(size * 64)) + " --text-file=" + path + " " + font;
    // Stays empty when the command cannot start or prints no glyphs, so callers can tell failure
    // from a shaped run.
    std::vector<OracleGlyph> out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    std::string json;
    char buf[4096];
    while (size_t n = fread(buf, 1, sizeof buf, p)) json.append(buf, n);
    pclose(p);
    std::remove(path.c_str());
    // Each glyph is {"g":id,"cl":n,"dx":x,"dy":y,"ax":a,"ay":b}.
    auto field = [&](size_t from, const char* key) {
        // The search starts at the current glyph's opening brace, so the first match is that
        // glyph's own field. The key includes its quotes and colon, so stoi starts right at the
        // number and stops at the next comma or brace. A missing key gives 0.
        size_t at = json.find(key, from);
        return at == std::string::npos ? 0 : std::stoi(json.substr(at + std::strlen(key)));
    };
    for (size_t at = json.find("{\"g\":"); at != std::string::npos; at = json.find("{\"g\":", at + 1)) {
        out.push_back({static_cast<uint32_t>(field(at, "\"g\":")), field(at, "\"ax\":"), field(at, "\"dx\":")});
    }
    return out;
}

class TextTest : public EngineTest {};

TEST_F(TextTest, PenPositionsAndWidthsEqualHbShape) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, std::string>> runs;  // font file and text of each oracle run
        float size, spacing;
    };
    const Case cases[] = {
        {"kerned pair", {{kLatoRegular, "AV"}}, 16, 0},
        {"sentence", {{kLatoRegular, "Tw AVATAR, ffi!"}}, 23, 0},
        {"letter-spacing adds to every advance", {{kLatoRegular, "AV To"}}, 16, 2.5f},
        {"bold face", {{kLatoBold, "Wave"}}, 12, 0},
        {"a glyph only the fallback has",
         {{kLatoRegular, "a"}, {kSymbola, "\xE2\x98\x83"}, {kLatoRegular, "b"}},
         16,
         0},
    };
    for (const Case& c : cases) {
        std::string text;
        std::vector<OracleGlyph> oracle;
        // hb-shape takes one font file per call, so text that needs a fallback is split by font
        // and the glyph lists are joined in order. The engine gets the whole text with just the
        // Lato face and has to find the fallback itself.
        for (const auto& [font, run] : c.runs) {
            text += run;
            auto part = hb_shape(font, run, c.size);
            ASSERT_FALSE(part.empty()) << "hb-shape gave nothing for " << c.what;
            oracle.insert(oracle.end(), part.begin(), part.end());
        }
        int face = system.fonts().match("Lato", false, std::string(c.runs[0].first) == kLatoBold ? 700 : 400);
        const ShapedText& shaped = system.fonts().shape(text, face, c.size, c.spacing);
        // Must be an ASSERT, because the loop below indexes the shaped glyphs by the oracle's
        // count.
        ASSERT_EQ(shaped.glyphs.size(), oracle.size()) << c.what;
        // Spacing in the same 1/64 px units: 2.5 px becomes 160.
        int32_t pen = 0, spacing = static_cast<int32_t>(std::lround(c.spacing * 64));
        for (size_t i = 0; i < oracle.size(); ++i) {
            EXPECT_EQ(shaped.glyphs[i].glyph, oracle[i].glyph) << c.what << " glyph " << i;
            // Compared before this glyph's advance is added, so pen_x is the sum of all earlier
            // advances and spacings. The glyph's own x_offset is checked separately and never
            // moves the pen.
            EXPECT_EQ(shaped.glyphs[i].pen_x, pen) << c.what << " pen " << i;
            EXPECT_EQ(shaped.glyphs[i].x_offset, oracle[i].x_offset) << c.what << " offset " << i;
            pen += oracle[i].advance + spacing;
        }
        // The width includes the spacing after the last glyph too: n glyphs at 2.5 px add n * 160
        // units.
        EXPECT_EQ(shaped.width, pen) << c.what;
    }
    // "AV" is kerned: narrower than the two letters shaped apart.
    int face = system.fonts().match("Lato", false, 400);
    int32_t a = system.fonts().shape("A", face, 16, 0).width, v = system.fonts().shape("V", face, 16, 0).width;
    EXPECT_LT(system.fonts().shape("AV", face, 16, 0).width, a + v);
}

TEST_F(TextTest, LineWidthOfLaidOutTextEqualsTheShapedWidth) {
    Document* doc = load(
        "<div id='t' style='display: inline-block'>AV To</div>"
        "<div id='s' style='display: inline-block; letter-spacing: 2px'>AV To</div>",
        "body { font-family: Lato; font-size: 16px; }");
    ASSERT_NE(doc, nullptr);
    // Adds the spacing once per glyph, the last included, then converts to pixels: 2 px adds 128
    // units, or 2.0 px, for each glyph.
    auto oracle_width = [&](float spacing) {
        int32_t w = 0;
        for (const OracleGlyph& g : hb_shape(kLatoRegular, "AV To", 16))
            w += g.advance + static_cast<int32_t>(spacing * 64);
        return w / 64.0f;
    };
    EXPECT_FLOAT_EQ(doc->get_element_by_id("t")->border_box_size().x, oracle_width(0));
    EXPECT_FLOAT_EQ(doc->get_element_by_id("s")->border_box_size().x, oracle_width(2));
}

TEST_F(TextTest, FacesMatchByFamilyStyleAndWeight) {
    FontEngine& f = system.fonts();
    struct Case {
        const char* family;
        bool italic;
        int weight;
        const char* expect_file_weight;  // weight and style of the face chosen
        int want_weight;
        bool want_italic;
    } cases[] = {
        {"Lato", false, 400, "", 400, false}, {"lato", true, 400, "", 400, true},
        {"Lato", false, 700, "", 700, false}, {"Lato", true, 700, "", 700, true},
        {"Lato", false, 900, "", 700, false}, {"Lato", false, 100, "", 400, false},
    };
    // The table also covers a family name in lower case and weights without an exact match: 900
    // has to give the 700 face and 100 the 400 face.
    for (const Case& c : cases) {
        int face = f.match(c.family, c.italic, c.weight);
        ASSERT_GE(face, 0);
        EXPECT_EQ(f.weight(face), c.want_weight) << c.family << " " << c.weight;
        EXPECT_EQ(f.italic(face), c.want_italic) << c.family << " " << c.weight;
    }
    EXPECT_FALSE(f.load_face("/nonexistent/font.ttf"));
    EXPECT_TRUE(log.contains("cannot load face '/nonexistent/font.ttf'"));
    EXPECT_GE(f.match("NoSuchFamily", false, 400), 0) << "an unknown family falls back to a loaded face";
    EXPECT_FALSE(f.italic(f.match("NoSuchFamily", false, 400)));
}

TEST_F(TextTest, ShapingIsCachedAndAtlasPagesAreMadeOnce) {
    int face = system.fonts().match("Lato", false, 400);
    // Keeps the address, not a copy: the second call must return the very same object, which shows
    // the run was not shaped again.
    const ShapedText* first = &system.fonts().shape("cached run", face, 16, 0);
    EXPECT_EQ(&system.fonts().shape("cached run", face, 16, 0), first);
    Document* doc = load("<div id='d'>Some text to draw</div>", "body { font-family: Lato; font-size: 16px; }");
    ASSERT_NE(doc, nullptr);
    context->render();
    // Taken after the first frame has made its pages, as the baseline for the later counts.
    int made = raster.generated;
    EXPECT_GE(made, 1);
    context->update();
    context->render();
    context->render();
    EXPECT_EQ(raster.generated, made) << "pages are reused across frames";
    EXPECT_EQ(raster.released, 0);
    // Pages are white with the glyph coverage in alpha.
    const std::vector<uint8_t>& page = system.fonts().page_pixels(0);
    bool white = true;
    int covered = 0;
    // Four bytes per pixel, with alpha last.
    for (size_t i = 0; i < page.size(); i += 4) {
        white = white && page[i] == 255 && page[i + 1] == 255 && page[i + 2] == 255;
        covered += page[i + 3] > 0;
    }
    EXPECT_TRUE(white);
    // An empty or fully transparent page would pass the white check, so some pixels must have
    // coverage.
    EXPECT_GT(covered, 100);
    // A new glyph changes the page once; the next frame regenerates it and later frames reuse it again.
    doc->get_element_by_id("d")->set_inner_rml("Zebra quartz jinx");
    context->update();
    context->render();
    context->render();
    // Two frames were drawn since the text changed, but just one may generate a texture: a
    // baseline of 1 becomes 2, and the single release is the page it replaced.
    EXPECT_EQ(raster.generated, made + 1);
    EXPECT_EQ(raster.released, 1);
}

}  // namespace
}  // namespace qrml::test
