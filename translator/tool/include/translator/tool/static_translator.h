// The static translator: turns every function of a symbol file into C files, a header and the tables the game
// module's glue needs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "translator/context/context.h"

namespace N64Vantic {

struct StaticConfig {
    std::filesystem::path symbols_file_path;
    std::filesystem::path rom_file_path;
    std::filesystem::path output_func_path;
    size_t functions_per_output_file = 64;
    unsigned worker_threads = 0;  // 0: one per hardware thread
    std::vector<std::string> stubs;
    std::map<std::string, std::string> renames;
    // The console's library functions: calls go to the host entry point of the same name plus "_vantic", and
    // their own code is not translated.
    std::vector<std::string> library_functions;
};

// Reads the TOML configuration; relative paths are taken from the configuration file's folder.
bool load_static_config(const std::filesystem::path& file, StaticConfig& out, std::string& error);

// Builds a context from the TOML symbol text and the cartridge image, applying the configuration's stubs,
// renames and library functions. `translate` receives the indices of the functions to translate.
bool build_static_context(const std::string& symbols_toml, std::vector<uint8_t> rom, const StaticConfig& config,
                          Context& out, std::vector<size_t>& translate, std::string& error);

// Translates and writes everything; false with the reasons in `error`.
bool run_static_translator(const StaticConfig& config, std::string& error);

}  // namespace N64Vantic
