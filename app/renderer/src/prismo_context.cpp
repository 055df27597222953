/*
 * Brings up a renderer for the game window and feeds it the console's work. The constructor tries
 * the APIs in turn, and the first success is published to the menus and attached to the
 * post-processing, high frame rate and widescreen code. After that, display lists and screen
 * updates pass through to the application object, which reads the video registers through pointers
 * into this context's own copy. Menu-facing values live at file level behind atomics or locks,
 * because they are read without a context. Teardown runs in reverse: handles are withdrawn first,
 * then the application goes, then its services.
 */
#include "app/renderer/prismo_context.h"

#include <SDL2/SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "app/hifps/hifps.h"
#include "app/renderer/api_override.h"
#include "app/renderer/api_request.h"
#include "app/renderer/shader_presets.h"
#include "app/widescreen/widescreen.h"
#include "base/platform/log.h"
#include "base/platform/system_info.h"
#include "console/os/events.h"
#include "console/os/vi.h"
#include "game/settings/graphics_settings.h"
#include "renderer/texture_cache/texture_cache.h"
#include "vantic_abi.h"

namespace qvc::renderer {
namespace {

using palimon::renderer::WindowMode;

// Guards the name below, a string that cannot be read while another thread replaces it.
std::mutex g_active_api_mutex;
std::string g_active_api_name;
std::atomic<int> device_max_msaa{0};
std::atomic<bool> sample_positions_supported{false};
std::atomic<bool> high_precision_fb_enabled{false};
// Held while queued pack actions are applied, so set_texture_pack_mods waits until the lookups are
// no longer in use.
std::mutex texture_pack_mods_mutex;
ModLookup texture_pack_mods;

// The preset saved in the game-specific settings, selected once the renderer runs; one that no longer loads is
// reported and forgotten, and the game is drawn without post-processing.
void restore_saved_shader_preset() {
    qvc::ExtraGraphicsConfig extra = qvc::get_extra_graphics_config();
    if (extra.shader.empty() || extra.shader == "off" || extra.shader == "none") {
        return;
    }
    std::string error;
    // Works on the published handle, so set_postfx_handle must have run before; with a null handle
    // this would fail and the saved preset would be erased below.
    if (set_shader_preset(extra.shader, &error)) {
        return;
    }
    std::fprintf(stderr, "[shaders] could not restore preset '%s': %s\n", extra.shader.c_str(), error.c_str());
    // Stored back empty, so the next start doesn't try the same broken preset again.
    extra.shader.clear();
    qvc::set_extra_graphics_config(extra);
}

// Task addresses are physical offsets into RDRAM.
constexpr std::uint32_t kPhysicalMask = 0x3FFFFFF;

// The memories and registers of the console that this renderer never sees written.
std::uint8_t dummy_rom_header[64] = {};
std::uint8_t DMEM[4096] = {};
std::uint8_t IMEM[4096] = {};
std::uint32_t MI_INTR_REG = 0;
std::uint32_t DPC_START_REG = 0, DPC_END_REG = 0, DPC_CURRENT_REG = 0, DPC_STATUS_REG = 0, DPC_CLOCK_REG = 0,
              DPC_BUFBUSY_REG = 0, DPC_PIPEBUSY_REG = 0, DPC_TMEM_REG = 0;

void dummy_check_interrupts() {}

// Collects the addresses the renderer works through. The video registers are the caller's, so they
// must live as long as the renderer; the remaining registers and memories are file-level dummies
// shared by every context.
PRISMO::Core make_core(std::uint8_t* rdram, void* window, palimon::ViRegisters& vi) {
    PRISMO::Core core;
    core.window = static_cast<SDL_Window*>(window);
    core.romHeader = dummy_rom_header;
    core.rdram = rdram;
    core.dmem = DMEM;
    core.imem = IMEM;
    core.miInterruptReg = &MI_INTR_REG;
    core.dpcStartReg = &DPC_START_REG;
    core.dpcEndReg = &DPC_END_REG;
    core.dpcCurrentReg = &DPC_CURRENT_REG;
    core.dpcStatusReg = &DPC_STATUS_REG;
    core.dpcClockReg = &DPC_CLOCK_REG;
    core.dpcBufBusyReg = &DPC_BUFBUSY_REG;
    core.dpcPipeBusyReg = &DPC_PIPEBUSY_REG;
    core.dpcTmemReg = &DPC_TMEM_REG;
    core.viStatusReg = &vi.status;
    core.viOriginReg = &vi.origin;
    core.viWidthReg = &vi.width;
    core.viIntrReg = &vi.v_intr;
    core.viCurrentLineReg = &vi.v_current;
    core.viBurstReg = &vi.burst;
    core.viVSyncReg = &vi.v_sync;
    core.viHSyncReg = &vi.h_sync;
    core.viLeapReg = &vi.leap;
    core.viHStartReg = &vi.h_start;
    core.viVStartReg = &vi.v_start;
    core.viVBurstReg = &vi.v_burst;
    core.viXScaleReg = &vi.x_scale;
    core.viYScaleReg = &vi.y_scale;
    core.checkInterrupts = dummy_check_interrupts;
    return core;
}

// The renderer's own settings file stays unused: the game's settings fill its configuration.
PRISMO::ApplicationConfiguration application_configuration() {
    PRISMO::ApplicationConfiguration config;
    config.appId = "prismo";
    config.detectDataPath = true;
    config.useConfigurationFile = false;
    return config;
}

}  // namespace

void set_active_api_name(const std::string& text) {
    std::lock_guard lock(g_active_api_mutex);
    g_active_api_name = text;
}

std::string active_api_name() {
    std::lock_guard lock(g_active_api_mutex);
    return g_active_api_name;
}

int PRISMOMaxMSAA() { return device_max_msaa.load(); }
bool PRISMOSamplePositionsSupported() { return sample_positions_supported.load(); }
bool PRISMOHighPrecisionFBEnabled() { return high_precision_fb_enabled.load(); }

void set_texture_pack_mods(ModLookup mods) {
    std::lock_guard lock(texture_pack_mods_mutex);
    texture_pack_mods = std::move(mods);
}

std::unique_ptr<palimon::renderer::RendererContext> create_render_context(std::uint8_t* rdram,
                                                                          palimon::renderer::WindowHandle window,
                                                                          bool developer_mode) {
    return std::make_unique<PRISMOContext>(rdram, window, developer_mode);
}

// Only the addresses of vi_regs are taken here, since core is declared, and so initialised, before
// it. The values arrive with the first assignment in the body.
PRISMOContext::PRISMOContext(std::uint8_t* rdram, palimon::renderer::WindowHandle window, bool developer_mode)
    : core(make_core(rdram, window.window, vi_regs)) {
    vi_regs = palimon::renderer::get_vi_regs();
    const ApiRequest request = requested_api(api_override(), palimon::renderer::get_graphics_config().api_option);
    report_unavailable_api(request);
    const GraphicsApi requested = request.api;
    // Each failed attempt is discarded before the next begins. When all fail, app stays null,
    // valid() answers false, and setup_result keeps the code of the last failure.
    const RetryOutcome outcome = setup_with_retries(
        apis_available_here(apis_to_try(requested)), [&](RendererAPI api) { return attempt(api, developer_mode); },
        [&] { discard(); });
    setup_result = outcome.result;
    chosen_api = outcome.chosen;
    if (outcome.succeeded >= 0) {
        publish_running(requested);
    }
}

PRISMOContext::~PRISMOContext() {
    // Comes before discard so that menu calls find no renderer. Taking the preset lock also waits
    // for a preset call already under way, which would otherwise lose the application beneath it.
    set_postfx_handle(nullptr);
    discard();
}

// Builds a fresh set of services and an application for one API. The services come first because
// the application is constructed with a reference to them, and the configuration must be filled in
// before setup() runs.
Attempt PRISMOContext::attempt(RendererAPI api, bool developer_mode) {
    discard();
    services = std::make_unique<PRISMO::ProductionServices>();
    services->setWindowListener(this);
    services->bindConsole(core, VANTIC_WINDOW_SIZE);
    app = std::make_unique<PRISMO::Application>(core, application_configuration(), *services,
                                                platform::logical_cpu_count());
    set_application_user_config(app->userConfig, palimon::renderer::get_graphics_config());
    // Written after the player's settings. set_application_user_config touches neither this field
    // nor graphicsAPI, so later setting changes leave both as they were at set-up.
    app->userConfig.developerMode = developer_mode;
    app->enhancementConfig.f3dex.forceBranch = true;
    app->enhancementConfig.textures.scaleLOD = true;
    app->userConfig.graphicsAPI = api;
    Attempt result;
    result.result = app->setup();
    // Read back from the application, as it may have settled on another API than the one asked
    // for.
    result.chosen = app->chosenGraphicsAPI;
    return result;
}

// The input filter goes first, so the main thread never reaches an application being destroyed; the application
// goes before the services whose pieces it may still hold.
void PRISMOContext::discard() {
    // Also runs before the first attempt and after failed ones, so either pointer may still be
    // null, as may the window.
    if (services != nullptr && services->window() != nullptr) {
        services->window()->removeSdlEventFilter();
    }
    if (app != nullptr) {
        // Needs the handle of a living application, hence before the reset. It also runs for
        // attempts that failed and were never attached.
        qvc::widescreen::detach(app->handle());
        qvc::hifps::detach(app->handle());
    }
    app.reset();
    services.reset();
}

// Runs once, after a successful set-up, and needs app, device and window to exist. The handle is
// published before the saved preset is restored, because the restore goes through it.
void PRISMOContext::publish_running(GraphicsApi requested) {
    const PRISMO::RenderDeviceDescription& description = app->device->getDescription();
    const char* chosen = graphics_api_name(chosen_api);
    // The shift by 20 turns bytes into megabytes: 8589934592 becomes 8192.
    platform::log::print(platform::log::Area::Renderer,
                         "graphics API: %s (requested %s), device: %s, driver 0x%llX, VRAM %llu MB", chosen,
                         graphics_api_name(requested), description.name.c_str(),
                         static_cast<unsigned long long>(description.driverVersion),
                         static_cast<unsigned long long>(description.dedicatedVideoMemory >> 20));
    set_active_api_name(std::string(chosen) + " - " + description.name);
    services->window()->setFullScreen(palimon::renderer::get_graphics_config().wm_option == WindowMode::Fullscreen);
    // Only the presence of the variable counts, not its value.
    const bool forced = std::getenv("QVC_FORCE_MSAA") != nullptr;
    sample_positions_supported = forced || app->device->getCapabilities().sampleLocations;
    device_max_msaa = probe_max_msaa(*app->device, forced);
    high_precision_fb_enabled = app->usesHDR;
    set_postfx_handle(app->handle());
    restore_saved_shader_preset();
    qvc::hifps::attach(app->handle());
    qvc::widescreen::attach(app->handle());
}

// Needs a context that came up, since window and application are used unchecked. Returns false
// when nothing differs. Otherwise the new values are written into the configuration first and then
// announced to the application; the multisampling update follows only when that option changed.
bool PRISMOContext::update_config(const GraphicsConfig& old_config, const GraphicsConfig& new_config) {
    const ConfigUpdate update = plan_config_update(old_config, new_config);
    if (!update.changed) {
        return false;
    }
    if (update.full_screen.has_value()) {
        services->window()->setFullScreen(*update.full_screen);
    }
    set_application_user_config(app->userConfig, new_config);
    app->updateUserConfig(true);
    if (update.multisampling) {
        app->updateMultisampling();
    }
    return true;
}

void PRISMOContext::enable_instant_present() {
    app->enhancementConfig.presentation.mode = PRISMO::PresentationMode::PresentEarly;
    app->updateEnhancementConfig();
}

namespace {
// Both flags are file-level and never cleared, so game_picture_shown stays true even after the
// renderer is replaced.
std::atomic<bool> display_list_seen{false};
std::atomic<bool> picture_shown{false};
}  // namespace

bool game_picture_shown() { return picture_shown.load(); }

// Runs one graphics task. Queued texture packs are applied first so that this list is already
// drawn with them, and the microcode is loaded before the list that relies on it is processed.
void PRISMOContext::send_dl(const OSTask* task) {
    display_list_seen.store(true);
    apply_texture_pack_actions();
    // The mask strips the segment bits of a console address: 0x80123456 becomes 0x00123456, an
    // offset into RDRAM.
    services->loadTask(task->ucode & kPhysicalMask, task->ucode_data & kPhysicalMask);
    qvc::hifps::before_display_list(task->data_ptr & kPhysicalMask);
    app->processDisplayLists(task->data_ptr & kPhysicalMask, 0, true);
}

void PRISMOContext::apply_texture_pack_actions() {
    std::lock_guard lock(texture_pack_mods_mutex);
    // Returning here leaves the queue untouched, so actions queued before the lookups or the cache
    // exist are applied by a later display list.
    if (!texture_pack_mods.order_index || services->textureCache() == nullptr) {
        return;
    }
    PRISMO::TextureCache* cache = services->textureCache();
    ReplacementTarget target;
    // Captures the bare cache pointer, which is enough because target doesn't outlive this call.
    target.load = [cache](const std::vector<PRISMO::ReplacementDirectory>& directories) {
        cache->loadReplacementDirectories(directories);
    };
    target.clear = [cache] { cache->clearReplacementDirectories(); };
    check_texture_pack_actions(texture_packs, texture_pack_mods, target);
}

void PRISMOContext::update_screen() {
    // Refreshes the copy in place. The renderer holds pointers to these fields, so this must come
    // before updateScreen or it would show the previous state.
    vi_regs = palimon::renderer::get_vi_regs();
    services->window()->sdlCheckFilterInstallation();
    app->updateScreen();
    // Screen updates before the first display list don't count as a game picture.
    if (display_list_seen.load()) {
        picture_shown.store(true);
    }
}

// Ends the application but keeps the object; the destructor frees it. The handle is withdrawn
// first so that menus stop reaching a renderer that is ending.
void PRISMOContext::shutdown() {
    set_postfx_handle(nullptr);
    if (app != nullptr) {
        app->end();
    }
}

std::uint32_t PRISMOContext::get_display_framerate() const { return services->swapChainRate(); }

float PRISMOContext::get_resolution_scale() const {
    return resolution_scale(app->userConfig, services->swapChainHeight());
}

// Installed in every mode: without developer mode F1 still says why no overlay opens.
bool PRISMOContext::usesWindowMessageFilter() { return app != nullptr; }

// The developer overlay sees the window's events first and may keep them from the game.
bool PRISMOContext::sdlEventFilter(SDL_Event* event) {
    constexpr int FirstKey = SDL_SCANCODE_F1, LastKey = SDL_SCANCODE_F4;
    if (app == nullptr) {
        return false;
    }
    if (!app->userConfig.developerMode) {
        if (event->type == SDL_KEYDOWN && event->key.keysym.scancode == FirstKey) {
            app->functionKeyPressed(0);
        }
        return false;
    }
    if (services->overlayEvent(event)) {
        return true;
    }
    if (event->type != SDL_KEYDOWN) {
        return false;
    }
    const int scancode = event->key.keysym.scancode;
    // Scancodes F1 to F4 are consecutive, so they become 0 to 3: F3 gives 2. Other keys go on to
    // the game, and so does a function key the application doesn't take.
    return scancode >= FirstKey && scancode <= LastKey && app->functionKeyPressed(uint32_t(scancode - FirstKey));
}

}  // namespace qvc::renderer
