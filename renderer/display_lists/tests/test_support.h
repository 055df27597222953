#pragma once
// Test support: an 8 MiB RDRAM buffer written in host-word order, a recording frame seam, and a hub wired to both.
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "renderer/display_lists/interpreter.h"

namespace PRISMO::test {

constexpr uint32_t kRdramSize = 8 << 20;

struct Rdram {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kRdramSize, 0);
    RdramView view() { return RdramView(bytes.data(), bytes.size()); }
    void word(uint32_t address, uint32_t value) { std::memcpy(&bytes[address], &value, 4); }
    void half(uint32_t address, uint16_t value) { std::memcpy(&bytes[address ^ 2], &value, 2); }
    void byte(uint32_t address, uint8_t value) { bytes[address ^ 3] = value; }
    void command(uint32_t address, uint32_t w0, uint32_t w1) {
        word(address, w0);
        word(address + 4, w1);
    }
    // A console s15.16 matrix from row-form values.
    void matrix(uint32_t address, const float (&m)[4][4]) {
        for (int r = 0; r < 4; r++)
            for (int c = 0; c < 4; c++) {
                const int32_t fixed = int32_t(m[r][c] * 65536.0f);
                half(address + r * 8 + c * 2, uint16_t(uint32_t(fixed) >> 16));
                half(address + 32 + r * 8 + c * 2, uint16_t(fixed));
            }
    }
    void vertex(uint32_t address, int16_t x, int16_t y, int16_t z, int16_t s = 0, int16_t t = 0,
                uint32_t rgba = 0xFFFFFFFF) {
        half(address, uint16_t(x));
        half(address + 2, uint16_t(y));
        half(address + 4, uint16_t(z));
        half(address + 6, 0);
        half(address + 8, uint16_t(s));
        half(address + 10, uint16_t(t));
        word(address + 12, rgba);
    }
};

// Single-thread stand-in for the workload queue, shader cache and uploader: advanced workloads are kept.
class RecordingSeam : public FrameSeam {
public:
    RecordingSeam() { current->begin(0); }
    Workload& currentWorkload() override { return *current; }
    void advanceWorkload() override {
        advanced.push_back(std::move(current));
        current = std::make_unique<Workload>();
    }
    void submitShaderKey(const interop::RenderParams& key) override { keys.push_back(key); }
    void uploadDrawData(const Workload&, const std::vector<UploadRecord>& records) override {
        uploads.push_back(records);
    }

    Present* currentPresent() override { return &present; }
    void advancePresent() override { presents.push_back(present); }

    std::unique_ptr<Workload> current = std::make_unique<Workload>();
    std::vector<std::unique_ptr<Workload>> advanced;
    Present present;
    std::vector<Present> presents;
    std::vector<interop::RenderParams> keys;
    std::vector<std::vector<UploadRecord>> uploads;
};

struct Harness {
    explicit Harness(MicrocodeDatabase database = MicrocodeDatabase{})
        : interpreter(std::move(database)), state(rdram.view(), &mi, [this] { callbacks++; }) {
        state.setup(&seam);
        interpreter.setup(&state);
    }
    // Picks a family's table without identification.
    GBI* useFamily(uint32_t family) {
        table = std::make_unique<GBI>();
        fillTable(table.get(), family);
        interpreter.forceGBI(table.get());
        return table.get();
    }
    void run(uint32_t address) {
        state.rsp->reset();
        if (table && table->reset) table->reset(&state);
        interpreter.processDisplayLists(address);
    }

    Rdram rdram;
    uint32_t mi = 0;
    int callbacks = 0;
    RecordingSeam seam;
    Interpreter interpreter;
    State state;
    std::unique_ptr<GBI> table;
};

}  // namespace PRISMO::test
