#pragma once
// Named, switchable renderer settings kept in JSON files: the base every preset kind derives from, and the library
// of one kind, a name-ordered map that loads and saves one file. Used on the display-list thread only.
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

namespace PRISMO {

class PresetBase {
public:
    virtual ~PresetBase() = default;
    // "enabled", false when absent.
    virtual bool readJson(const nlohmann::json& json);
    virtual bool writeJson(nlohmann::json& json) const;

    bool enabled = true;
};

namespace preset_files {

// The path as UTF-8 text, for messages.
std::string pathText(const std::filesystem::path& path);
// Reads and parses a whole library file; false after one message when it cannot be read or is not JSON.
bool readDocument(const std::filesystem::path& path, nlohmann::json& document);
// Keeps the file's previous contents as "<path>.bak", then puts the document in place in one step (a temporary
// renamed over it), so that the file is always complete, old or new. False after one message.
bool writeDocument(const std::filesystem::path& path, const nlohmann::json& document);
// A document whose presets have the wrong shape.
void reportUnreadable(const std::filesystem::path& path, const char* what);

}  // namespace preset_files

template <typename T>
class PresetLibrary {
public:
    std::map<std::string, T> presets;

    // Merges the file's presets into the library: same names are replaced, others kept. Nothing changes unless the
    // whole file was read.
    bool load(const std::filesystem::path& path) { return loadFile(path, false); }
    // The editor's "Load library": the file's presets replace the library's, and only when the whole file was read.
    bool replaceFrom(const std::filesystem::path& path) { return loadFile(path, true); }

    bool save(const std::filesystem::path& path) const {
        nlohmann::json document = nlohmann::json::object();
        writeJson(document);
        return preset_files::writeDocument(path, document);
    }

    // Merges a parsed document; the JSON library's errors pass to the caller, with the library possibly half read.
    void readJson(const nlohmann::json& document) {
        // An empty library used to be written as null; it reads as empty.
        if (document.is_null()) return;
        // Elements of an array in order, member values of an object in name order, a single value as one.
        for (const nlohmann::json& element : document.at("presets")) {
            const std::string name = element.at("name").template get<std::string>();
            if (name.empty()) continue;
            T preset;
            if (preset.readJson(element)) presets.insert_or_assign(name, std::move(preset));
        }
    }

    // Adds the "presets" array, empty for an empty library, so that every saved file loads again.
    void writeJson(nlohmann::json& document) const {
        nlohmann::json& list = document["presets"];
        if (!list.is_array()) list = nlohmann::json::array();
        for (const auto& [name, preset] : presets) {
            nlohmann::json entry = nlohmann::json::object();
            entry["name"] = name;
            preset.writeJson(entry);
            list.push_back(std::move(entry));
        }
    }

private:
    bool loadFile(const std::filesystem::path& path, bool replace) {
        nlohmann::json document;
        if (!preset_files::readDocument(path, document)) return false;
        PresetLibrary read;
        try {
            read.readJson(document);
        } catch (const nlohmann::json::exception& error) {
            preset_files::reportUnreadable(path, error.what());
            return false;
        }
        if (replace) {
            presets = std::move(read.presets);
        } else {
            for (auto& [name, preset] : read.presets) presets.insert_or_assign(name, std::move(preset));
        }
        return true;
    }
};

}  // namespace PRISMO
