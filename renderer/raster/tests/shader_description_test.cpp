/*
 * Pins down the two outputs of ShaderDescription: the shader text from toShader and the 64-bit key
 * from hash. The text is compared with literal strings, the hash with what the xxhsum program
 * prints for the same bytes, so the hash test needs that program on the path.
 */
#include "renderer/raster/shader_description.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>

namespace PRISMO {
namespace {

TEST(ShaderDescriptionTest, ToShaderGoldenTexts) {
    EXPECT_EQ(ShaderDescription{}.toShader(),
              "RenderParams rp;rp.omL = 0U;rp.omH = 0U;rp.ccL = 0U;rp.ccH = 0U;rp.flags = 0;");
    // All ones must print as unsigned decimals, flags included, although flags alone carries no U
    // suffix.
    const ShaderDescription ones{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    EXPECT_EQ(ones.toShader(),
              "RenderParams rp;rp.omL = 4294967295U;rp.omH = 4294967295U;rp.ccL = 4294967295U;rp.ccH = "
              "4294967295U;rp.flags = 4294967295;");
    // Other mode first in the text, combiner first in memory.
    EXPECT_EQ((ShaderDescription{1, 2, 3, 4, 5}).toShader(),
              "RenderParams rp;rp.omL = 3U;rp.omH = 4U;rp.ccL = 1U;rp.ccH = 2U;rp.flags = 5;");
}

// xxhsum -H3 over the key's 20 bytes, written to a file, is the outside oracle of hash().
std::string xxhsumOf(const ShaderDescription& desc) {
    const std::string path = testing::TempDir() + "raster_key.bin";
    {
        // The inner scope closes the file, and so flushes it, before xxhsum reads it.
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(&desc), sizeof(desc));
    }
    const std::string command = "xxhsum -q -H3 " + path + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return "";
    char line[512] = {};
    const bool read = fgets(line, sizeof(line), pipe) != nullptr;
    pclose(pipe);
    std::remove(path.c_str());
    // No output, as when xxhsum is not installed, gives an empty string, which can't equal 16 hex
    // digits: the test fails rather than passing unchecked.
    if (!read) return "";
    const std::string text(line);
    const size_t equals = text.rfind("= ");
    return equals == std::string::npos ? text : text.substr(equals + 2, 16);
}

TEST(ShaderDescriptionTest, HashIsXxh3OfTheTwentyBytes) {
    std::vector<ShaderDescription> keys = {
        {},
        {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
        {0x00FFFE04, 0xFFFFF9FC, 0x0C182078, 0xEF100CF0, 0x00000008},
        {0x00127E24, 0xFFFFF3F9, 0x00552048, 0xEF302CF0, 0x20000006},
    };
    // A fixed seed keeps the four extra keys the same on every run.
    std::mt19937 random(1234);
    for (int i = 0; i < 4; ++i) keys.push_back({random(), random(), random(), random(), random()});
    for (const ShaderDescription& key : keys) {
        // Sixteen zero-padded digits and the terminator; without the padding a hash with leading
        // zeros would not match.
        char hex[17];
        snprintf(hex, sizeof(hex), "%016llx", static_cast<unsigned long long>(key.hash()));
        EXPECT_EQ(xxhsumOf(key), hex) << key.toShader();
    }
}

TEST(ShaderDescriptionTest, FieldOrderIsPartOfTheHash) {
    const ShaderDescription key{0x11111111, 0x22222222, 0x33333333, 0x44444444, 0};
    ShaderDescription swapped = key;
    // Both keys hold the same five words, so a hash that merely summed or xored the fields would
    // not tell them apart.
    std::swap(swapped.ccL, swapped.omL);
    EXPECT_NE(key.hash(), swapped.hash());
    // No bit is normalised away: a bit no shader reads still makes another key.
    ShaderDescription otherFlag = key;
    otherFlag.flags |= 1u << 31;
    EXPECT_NE(key.hash(), otherFlag.hash());
}

}  // namespace
}  // namespace PRISMO
