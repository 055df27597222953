// Walks arbitrary bytes placed in the runtime's real RDRAM window with every family's table, as high-level lists
// and as raw display-processor lists. The first input byte picks the family; the rest is the list.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "PRISMO/display_lists/interpreter.h"
#include "palimon/rdram.h"
#include "vantic_abi.h"

namespace {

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

uint8_t* window() {
    static uint8_t* base = palimon::reserve_rdram();
    return base;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t* rdram = window();
    if (rdram == nullptr || size < 1 || size > 1 << 16) return 0;
    const uint32_t family = data[0] % PRISMO::GBIFamily::FamilyCount;
    std::memcpy(rdram + kListAt, data + 1, size - 1);
    // The list also names segments and addresses anywhere: fill the first page so reads find data too.
    std::memcpy(rdram, data + 1, std::min<size_t>(size - 1, 4096));

    NullSeam seam;
    uint32_t mi = 0;
    PRISMO::State state(PRISMO::RdramView(rdram, kWindow), &mi, [] {});
    PRISMO::Interpreter interpreter(PRISMO::MicrocodeDatabase{});
    state.setup(&seam);
    interpreter.setup(&state);
    interpreter.setCommandBudget(1 << 14);
    PRISMO::GBI table;
    PRISMO::fillTable(&table, family);
    interpreter.forceGBI(&table);
    if (table.reset) table.reset(&state);
    interpreter.processDisplayLists(kListAt);
    interpreter.processRDPLists(kListAt, kListAt + uint32_t(size - 1));

    std::memset(rdram + kListAt, 0, size - 1);
    std::memset(rdram, 0, std::min<size_t>(size - 1, 4096));
    return 0;
}
