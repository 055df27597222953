/*
 * Places the games, configuration, ImGui and log files below one data folder, detected or given.
 */
#include "renderer/host/user_paths.h"

#include "base/platform/paths.h"

namespace PRISMO {

std::filesystem::path UserPaths::detectDataPath(const std::filesystem::path& appId) {
    const std::filesystem::path root = platform::user_data_root();
    return root.empty() ? std::filesystem::path() : root / appId;
}

void UserPaths::setupPaths(const std::filesystem::path& dataFolder) {
    dataPath = dataFolder;
    // Joining onto an empty folder would give paths relative to the working directory.
    if (dataPath.empty()) {
        return;
    }
    gamesPath = dataPath / GamesDirectory;
    configurationPath = dataPath / ConfigurationFile;
    imguiPath = dataPath / ImGuiFile;
    logPath = dataPath / LogFile;
}

}  // namespace PRISMO
