#include <fstream>

#include "base/platform/log.h"
#include "renderer/host/application.h"

namespace PRISMO {

void Application::updateUserConfig(bool) { services.publishUserConfig(userConfig); }

void Application::updateEmulatorConfig() { services.publishEmulatorConfig(emulatorConfig); }

void Application::updateEnhancementConfig() { services.publishEnhancementConfig(enhancementConfig); }

void Application::processDisplayLists(uint32_t start, uint32_t end, bool highLevel) {
    if (running) {
        services.processDisplayLists(start, end, highLevel);
    }
}

void Application::updateScreen() {
    if (running) {
        services.updateScreen(core.decodeVI());
    }
}

void Application::updateMultisampling() {
    chooseMultisampling();
    services.rebuildMultisampling(multisampling);
}

void Application::processDeveloperShortcut(DeveloperShortcut shortcut) {
    switch (shortcut) {
        case DeveloperShortcut::Overlay:
            if (!userConfig.developerMode) {
                platform::log::print(platform::log::Area::Untagged,
                                     "Inspector is not available: developer mode is not enabled in the configuration.");
                return;
            }
            services.toggleOverlay();
            return;
        case DeveloperShortcut::WorkloadSwitch:
        case DeveloperShortcut::PresentSwitch:
        case DeveloperShortcut::TextureReplacements:
            services.flipSwitch(shortcut);
            return;
    }
}

bool Application::functionKeyPressed(uint32_t index) {
    if (index > uint32_t(DeveloperShortcut::TextureReplacements)) {
        return false;
    }
    processDeveloperShortcut(DeveloperShortcut(index));
    return true;
}

bool Application::loadConfiguration() {
    if (!appConfig.useConfigurationFile || userPaths.isEmpty()) {
        return false;
    }
    std::ifstream in(userPaths.configurationPath);
    if (!in.is_open()) {
        return false;
    }
    const bool ok = ConfigurationJSON::read(userConfig, in);
    userConfig.validate();
    return ok;
}

bool Application::saveConfiguration() {
    if (!appConfig.useConfigurationFile || userPaths.isEmpty() || !checkDirectoryCreated(userPaths.dataPath)) {
        return false;
    }
    std::ofstream out(userPaths.configurationPath, std::ios::trunc);
    if (!out.is_open()) {
        return false;
    }
    return ConfigurationJSON::write(userConfig, out);
}

bool Application::checkDirectoryCreated(const std::filesystem::path& path) {
    if (std::filesystem::is_directory(path)) {
        return true;
    }
    return std::filesystem::create_directories(path);
}

}  // namespace PRISMO
