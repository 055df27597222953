// Build gate of the raster modules: each must parse with spirvel and take a few sample keys baked in as constants;
// the baked modules are written as <prefix>.<n>.spv for the build to run spirv-val on. Any failure stops the build
// with the library's message (which names an unsupported opcode).
// Usage: prismo_raster_key_gate module.spv prefix
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "renderer/spirvel/spirvel.h"

namespace {

struct SampleKey {
    const char* name;
    uint32_t ccL, ccH, omL, omH, flags;
};

// Zero, all ones, a two-cycle and a copy key.
constexpr SampleKey kSampleKeys[] = {
    {"zero", 0, 0, 0, 0, 0},
    {"all ones", 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
    {"two-cycle", 0x1F0C93FF, 0x00262A04, 0x0C192078, 0xEF102CF0, 0x00000008},
    {"copy", 0xFFFFFFFF, 0xFFFFFFFF, 0x00000000, 0xEF200000, 0x00000000},
};

bool readWords(const char* path, std::vector<uint32_t>& words) {
    std::ifstream file(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (!file.good() && !file.eof()) return false;
    words.resize(bytes.size() / 4);
    std::copy(bytes.begin(), bytes.begin() + words.size() * 4, reinterpret_cast<char*>(words.data()));
    return bytes.size() % 4 == 0 && !words.empty();
}

bool gate(const char* path, const std::string& prefix) {
    std::vector<uint32_t> words;
    if (!readWords(path, words)) {
        fprintf(stderr, "%s: not a SPIR-V module\n", path);
        return false;
    }
    spirvel::Shader shader;
    if (!shader.parse(words.data(), words.size() * 4)) {
        fprintf(stderr, "%s: spirvel cannot parse this module\n", path);
        return false;
    }
    std::vector<uint8_t> output;
    int n = 0;
    for (const SampleKey& key : kSampleKeys) {
        const std::vector<spirvel::SpecConstant> constants = {
            {0, {key.omL}}, {1, {key.omH}}, {2, {key.ccL}}, {3, {key.ccH}}, {4, {key.flags}}};
        if (!spirvel::Optimizer::run(shader, constants.data(), 5, output, spirvel::Options{true})) {
            fprintf(stderr, "%s: baking in the %s key failed\n", path, key.name);
            return false;
        }
        const std::string outPath = prefix + "." + std::to_string(n++) + ".spv";
        std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(output.data()), static_cast<std::streamsize>(output.size()));
        if (!out.good()) {
            fprintf(stderr, "%s: cannot write %s\n", path, outPath.c_str());
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: prismo_raster_key_gate module.spv prefix\n");
        return 2;
    }
    return gate(argv[1], argv[2]) ? 0 : 1;
}
