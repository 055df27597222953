// N64Vantic: translates the game's MIPS code into C files. Usage: N64Vantic <configuration.toml>
#include <fmt/format.h>

#include "translator/tool/static_translator.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        fmt::print(stderr, "Usage: {} <configuration.toml>\n", argc > 0 ? argv[0] : "N64Vantic");
        return 2;
    }
    N64Vantic::StaticConfig config;
    std::string error;
    if (!N64Vantic::load_static_config(argv[1], config, error) || !N64Vantic::run_static_translator(config, error)) {
        fmt::print(stderr, "{}\n", error);
        return 1;
    }
    return 0;
}
