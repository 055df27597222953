/*
 * Checks how a shader key becomes a graphics pipeline, without a device: keys go through
 * creationForKey to a PipelineCreation, and hand-filled records go through describePipeline to the
 * final description. The two steps are tested apart, so a failure points either to the decoding of
 * the key or to the mapping onto render state. The other tests compare multisampling patterns, the
 * shader source generated for a key, and the split of the ubershader variants among threads. The
 * tests share only constants, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "renderer/raster/raster_shader.h"
#include "renderer/raster/raster_shader_uber.h"

namespace PRISMO {
namespace {

// The cycle type starts at bit 20 of omH. The cases below use 0 for one cycle, 1 for two cycle, 2
// for copy and 3 for fill.
constexpr uint32_t cycle(uint32_t type) { return type << 20; }
// Blender selectors of omL: first input P, its weight A, second input M, its weight B.
constexpr uint32_t blender0(uint32_t p, uint32_t a, uint32_t m, uint32_t b) {
    // Selectors are two bits wide and four bits apart, and the gaps hold those of cycle 1. Nothing
    // is masked, so arguments must stay within 0 to 3. Example: blender0(1, 3, 0, 0) is
    // 0x4C000000.
    return (p << 30) | (a << 26) | (m << 22) | (b << 18);
}
constexpr uint32_t blender1(uint32_t p, uint32_t a, uint32_t m, uint32_t b) {
    // Each selector lies two bits below its cycle 0 counterpart, so both sets can be ORed into one
    // omL without overlap: blender1(1, 3, 0, 3) is 0x13030000.
    return (p << 28) | (a << 24) | (m << 20) | (b << 16);
}
// All of these belong in omL. kDecal is a two-bit field with both bits set, not a single switch,
// so it must be ORed in whole.
constexpr uint32_t kForceBlend = 1u << 14, kZCmp = 1u << 4, kZUpd = 1u << 5, kDecal = 3u << 10, kCvgAcc = 1u << 8;

// The switches a key turns on.
enum Switch : uint32_t {
    // These bits are the table's own numbering and differ from the bit positions the same switches
    // have inside a key.
    kBlend = 1u << 0,
    kCull = 1u << 1,
    kDepthTest = 1u << 2,
    kDepthWrite = 1u << 3,
    kAccumulate = 1u << 4,
    kNoDepthClip = 1u << 5,
    kHDR = 1u << 6,
};

struct KeyCase {
    const char* name;
    ShaderDescription key;
    // The complete expected set: a switch missing here is expected to be off, not ignored.
    uint32_t switches;
};

// Keys are written as {ccL, ccH, omL, omH, flags}. In the blender cases, 1 for P or M selects
// memory and 3 for its weight makes that weight zero. With force blend set, memory turns blending
// on only through a non-zero weight. With it clear, P = memory is enough even at zero weight,
// while M = memory alone is not. In two cycle mode a memory input in either cycle can turn
// blending on.
const KeyCase kKeyCases[] = {
    {"zero key", {}, 0},
    {"copy turns depth, culling and blending off",
     {0, 0, kZCmp | kZUpd | kForceBlend | blender0(1, 0, 0, 0) | kCvgAcc, cycle(2), 1u << 2},
     kAccumulate},
    {"decal depth mode: no depth test", {0, 0, kZCmp | kDecal, 0, 0}, 0},
    {"decal depth mode with update", {0, 0, kZCmp | kZUpd | kDecal, 0, 0}, kDepthWrite},
    {"one cycle, force blend clear, P = memory with zero weight", {0, 0, blender0(1, 3, 0, 0), cycle(0), 0}, kBlend},
    {"one cycle, force blend set, P = memory with zero weight",
     {0, 0, kForceBlend | blender0(1, 3, 0, 3), cycle(0), 0},
     0},
    {"one cycle, force blend set, M = memory with a weight",
     {0, 0, kForceBlend | blender0(0, 0, 1, 0), cycle(0), 0},
     kBlend},
    {"one cycle, force blend clear, only M = memory", {0, 0, blender0(0, 0, 1, 0), cycle(0), 0}, 0},
    {"two cycle, cycle 1 without memory, cycle 0 with a weighted memory",
     {0, 0, blender0(1, 0, 0, 0), cycle(1), 0},
     kBlend},
    {"two cycle, force blend clear, P of cycle 1 = memory", {0, 0, blender1(1, 3, 0, 3), cycle(1), 0}, kBlend},
    {"two cycle, force blend set, cycle 1 memory with zero weight",
     {0, 0, kForceBlend | blender1(0, 0, 1, 3), cycle(1), 0},
     0},
    {"fill never blends", {0, 0, kForceBlend | blender0(1, 0, 1, 0), cycle(3), 0}, 0},
    {"flags: no depth clip, cull front, HDR",
     {0, 0, kZCmp | kZUpd, 0, (1u << 1) | (1u << 2) | (1u << 29)},
     kCull | kDepthTest | kDepthWrite | kNoDepthClip | kHDR},
};

// Compares all seven switches for each key, so a case also fails when a key turns on something it
// should not.
TEST(RasterPipelineTest, KeyDecidesTheFixedFunctionSwitches) {
    for (const KeyCase& c : kKeyCases) {
        SCOPED_TRACE(c.name);
        const PipelineCreation p = RasterShader::creationForKey(c.key);
        EXPECT_EQ(p.alphaBlend, (c.switches & kBlend) != 0);
        EXPECT_EQ(p.culling, (c.switches & kCull) != 0);
        EXPECT_EQ(p.zCompare, (c.switches & kDepthTest) != 0);
        EXPECT_EQ(p.zUpdate, (c.switches & kDepthWrite) != 0);
        EXPECT_EQ(p.alphaAccumulate, (c.switches & kAccumulate) != 0);
        EXPECT_EQ(p.noDepthClip, (c.switches & kNoDepthClip) != 0);
        EXPECT_EQ(p.usesHDR, (c.switches & kHDR) != 0);
    }
}

TEST(RasterPipelineTest, DescriptionFollowsTheCreationRecord) {
    PipelineCreation all;
    // Turning everything on at once shows that no switch suppresses another at this step;
    // exclusions such as copy mode are settled earlier, in creationForKey.
    all.alphaBlend = all.culling = all.noDepthClip = all.zCompare = all.zUpdate = all.alphaAccumulate = true;
    all.usesHDR = true;
    all.multisampling = RasterShader::generateMultisamplingPattern(4, true);
    RenderGraphicsPipelineDesc d = RasterShader::describePipeline(all);
    EXPECT_EQ(d.cullMode, RenderCullMode::FRONT);
    EXPECT_FALSE(d.depthClipEnabled);
    EXPECT_TRUE(d.depthEnabled);
    EXPECT_TRUE(d.depthWriteEnabled);
    EXPECT_EQ(d.depthFunction, RenderComparisonFunction::LESS);
    EXPECT_EQ(d.depthTargetFormat, RenderFormat::D32_FLOAT);
    EXPECT_EQ(d.renderTargetCount, 1u);
    EXPECT_EQ(d.renderTargetFormat[0], RenderFormat::R16G16B16A16_UNORM);
    EXPECT_TRUE(d.renderTargetBlend[0].blendEnabled);
    // Dual-source blending: the colour weights come from the alpha of the pixel shader's second
    // output, SV_TARGET1, not from the alpha being written. A second alpha of 0.25 weights the new
    // colour by 1/4 and the old by 3/4.
    EXPECT_EQ(d.renderTargetBlend[0].srcBlend, RenderBlend::SRC1_ALPHA);
    EXPECT_EQ(d.renderTargetBlend[0].dstBlend, RenderBlend::INV_SRC1_ALPHA);
    // Both alpha factors are ONE, so the destination alpha keeps its full weight and is
    // accumulated rather than replaced.
    EXPECT_EQ(d.renderTargetBlend[0].srcBlendAlpha, RenderBlend::ONE);
    EXPECT_EQ(d.renderTargetBlend[0].dstBlendAlpha, RenderBlend::ONE);
    EXPECT_EQ(d.multisampling.sampleCount, 4u);
    EXPECT_EQ(d.inputSlotsCount, 3u);
    // Slot 1 holds the texture coordinate, two 4-byte floats, which has to agree with the
    // R32G32_FLOAT element checked below.
    EXPECT_EQ(d.inputSlots[1].stride, 8u);
    EXPECT_EQ(d.inputElementsCount, 3u);
    EXPECT_STREQ(d.inputElements[2].semanticName, "COLOR");
    EXPECT_EQ(d.inputElements[1].format, RenderFormat::R32G32_FLOAT);
    EXPECT_EQ(d.specConstants, nullptr);
    EXPECT_FALSE(d.logicOpEnabled);
    EXPECT_FALSE(d.alphaToCoverageEnabled);
    // Only target 0 is in use, yet the unused entries must still hold defined values: blending off
    // and all four channels writable.
    for (int rt = 1; rt < 8; ++rt) {
        EXPECT_FALSE(d.renderTargetBlend[rt].blendEnabled);
        EXPECT_EQ(d.renderTargetBlend[rt].renderTargetWriteMask, 0xFu);
    }

    // Accumulation alone: blending on for the destination alpha only.
    PipelineCreation accumulate;
    accumulate.alphaAccumulate = true;
    d = RasterShader::describePipeline(accumulate);
    EXPECT_TRUE(d.renderTargetBlend[0].blendEnabled);
    // ONE and ZERO store the source colour as if blending were off. Blending must still be
    // enabled, because the alpha factors have no effect otherwise.
    EXPECT_EQ(d.renderTargetBlend[0].srcBlend, RenderBlend::ONE);
    EXPECT_EQ(d.renderTargetBlend[0].dstBlend, RenderBlend::ZERO);
    EXPECT_EQ(d.renderTargetBlend[0].dstBlendAlpha, RenderBlend::ONE);

    // A default record gives the baseline, in which the destination alpha factor is ZERO and the
    // target has 8 bits per channel instead of 16.
    d = RasterShader::describePipeline(PipelineCreation{});
    EXPECT_EQ(d.cullMode, RenderCullMode::NONE);
    EXPECT_TRUE(d.depthClipEnabled);
    EXPECT_FALSE(d.depthEnabled);
    EXPECT_EQ(d.depthFunction, RenderComparisonFunction::ALWAYS);
    EXPECT_FALSE(d.renderTargetBlend[0].blendEnabled);
    EXPECT_EQ(d.renderTargetBlend[0].dstBlendAlpha, RenderBlend::ZERO);
    EXPECT_EQ(d.renderTargetFormat[0], RenderFormat::R8G8B8A8_UNORM);

    // Depth write alone keeps the depth test passing everything.
    PipelineCreation writeOnly;
    writeOnly.zUpdate = true;
    d = RasterShader::describePipeline(writeOnly);
    // Graphics APIs skip depth writes while the depth test is disabled, so the test has to be
    // enabled even though nothing is compared.
    EXPECT_TRUE(d.depthEnabled);
    EXPECT_EQ(d.depthFunction, RenderComparisonFunction::ALWAYS);
}

TEST(RasterPipelineTest, MultisamplingPatterns) {
    struct Case {
        uint32_t count;
        bool supported;
        uint32_t expectCount;
        bool expectCustom;
        std::vector<std::pair<int, int>> locations;
    };
    // An unsupported count falls back to one sample, and a single sample uses no custom locations.
    // A count without a table of its own, such as 3, keeps its count and enables locations that
    // are all zero.
    const Case cases[] = {
        {8, false, 1, false, {}},
        {1, true, 1, false, {}},
        {2, true, 2, true, {{2, 2}, {6, 6}}},
        {4, true, 4, true, {{3, 1}, {7, 3}, {1, 5}, {5, 7}}},
        {8, true, 8, true, {{4, 2}, {3, 5}, {6, 4}, {2, 1}, {1, 6}, {0, 3}, {5, 7}, {7, 0}}},
        {3, true, 3, true, {{0, 0}, {0, 0}, {0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << (c.supported ? " supported" : " unsupported"));
        const RenderMultisampling m = RasterShader::generateMultisamplingPattern(c.count, c.supported);
        EXPECT_EQ(m.sampleCount, c.expectCount);
        EXPECT_EQ(m.sampleLocationsEnabled, c.expectCustom);
        // Runs over all 16 slots, beyond the sample count, so leftover entries are required to be
        // zero too.
        for (size_t s = 0; s < 16; ++s) {
            const std::pair<int, int> expected = s < c.locations.size() ? c.locations[s] : std::pair<int, int>{0, 0};
            EXPECT_EQ(m.sampleLocations[s].x, expected.first) << s;
            EXPECT_EQ(m.sampleLocations[s].y, expected.second) << s;
        }
    }
    // Every row and column of the 8-sample grid is used once.
    const RenderMultisampling eight = RasterShader::generateMultisamplingPattern(8, true);
    // A set drops duplicates, so eight samples leave eight entries only if no two share a
    // coordinate.
    std::set<int> xs, ys;
    for (int s = 0; s < 8; ++s) {
        xs.insert(eight.sampleLocations[s].x);
        ys.insert(eight.sampleLocations[s].y);
    }
    EXPECT_EQ(xs.size(), 8u);
    EXPECT_EQ(ys.size(), 8u);
}

// Compared character by character, so the uneven spacing and the line breaks are part of the
// expectation.
constexpr const char* kPrelude =
    "uint select_uint(bool cond, uint val1, uint val2) {\n    return select(cond, val1, val2);\n}\n"
    "int select_int(bool cond, int val1, int val2) {\n    return select(cond, val1, val2);\n}\n"
    " typedef uint RenderFlags;\n    struct RenderParams {\n        uint ccL;\n        uint ccH;\n"
    "        uint omL;\n        uint omH;\n        RenderFlags flags;\n    };\n\n";

TEST(RasterPipelineTest, GeneratedShaderTexts) {
    EXPECT_EQ(strlen(RenderParamsText), 338u);
    EXPECT_STREQ(RenderParamsText, kPrelude);
    // The five key values are all different, so two fields swapped in the generated assignments
    // would show up.
    const std::string params =
        "RenderParams getRenderParams() {RenderParams rp;rp.omL = 3U;rp.omH = 4U;rp.ccL = 1U;rp.ccH = 2U;rp.flags = "
        "8;; return rp; }";
    const RasterShaderText smooth = RasterShader::generateShaderText({1, 2, 3, 4, 8});
    // In the smooth form the flat colour is a local of VSMain that is thrown away, so only one
    // colour is passed between the stages.
    EXPECT_EQ(smooth.vertexShader,
              std::string(kPrelude) + params +
                  "void RasterVS(const RenderParams, in float4, in float2, in float4, out float4, out float2, out "
                  "float4, out float4);[shader(\"vertex\")]void VSMain(   in float4 iPosition : POSITION,   in float2 "
                  "iUV : TEXCOORD,   in float4 iColor : COLOR,   out float4 oPosition : SV_POSITION,   out float2 oUV "
                  ": TEXCOORD,   out float4 oSmoothColor : COLOR0) { float4 oFlatColor;   RasterVS(getRenderParams(), "
                  "iPosition, iUV, iColor, oPosition, oUV, oSmoothColor, oFlatColor);}");
    // The pixel side mirrors this by copying the smooth colour into vertexFlatColor. A false
    // result from RasterPS discards the pixel, and resultAlpha goes to SV_TARGET1, the second
    // source of the blend factors above.
    EXPECT_EQ(
        smooth.pixelShader,
        std::string(kPrelude) + params +
            "bool RasterPS(const RenderParams, float4, float2, float4, float4, bool, out float4, out "
            "float4);[shader(\"pixel\")]void PSMain(  in float4 vertexPosition : SV_POSITION, in float2 vertexUV "
            ": TEXCOORD, in float4 vertexSmoothColor : COLOR0, out float4 pixelColor : SV_TARGET0, out float4 "
            "pixelAlpha : SV_TARGET1) {float4 vertexFlatColor = vertexSmoothColor;   float4 resultColor;   float4 "
            "resultAlpha;   if (!RasterPS(getRenderParams(), vertexPosition, vertexUV, vertexSmoothColor, "
            "vertexFlatColor, false, resultColor, resultAlpha)) discard;   pixelColor = resultColor;   pixelAlpha "
            "= resultAlpha;}");

    // The zero key gives the flat form, where COLOR1 carries a second, uninterpolated colour. Both
    // stages must declare it, or their interfaces would not match.
    const RasterShaderText flat = RasterShader::generateShaderText({});
    EXPECT_NE(flat.vertexShader.find("out float4 oSmoothColor : COLOR0, out float4 oFlatColor : COLOR1) {   RasterVS("),
              std::string::npos);
    EXPECT_NE(flat.pixelShader.find("in float4 vertexSmoothColor : COLOR0, nointerpolation in float4 vertexFlatColor "
                                    ": COLOR1, out float4 pixelColor"),
              std::string::npos);
    // The local copy has to be gone here, as it would clash with the parameter of the same name.
    EXPECT_EQ(flat.pixelShader.find("float4 vertexFlatColor = vertexSmoothColor;"), std::string::npos);
}

TEST(RasterPipelineTest, UbershaderVariantsAreSharedAmongCreationThreads) {
    using Lists = std::vector<std::vector<uint32_t>>;
    // Variants are dealt out in turn, variant i going to list i modulo the thread count: with
    // three threads, list 1 gets 1, 4 and 7. Beyond eight threads the number of lists stays at
    // eight.
    EXPECT_EQ(RasterUberPipelines::workLists(1), (Lists{{0, 1, 2, 3, 4, 5, 6, 7}}));
    EXPECT_EQ(RasterUberPipelines::workLists(3), (Lists{{0, 3, 6}, {1, 4, 7}, {2, 5}}));
    EXPECT_EQ(RasterUberPipelines::workLists(8), (Lists{{0}, {1}, {2}, {3}, {4}, {5}, {6}, {7}}));
    EXPECT_EQ(RasterUberPipelines::workLists(12).size(), 8u);
    // Three switches number the eight variants 0 to 7. The middle one is worth 2 and the outer two
    // add up to 5.
    EXPECT_EQ(RasterUberPipelines::pipelineStateIndex(true, false, true), 5u);
    EXPECT_EQ(RasterUberPipelines::pipelineStateIndex(false, true, false), 2u);
}

}  // namespace
}  // namespace PRISMO
