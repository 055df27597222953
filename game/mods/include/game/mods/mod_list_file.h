#pragma once
// "mods.json": which mods are enabled, their load order and the last chosen game mode.
#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

namespace vantic::mods {

// Reads the file, else its ".bak". False, with the outputs untouched, when neither parses. Members of the wrong
// type are ignored ("latest_game_mode" of another type clears `latest`); an order list holding a non-text
// element gives an empty order.
bool parse_mods_config(const std::filesystem::path& path, std::string& latest, std::unordered_set<std::string>& enabled,
                       std::vector<std::string>& order);

// Writes the file atomically, the previous one kept as ".bak".
bool save_mods_config(const std::filesystem::path& path, const std::string& latest,
                      const std::unordered_set<std::string>& enabled, const std::vector<std::string>& order);

}  // namespace vantic::mods
