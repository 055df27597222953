#pragma once
// The test cartridge's frame as the state hub reads it: its memory with the projection, vertices, texture and list
// that the cartridge's game code writes for a frame, and a frame seam that keeps the workloads the full syncs hand
// over.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "renderer/display_lists/frame_seam.h"

extern "C" {
#include "display_list.h"
}

namespace cartridge_frame {

using namespace PRISMO;

constexpr uint32_t kRdramSize = 4u << 20;
constexpr uint32_t kFramebuffers = 0x100000, kMatrix = 0x80000, kShaded = 0x80100, kTextured = 0x80200;
constexpr uint32_t kTexture = 0x81000, kLists = 0x90000, kEmptyList = 0x98000;
constexpr uint32_t kFramebufferBytes = DL_SCREEN_WIDTH * DL_SCREEN_HEIGHT * 2;
constexpr uint16_t kUntouched = 0xA5A5;

// The console's memory as the runtime keeps it: 32-bit words in host order.
struct Rdram {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kRdramSize, 0);
    void word(uint32_t address, uint32_t value) { std::memcpy(&bytes[address], &value, 4); }
    void half(uint32_t address, uint16_t value) { std::memcpy(&bytes[address ^ 2], &value, 2); }
    uint16_t half(uint32_t address) const {
        uint16_t value;
        std::memcpy(&value, &bytes[address ^ 2], 2);
        return value;
    }
};

inline uint16_t rgba5551(uint32_t r, uint32_t g, uint32_t b) { return uint16_t((r << 11) | (g << 6) | (b << 1) | 1); }

// The cartridge's 32 x 32 texture (its packing script): red rises with x, green with y, blue an 8-texel checker.
inline uint16_t texel(uint32_t x, uint32_t y) { return rgba5551(x, y, (x / 8 + y / 8) % 2 ? 31 : 4); }

// What the cartridge writes for a frame: the identity projection with the viewport behind it, its six shaded and
// four textured vertices (placed as its game code places them), the texture and the frame's list.
inline void writeFrame(Rdram& ram, uint32_t frame, uint32_t slot) {
    const int32_t projection[20] = {
        1 << 16,           0,        1, 0, 0, 1 << 16, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, (4 << 16) | 4, 511 << 16,
        (640 << 16) | 480, 511 << 16};
    for (uint32_t i = 0; i < 20; i++) ram.word(kMatrix + 4 * i, uint32_t(projection[i]));
    const int dx = int(frame % 64u) - 32;
    struct V {
        int x, y, s, t;
        uint32_t rgba;
    };
    const V shaded[6] = {{-100 + dx, 60, 0, 0, 0xFF0000FF}, {-40 + dx, 60, 0, 0, 0x00FF00FF},
                         {-70 + dx, 110, 0, 0, 0x0000FFFF}, {-100, -20 - dx, 0, 0, 0xFFFF00FF},
                         {-40, -20 - dx, 0, 0, 0x00FFFFFF}, {-70, 30 - dx, 0, 0, 0xFF00FFFF}};
    const V textured[4] = {{20, 20 + dx, 0, 0, ~0u},
                           {84, 20 + dx, 32 << 5, 0, ~0u},
                           {84, 84 + dx, 32 << 5, 32 << 5, ~0u},
                           {20, 84 + dx, 0, 32 << 5, ~0u}};
    auto vertex = [&](uint32_t address, const V& v) {
        ram.half(address, uint16_t(v.x));
        ram.half(address + 2, uint16_t(v.y));
        ram.half(address + 4, 0);
        ram.half(address + 6, 0);
        ram.half(address + 8, uint16_t(v.s));
        ram.half(address + 10, uint16_t(v.t));
        ram.word(address + 12, v.rgba);
    };
    for (uint32_t i = 0; i < 6; i++) vertex(kShaded + slot * 96 + 16 * i, shaded[i]);
    for (uint32_t i = 0; i < 4; i++) vertex(kTextured + slot * 64 + 16 * i, textured[i]);
    for (uint32_t y = 0; y < DL_TEXTURE_SIZE; y++)
        for (uint32_t x = 0; x < DL_TEXTURE_SIZE; x++) ram.half(kTexture + 2 * (y * DL_TEXTURE_SIZE + x), texel(x, y));
    DlFrameValues values{};
    values.frame = frame;
    const DlAddresses addresses{kFramebuffers + slot * kFramebufferBytes, kMatrix, kShaded + slot * 96,
                                kTextured + slot * 64, kTexture};
    std::vector<uint32_t> words(DL_MAX_WORDS);
    words.resize(build_display_list(words.data(), &values, &addresses));
    for (uint32_t i = 0; i < words.size(); i++) ram.word(kLists + slot * 0x1000 + 4 * i, words[i]);
}

// Keeps the workloads the full syncs hand over.
class KeepingSeam final : public FrameSeam {
public:
    KeepingSeam() { current->begin(0); }
    Workload& currentWorkload() override { return *current; }
    void advanceWorkload() override {
        done.push_back(std::move(current));
        current = std::make_unique<Workload>();
    }
    void submitShaderKey(const interop::RenderParams&) override {}
    void uploadDrawData(const Workload&, const std::vector<UploadRecord>&) override {}

    std::unique_ptr<Workload> current = std::make_unique<Workload>();
    std::vector<std::unique_ptr<Workload>> done;
};

}  // namespace cartridge_frame
