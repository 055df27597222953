#include "renderer/overlay/inspector.h"

#include <SDL2/SDL.h>
#include <backends/imgui_impl_sdl.h>
#include <backends/imgui_impl_vulkan.h>
#include <imgui.h>

#include <cstdio>
#include <string>

#include "imgui_vulkan_shim.h"
#include "vulkan_access.h"

namespace PRISMO {
namespace {

// The layout file's path as the library reads it, for the life of the process: the library keeps the pointer.
std::string& iniFilenameUTF8() {
    static std::string path;
    return path;
}

constexpr uint32_t kImagesInFlight = 2;

void reportVulkanResult(VkResult result) { Inspector::checkVulkanResult(int32_t(result)); }

}  // namespace

bool overlayConsumesEvent(uint32_t type, bool taken, bool wantsMouse, bool wantsKeyboard) {
    if (!taken) return false;
    switch (type) {
        case SDL_MOUSEMOTION:
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
        case SDL_MOUSEWHEEL:
            return wantsMouse;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            return wantsKeyboard;
        default:
            return false;
    }
}

// The library's Vulkan back end on the renderer's device, with the render pass and descriptor pool made for it.
// The font is uploaded in the first recording, where a command buffer exists, and its staging memory is freed in
// the next one, after the present thread has waited for the first.
struct Inspector::VulkanBackend {
    RenderDevice* device = nullptr;
    VkRenderPass renderPass = VK_NULL_HANDLE;
    VkDescriptorPool descriptorPool = VK_NULL_HANDLE;
    bool initialized = false;
    bool fontUploaded = false;
    bool fontUploadPending = false;

    VulkanBackend(RenderDevice* device, const RenderSwapChain* swapChain) : device(device) {
        const std::optional<VulkanOverlayTarget> target = vulkanOverlayTarget(device, swapChain);
        if (!target || !loadImGuiVulkanFunctions(target->getInstanceProcAddr, target->instance)) {
            std::fprintf(stderr, "The developer overlay cannot draw: the Vulkan device is not available to it.\n");
            return;
        }
        renderPass = createOverlayRenderPass(device, target->format);
        descriptorPool = createOverlayDescriptorPool(device);
        ImGui_ImplVulkan_InitInfo info{};
        info.Instance = target->instance;
        info.PhysicalDevice = target->physicalDevice;
        info.Device = target->device;
        info.QueueFamily = target->queueFamily;
        info.Queue = target->queue;
        info.DescriptorPool = descriptorPool;
        info.MinImageCount = kImagesInFlight;
        info.ImageCount = kImagesInFlight;
        info.MSAASamples = VK_SAMPLE_COUNT_1_BIT;
        info.CheckVkResultFn = reportVulkanResult;
        initialized = renderPass != VK_NULL_HANDLE && descriptorPool != VK_NULL_HANDLE &&
                      ImGui_ImplVulkan_Init(&info, renderPass);
    }

    ~VulkanBackend() {
        if (initialized) ImGui_ImplVulkan_Shutdown();
        destroyOverlayObjects(device, renderPass, descriptorPool);
    }

    void newFrame() {
        if (initialized) ImGui_ImplVulkan_NewFrame();
    }

    void record(ImDrawData* drawData, RenderCommandList* commandList) {
        if (!initialized) return;
        if (fontUploadPending) {
            ImGui_ImplVulkan_DestroyFontUploadObjects();
            fontUploadPending = false;
        }
        if (!fontUploaded) {
            ImGui_ImplVulkan_CreateFontsTexture(commandBufferOutsideRenderPass(commandList));
            fontUploaded = true;
            fontUploadPending = true;
        }
        ImGui_ImplVulkan_RenderDrawData(drawData, commandBufferInsideRenderPass(commandList));
    }
};

Inspector::Inspector(RenderDevice* device, const RenderSwapChain* swapChain, UserConfiguration::GraphicsAPI graphicsAPI,
                     SDL_Window* sdlWindow)
    : device(device), swapChain(swapChain), graphicsAPI(graphicsAPI), sdlWindow(sdlWindow) {
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGui::StyleColorsDark();
    ImGuiIO& io = ImGui::GetIO();
    // The cursor belongs to the window's thread; the overlay's frames are built on the display-list thread.
    io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
    if (!iniFilenameUTF8().empty()) io.IniFilename = iniFilenameUTF8().c_str();
    // The font atlas is built now and uploaded with the first recording.
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    if (sdlWindow != nullptr) ImGui_ImplSDL2_InitForVulkan(sdlWindow);
    if (graphicsAPI == UserConfiguration::GraphicsAPI::Vulkan) {
        vulkan = std::make_unique<VulkanBackend>(device, swapChain);
    }
}

Inspector::~Inspector() {
    vulkan.reset();
    if (sdlWindow != nullptr) ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
}

void Inspector::setIniPath(const std::filesystem::path& path) {
    iniFilenameUTF8() = path.string();
    ImGui::GetIO().IniFilename = iniFilenameUTF8().c_str();
}

void Inspector::newFrame() {
    frameMutex.lock();
    if (sdlWindow != nullptr) {
        ImGui_ImplSDL2_NewFrame();
    } else if (swapChain != nullptr) {
        ImGui::GetIO().DisplaySize = ImVec2(float(swapChain->getWidth()), float(swapChain->getHeight()));
    }
    if (vulkan != nullptr) vulkan->newFrame();
    ImGui::NewFrame();
    gizmoContext.reset();
}

void Inspector::endFrame() {
    ImGui::Render();
    gizmoContext.endFrame();
    frameMutex.unlock();
}

void Inspector::draw(RenderCommandList* commandList) {
    std::lock_guard lock(frameMutex);
    ImDrawData* drawData = ImGui::GetDrawData();
    if (drawData == nullptr || vulkan == nullptr) return;
    vulkan->record(drawData, commandList);
}

bool Inspector::handleSdlEvent(const SDL_Event* event) {
    if (sdlWindow == nullptr) return false;
    const bool taken = ImGui_ImplSDL2_ProcessEvent(event);
    const ImGuiIO& io = ImGui::GetIO();
    return overlayConsumesEvent(event->type, taken, io.WantCaptureMouse, io.WantCaptureKeyboard);
}

void Inspector::checkVulkanResult(int32_t result) {
    if (result == 0) return;
    std::fprintf(stderr, "ImGui Vulkan Backend failed with error code 0x%X.\n", uint32_t(result));
}

}  // namespace PRISMO
