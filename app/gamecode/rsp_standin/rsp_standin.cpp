// RSPVantic stand-in: there is no audio-microcode translator yet. It reads its configuration like the real one
// would, checks that the cartridge image is there, and writes an audio microcode function that ends every task
// at once without producing sound. Usage: RSPVantic <configuration.toml>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

// The few `key = "value"` lines this program needs; anything else in the file is ignored.
std::map<std::string, std::string> read_config(std::istream& in) {
    std::map<std::string, std::string> values;
    std::string line;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        const auto open = line.find('"', eq == std::string::npos ? 0 : eq);
        const auto close = open == std::string::npos ? open : line.find('"', open + 1);
        if (eq == std::string::npos || line[0] == '#' || close == std::string::npos) {
            continue;
        }
        std::string key = line.substr(0, eq);
        key.erase(key.find_last_not_of(" \t") + 1);
        values.emplace(key, line.substr(open + 1, close - open - 1));
    }
    return values;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "Usage: RSPVantic <configuration.toml>\n");
        return 2;
    }
    namespace fs = std::filesystem;
    const fs::path config_file = argv[1];
    std::ifstream in(config_file);
    if (!in) {
        std::fprintf(stderr, "RSPVantic: cannot read %s\n", argv[1]);
        return 1;
    }
    auto values = read_config(in);
    for (const char* key : {"rom_file_path", "output_file_path"}) {
        if (values[key].empty()) {
            std::fprintf(stderr, "RSPVantic: %s has no \"%s\"\n", argv[1], key);
            return 1;
        }
    }
    const fs::path base = config_file.parent_path();
    const fs::path rom = base / values["rom_file_path"];
    if (!std::ifstream(rom, std::ios::binary)) {
        std::fprintf(stderr, "RSPVantic: cannot read the cartridge image %s\n", rom.string().c_str());
        return 1;
    }
    const std::string name = values["output_function_name"].empty() ? "n_aspMain" : values["output_function_name"];
    std::ostringstream text;
    text << "// Written by the RSPVantic stand-in: the audio task ends at once and produces no sound.\n"
         << "#include <stdint.h>\n\n"
         << "extern \"C\" uint32_t " << name << "(uint8_t* rdram, uint32_t ucode_address) {\n"
         << "    (void)rdram;\n    (void)ucode_address;\n    return 1;\n}\n";
    const fs::path output = base / values["output_file_path"];
    std::error_code ec;
    fs::create_directories(output.parent_path(), ec);
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out << text.str();
    if (!out.good()) {
        std::fprintf(stderr, "RSPVantic: cannot write %s\n", output.string().c_str());
        return 1;
    }
    std::printf("RSPVantic: no audio microcode translator yet; %s ends every audio task without producing sound\n",
                name.c_str());
    return 0;
}
