/*
 * Brings the renderer up step by step and takes it down again. Setup loads the configuration,
 * settles on a graphics API and device, then has the services build workers, shaders, caches and
 * queues around a swap chain. Each step leaves its result in a member, such as `usesHDR` or
 * `multisampling`, that later steps read, so their order matters. The interface, device and swap
 * chain are owned here, while the services hold the other components; teardown walks one fixed
 * list covering both.
 */
#include "renderer/host/application.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <system_error>

#include "base/platform/log.h"

namespace PRISMO {
namespace {

using GraphicsAPI = UserConfiguration::GraphicsAPI;
using platform::log::Area;

constexpr uint32_t VendorNvidia = 0x10DE;
constexpr uint32_t VendorAmd = 0x1002;
constexpr uint64_t MiB = 1024ull * 1024ull;

// Packs four 16-bit parts with the most significant first, so that plain integer comparison orders
// versions: 30.0.14.7515 is below 32.0.15.6590 because 30 < 32 settles it in the top bits. A part
// above 65535 would spill into its neighbour.
constexpr uint64_t driverVersion(uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
    return (a << 48) | (b << 32) | (c << 16) | d;
}

void report(const char* message) { platform::log::print(Area::Untagged, "%s", message); }

constexpr const char* InterfaceFailedMessage = "Unable to initialize graphics API.";
constexpr const char* NoDeviceMessage = "Unable to find compatible graphics device.";

// The order in which `end` takes the renderer down: threads first, then what they used.
constexpr std::array EndOrder = {
    HostComponent::StateHub,          HostComponent::WorkloadQueue,        HostComponent::PresentQueue,
    HostComponent::WidescreenBorders, HostComponent::PostProcess,          HostComponent::DeinitHook,
    HostComponent::BufferUploaders,   HostComponent::SharedQueueResources, HostComponent::RasterShaderCache,
    HostComponent::TextureCache,      HostComponent::TextureWorkers,       HostComponent::SwapChain,
    HostComponent::QueueWorkers,      HostComponent::ShaderLibrary,        HostComponent::Device,
    HostComponent::RenderInterface,   HostComponent::FileDialog,
};

}  // namespace

Application::Application(const Core& core, const ApplicationConfiguration& appConfig, ApplicationServices& services,
                         uint32_t hardwareThreads)
    : core(core), appConfig(appConfig), threadCount(std::max(hardwareThreads, 1u)), services(services) {
    // The parameter of the same name is const and hides the member, so `this->` is what reaches
    // the copy that can be changed.
    if (this->appConfig.detectDataPath) {
        this->appConfig.dataPath = UserPaths::detectDataPath(this->appConfig.appId);
    }
    userPaths.setupPaths(this->appConfig.dataPath);
    // With no data folder nothing is created here, and loading and saving the configuration refuse
    // later on the same test.
    if (!userPaths.isEmpty()) {
        checkDirectoryCreated(userPaths.dataPath);
    }
}

Application::~Application() {
    if (running) {
        end();
    }
}

// Two thirds of the video memory, but at least 512 MiB: 6 GiB gives 4 GiB, while 512 MiB would
// give about 341 MiB and is raised to the minimum, as is a reported size of 0.
uint64_t Application::replacementPoolSize(uint64_t dedicatedVideoMemory) {
    return std::max(dedicatedVideoMemory * 2 / 3, 512 * MiB);
}

// Expects `chosenGraphicsAPI` to be resolved already: `Automatic` would be refused here as
// unknown.
Application::SetupResult Application::createInterfaceAndDevice() {
    if (chosenGraphicsAPI != GraphicsAPI::Vulkan && chosenGraphicsAPI != GraphicsAPI::D3D12) {
        report(chosenGraphicsAPI == GraphicsAPI::Metal
                   ? "Metal is not supported on this platform. Please select a different Graphics API."
                   : "Unknown Graphics API specified in configuration.");
        return SetupResult::UnsupportedGraphicsAPI;
    }
    renderInterface = services.createInterface(chosenGraphicsAPI);
    if (renderInterface == nullptr) {
        report(InterfaceFailedMessage);
        return SetupResult::GraphicsInterfaceFailed;
    }
    device = renderInterface->createDevice();
    if (device == nullptr) {
        report(NoDeviceMessage);
        return SetupResult::NoCompatibleDevice;
    }
    return SetupResult::Success;
}

// The device is dropped before the interface that made it, and both are gone before Vulkan is
// tried, so a failure here leaves no device to fall back on.
Application::SetupResult Application::switchToVulkan() {
    device.reset();
    renderInterface.reset();
    renderInterface = services.createInterface(GraphicsAPI::Vulkan);
    if (renderInterface == nullptr) {
        report(InterfaceFailedMessage);
        return SetupResult::GraphicsInterfaceFailed;
    }
    chosenGraphicsAPI = GraphicsAPI::Vulkan;
    device = renderInterface->createDevice();
    if (device == nullptr) {
        report(NoDeviceMessage);
        return SetupResult::NoCompatibleDevice;
    }
    return SetupResult::Success;
}

Application::SetupResult Application::applyVendorRules() {
    // Set ahead of the early return because the shader library takes this value whichever API is
    // in use.
    hardwareResolve = userConfig.hardwareResolve != UserConfiguration::HardwareResolve::Disabled;
    if (chosenGraphicsAPI != GraphicsAPI::D3D12) {
        return SetupResult::Success;
    }
    const RenderDeviceDescription& description = device->getDescription();
    const bool automaticAPI = userConfig.graphicsAPI == GraphicsAPI::Automatic;
    bool toVulkan = false;
    if (description.vendor == VendorNvidia) {
        const uint64_t version = description.driverVersion;
        // Only the automatic setting gives way to the driver version; a resolve the user forced on
        // stays on. An all-ones version compares above every real one, so it has to be excluded by
        // name.
        if (hardwareResolve && userConfig.hardwareResolve == UserConfiguration::HardwareResolve::Automatic &&
            version >= driverVersion(32, 0, 15, 6590) && version != ~0ull) {
            hardwareResolve = false;
        }
        // This range lies wholly below the one that turns the resolve off, so one driver cannot
        // trigger both rules.
        toVulkan = automaticAPI && version < driverVersion(30, 0, 14, 7515);
    } else if (description.vendor == VendorAmd) {
        const bool rx7000 = description.name.find("AMD Radeon RX 7") != std::string::npos ||
                            description.name.find("AMD Radeon(TM) RX 7") != std::string::npos;
        // Each choice must have been left to the program: a user who picked the API or the colour
        // format keeps D3D12.
        toVulkan = automaticAPI &&
                   userConfig.internalColorFormat == UserConfiguration::InternalColorFormat::Automatic && rx7000 &&
                   device->getCapabilities().preferHDR;
    }
    // The switch destroys the device, so `description` must not be read after it.
    return toVulkan ? switchToVulkan() : SetupResult::Success;
}

// Has to follow the vendor rules, so that the automatic format asks the device that is finally
// used.
void Application::chooseHDR() {
    switch (userConfig.internalColorFormat) {
        case UserConfiguration::InternalColorFormat::High:
            usesHDR = true;
            break;
        case UserConfiguration::InternalColorFormat::Automatic:
            usesHDR = device->getCapabilities().preferHDR;
            break;
        default:
            usesHDR = false;
            break;
    }
}

void Application::chooseMultisampling() {
    // Sample counts double as bits of a mask, and colour and depth targets must both support the
    // count. If colour allows 1, 2, 4 and 8 (15) and depth 1, 2 and 4 (7), the result is 7, and
    // asking for 8 gives 7 & 8 = 0. The colour format depends on `usesHDR`, so that must be chosen
    // first.
    const RenderSampleCounts supported = device->getSampleCountsSupported(services.colorBufferFormat(usesHDR)) &
                                         device->getSampleCountsSupported(services.depthBufferFormat());
    if ((supported & userConfig.msaaSampleCount()) == 0) {
        // Silent: only the configured antialiasing changes.
        userConfig.antialiasing = UserConfiguration::Antialiasing::None;
    }
    // Read again after the test above, since the fallback changes what it returns.
    multisampling.sampleCount = userConfig.msaaSampleCount();
    multisampling.sampleLocations = device->getCapabilities().sampleLocations;
}

bool Application::createSwapChain(RenderCommandQueue& presentQueue) {
    const uint32_t images = userConfig.displayBuffering == UserConfiguration::DisplayBuffering::Triple ? 3 : 2;
    swapChain = presentQueue.createSwapChain(window, images, RenderFormat::B8G8R8A8_UNORM);
    return swapChain != nullptr;
}

// Reads the swap chain's size without a null check, so it may be called only once the swap chain
// exists and multisampling is chosen.
QueueSetup Application::queueSetup() const {
    QueueSetup setup;
    setup.userConfig = userConfig;
    setup.emulatorConfig = emulatorConfig;
    setup.enhancementConfig = enhancementConfig;
    setup.swapChainWidth = swapChain->getWidth();
    setup.swapChainHeight = swapChain->getHeight();
    setup.refreshRate = refreshRate;
    setup.multisampling = multisampling;
    setup.usesHDR = usesHDR;
    setup.graphicsAPI = chosenGraphicsAPI;
    return setup;
}

Application::SetupResult Application::setup() {
    if (!DynamicLibraries::load()) {
        report("Failed to load dynamic libraries. Make sure the dependencies are next to the Plugin's DLL.");
        return SetupResult::LibrariesMissing;
    }
    // A file that is absent or fails to read is written anew from the values now in memory. With
    // configuration files switched off, both calls do nothing.
    if (!loadConfiguration()) {
        saveConfiguration();
    }
    services.createInterpreter();
    window = services.setupWindow(core.window, "PRISMO");
    refreshRate = services.detectRefreshRate();
    // The resolved API goes into its own member; `userConfig` keeps `Automatic`, which the vendor
    // rules test before they switch.
    chosenGraphicsAPI =
        userConfig.graphicsAPI == GraphicsAPI::Automatic ? services.automaticGraphicsAPI() : userConfig.graphicsAPI;
    SetupResult result = createInterfaceAndDevice();
    if (result == SetupResult::Success) {
        result = applyVendorRules();
    }
    if (result != SetupResult::Success) {
        device.reset();
        return result;
    }
    chooseHDR();
    // Runs after any switch to Vulkan, so the hook is handed the device that stays.
    services.runInitHook(*renderInterface, *device);
    RenderCommandQueue* presentQueue = services.createWorkers(*device);
    // A window the back end cannot draw into is a device that cannot be used, not a crash further on.
    if (presentQueue == nullptr || !createSwapChain(*presentQueue)) {
        report("Unable to create the swap chain for the window.");
        running = true;
        // The teardown covers the full list although the shader library, caches and queues do not
        // exist yet, so `release` must accept components that were never created.
        end();
        return SetupResult::NoCompatibleDevice;
    }
    chooseMultisampling();
    services.createShaderLibrary(usesHDR, hardwareResolve, multisampling);
    services.createRasterShaderCache(rasterCompileThreads(threadCount), ubershaderThreads(threadCount));
    services.createTextureCache(textureCacheThreads(threadCount),
                                replacementPoolSize(device->getDescription().dedicatedVideoMemory));
    services.createQueues(queueSetup());
    services.createPostProcessing(*renderInterface, *device);
    services.startPresentQueue(*swapChain);
    services.setupStateHub();
    // Handed out last, so that calls through the handle find every component already set up.
    liveHandle = LiveApplications::add(services.liveComponents());
    running = true;
    return SetupResult::Success;
}

void Application::end() {
    // Removing the handle waits for calls running on it and refuses later ones, so none can be
    // inside a component while the loop below frees it.
    if (liveHandle != nullptr) {
        LiveApplications::remove(liveHandle);
        liveHandle = nullptr;
    }
    for (HostComponent component : EndOrder) {
        switch (component) {
            // These three belong to this object, so they are reset here, at their place in the
            // order: the device must outlive what was made from it, and the interface must outlive
            // the device.
            case HostComponent::SwapChain:
                swapChain.reset();
                break;
            case HostComponent::Device:
                device.reset();
                break;
            case HostComponent::RenderInterface:
                renderInterface.reset();
                break;
            default:
                services.release(component);
                break;
        }
    }
    running = false;
}

}  // namespace PRISMO
