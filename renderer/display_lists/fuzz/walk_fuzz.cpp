// Walks arbitrary bytes placed in an RDRAM window laid out as the runtime's (the reservation and read-write size of
// the shared contracts, made by the platform layer) with every family's table, as high-level lists
// and as raw display-processor lists. The first input byte picks the family (bits 0-3), routes the second byte to
// the extended commands (bit 4) and attaches a framebuffer manager (bit 5); the rest is the list. Each input gets
// a fresh window, so writes the list makes (extended acknowledgements) never leak into the next input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "base/platform/vmem.h"
#include "fake_framebuffers.h"
#include "renderer/display_lists/interpreter.h"
#include "vantic_abi.h"

namespace {

// The whole reservation is mapped with no access beyond the read-write window, so stray reads fault as in the game.
class Window {
public:
    Window() : base_(static_cast<uint8_t*>(platform::reserve_memory(VANTIC_RESERVATION_SIZE))) {
        if (base_ == nullptr || !platform::protect_memory(base_, VANTIC_WINDOW_SIZE, platform::PageAccess::ReadWrite)) {
            __builtin_trap();
        }
    }
    ~Window() { platform::release_memory(base_, VANTIC_RESERVATION_SIZE); }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    uint8_t* get() const { return base_; }

private:
    uint8_t* base_;
};

constexpr uint64_t kWindow = VANTIC_WINDOW_SIZE;
constexpr uint32_t kListAt = 0x100000;

class NullSeam : public PRISMO::FrameSeam {
public:
    NullSeam() { workload.begin(0); }
    PRISMO::Workload& currentWorkload() override { return workload; }
    void advanceWorkload() override { workload.begin(0); }
    void submitShaderKey(const interop::RenderParams&) override {}
    void uploadDrawData(const PRISMO::Workload&, const std::vector<PRISMO::UploadRecord>&) override {}
    PRISMO::Workload workload;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 1 << 16) return 0;
    Window window;
    uint8_t* rdram = window.get();
    const uint32_t family = (data[0] & 0x0F) % PRISMO::GBIFamily::FamilyCount;
    const bool routed = (data[0] & 0x10) != 0, framebuffers = (data[0] & 0x20) != 0;
    const uint8_t routedByte = data[1];
    data += 2;
    size -= 2;
    std::memcpy(rdram + kListAt, data, size);
    // The list also names segments and addresses anywhere: fill the first page so reads find data too.
    std::memcpy(rdram, data, std::min<size_t>(size, 4096));

    NullSeam seam;
    PRISMO::test::FakeFramebufferManager framebufferManager;
    uint32_t mi = 0;
    PRISMO::State state(PRISMO::RdramView(rdram, kWindow), &mi, [] {});
    PRISMO::Interpreter interpreter(PRISMO::MicrocodeDatabase{});
    state.setup(&seam);
    if (framebuffers) state.framebufferManager = &framebufferManager;
    interpreter.setup(&state);
    interpreter.setCommandBudget(1 << 14);
    PRISMO::GBI table;
    PRISMO::fillTable(&table, family);
    interpreter.forceGBI(&table);
    if (table.reset) table.reset(&state);
    if (routed) state.enableExtendedGBI(routedByte);
    interpreter.processDisplayLists(kListAt);
    interpreter.processRDPLists(kListAt, kListAt + uint32_t(size));
    return 0;
}
