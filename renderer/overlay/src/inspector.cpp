#include "renderer/overlay/inspector.h"

#include <SDL2/SDL.h>
#include <backends/imgui_impl_sdl.h>
#include <backends/imgui_impl_vulkan.h>
#include <imgui.h>

#include <cfloat>
#include <cstdio>
#include <string>

#include "base/platform/clipboard.h"
#include "gizmo_drawing.h"
#include "imgui_vulkan_shim.h"
#include "vulkan_access.h"

namespace PRISMO {
namespace {

// The layout file's path as ImGui reads it, for the life of the process: ImGui keeps the pointer.
std::string& iniFilenameUTF8() {
    static std::string path;
    return path;
}

constexpr uint32_t kImagesInFlight = 2;

void reportVulkanResult(VkResult result) { Inspector::checkVulkanResult(int32_t(result)); }

// SDL's left, middle and right buttons as ImGui numbers them.
int libraryButton(uint8_t sdlButton) {
    switch (sdlButton) {
        case SDL_BUTTON_LEFT:
            return 0;
        case SDL_BUTTON_RIGHT:
            return 1;
        case SDL_BUTTON_MIDDLE:
            return 2;
        default:
            return -1;
    }
}

// The mouse as the window's events leave it: position in the window, buttons held and pressed since the last frame.
template <typename Mouse>
void noteMouse(Mouse& mouse, const SDL_Event* event, uint32_t windowId) {
    switch (event->type) {
        case SDL_MOUSEMOTION:
            if (event->motion.windowID == windowId)
                mouse.position = std::make_pair(float(event->motion.x), float(event->motion.y));
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            const int button = libraryButton(event->button.button);
            if (button < 0 || event->button.windowID != windowId) break;
            const bool down = event->type == SDL_MOUSEBUTTONDOWN;
            mouse.held[button] = down;
            if (down) mouse.pressed[button] = true;
            mouse.position = std::make_pair(float(event->button.x), float(event->button.y));
            break;
        }
        case SDL_WINDOWEVENT:
            if (event->window.event == SDL_WINDOWEVENT_LEAVE) mouse.position.reset();
            break;
        default:
            break;
    }
}

// Keys held, and keys pressed since the last frame, from the window's events.
template <typename Keys>
void noteKey(Keys& keys, const SDL_Event* event, uint32_t windowId) {
    if (event->type != SDL_KEYDOWN && event->type != SDL_KEYUP) return;
    const size_t scancode = size_t(event->key.keysym.scancode);
    if (scancode >= keys.held.size() || event->key.windowID != windowId) return;
    const bool down = event->type == SDL_KEYDOWN;
    keys.held[scancode] = down;
    if (down) keys.pressed[scancode] = true;
}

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

// ImGui's Vulkan back end on the renderer's device, with the render pass and descriptor pool made for it.
// The font is uploaded in the first recording, where a command buffer exists, and its staging memory is freed in
// the next one, after the present thread has waited for the first.
struct Inspector::VulkanBackend {
    RenderDevice* device = nullptr;
    std::optional<VulkanOverlayTarget> target;
    VkRenderPass renderPass = VK_NULL_HANDLE;
    VkDescriptorPool descriptorPool = VK_NULL_HANDLE;
    bool initialized = false;
    bool fontUploaded = false;
    bool fontUploadPending = false;

    VulkanBackend(RenderDevice* device, const RenderSwapChain* swapChain)
        : device(device), target(vulkanOverlayTarget(device, swapChain)) {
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

    // The present thread may have recordings of the overlay in flight; their buffers and font go with ImGui's back end.
    ~VulkanBackend() {
        if (target) waitForOverlayQueue(*target);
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
    // The window's thread owns the clipboard and frames are built on another thread: copied text waits for that
    // thread, and pasting reads the copy it last took.
    io.ClipboardUserData = &pasted;
    io.SetClipboardTextFn = [](void*, const char* text) { platform::request_clipboard_text(text); };
    io.GetClipboardTextFn = [](void* userData) {
        auto* text = static_cast<std::string*>(userData);
        *text = platform::clipboard_text();
        return text->c_str();
    };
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
        windowFrame();
    } else if (swapChain != nullptr) {
        ImGui::GetIO().DisplaySize = ImVec2(float(swapChain->getWidth()), float(swapChain->getHeight()));
    }
    if (vulkan != nullptr) vulkan->newFrame();
    ImGui::NewFrame();
    gizmoContext.reset();
}

// What ImGui's SDL back end does at a new frame, from the window's events only: its own version asks the
// window system for the mouse, from this thread, and only while SDL names a focused window, which a window on a
// display without a window manager may never be.
void Inspector::windowFrame() {
    ImGuiIO& io = ImGui::GetIO();
    int width = 0, height = 0;
    SDL_GetWindowSize(sdlWindow, &width, &height);
    if (SDL_GetWindowFlags(sdlWindow) & SDL_WINDOW_MINIMIZED) width = height = 0;
    io.DisplaySize = ImVec2(float(width), float(height));
    io.DisplayFramebufferScale = ImVec2(1.0f, 1.0f);
    const uint64_t frequency = SDL_GetPerformanceFrequency();
    const uint64_t now = SDL_GetPerformanceCounter();
    io.DeltaTime = lastFrameCounter > 0 && now > lastFrameCounter
                       ? float(double(now - lastFrameCounter) / double(frequency))
                       : 1.0f / 60.0f;
    lastFrameCounter = now;
    io.MousePos = mouse.position ? ImVec2(mouse.position->first, mouse.position->second) : ImVec2(-FLT_MAX, -FLT_MAX);
    // A press and release between two frames still counts as held for one.
    for (int button = 0; button < 3; button++) {
        io.MouseDown[button] = mouse.held[button] || mouse.pressed[button];
        mouse.pressed[button] = false;
    }
    // Likewise a key pressed and released between two frames, such as a quick F4.
    for (size_t scancode = 0; scancode < keys.held.size(); scancode++) {
        io.KeysDown[scancode] = keys.held[scancode] || keys.pressed[scancode];
        keys.pressed[scancode] = false;
    }
}

void Inspector::endFrame() {
    // The guides lie under the overlay's windows, over the game.
    gizmos::drawShapes(gizmoContext, *ImGui::GetBackgroundDrawList());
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
    noteMouse(mouse, event, SDL_GetWindowID(sdlWindow));
    noteKey(keys, event, SDL_GetWindowID(sdlWindow));
    const bool taken = ImGui_ImplSDL2_ProcessEvent(event);
    const ImGuiIO& io = ImGui::GetIO();
    return overlayConsumesEvent(event->type, taken, io.WantCaptureMouse, io.WantCaptureKeyboard);
}

void Inspector::checkVulkanResult(int32_t result) {
    if (result == 0) return;
    std::fprintf(stderr, "ImGui Vulkan Backend failed with error code 0x%X.\n", uint32_t(result));
}

}  // namespace PRISMO
