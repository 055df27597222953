#pragma once
// Mod code translated to host code at load time by the live generator.
#include <memory>
#include <unordered_map>
#include <vector>

#include "game/mods/mod_handle.h"
#include "translator/live/live_generator.h"

namespace vantic::mods {

// What translated mod code calls in the runtime and the mod system.
struct ModCodeHandleInputs {
    std::uint32_t base_event_index = 0;
    void (*vantic_trigger_event)(std::uint8_t* rdram, vantic_context* ctx, std::uint32_t event_index) = nullptr;
    vantic_func_t (*get_function)(std::int32_t vram) = nullptr;
    void (*cop0_status_write)(vantic_context* ctx, std::uint32_t value) = nullptr;
    gpr (*cop0_status_read)(vantic_context* ctx) = nullptr;
    void (*switch_error)(const char* func, std::uint32_t vram, std::uint32_t jtbl) = nullptr;
    void (*do_break)(std::uint32_t vram) = nullptr;
    std::int32_t* reference_section_addresses = nullptr;
};

// The runtime's services for mod code.
ModCodeHandleInputs runtime_code_inputs(std::uint32_t base_event_index);

class LiveVanticilerCodeHandle final : public ModCodeHandle {
public:
    using HookMap = std::unordered_map<std::size_t, std::size_t>;
    // Functions listed in the hook maps (function index -> slot) call run_hook at their entry or before they
    // return. Re-translated game code names the game section each of its sections stands for and reads the
    // runtime's section table in place of a table of its own.
    LiveVanticilerCodeHandle(const N64Vantic::Context& context, const ModCodeHandleInputs& inputs,
                             HookMap entry_hooks = {}, HookMap return_hooks = {},
                             std::vector<std::size_t> game_section_indices = {}, bool retranslation = false);
    bool good() override { return ready; }
    std::uint32_t get_api_version() override { return 1; }
    void set_imported_function(std::uint64_t import_index, GenericFunction function) override;
    CodeModLoadError populate_reference_symbols(const N64Vantic::Context& context, std::string& detail) override;
    std::uint32_t get_base_event_index() override { return base_event_index; }
    void set_local_section_address(std::uint64_t section_index, std::int32_t address) override;
    GenericFunction get_function_handle(std::uint64_t function_index) override;

private:
    std::uint32_t base_event_index = 0;
    N64Vantic::LiveGeneratorOutput translation;
    bool ready = false;
    std::unique_ptr<std::int32_t[]> local_section_addresses;
    std::size_t num_sections = 0;
};

}  // namespace vantic::mods
