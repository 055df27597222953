/*
 * Passes configuration changes, display lists, screen updates and developer keys on to the
 * services, and keeps the configuration file. Display lists, screen updates and shader cache work
 * are dropped while the renderer is not running. Edits made on the services' side come back as a
 * queued configuration, which is collected after a display list and then saved.
 */
#include <fstream>
#include <sstream>

#include "base/platform/files.h"
#include "base/platform/log.h"
#include "renderer/host/application.h"

namespace PRISMO {

void Application::updateUserConfig(bool) { services.publishUserConfig(userConfig); }

void Application::updateEmulatorConfig() { services.publishEmulatorConfig(emulatorConfig); }

void Application::updateEnhancementConfig() { services.publishEnhancementConfig(enhancementConfig); }

void Application::processDisplayLists(uint32_t start, uint32_t end, bool highLevel) {
    if (!running) {
        return;
    }
    // Only high-level tasks mark the timer, so a sample spans the time from one such task to the
    // next, with any low-level lists between them included.
    if (highLevel) {
        displayListProfiler.logAndRestart();
    }
    services.processDisplayLists(start, end, highLevel);
    // Written between tasks rather than when edited: the file then holds what the render threads draw with.
    if (std::optional<UserConfiguration> edited = services.takeQueuedConfigurationSave()) {
        userConfig = *edited;
        saveConfiguration();
    }
}

void Application::updateScreen() {
    if (running) {
        screenUpdateProfiler.logAndRestart();
        services.updateScreen(core.decodeVI());
    }
}

void Application::updateMultisampling() {
    if (!running) {
        return;
    }
    // The render threads draw with the pipelines and targets replaced below: they must be idle first.
    destroyShaderCache();
    // May set the configured antialiasing to `None` when the device lacks the count, so the
    // rebuild gets the count that was accepted, not always the one asked for.
    chooseMultisampling();
    services.rebuildMultisampling(multisampling);
}

void Application::destroyShaderCache() {
    if (running) {
        services.waitForRenderThreads();
        services.destroyShaderCache();
    }
}

void Application::processDeveloperShortcut(DeveloperShortcut shortcut) {
    switch (shortcut) {
        case DeveloperShortcut::Overlay:
            // Developer mode guards the overlay alone; the switches below work without it.
            if (!userConfig.developerMode) {
                platform::log::print(platform::log::Area::Untagged,
                                     "Inspector is not available: developer mode is not enabled in the configuration.");
                return;
            }
            services.toggleOverlay(userPaths.isEmpty() ? std::filesystem::path() : userPaths.imguiPath);
            return;
        case DeveloperShortcut::WorkloadSwitch:
        case DeveloperShortcut::PresentSwitch:
        case DeveloperShortcut::TextureReplacements:
            services.flipSwitch(shortcut);
            return;
    }
}

bool Application::functionKeyPressed(uint32_t index) {
    // The bound keeps the cast within the enumeration and relies on `TextureReplacements` having
    // the highest value. A valid key counts as handled even when the overlay is refused.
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
    // Validated even after a failed read, because whatever `read` left in `userConfig` is used
    // from here on.
    userConfig.validate();
    return ok;
}

bool Application::saveConfiguration() {
    if (!appConfig.useConfigurationFile || userPaths.isEmpty() || !checkDirectoryCreated(userPaths.dataPath)) {
        return false;
    }
    // The text is composed in memory first, so a failed conversion returns before the file is
    // touched.
    std::ostringstream out;
    if (!ConfigurationJSON::write(userConfig, out)) {
        return false;
    }
    // Through a temporary name: a crash or a full disk half-way leaves the previous file whole.
    const int error = platform::replace_file(userPaths.configurationPath, out.str());
    if (error != 0) {
        platform::log::print(platform::log::Area::Renderer, "could not write %s: %s",
                             userPaths.configurationPath.c_str(), platform::error_text(error).c_str());
    }
    return error == 0;
}

bool Application::checkDirectoryCreated(const std::filesystem::path& path) {
    // `create_directories` returns false when there was nothing to create, so an existing folder
    // has to be answered here or it would count as a failure and block saving.
    if (std::filesystem::is_directory(path)) {
        return true;
    }
    return std::filesystem::create_directories(path);
}

}  // namespace PRISMO
