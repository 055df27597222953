// The light summary of a projection, the strict UTF-8 to UTF-16 conversion against Python's decoder, and the
// render-hook registry.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "encoder.h"
#include "renderer/display_lists/light_manager.h"
#include "renderer/display_lists/render_hooks.h"
#include "renderer/display_lists/utf16.h"

namespace PRISMO::test {
namespace {

// A directional light record: colour, then the signed direction bytes.
LightManager::Record light(uint8_t r, uint8_t g, uint8_t b, int8_t x, int8_t y, int8_t z, uint8_t kc = 0) {
    // Four words: the colour with kc in its low byte, the colour again, the direction, and zero.
    // The inner uint8_t cast keeps a negative direction within its own byte. Without it, -1 would
    // widen to 0xFFFFFFFF and overwrite its neighbours.
    return {uint32_t(r) << 24 | uint32_t(g) << 16 | uint32_t(b) << 8 | kc,
            uint32_t(r) << 24 | uint32_t(g) << 16 | uint32_t(b) << 8,
            uint32_t(uint8_t(x)) << 24 | uint32_t(uint8_t(y)) << 16 | uint32_t(uint8_t(z)) << 8, 0};
}

TEST(LightManager, RedAndBlueOfOneDirectionGiveAPurpleSun) {
    LightManager m;
    // Equal directions merge into one entry of weight 2. Each full-strength channel is then
    // averaged over that weight, (1 + 0) / 2 = 0.5, so the result keeps the hue and does not grow
    // with the number of lights.
    m.processDirLight(light(255, 0, 0, 0, 127, 0));
    m.processDirLight(light(0, 0, 255, 0, 127, 0));
    ASSERT_EQ(m.directionals().size(), 1u);
    EXPECT_FLOAT_EQ(m.directionals()[0].weight, 2.0f);
    const interop::PointLight sun = m.estimatedSunLight(1.0f, 1000.0f);
    EXPECT_FLOAT_EQ(sun.diffuseColor.x, 0.5f);
    EXPECT_FLOAT_EQ(sun.diffuseColor.y, 0.0f);
    EXPECT_FLOAT_EQ(sun.diffuseColor.z, 0.5f);
    // The sun is placed along the light's direction at the distance given as the second argument.
    EXPECT_FLOAT_EQ(sun.position.y, 1000.0f);
    EXPECT_FLOAT_EQ(sun.specularColor.x, 0.25f);
    EXPECT_EQ(sun.groupBits, 1u);
}

TEST(LightManager, DefaultsWithoutLightsAndPositionalLightsSkipped) {
    LightManager m;
    m.processLight(light(255, 255, 255, 1, 0, 0, 7), true);  // positional under point lighting: skipped
    EXPECT_TRUE(m.directionals().empty());
    const interop::PointLight sun = m.estimatedSunLight(2.0f, 100.0f);
    // Length of the default direction (0.5, 1, 0), about 1.118. At distance 100 the sun is
    // expected near (44.7, 89.4).
    const float n = std::sqrt(0.5f * 0.5f + 1.0f);
    EXPECT_FLOAT_EQ(sun.position.x, 0.5f / n * 100.0f);
    EXPECT_FLOAT_EQ(sun.position.y, 1.0f / n * 100.0f);
    // The first argument scales the default colour, so an intensity of 2 doubles 0.8 to 1.6 and
    // 0.6 to 1.2.
    EXPECT_FLOAT_EQ(sun.diffuseColor.x, 1.6f);
    EXPECT_FLOAT_EQ(sun.diffuseColor.z, 1.2f);
    EXPECT_FLOAT_EQ(sun.pointRadius, 1.0f);
    // No ambient light seen: zero rather than a division by zero.
    const interop::float3 ambient = m.estimatedAmbientLight(1.0f);
    EXPECT_EQ(ambient.x, 0.0f);
    m.processAmbientLight(light(51, 102, 0, 0, 0, 0));
    m.processAmbientLight(light(153, 0, 0, 0, 0, 0));
    // The average of two ambient records: (51 + 153) / 255 / 2 = 0.4.
    EXPECT_FLOAT_EQ(m.estimatedAmbientLight(1.0f).x, 0.4f);
}

TEST(LightManager, LitCallsFeedTheirProjectionsManager) {
    Harness h;
    h.useFamily(GBIFamily::F3DEX2);
    Encoder e{GBIFamily::F3DEX2, h.rdram, 0x1000};
    const float identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    h.rdram.matrix(0x3000, identity);
    // Gives the points (0, 0), (10, 0) and (20, 10), which do not lie on one line, so the triangle
    // has an area.
    for (int i = 0; i < 3; i++) h.rdram.vertex(0x4000 + i * 16, int16_t(i * 10), int16_t(i == 2 ? 10 : 0), 0);
    const auto l = light(255, 0, 0, 0, 127, 0);
    for (int k = 0; k < 4; k++) h.rdram.word(0x5000 + k * 4, l[k]);
    e.colorImage(0x100000, 320);
    e.scissor(0, 0, 1280, 960);
    e.matrix(0x3000, true);
    e.matrix(0x3000, false);
    // Light counts and offsets are in units of 24 bytes. The count comes first, since it decides
    // that the record after the single directional light is the ambient one. Both moves read the
    // same record at 0x5000.
    e.put(0xDB020000, 1 * 24);                  // one directional light
    e.put(0xDC08000A | (24 / 8) << 8, 0x5000);  // light 1 (the first directional)
    e.put(0xDC08000A | (48 / 8) << 8, 0x5000);  // light 2 (the ambient)
    // Lighting has to be on before the vertices load, because that is when they are lit.
    e.setGeometry(0x20000);
    e.vertices(0x4000, 3, 0);
    e.triangle(0, 1, 2);
    e.fullSync();
    e.end();
    h.run(0x1000);
    ASSERT_EQ(h.seam.advanced.size(), 1u);
    const FramebufferPair& pair = h.seam.advanced[0]->fbPairs[0];
    ASSERT_GE(pair.projectionCount, 1u);
    // Takes the last projection of the pair, as earlier ones may exist. The direction byte 127
    // must arrive normalised to 1.
    const LightManager& m = pair.projections[pair.projectionCount - 1].lightManager;
    ASSERT_EQ(m.directionals().size(), 1u);
    EXPECT_FLOAT_EQ(m.directionals()[0].direction.y, 1.0f);
    EXPECT_EQ(m.ambientCount(), 1);
}

TEST(Utf16, RowsAndMessages) {
    EXPECT_EQ(win32::Utf8ToUtf16("abc"), u"abc");
    EXPECT_EQ(win32::Utf8ToUtf16(""), u"");
    const FileFilter empty("", "");
    EXPECT_TRUE(empty.description.empty() && empty.extensions.empty());
    const FileFilter images("Image Files", "dds,png");
    EXPECT_EQ(images.extensions, u"dds,png");
    // In order: a continuation byte without a lead, an overlong zero, the surrogate 0xD800, the
    // value 0x110000 just past the Unicode limit, a sequence cut short, and a byte that UTF-8
    // never uses.
    const char* invalid[] = {"\x80", "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82", "\xFF"};
    for (const char* text : invalid) {
        try {
            win32::Utf8ToUtf16(text);
            // Reached only if the conversion returned, which would mean it accepted the bad text.
            ADD_FAILURE() << "accepted invalid input";
        } catch (const win32::Utf8ConversionException& e) {
            EXPECT_STREQ(e.what(), "Invalid UTF-8 sequence found in input string.");
            EXPECT_EQ(e.errorCode, uint32_t(EILSEQ));
            EXPECT_EQ(e.conversionKind, 0u);
        }
    }
}

struct CorpusCase {
    std::vector<uint8_t> bytes;
    std::vector<uint16_t> units;
    bool valid;
};

const CorpusCase kCorpus[] = {
#include "utf8_corpus.inc"
};

TEST(Utf16, AgreesWithPythonsStrictDecoderOverASeededCorpus) {
    size_t invalidCount = 0;
    for (const CorpusCase& c : kCorpus) {
        // Built from a pair of iterators, so zero bytes inside a case are kept and do not end the
        // string.
        const std::string text(c.bytes.begin(), c.bytes.end());
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        try {
            const std::u16string out = win32::Utf8ToUtf16(text);
            EXPECT_TRUE(c.valid);
            // Compares code units, so characters above 0xFFFF must match as surrogate pairs. An
            // invalid case must throw and never get this far.
            EXPECT_EQ(std::vector<uint16_t>(out.begin(), out.end()), c.units);
        } catch (const win32::Utf8ConversionException&) {
            EXPECT_FALSE(c.valid);
            invalidCount++;
        }
    }
    // The corpus holds both kinds in number.
    EXPECT_GT(invalidCount, 500u);
    // Requires more than 500 accepted cases as well. The check above already implies a corpus
    // larger than 500, so the unsigned subtraction does not wrap when it holds.
    EXPECT_LT(invalidCount, std::size(kCorpus) - 500);
}

// The functions below stand in as hooks. They ignore their arguments, so the test can call one
// with null pointers.
int drawCalls = 0, initCalls = 0;
void countInit(RenderInterface*, RenderDevice*) { initCalls++; }
void countDraw(RenderCommandList*, RenderFramebuffer*) { drawCalls++; }
void otherDraw(RenderCommandList*, RenderFramebuffer*) {}
void noDeinit() {}

// Each registration sets all three slots together, so a null argument clears its slot and does not
// keep the earlier hook. Comparing addresses shows which function is installed without calling it.
TEST(RenderHooks, NoneDrawOnlyAndReplacement) {
    SetRenderHooks(nullptr, nullptr, nullptr);
    EXPECT_EQ(GetRenderHookInit(), nullptr);
    EXPECT_EQ(GetRenderHookDraw(), nullptr);
    EXPECT_EQ(GetRenderHookDeinit(), nullptr);
    SetRenderHooks(nullptr, countDraw, nullptr);
    EXPECT_EQ(GetRenderHookInit(), nullptr);
    GetRenderHookDraw()(nullptr, nullptr);
    EXPECT_EQ(drawCalls, 1);
    SetRenderHooks(countInit, otherDraw, noDeinit);
    EXPECT_EQ(GetRenderHookInit(), &countInit);
    EXPECT_EQ(GetRenderHookDraw(), &otherDraw);
    EXPECT_EQ(GetRenderHookDeinit(), &noDeinit);
    // The registry is reached through free functions and outlives this test, so it is emptied
    // again for whatever runs next.
    SetRenderHooks(nullptr, nullptr, nullptr);
}

}  // namespace
}  // namespace PRISMO::test
