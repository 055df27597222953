#pragma once
// The layout of the renderer's data folder.
#include <filesystem>

namespace PRISMO {

inline constexpr const char* GamesDirectory = "games";
inline constexpr const char* ConfigurationFile = "prismo.json";
inline constexpr const char* ImGuiFile = "prismo-imgui.ini";
inline constexpr const char* LogFile = "prismo.log";

struct UserPaths {
    std::filesystem::path dataPath;
    std::filesystem::path gamesPath;
    std::filesystem::path configurationPath;
    std::filesystem::path imguiPath;
    std::filesystem::path logPath;

    // The per-user application-data folder joined with the id; empty when that folder is unknown.
    static std::filesystem::path detectDataPath(const std::filesystem::path& appId);
    // An empty folder leaves the four file paths as they were.
    void setupPaths(const std::filesystem::path& dataFolder);
    bool isEmpty() const { return dataPath.empty(); }
};

// The shader-compiler libraries some back ends load beside the program; none are needed on this platform.
struct DynamicLibraries {
    static bool load() { return true; }
};

}  // namespace PRISMO
