// The members of scene, material and light presets in their JSON form: read defaults, widened floats checked by
// Python, the extra-parameter fields a material selects, and light names and lights that survive a save and load.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "renderer/presets/light_presets.h"
#include "renderer/presets/material_presets.h"
#include "renderer/presets/scene_presets.h"
#include "renderer/presets/vector_json.h"

namespace {

using namespace PRISMO;
using nlohmann::json;
namespace fs = std::filesystem;

// Returns what the command prints to standard output, or an empty string if it can't be started.
// The exit status is dropped, so a failing command shows up only as missing text.
std::string run(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return "";
    std::string out;
    // A line longer than 255 characters arrives in pieces, which the appending joins again.
    char buffer[256];
    while (fgets(buffer, sizeof(buffer), pipe) != nullptr) out += buffer;
    pclose(pipe);
    return out;
}

// Exposes the exact bit pattern, so a comparison also tells apart values that == treats as equal,
// such as 0.0 and -0.0.
uint32_t bits(float value) {
    uint32_t word;
    std::memcpy(&word, &value, 4);
    return word;
}

TEST(PresetVectorsTest, ArraysOfAtLeastTheComponentCount) {
    EXPECT_EQ(json::parse("[1.5, 2, 3]").get<glm::vec3>(), glm::vec3(1.5f, 2.0f, 3.0f));
    // The fifth element is ignored, which makes a longer array valid input.
    const interop::float4 four = json::parse("[1, 2, 3, 4, 5]").get<interop::float4>();
    EXPECT_EQ(four.w, 4.0f);
    // The missing third element is what throws: component() asks for index 2 of an array of two.
    EXPECT_THROW(json::parse("[1, 2]").get<interop::float3>(), json::out_of_range);
    EXPECT_THROW(json::parse("[1, 2]").get<glm::vec3>(), json::out_of_range);
    // An object can't be indexed by number, so the error is one of type and not of range.
    EXPECT_THROW(json::parse("{\"x\": 1}").get<interop::float3>(), json::type_error);
}

// Python reads the saved file and says how each float of the preset is written and whether its single-precision
// value is the one the preset held.
TEST(ScenePresetTest, FloatsAreWidenedExactlyAndReadBackBitExact) {
    // The process id keeps test runs that share the temporary folder apart.
    const fs::path file = fs::path(testing::TempDir()) / ("scene_" + std::to_string(getpid()) + ".json");
    PresetSceneLibrary library;
    // A new preset holds fractions such as 0.03 and 1.1 that have no exact binary form, which is
    // what makes rounding visible.
    library.presets["S"] = PresetScene();
    ASSERT_TRUE(library.save(file));
    const std::string text = [&] {
        std::ifstream in(file);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    // This is 0.03f widened to double. Text of "0.03" would mean the value had been shortened on
    // the way out.
    EXPECT_NE(text.find("\"ambientLightIntensity\": 0.029999999329447746"), std::string::npos) << text;

    // Prints one row for each float: key, shortest decimal text, and the four bytes of its
    // single-precision value, low byte first. Vectors give a row for each component under the same
    // key; strings and booleans are skipped.
    const std::string script =
        "import json, struct, sys\n"
        "p = json.load(open(sys.argv[1]))['presets'][0]\n"
        "for k in sorted(p):\n"
        "    v = p[k]\n"
        "    for x in (v if isinstance(v, list) else [v]):\n"
        "        if isinstance(x, float): print(k, repr(x), struct.pack('<f', x).hex())\n";
    const fs::path scriptFile = file.string() + ".py";
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before Python starts.
    std::ofstream(scriptFile) << script;
    const std::string out = run("/usr/bin/python3 " + scriptFile.string() + " " + file.string());
    fs::remove(scriptFile);
    const PresetScene scene;
    // Finds the row of a key in Python's output and checks it against the value the preset holds.
    // A failed ASSERT leaves only this lambda, so the later keys are still checked.
    const auto expect = [&](const char* key, float value) {
        char line[128];
        const uint32_t word = bits(value);
        // The bytes go out low first to agree with Python's '<f': 1.0f is 0x3F800000 and prints as
        // 0000803f.
        std::snprintf(line, sizeof(line), "%s %.17g %02x%02x%02x%02x", key, double(value), word & 0xFF,
                      (word >> 8) & 0xFF, (word >> 16) & 0xFF, word >> 24);
        // Python prints the shortest text that reads back as the same double; compare by value and by bytes.
        const size_t at = out.find(std::string(key) + " ");
        ASSERT_NE(at, std::string::npos) << key << "\n" << out;
        const std::string row = out.substr(at, out.find('\n', at) - at);
        // Parsing starts after the key and its space, and strtod stops at the space before the
        // bytes.
        EXPECT_EQ(std::strtod(row.c_str() + std::strlen(key) + 1, nullptr), double(value)) << row;
        // Only the last column is compared as text, because %.17g and Python may write the same
        // double differently.
        EXPECT_EQ(row.substr(row.rfind(' ') + 1), std::string(line).substr(std::string(line).rfind(' ') + 1)) << row;
    };
    expect("ambientLightIntensity", scene.ambientLightIntensity);
    expect("tonemapExposure", scene.tonemapExposure);
    expect("tonemapWhite", scene.tonemapWhite);
    expect("lumaUpdateTime", scene.lumaUpdateTime);
    EXPECT_NE(out.find("ambientLightIntensity 0.029999999329447746 "), std::string::npos) << out;

    PresetSceneLibrary back;
    ASSERT_TRUE(back.load(file));
    const PresetScene& read = back.presets.at("S");
    // Compared with float literals, so the whole path from file to float must give back the same
    // bits. These values also differ from the zero defaults of readJson, apart from the ambient
    // intensity, which proves that they came from the file.
    EXPECT_EQ(bits(read.ambientLightIntensity), bits(0.03f));
    EXPECT_EQ(bits(read.eyeLightDiffuseColor.y), bits(0.008f));
    EXPECT_EQ(bits(read.lumaUpdateTime), bits(1.1f));
    fs::remove(file);
    // Removing a file that isn't there is not an error, so this works whether or not the save made
    // a backup.
    fs::remove(file.string() + ".bak");
}

TEST(ScenePresetTest, MissingKeysTakeTheReadDefaults) {
    PresetScene scene;
    // The library converts JSON booleans to numbers, so true reads as 1.0 and false as 0.0 for a
    // float member.
    ASSERT_TRUE(scene.readJson(json::parse(R"({"name": "S", "tonemapWhite": true, "tonemapBlack": false})")));
    EXPECT_FALSE(scene.enabled);
    EXPECT_TRUE(scene.estimateAmbientLight);
    EXPECT_EQ(scene.ambientLightIntensity, 0.03f);
    EXPECT_EQ(scene.ambientBaseColor, glm::vec3(0.0f));
    EXPECT_EQ(scene.giDiffuseStrength, 0.0f);
    EXPECT_EQ(scene.tonemapWhite, 1.0f);
    EXPECT_EQ(scene.tonemapBlack, 0.0f);
    // The reverse does not hold: a number where a boolean is expected throws.
    EXPECT_THROW(scene.readJson(json::parse(R"({"estimateAmbientLight": 1})")), json::type_error);
}

// Two sets of defaults exist, one for keys absent from a file and one for a preset created in
// code. Merging them would change what existing files mean.
TEST(MaterialPresetTest, ReadDefaultsDifferFromANewPreset) {
    PresetMaterial skipped;
    // Without "description" the preset is refused, while the empty description below is enough to
    // accept it.
    EXPECT_FALSE(skipped.readJson(json::parse(R"({"name": "M"})")));

    PresetMaterial read;
    ASSERT_TRUE(read.readJson(json::parse(R"({"name": "M", "description": {}})")));
    EXPECT_FALSE(read.enabled);
    const interop::ExtraParams& d = read.description;
    EXPECT_EQ(d.specularColor.x, 1.0f);
    EXPECT_EQ(d.specularExponent, 1.0f);
    EXPECT_EQ(d.solidAlphaMultiplier, 1.0f);
    EXPECT_EQ(d.shadowAlphaMultiplier, 1.0f);
    EXPECT_EQ(d.uvDetailScale, 0.0f);
    EXPECT_EQ(d.enabledAttributes, 0u);
    EXPECT_EQ(read.lightScale, 1.0f);
    EXPECT_TRUE(read.interpolationEnabled);

    const PresetMaterial fresh;
    // A new preset is enabled with a specular exponent of 0, where the read above gave disabled
    // and 1.
    EXPECT_TRUE(fresh.enabled);
    EXPECT_EQ(fresh.description.specularExponent, 0.0f);
}

TEST(MaterialPresetTest, AllBitsRoundTripAndKeysAreSorted) {
    PresetMaterial material;
    // With the top bit set, these masks would turn negative if they passed through a signed 32-bit
    // type.
    material.description.enabledAttributes = 0xFFFFFFFFu;
    material.description.lightGroupMaskBits = 0xFFFFFFFFu;
    // A non-zero value here would show in the text if the reserved member were written.
    material.description.reserved = 1.0f;
    json written = json::object();
    material.writeJson(written);
    const std::string text = written.dump();
    EXPECT_NE(text.find("\"enabledAttributes\":4294967295"), std::string::npos);
    EXPECT_EQ(text.find("reserved"), std::string::npos);
    EXPECT_EQ(written.at("description").size(), 19u);
    std::string previous;
    // Starting from an empty string, which sorts before the first key, the loop requires each key
    // to be greater than the one before.
    for (const auto& [key, value] : written.at("description").items()) {
        EXPECT_LT(previous, key);
        previous = key;
    }
    PresetMaterial back;
    ASSERT_TRUE(back.readJson(written));
    EXPECT_EQ(back.description.enabledAttributes, 0xFFFFFFFFu);
    EXPECT_EQ(back.description.lightGroupMaskBits, 0xFFFFFFFFu);
}

// Each bit copies its one field, by the table of offsets, and nothing else.
TEST(MaterialPresetTest, EachBitCopiesOnlyItsField) {
    interop::ExtraParams source;
    // The same non-zero byte everywhere, so a copied byte stands out in the zeroed target whatever
    // the field's type.
    std::memset(&source, 0x11, sizeof(source));
    uint32_t seen = 0;
    for (const MaterialField& field : kMaterialFields) {
        SCOPED_TRACE(field.bit);
        // No two table entries may share a bit.
        EXPECT_EQ(seen & field.bit, 0u);
        seen |= field.bit;
        PresetMaterial material;
        material.description = source;
        // Only the preset's mask is changed after the fill, so one field is selected in each
        // round.
        material.description.enabledAttributes = field.bit;
        interop::ExtraParams target{};
        material.applyTo(target);
        const auto* bytes = reinterpret_cast<const unsigned char*>(&target);
        // Looks at the whole struct, so a wrong offset or size that spills into a neighbouring
        // field fails as well.
        for (uint32_t i = 0; i < sizeof(target); i++)
            EXPECT_EQ(bytes[i], (i >= field.offset && i < field.offset + field.size) ? 0x11 : 0) << i;
    }
    // 0x7FFFF has nineteen bits; without 0x1000 eighteen remain, one for each table entry.
    EXPECT_EQ(seen, 0x7FFFFu & ~0x1000u);
    PresetMaterial none;
    none.description = source;
    // The bit without an entry must copy nothing, although the source is filled.
    none.description.enabledAttributes = 0x1000;
    interop::ExtraParams untouched{};
    none.applyTo(untouched);
    EXPECT_EQ(untouched.uvDetailScale, 0.0f);
}

TEST(LightPresetTest, EmptyPresetsSurviveASaveAndDefaultsFillMissingKeys) {
    PresetLightsLibrary library;
    // Subscripting alone creates the preset, with no lights in it.
    library.presets["empty"];
    library.presets["lit"].lights["a"] = {newEditorLight({1, 2, 3}), true};
    json document = json::object();
    library.writeJson(document);
    // Presets are written in name order, so "empty" is at index 0 and "lit" at index 1.
    EXPECT_EQ(document["presets"][0]["lights"], json::array());
    EXPECT_EQ(document["presets"][1]["lights"][0]["description"].size(), 12u);

    PresetLightsLibrary back;
    back.readJson(document);
    ASSERT_EQ(back.presets.size(), 2u);
    EXPECT_TRUE(back.presets["empty"].lights.empty());
    // 15 comes from newEditorLight. The read default is 5, so this shows that the value was
    // stored.
    EXPECT_EQ(back.presets["lit"].lights["a"].description.pointRadius, 15.0f);

    // A missing "lights" reads as none; an empty description as the stored defaults; later names win.
    PresetLights preset;
    ASSERT_TRUE(preset.readJson(json::parse(R"({"enabled": true})")));
    EXPECT_TRUE(preset.lights.empty());
    // Three cases in one list: an empty description, an empty name that is skipped, and a repeated
    // "p" that replaces the first.
    ASSERT_TRUE(preset.readJson(json::parse(R"({"lights": [
        {"name": "p", "description": {}, "enabled": true},
        {"name": "", "description": {}, "enabled": true},
        {"name": "p", "description": {"groupBits": 4294967295}, "enabled": false}]})")));
    ASSERT_EQ(preset.lights.size(), 1u);
    const interop::PointLight& light = preset.lights["p"].description;
    // The flag and the mask come from the second "p", and the fields it leaves out take the read
    // defaults, not those of newEditorLight.
    EXPECT_FALSE(preset.lights["p"].enabled);
    EXPECT_EQ(light.direction.y, -10.0f);
    EXPECT_EQ(light.pointRadius, 5.0f);
    EXPECT_EQ(light.diffuseColor.x, 1.0f);
    EXPECT_EQ(light.specularColor.z, 0.5f);
    EXPECT_EQ(light.groupBits, 0xFFFFFFFFu);
}

TEST(LightPresetTest, UniqueNames) {
    // Builds a map where only the names matter; the lights are default ones.
    const auto with = [](std::initializer_list<const char*> names) {
        std::map<std::string, PresetLights::Light> lights;
        for (const char* name : names) lights[name];
        return lights;
    };
    struct Case {
        const char* base;
        std::map<std::string, PresetLights::Light> lights;
        const char* name;
    };
    // Bases ending in digits count up from themselves and skip taken names, which includes the
    // carry from 09 to 10 and the growth from 99 to 100. The others get a numbered suffix starting
    // at _000, even when the base itself is free.
    const Case cases[] = {
        {"point_00", {}, "point_01"},
        {"point_00",
         with({"point_01", "point_02", "point_03", "point_04", "point_05", "point_06", "point_07", "point_08",
               "point_09"}),
         "point_10"},
        {"point_99", {}, "point_100"},
        {"x_09", {}, "x_10"},
        {"lamp", with({"lamp"}), "lamp_000"},
        {"lamp", with({"lamp", "lamp_000"}), "lamp_001"},
        {"lamp_000", with({"lamp_000"}), "lamp_001"},
        {"99", {}, "100"},
    };
    for (const Case& c : cases) EXPECT_EQ(uniqueLightName(c.base, c.lights), c.name) << c.base;
    std::map<std::string, PresetLights::Light> many;
    // Takes l_000 to l_999, so the search has to go past three digits.
    for (int k = 0; k < 1000; k++) {
        char name[16];
        std::snprintf(name, sizeof(name), "l_%03d", k);
        many[name];
    }
    EXPECT_EQ(uniqueLightName("l", many), "l_1000");
}

// A rename keeps the light's record and flag under its new name; a taken or empty name leaves the preset as it was.
TEST(LightPresetTest, RenamingALightReKeysItOrSaysWhyNot) {
    struct Case {
        const char* to;
        const char* message;
        std::vector<std::string> names;
    };
    // The names are listed in map order, so "spot" moves behind "point". Renaming "lamp" to itself
    // counts as success and not as a taken name.
    const Case cases[] = {
        {"spot", nullptr, {"point", "spot"}},
        {"lamp", nullptr, {"lamp", "point"}},
        {"point", "That name is already being used.", {"lamp", "point"}},
        {"", "Please enter a valid name.", {"lamp", "point"}},
    };
    for (const Case& c : cases) {
        std::map<std::string, PresetLights::Light> lights;
        lights["lamp"] = {newEditorLight({1.0f, 2.0f, 3.0f}), false};
        lights["point"] = {newEditorLight({4.0f, 5.0f, 6.0f}), true};
        const char* message = renameLight(lights, "lamp", c.to);
        // Compares text and not pointers, and two null pointers count as equal, so success is
        // checked by the same line.
        EXPECT_STREQ(message, c.message) << c.to;
        std::vector<std::string> names;
        for (const auto& [name, light] : lights) names.push_back(name);
        EXPECT_EQ(names, c.names) << c.to;
        // The key where the original light must now be: the new name on success, the old one after
        // a refusal.
        const std::string kept = c.message == nullptr ? c.to : "lamp";
        ASSERT_TRUE(lights.contains(kept)) << c.to;
        // A z of 3 with the flag off belongs to the lamp; the other light has 6 and is on, so a
        // mix-up would show.
        EXPECT_EQ(lights[kept].description.position.z, 3.0f) << c.to;
        EXPECT_FALSE(lights[kept].enabled) << c.to;
    }
}

TEST(LightPresetTest, SphereColourOfABlackLightStaysBlack) {
    const interop::float4 black = lightSphereColor({0, 0, 0});
    EXPECT_EQ(black.x, 0.0f);
    EXPECT_EQ(black.w, 1.0f);
    // Zero divided by a zero length would give NaN here.
    EXPECT_FALSE(std::isnan(black.y));
    // The length is 5, so the expected parts are 3/5 and 4/5.
    const interop::float4 red = lightSphereColor({3, 0, 4});
    EXPECT_FLOAT_EQ(red.x, 0.6f);
    EXPECT_FLOAT_EQ(red.z, 0.8f);
}

}  // namespace
