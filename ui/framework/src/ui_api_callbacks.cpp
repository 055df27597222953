// The drain of queued element callbacks: each entry becomes a 16-byte record on the guest stack and the mod's
// function runs with the entry's context open.
#include <cstring>

#include "console/runtime/overlays.h"
#include "ui/core/ui_callbacks.h"
#include "ui/framework/ui_api.h"
#include "ui_api_guest.h"

namespace vanticui {
namespace {

// Copies the bit pattern and does not convert the number, so 1.0f becomes 0x3F800000 and the mod
// can read the word back as a float.
uint32_t float_bits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

}  // namespace

// Returns false for event types mods do not receive, with the type and first two words already
// overwritten. The third word is set for Drag alone, so callers must not rely on it otherwise.
bool convert_event(const Event& event, VanticuiEventData& data) {
    data.type = uint32_t(event.type);
    data.words[0] = data.words[1] = 0;
    switch (event.type) {
        case EventType::Click: {
            // std::get throws when the variant holds another alternative, so an event's type and
            // its payload must agree.
            const auto& click = std::get<EventClick>(event.variant);
            data.words[0] = float_bits(click.x);
            data.words[1] = float_bits(click.y);
            return true;
        }
        case EventType::Focus:
            data.words[0] = std::get<EventFocus>(event.variant).active ? 1 : 0;
            return true;
        case EventType::Hover:
            data.words[0] = std::get<EventHover>(event.variant).active ? 1 : 0;
            return true;
        case EventType::Enable:
            data.words[0] = std::get<EventEnable>(event.variant).active ? 1 : 0;
            return true;
        case EventType::Drag: {
            const auto& drag = std::get<EventDrag>(event.variant);
            data.words[0] = float_bits(drag.x);
            data.words[1] = float_bits(drag.y);
            data.words[2] = uint32_t(drag.phase);
            return true;
        }
        case EventType::Update:
            return true;
        default:
            return false;
    }
}

}  // namespace vanticui

extern "C" void vantic_run_ui_callbacks(uint8_t* rdram, vantic_context* ctx) {
    using namespace vanticui;
    // With sp at 0x80100020 the record fills 0x80100020 to 0x8010002F and the mod's function
    // starts with sp at 0x80100010. The 16 bytes below the record are the area a callee may use to
    // store a0-a3, so lowering sp keeps the record from being overwritten.
    const gpr saved_sp = ctx->r29;
    const uint32_t record = uint32_t(saved_sp);
    // Checked once for the whole loop, because write_word does no check of its own.
    guest::check_range(record, 16, "the callback record on the stack");
    ctx->r29 = saved_sp - 16;
    while (std::optional<QueuedCallback> entry = take_queued_ui_callback()) {
        VanticuiEventData data{};
        if (!convert_event(entry->event, data)) continue;
        guest::write_word(rdram, record, data.type);
        // The word at record + 12 is written for drags only; for other events it keeps whatever
        // the stack held.
        for (int i = 0; i < 3; ++i) {
            if (i < 2 || entry->event.type == EventType::Drag)
                guest::write_word(rdram, record + 4 + i * 4, data.words[i]);
        }
        ContextId context{entry->callback.context};
        context.open();
        // Guest registers are 64 bits wide and hold 32-bit words sign-extended, hence the double
        // cast. The mod's function receives the element id, the record's address and its user
        // data.
        ctx->r4 = gpr(int64_t(int32_t(entry->resource.slot_id)));
        ctx->r5 = gpr(int64_t(int32_t(record)));
        ctx->r6 = gpr(int64_t(int32_t(entry->callback.userdata)));
        get_function(int32_t(entry->callback.callback))(rdram, ctx);
        context.close();
    }
    ctx->r29 = saved_sp;
}
