/*
 * Converts blocks to and from the big-endian byte image shared with the MIPS side, and compares
 * two results. append_block and parse_block work on one fixed layout, so a change to either needs
 * the same change in the other. diff_blocks passes both results through normalise first, so
 * differences the ABI leaves open never reach its report.
 */
#include "block.h"

#include <fmt/format.h>

namespace oracle {

namespace {

uint32_t be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
uint64_t be64(const uint8_t* p) { return (uint64_t(be32(p)) << 32) | be32(p + 4); }
void put_be32(std::vector<uint8_t>& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}
void put_be64(std::vector<uint8_t>& out, uint64_t v) {
    put_be32(out, uint32_t(v >> 32));
    put_be32(out, uint32_t(v));
}

}  // namespace

// An address below the window wraps to a huge offset, so at() throws for it just as for one past
// the end. Only the first byte is checked; the caller keeps all four inside.
void Block::put32(uint32_t addr, uint32_t v) {
    uint8_t* p = &window.at(addr - kWindowAddr);
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (24 - 8 * i));
}
void Block::put64(uint32_t addr, uint64_t v) {
    put32(addr, uint32_t(v >> 32));
    put32(addr + 4, uint32_t(v));
}
uint32_t Block::get32(uint32_t addr) const { return be32(&window.at(addr - kWindowAddr)); }
uint64_t Block::get64(uint32_t addr) const { return (uint64_t(get32(addr)) << 32) | get32(addr + 4); }

Block make_block(uint32_t func) {
    Block b;
    b.func = func;
    b.gpr[29] = kStackTop;
    return b;
}

void append_block(std::vector<uint8_t>& out, const Block& b) {
    put_be32(out, b.func);
    put_be32(out, b.ra);
    put_be32(out, b.fcsr);
    // Padding that brings the header to 16 bytes: the integer registers start at 16, the float
    // registers at 16 + 32 * 8 = 272, and the window at 272 + 256 = 528, which is
    // kBlockHeaderSize.
    put_be32(out, 0);
    for (uint64_t g : b.gpr) put_be64(out, g);
    for (uint64_t f : b.fpr) put_be64(out, f);
    out.insert(out.end(), b.window.begin(), b.window.end());
}

// No length is passed, so data must hold kBlockHeaderSize + kWindowSize bytes.
Block parse_block(const uint8_t* data) {
    Block b;
    b.func = be32(data);
    b.ra = be32(data + 4);
    b.fcsr = be32(data + 8);
    for (int i = 0; i < 32; ++i) b.gpr[i] = be64(data + 16 + 8 * i);
    for (int i = 0; i < 32; ++i) b.fpr[i] = be64(data + 272 + 8 * i);
    b.window.assign(data + kBlockHeaderSize, data + kBlockHeaderSize + kWindowSize);
    return b;
}

Block normalise(const Block& in, Abi abi) {
    Block b = in;
    if (abi == Abi::O32) {
        // Upper halves are rebuilt from bit 31, so 0x0000000080000000 and 0xFFFFFFFF80000000
        // compare equal under o32.
        for (uint64_t& g : b.gpr) g = uint64_t(int64_t(int32_t(uint32_t(g))));
        for (int i = 1; i < 32; i += 2) b.fpr[i] = 0;
    }
    b.gpr[0] = 0;
    b.gpr[1] = b.gpr[26] = b.gpr[27] = 0;
    return b;
}

std::string diff_blocks(const Block& expected_raw, const Block& actual_raw, Abi abi) {
    const Block e = normalise(expected_raw, abi);
    const Block a = normalise(actual_raw, abi);
    std::string out;
    for (int i = 0; i < 32; ++i) {
        if (e.gpr[i] != a.gpr[i]) out += fmt::format("r{}: expected {:016X} got {:016X}\n", i, e.gpr[i], a.gpr[i]);
    }
    for (int i = 0; i < 32; ++i) {
        if (e.fpr[i] != a.fpr[i]) out += fmt::format("f{}: expected {:016X} got {:016X}\n", i, e.fpr[i], a.fpr[i]);
    }
    int shown = 0;
    for (uint32_t off = 0; off < kWindowSize; off += 4) {
        const uint32_t addr = kWindowAddr + off;
        if (addr >= kStackLimit && addr < kStackTop) continue;
        // The counter moves only on a differing word, which limits the window part to eight lines;
        // register differences are all listed.
        if (e.get32(addr) != a.get32(addr) && shown++ < 8) {
            out += fmt::format("[{:08X}]: expected {:08X} got {:08X}\n", addr, e.get32(addr), a.get32(addr));
        }
    }
    return out;
}

}  // namespace oracle
