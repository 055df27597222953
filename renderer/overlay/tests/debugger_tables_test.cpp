// The debugger's decoding tables (video registers, other modes, blender, names) and its tints, against values
// worked out by hand from the bit layouts.
#include <gtest/gtest.h>

#include <algorithm>

#include "call_tints.h"
#include "decode_tables.h"
#include "renderer/frame_interp/matrix_functions.h"
#include "renderer/interface/prismo_values.h"
#include "replacement_path.h"
#include "workload_builder.h"

namespace PRISMO {
namespace {

using test::WorkloadBuilder;

// Turns each line into plain text with two spaces per level of depth, so one comparison checks
// wording, order and nesting.
std::vector<std::string> texts(const PanelLines& lines) {
    std::vector<std::string> out;
    for (const PanelLine& line : lines) out.push_back(std::string(line.depth * 2, ' ') + line.text);
    return out;
}

TEST(DecodeTablesTest, VideoRegisters) {
    VIRecord vi;
    // Neighbouring one-bit flags alternate between set and clear, so a flag read one bit off shows
    // up. The type takes bits 0 and 1, the anti-aliasing mode bits 8 and 9, and the pixel advance
    // bits 12 to 15.
    vi.status = 3u | (1u << 2) | (1u << 4) | (1u << 6) | (2u << 8) | (1u << 10) | (0xAu << 12) | (1u << 16);
    vi.origin = 0x00100280;
    vi.width = 320;
    vi.intr = 2;
    vi.vCurrentLine = 17;
    // From the low end: 0x39 = 57 for the sync width, 0x22 = 34 for the colour width, 5 for the
    // vertical sync width and 0x3E = 62 for the colour start.
    vi.burst = 0x03E52239;
    vi.vSync = 525;
    // The low part 0xC15 is 3093 and the part from bit 16 is 0x15 = 21.
    vi.hSync = 0x00150C15;
    // Leap A comes from the high half, 0x0C14 = 3092, and leap B from the low half, 0x0C16 = 3094.
    vi.leap = 0x0C140C16;
    // The start sits in the high half, 0x6C = 108, and the end in the low half, 0x2EC = 748; the
    // vertical region is split the same way.
    vi.hRegion = 0x006C02EC;
    vi.vRegion = 0x002501FF;
    vi.vBurst = 0x000E0204;
    // The low part is a step with 1024 as one, and the printed scale is its inverse: 1024 / 0x200
    // = 2. The high part is the offset, 16 / 1024 = 0.015625.
    vi.xTransform = 0x00100200;
    vi.yTransform = 0x00000400;
    const std::vector<std::string> expected = {
        "Status:",
        "  Type: TYPE_32_BIT",
        "  Gamma Dither Enable: 1",
        "  Gamma Correction Enable: 0",
        "  Divot Enable: 1",
        "  V Bus Clock Enable: 0",
        "  Serrate: 1",
        "  Test Mode: 0",
        "  Anti-Aliasing Mode: RESAMP_ONLY",
        "  Reserved: 1",
        "  Diagnostics: 0",
        "  Pixel Advance: 10",
        "  Dither Filter: 1",
        "Origin: 1049216 / 0x100280",
        "Width: 320",
        "Intr: 2",
        "V Current Line: 17",
        "V Sync: 525",
        "Burst:",
        "  H Sync Width: 57",
        "  Color Width: 34",
        "  V Sync Width: 5",
        "  Color Start: 62",
        "H Sync:",
        "  H Sync: 3093",
        "  Leap: 21",
        "Leap:",
        "  Leap A: 3092",
        "  Leap B: 3094",
        "H Region:",
        "  H Start: 108",
        "  H End: 748",
        "V Region:",
        "  V Start: 37",
        "  V End: 511",
        "V Burst:",
        "  H Sync Width: 4",
        "  Color Width: 2",
        "  V Sync Width: 14",
        "  Color Start: 0",
        "X Transform:",
        "  X Scale: 2.000000",
        "  X Offset: 0.015625",
        "Y Transform:",
        "  Y Scale: 1.000000",
        "  Y Offset: 0.000000",
    };
    EXPECT_EQ(texts(viLines(vi)), expected);
    // Type 0 is blank, and mode 3 in bits 8 and 9 has no name in the table.
    vi.status = 0x300;
    EXPECT_EQ(texts(viLines(vi))[1], "  Type: BLANK");
    EXPECT_EQ(texts(viLines(vi))[8], "  Anti-Aliasing Mode: Unknown");
}

TEST(DecodeTablesTest, OtherModes) {
    // Alpha compare dither, CVG_DST_SAVE, coverage times alpha, colour on coverage, Z from the primitive, compare
    // and update, ZMODE_XLU, force blend.
    const uint32_t low =
        3u | (3u << 8) | (1u << 12) | (1u << 7) | (1u << 2) | (1u << 4) | (1u << 5) | (2u << 10) | (1u << 14);
    // Bits 3 and 13 are left clear, which gives the two zero lines for anti-aliasing and alpha
    // coverage select among the set flags.
    const std::vector<std::string> lowExpected = {
        "Alpha compare: G_AC_DITHER",
        "Coverage destination: CVG_DST_SAVE",
        "Coverage multiply alpha: 1",
        "Alpha coverage select: 0",
        "Color on coverage: 1",
        "Anti-aliasing enabled: 0",
        "Z source: G_ZS_PRIM",
        "Z compare: 1",
        "Z update: 1",
        "Z mode: ZMODE_XLU",
        "Force blender: 1",
    };
    EXPECT_EQ(texts(otherModeLowLines(low)), lowExpected);
    // Alpha compare uses both low bits, and 2 is the value without a name.
    EXPECT_EQ(texts(otherModeLowLines(2))[0], "Alpha compare: UNKNOWN");
    EXPECT_EQ(texts(otherModeLowLines(0))[6], "Z source: G_ZS_PIXEL");

    // Two cycles, bilinear, sharpen and detail, IA16 palette, no alpha dither, Bayer, key, LOD, perspective.
    const uint32_t high =
        (1u << 20) | (2u << 12) | (3u << 17) | (3u << 14) | (3u << 4) | (1u << 6) | (1u << 8) | (1u << 16) | (1u << 19);
    // Texture detail is read as two separate flags, so the value 3 prints both names joined; the
    // other multi-bit fields print one name for the whole value.
    const std::vector<std::string> highExpected = {
        "Cycle type: G_CYC_2CYCLE", "Texture filtering: G_TF_BILERP", "Texture detail: G_TD_SHARPEN | G_TD_DETAIL",
        "Texture LUT: G_TT_IA16",   "Alpha Dither: G_AD_DISABLE",     "RGB Dither: G_CD_BAYER",
        "Combiner key: G_CK_KEY",   "Texture LOD: G_TL_LOD",          "Texture perspective: G_TP_PERSP",
    };
    EXPECT_EQ(texts(otherModeHighLines(high)), highExpected);
    // Filter value 1 has no name, and the fields left at zero print their NONE names instead of
    // being left out.
    const std::vector<std::string> plain = texts(otherModeHighLines(3u << 20 | 1u << 12));
    EXPECT_EQ(plain[0], "Cycle type: G_CYC_FILL");
    EXPECT_EQ(plain[1], "Texture filtering: Unknown");
    EXPECT_EQ(plain[6], "Combiner key: G_CK_NONE");
    EXPECT_EQ(plain[8], "Texture perspective: G_TP_NONE");
}

// Blender inputs of one cycle in other mode low: P, A, M, B at cycle 0's or cycle 1's positions.
uint32_t blend(int cycle, uint32_t p, uint32_t a, uint32_t m, uint32_t b) {
    // Each input is two bits wide. Cycle 0 sits two bits above cycle 1, for example P at bit 30
    // against 28, so the results for both cycles can be ORed together without overlap.
    const uint32_t shift = cycle == 0 ? 2 : 0;
    return (p << (28 + shift)) | (a << (24 + shift)) | (m << (20 + shift)) | (b << (16 + shift));
}

TEST(DecodeTablesTest, BlenderTwoCyclesWithRequirements) {
    // Cycle 0 fog over the framebuffer, cycle 1 plain alpha blend; two cycles, not forced: one computed.
    const uint32_t low = blend(0, 3, 1, 1, 1) | blend(1, 0, 0, 1, 0);
    const uint32_t high = 1u << 20;
    EmulationRequirements r;
    r.simpleEmulation = false;
    r.approximation = 2;
    // The three flags are passthrough, numerator can overflow and uses framebuffer colour. They
    // are set by hand and printed as given, not derived from the blender word.
    r.cycles[0] = {false, true, true};
    r.cycles[1] = {true, false, true};
    // The inputs print as P, M, A, B although the word stores them as P, A, M, B. Only cycle 0 is
    // computed here, so as the last computed cycle it carries the division.
    const std::vector<std::string> expected = {
        "Blender cycles used: 2",
        "Blender cycles computed: 1",
        "Blender simple emulation: 0",
        "Blender approximation: 2",
        "Cycle #0:",
        "  P: FOG_COLOR",
        "  M: FRAMEBUFFER_COLOR",
        "  A: FOG_ALPHA",
        "  B: FRAMEBUFFER_ALPHA",
        "  Color = (FOG_COLOR * FOG_ALPHA + FRAMEBUFFER_COLOR * FRAMEBUFFER_ALPHA) / (FOG_ALPHA + FRAMEBUFFER_ALPHA)",
        "  Passthrough: 0",
        "  Numerator can overflow: 1",
        "  Uses framebuffer color: 1",
        "Cycle #1:",
        "  P: CC_OR_BLENDER",
        "  M: FRAMEBUFFER_COLOR",
        "  A: CC_ALPHA",
        "  B: ONE_MINUS_A",
        "  Color = (CC_OR_BLENDER * CC_ALPHA + FRAMEBUFFER_COLOR * ONE_MINUS_A)",
        "  Passthrough: 1",
        "  Numerator can overflow: 0",
        "  Uses framebuffer color: 1",
    };
    EXPECT_EQ(texts(blenderLines(low, high, r)), expected);
    // Forced, the second cycle is the one that divides.
    const std::vector<std::string> forced = texts(blenderLines(low | (1u << 14), high, r));
    EXPECT_EQ(forced[1], "Blender cycles computed: 2");
    // Entries 9 and 18 are the colour formulas of cycle 0 and cycle 1. Forcing the blend raises
    // the computed count to two and moves the division to the second formula.
    EXPECT_EQ(forced[9].find(" / ("), std::string::npos);
    EXPECT_NE(forced[18].find(" / (CC_ALPHA + ONE_MINUS_A)"), std::string::npos);
}

TEST(DecodeTablesTest, BlenderCopyAndFillDivideNowhere) {
    EmulationRequirements simple;
    simple.simpleEmulation = true;
    // Cycle type 2 is copy and 3 is fill. Both use no blender cycles, whether or not the force bit
    // at 14 is set.
    for (const uint32_t cycleType : {2u, 3u}) {
        for (const uint32_t force : {0u, 1u << 14}) {
            const std::vector<std::string> lines =
                texts(blenderLines(force | blend(0, 2, 2, 3, 3), cycleType << 20, simple));
            EXPECT_EQ(lines[0], "Blender cycles used: 0");
            EXPECT_EQ(lines[1], "Blender cycles computed: 0");
            EXPECT_EQ(lines[3], "Cycle #0:");
            // Simple emulation leaves out the approximation line and the three flags per cycle.
            // That leaves three heading lines and, for each cycle, its title, four inputs and the
            // formula: 3 + 2 * 6 = 15.
            EXPECT_EQ(lines.size(), 3u + 2u * 6u);
            for (const std::string& line : lines) EXPECT_EQ(line.find(" / ("), std::string::npos) << line;
            EXPECT_EQ(lines[4], "  P: BLEND_COLOR");
            EXPECT_EQ(lines[6], "  A: SHADE_ALPHA");
            EXPECT_EQ(lines[5], "  M: FOG_COLOR");
            EXPECT_EQ(lines[7], "  B: ZERO");
        }
    }
    // One cycle, not forced: none computed either.
    EXPECT_EQ(texts(blenderLines(0, 0, simple))[1], "Blender cycles computed: 0");
    // With one cycle the force bit alone decides whether the blender is computed.
    EXPECT_EQ(texts(blenderLines(1u << 14, 0, simple))[1], "Blender cycles computed: 1");
}

TEST(DecodeTablesTest, Names) {
    EXPECT_STREQ(projectionTypeName(Projection::Type::Perspective), "Perspective");
    EXPECT_STREQ(projectionTypeName(Projection::Type::Triangle), "Triangle");
    EXPECT_STREQ(projectionTypeName(Projection::Type::None), "Unknown");
    // Values outside the enumeration must reach the fallback text instead of indexing past a
    // table.
    EXPECT_STREQ(projectionTypeName(Projection::Type(9)), "Unknown");
    EXPECT_STREQ(flushReasonText(FramebufferPair::FlushReason::DepthImageChanged), "The depth image was changed.");
    EXPECT_STREQ(flushReasonText(FramebufferPair::FlushReason::ProcessDisplayListsEnd),
                 "All display lists were processed.");
    EXPECT_STREQ(flushReasonText(FramebufferPair::FlushReason(6)), "No valid reason provided.");
    EXPECT_STREQ(flushReasonText(FramebufferPair::FlushReason::None), "No valid reason provided.");
    EXPECT_EQ(imageFormatName(0), "G_IM_FMT_RGBA");
    // Unnamed formats and sizes keep their raw number in the text, so the panel still shows what
    // the value was.
    EXPECT_EQ(imageFormatName(1), "Unknown (1)");
    EXPECT_EQ(imageFormatName(4), "G_IM_FMT_I");
    EXPECT_EQ(imageFormatName(7), "Unknown (7)");
    EXPECT_EQ(pixelSizeName(3), "G_IM_SIZ_32b");
    EXPECT_EQ(pixelSizeName(4), "Unknown (4)");
    // Mirror and clamp are separate bits, so 3 prints both names. A value above 3, such as 5, is
    // unknown as a whole, even though its low bit alone would mean mirror.
    EXPECT_EQ(tileAddressingName(3), "G_TX_MIRROR | G_TX_CLAMP");
    EXPECT_EQ(tileAddressingName(5), "Unknown (5)");
    EXPECT_STREQ(loadOperationName(LoadOperation::Type::TLUT), "TLUT");
}

TEST(DecodeTablesTest, GeometryModeAndFramebufferOperations) {
    DrawCall call;
    call.geometryMode = (1u << 17) | (1u << 19) | (1u << 2) | 0x3000;
    // The cull and smooth shading bits are read through masks carried by the call. Culling prints
    // the masked value in decimal, 0x3000 = 12288, and smooth shading is 0 because bit 21 isn't
    // set in the mode.
    call.cullBothMask = 0x3000;
    call.shadingSmoothMask = 1u << 21;
    const std::vector<std::string> expected = {
        "Lighting: 1", "Point lighting: 0", "Texture gen: 0", "Texture gen linear: 1",
        "Fog: 0",      "Cull flags: 12288", "Shading: 1",     "Shading smooth: 0"};
    EXPECT_EQ(texts(geometryModeLines(call)), expected);

    FramebufferOperation reinterpret;
    reinterpret.type = FramebufferOperation::Type::Reinterpret;
    reinterpret.reinterpret.srcId = 3;
    reinterpret.reinterpret.dstId = 4;
    reinterpret.reinterpret.srcSiz = 2;
    reinterpret.reinterpret.dstSiz = 1;
    reinterpret.reinterpret.dstFmt = 2;
    reinterpret.reinterpret.tlutHash = 0xABCDEF;
    const std::vector<std::string> lines = texts(framebufferOperationLines(reinterpret));
    EXPECT_EQ(lines[0], "ReinterpretTile");
    EXPECT_EQ(lines[1], "  Source Tile ID: 3");
    EXPECT_EQ(lines[2], "  Source Pixel Size: G_IM_SIZ_16b");
    EXPECT_EQ(lines[6], "  Destination Pixel Format: G_IM_FMT_CI");
    // The test never sets the texel mask, so this is its start value with all bits on.
    EXPECT_EQ(lines[10], "  Texel Mask: 0xFFFFFFFF 0xFFFFFFFF");
    EXPECT_EQ(lines[11], "  TLUT Hash: 0x0000000000abcdef");
    FramebufferOperation unknown;
    unknown.type = FramebufferOperation::Type(9);
    EXPECT_EQ(texts(framebufferOperationLines(unknown)), std::vector<std::string>{"Unknown"});
}

TEST(DecodeTablesTest, FillColourFollowsThePairsPixelSize) {
    DrawCall call;
    call.fillColor = 0xFF0000FF;
    const auto fillLine = [&](uint8_t siz) {
        // Finds the line by its prefix, so the test doesn't depend on where the fill colour stands
        // among the call's state lines. An absent line gives an empty string and fails the
        // comparison.
        for (const PanelLine& line : callStateLines(call, siz))
            if (line.text.rfind("Fill color:", 0) == 0) return line.text;
        return std::string();
    };
    // Size 3 reads the whole word as eight bits per channel, with red in the top byte.
    EXPECT_EQ(fillLine(3), "Fill color: 1.000000 0.000000 0.000000 1.000000");
    // Low 16 bits 0x00FF as 5-5-5-1: green 3 (widened to 24), blue 31 (255), alpha 1.
    EXPECT_EQ(fillLine(2), "Fill color: 0.000000 0.094118 1.000000 1.000000");
}

TEST(CallTintsTest, NativeSamplersWinAndGroupsKeepTheirColours) {
    WorkloadBuilder b;
    b.pair();
    b.projection(Projection::Type::Perspective);
    GameCall& all = b.call();
    // Sampler 0 counts as not native and the other values as native. So {1, 2} is all native, {0,
    // 3} is mixed, {0} is none, and a call without tiles is ignored.
    b.tiles(all, {1, 2});
    b.worldGroup(all, 7);
    GameCall& some = b.call();
    b.tiles(some, {0, 3});
    GameCall& none = b.call();
    b.tiles(none, {0});
    GameCall& untextured = b.call();
    b.worldGroup(untextured, 0xFFFFFFFF);
    const Workload& w = b.workload;
    const Projection& projection = w.fbPairs[0].projections[0];
    const auto tint = [&](uint32_t k, TintOptions options) {
        return callTint(w, projection, projection.gameCalls[k], options);
    };
    // The first option asks for group tints and the second for sampler tints. With both set the
    // sampler tint must win, also for call 0, which has a group of its own.
    const TintOptions samplers{true, true};
    EXPECT_EQ(tint(0, samplers), CallTints::NativeSamplerAll);
    EXPECT_EQ(tint(1, samplers), CallTints::NativeSamplerAny);
    EXPECT_EQ(tint(2, samplers), CallTints::NativeSamplerNone);
    EXPECT_EQ(tint(3, samplers), CallTints::NativeSamplerIgnored);
    EXPECT_EQ(tint(0, TintOptions{}), 0u);

    // Group 7: seed 7, r1 and r2 the next two draws of the generator: (0.25 + 0.75 r1, 0.25 r2, 0, 0.5).
    uint32_t seed = 7;
    // The generator is worked out here step by step, wrapping at 32 bits. The first step gives 7 *
    // 1664525 + 1013904223 = 1025555898, whose low 24 bits are 2145722. Divided by 2^24 that makes
    // r1 about 0.128 and the red channel about 0.346.
    seed = seed * 1664525u + 1013904223u;
    const float r1 = float(seed & 0xFFFFFF) / 16777216.0f;
    seed = seed * 1664525u + 1013904223u;
    const float r2 = float(seed & 0xFFFFFF) / 16777216.0f;
    const TintOptions groups{true, false};
    EXPECT_EQ(tint(0, groups), ColorConverter::RGBA32::toRGBA(glm::vec4(0.25f + 0.75f * r1, 0.25f * r2, 0, 0.5f)));
    // The same id in another workload gives the same colour; no group depends on the matrix index only.
    WorkloadBuilder other;
    other.pair();
    other.projection(Projection::Type::Orthographic);
    other.worldGroup(other.call(), 0xFFFFFFFF);
    GameCall& again = other.call();
    other.worldGroup(again, 7);
    const Projection& otherProjection = other.workload.fbPairs[0].projections[0];
    // Call 1 has another position, projection type and workload, so the equal colour shows that
    // the tint depends on the group id alone.
    EXPECT_EQ(callTint(other.workload, otherProjection, otherProjection.gameCalls[1], groups), tint(0, groups));
    EXPECT_EQ(callTint(other.workload, otherProjection, otherProjection.gameCalls[0], groups),
              callTint(other.workload, otherProjection, otherProjection.gameCalls[0], groups));
    uint32_t autoSeed = 1;  // the untextured call's first world matrix is number 1
    // The first draw goes to green and the second to blue, so these two calls have to keep their
    // order. Calls without an explicit group lean to blue, while explicit groups lean to red.
    const float a1 = pseudoRandom(autoSeed);
    const float a2 = pseudoRandom(autoSeed);
    EXPECT_EQ(tint(3, groups), ColorConverter::RGBA32::toRGBA(glm::vec4(0, 0.25f * a1, 0.25f + 0.75f * a2, 0.5f)));
    // Group id 0 is ignored by interpolation.
    WorkloadBuilder ignored;
    ignored.pair();
    ignored.projection(Projection::Type::Perspective);
    ignored.worldGroup(ignored.call(), 0);
    const Projection& ignoredProjection = ignored.workload.fbPairs[0].projections[0];
    // Id 0 gets a fixed colour of its own instead of one seeded with 0.
    EXPECT_EQ(callTint(ignored.workload, ignoredProjection, ignoredProjection.gameCalls[0], groups),
              CallTints::MatrixGroupIgnored);
    // Rectangles are never tinted by group.
    WorkloadBuilder rectangles;
    rectangles.pair();
    rectangles.projection(Projection::Type::Rectangle);
    rectangles.worldGroup(rectangles.call(), 7);
    const Projection& rectangleProjection = rectangles.workload.fbPairs[0].projections[0];
    // Zero means no tint, although the call has the same group 7 that is coloured above.
    EXPECT_EQ(callTint(rectangles.workload, rectangleProjection, rectangleProjection.gameCalls[0], groups), 0u);
}

// Red in the top byte; the converter rounds exact halves down, so alpha 0.5 packs as 127.
TEST(CallTintsTest, PackedColours) {
    EXPECT_EQ(CallTints::HoverHighlight, 0xFF00FF7Fu);
    // The channels are quarters of 255: 0.25 gives 63.75, packed as 0x40, and 0.75 gives 191.25,
    // packed as 0xBF.
    EXPECT_EQ(CallTints::NativeSamplerAll, 0x40BF407Fu);
    EXPECT_EQ(CallTints::NativeSamplerNone, 0xBF40407Fu);
    EXPECT_EQ(CallTints::NativeSamplerIgnored, 0x4040407Fu);
}

TEST(ReplacementPathTest, OnlyPathsInsideThePackAreTaken) {
    const std::filesystem::path pack = "/packs/mine";
    // Dots are resolved before the comparison, so sub/../c.png becomes c.png. Whole path parts
    // have to match: mine2 begins with the same letters as mine but is another folder. The pack
    // folder itself is refused as well, since no file name remains.
    const struct {
        const char* chosen;
        const char* relative;  // null: refused
    } cases[] = {
        {"/packs/mine/a.png", "a.png"},
        {"/packs/mine/sub/dir/b.dds", "sub/dir/b.dds"},
        {"/packs/mine/sub/../c.png", "c.png"},
        {"/packs/mine/./d.png", "d.png"},
        {"/packs/x.png", nullptr},
        {"/packs/mine/../mine2/e.png", nullptr},
        {"/packs/mine/sub/../../f.png", nullptr},
        {"/elsewhere/g.png", nullptr},
        {"/packs/mine", nullptr},
        {"/packs/mine/", nullptr},
        {"relative/h.png", nullptr},
    };
    for (const auto& c : cases) {
        const std::optional<std::string> relative = pathInsidePack(c.chosen, pack);
        if (c.relative == nullptr) {
            EXPECT_FALSE(relative.has_value()) << c.chosen << " -> " << relative.value_or("");
        } else {
            // The substitute text makes an unexpected refusal fail with a readable difference
            // instead of an access to an empty optional.
            EXPECT_EQ(relative.value_or("(refused)"), c.relative) << c.chosen;
        }
    }
    // A trailing slash on the pack folder must not change the result.
    EXPECT_EQ(pathInsidePack("/packs/mine/a.png", "/packs/mine/").value_or(""), "a.png");
}

}  // namespace
}  // namespace PRISMO
