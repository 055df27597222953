// Draw-call presets: the matching tables, the older "filter" form, and the material lookup whose results stay the
// caller's own and come from a cache searched once per key.
#include "renderer/presets/draw_call_presets.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

using namespace PRISMO;
using nlohmann::json;

constexpr uint64_t A = 0xA, B = 0xB, C = 0xC;
// Attribute bits of the mask. In the cases below each switches on the comparison of one part of
// the key, and a part whose bit is clear is not compared.
constexpr uint64_t kTexture = 1u << 8, kCombine = 1u << 7, kOtherMode = 1u << 9, kGeometry = 1u << 11;

// Fills the leading slots and leaves the rest at their defaults. The list must not be longer than
// tmemHashes, because std::copy does not check.
DrawCallKey hashes(std::initializer_list<uint64_t> slots) {
    DrawCallKey key;
    std::copy(slots.begin(), slots.end(), key.tmemHashes.begin());
    return key;
}

// Starts from the full mask and narrows only the attributes, so a test that needs a partial mode
// mask sets it afterwards.
PresetDrawCall preset(const DrawCallKey& key, uint64_t attributes, const char* material = "") {
    PresetDrawCall p;
    p.key = key;
    p.mask = DrawCallMask::defaultAll();
    p.mask.attributes = attributes;
    p.materialPresetName = material;
    return p;
}

DrawCallKey combine(uint32_t l, uint32_t h) {
    DrawCallKey key;
    key.combineL = l;
    key.combineH = h;
    return key;
}

TEST(DrawCallPresetTest, MatchingTables) {
    struct Case {
        const char* what;
        PresetDrawCall preset;
        DrawCallKey call;
        bool matches;
    };
    // The preset's own mode words are left at their defaults, so the masks decide the outcome.
    // With 0x30, a call's 0x1 is masked away and matches, while 0x10 stays visible and differs.
    PresetDrawCall otherMode = preset(DrawCallKey{}, kOtherMode);
    otherMode.mask.otherModeL = 0x30;
    otherMode.mask.otherModeH = 0;
    DrawCallKey bit0, bit4;
    bit0.otherModeL = 0x1;
    bit4.otherModeL = 0x10;
    PresetDrawCall geometry = preset(DrawCallKey{}, kGeometry);
    // The same idea with a single bit: 0x1 falls outside 0x4 and is ignored, 0x4 is compared and
    // fails.
    geometry.mask.geometryMode = 0x4;
    DrawCallKey geometryOther, geometryMasked;
    geometryOther.geometryMode = 0x1;
    geometryMasked.geometryMode = 0x4;
    // Two rules are easy to miss. Texture hashes match in either order, yet a gap or an extra hash
    // breaks the match. The combine words fail only when both differ, so L1H1 still matches L1H2
    // and L2H1 but not L2H2.
    const Case cases[] = {
        {"no attributes match anything", preset(hashes({A}), 0), hashes({C}), true},
        {"{A,B} vs {B,A}", preset(hashes({A, B}), kTexture), hashes({B, A}), true},
        {"{A,B} vs {A,0,B}", preset(hashes({A, B}), kTexture), hashes({A, 0, B}), false},
        {"{A,B} vs {A,B,C}", preset(hashes({A, B}), kTexture), hashes({A, B, C}), false},
        {"texture bit off", preset(hashes({A, B}), kCombine), hashes({A, B, C}), true},
        {"combine L1H1 vs L1H2", preset(combine(1, 1), kCombine), combine(1, 2), true},
        {"combine L1H1 vs L2H1", preset(combine(1, 1), kCombine), combine(2, 1), true},
        {"combine L1H1 vs L2H2", preset(combine(1, 1), kCombine), combine(2, 2), false},
        {"other mode outside the mask", otherMode, bit0, true},
        {"other mode inside the mask", otherMode, bit4, false},
        {"geometry outside the mask", geometry, geometryOther, true},
        {"geometry inside the mask", geometry, geometryMasked, false},
        {"attribute bits above 31 are ignored", preset(hashes({A}), uint64_t(1) << 40 | kTexture), hashes({A}), true},
    };
    for (const Case& c : cases) EXPECT_EQ(c.preset.matches(c.call), c.matches) << c.what;
}

TEST(DrawCallPresetTest, JsonFormsAndTheOlderFilter) {
    PresetDrawCall legacy;
    // The older form keeps key values and attribute bits together under "filter", with no separate
    // mask.
    ASSERT_TRUE(legacy.readJson(json::parse(
        R"({"enabled": true, "filter": {"combineL": 5, "enabledAttributes": -1}, "materialPresetName": "M"})")));
    EXPECT_EQ(legacy.key.combineL, 5u);
    // The -1 becomes 64 set bits, and the mode masks, which the older form lacks, come out full.
    EXPECT_EQ(legacy.mask, (DrawCallMask{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, ~uint64_t(0)}));
    EXPECT_EQ(legacy.materialPresetName, "M");

    json written = json::object();
    // Writing uses the newer form, so a preset read from "filter" is saved with "key" and "mask".
    // The names come back sorted because nlohmann::json keeps object members in a std::map.
    legacy.writeJson(written);
    std::vector<std::string> keys;
    for (const auto& [key, value] : written.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"enabled", "key", "mask", "materialPresetName"}));
    PresetDrawCall back;
    ASSERT_TRUE(back.readJson(written));
    EXPECT_EQ(back.key, legacy.key);
    EXPECT_EQ(back.mask, legacy.mask);

    PresetDrawCall bare;
    // An empty object is accepted. Its zero attributes would match any call, as the first table
    // row shows, but the preset is also disabled.
    ASSERT_TRUE(bare.readJson(json::object()));
    EXPECT_FALSE(bare.enabled);
    EXPECT_EQ(bare.mask.attributes, 0u);
}

// Gives each test two materials that can be told apart by uvDetailScale, 1 for M1 and 2 for M2,
// and an empty library whose cache starts unused.
class MaterialLookupTest : public testing::Test {
protected:
    void SetUp() override {
        materials.presets["M1"].description.uvDetailScale = 1.0f;
        materials.presets["M2"].description.uvDetailScale = 2.0f;
    }
    // Turns lookup results, which are indices into cachedMaterials, into scales that identify the
    // materials. An index outside the cache throws.
    std::vector<float> scales(const std::vector<uint32_t>& indices) const {
        std::vector<float> out;
        for (uint32_t i : indices) out.push_back(library.cachedMaterials.at(i).description.uvDetailScale);
        return out;
    }
    PresetMaterialLibrary materials;
    PresetDrawCallLibrary library;
    const DrawCallKey key = hashes({A});
    const DrawCallKey otherKey = hashes({B});
};

TEST_F(MaterialLookupTest, MatchingPresetsGiveTheirMaterialsInNameOrder) {
    // Inserted out of order on purpose: the result must follow the names a, b, d. Preset c names a
    // material that doesn't exist and adds nothing, d matches any key because its attributes are
    // zero, and e would match too but is disabled.
    library.presets["b"] = preset(key, kTexture, "M2");
    library.presets["a"] = preset(key, kTexture, "M1");
    library.presets["c"] = preset(key, kTexture, "missing");
    library.presets["d"] = preset(key, 0, "M1");
    library.presets["e"] = preset(key, 0, "M2");
    library.presets["e"].enabled = false;
    const std::vector<uint32_t> first = library.findMaterialsInCache(key, materials);
    EXPECT_EQ(scales(first), (std::vector<float>{1, 2, 1}));
    // M1 twice, one copy.
    EXPECT_EQ(library.cachedMaterials.size(), 2u);
    // The presets a and d both use M1 and must share one index.
    EXPECT_EQ(first[0], first[2]);

    // Results are the caller's: a later lookup of another key leaves them alone.
    const std::vector<uint32_t> other = library.findMaterialsInCache(otherKey, materials);
    // Only d matches this key, since the others compare the texture hash.
    EXPECT_EQ(scales(other), (std::vector<float>{1}));
    EXPECT_EQ(scales(first), (std::vector<float>{1, 2, 1}));
}

TEST_F(MaterialLookupTest, KeysAreSearchedOnceUntilTheCacheIsCleared) {
    library.presets["a"] = preset(key, kTexture, "M1");
    EXPECT_EQ(library.findMaterialsInCache(key, materials).size(), 1u);
    // Neither change may show yet: the key has been searched, so b is not found, and the cache
    // holds its own copy of M1 with the old scale.
    library.presets["b"] = preset(key, kTexture, "M2");
    materials.presets["M1"].description.uvDetailScale = 9.0f;
    EXPECT_EQ(scales(library.findMaterialsInCache(key, materials)), (std::vector<float>{1}));
    // Updating refreshes a cached copy in place. M2 was never cached, so its update adds nothing
    // and the size stays 1.
    library.updateMaterialInCache("M1", materials.presets["M1"]);
    library.updateMaterialInCache("M2", materials.presets["M2"]);
    EXPECT_EQ(library.cachedMaterials.size(), 1u);
    EXPECT_EQ(scales(library.findMaterialsInCache(key, materials)), (std::vector<float>{9}));
    // Clearing also forgets which keys were searched, so the next lookup finds b and copies M1
    // with its new scale.
    library.clearCache();
    EXPECT_TRUE(library.cachedMaterials.empty());
    EXPECT_EQ(scales(library.findMaterialsInCache(key, materials)), (std::vector<float>{9, 2}));
}

}  // namespace
