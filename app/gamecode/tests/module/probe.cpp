// Reads the host table through the module's own names, so a test can compare them with the host's layout.
#include "qvc_game_host.h"

// C linkage and default visibility keep the plain name in the symbol table, where the test looks
// it up.
#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
// Stops at the first difference or at the end of a, so b is not read past its terminator: "ab"
// against "abc" ends comparing 0 with 'c' and gives false.
bool same(const char* a, const char* b) {
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}
#define PROBE_NAME(name) #name,
const char* const library_names[] = {QVC_LIBRARY_CALLS(PROBE_NAME)};
#undef PROBE_NAME
}  // namespace

PROBE_EXPORT const char* probe_library_name(int i) {
    // The null past the last index is what ends the test's walk over the names.
    return i >= 0 && i < QVC_LIBRARY_CALL_COUNT ? library_names[i] : nullptr;
}

// The entry the module calls for each name, read through the named slot.
PROBE_EXPORT const void* probe_library_entry(const char* name) {
// Pastes the name onto QVC_SLOT_, so the index comes from the module's header and not from the
// test. qvc_host must already be set, which is why qvc_game_init has to run first.
#define PROBE_ENTRY(call)                                                         \
    if (same(name, #call)) {                                                      \
        return reinterpret_cast<const void*>(qvc_host->library[QVC_SLOT_##call]); \
    }
    QVC_LIBRARY_CALLS(PROBE_ENTRY)
#undef PROBE_ENTRY
    return nullptr;
}

PROBE_EXPORT const void* probe_host_function(const char* name) {
// The field is read at the offset the module's header gives it; a name that is not listed falls
// through to null.
#define PROBE_FIELD(field)                                     \
    if (same(name, #field)) {                                  \
        return reinterpret_cast<const void*>(qvc_host->field); \
    }
    PROBE_FIELD(cop0_w)
    PROBE_FIELD(cop0_r)
    PROBE_FIELD(switch_error)
    PROBE_FIELD(do_break)
    PROBE_FIELD(get_function)
    PROBE_FIELD(syscall)
    PROBE_FIELD(pause_self)
    PROBE_FIELD(ws_on_bg_load)
    PROBE_FIELD(memcpy)
    PROBE_FIELD(memmove)
    PROBE_FIELD(memset)
    PROBE_FIELD(memcmp)
    PROBE_FIELD(vprintf)
    PROBE_FIELD(fegetround)
    PROBE_FIELD(fesetround)
    PROBE_FIELD(sqrtf)
    PROBE_FIELD(sqrt)
    PROBE_FIELD(abort)
#undef PROBE_FIELD
    return nullptr;
}

extern "C" void osSendMesg_vantic(uint8_t* rdram, vantic_context* ctx);
extern "C" void qvc_ws_on_bg_load_vantic(uint8_t* rdram, vantic_context* ctx);
// Declared by hand with C linkage, so the calls below link by plain name.
extern "C" void* memset(void* to, int value, size_t count);
extern "C" double sqrt(double value);

// Calls that go through the module's forwarders.
PROBE_EXPORT void probe_send_mesg(uint8_t* rdram, vantic_context* ctx) { osSendMesg_vantic(rdram, ctx); }
PROBE_EXPORT void probe_bg_load(uint8_t* rdram, vantic_context* ctx) { qvc_ws_on_bg_load_vantic(rdram, ctx); }
PROBE_EXPORT void* probe_memset(void* to, int value, size_t count) { return memset(to, value, count); }
PROBE_EXPORT double probe_sqrt(double value) { return sqrt(value); }
