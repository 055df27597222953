#pragma once
// Test helpers around make_test_cartridge.py: synthetic images in the three byte orders of console dumps, and
// the outside tools used as oracles. Needs QVC_PYTHON and QVC_TEST_CARTRIDGE_SCRIPT defined by the build.
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_folder.h"

namespace qvc::testing {

struct CartridgeSpec {
    std::string name = "QUORVAN VORNIX";
    std::string code = "NQVE";
    std::size_t size = 0x101000;
    int seed = 1;
};

inline std::string quote(const std::filesystem::path& path) {
    std::string quoted = "'";
    for (char c : path.string()) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// Runs a shell command and returns its standard output; throws when it fails.
inline std::string run(const std::string& command) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> pipe(popen(command.c_str(), "r"), &pclose);
    if (!pipe) {
        throw std::runtime_error("cannot run " + command);
    }
    std::string output;
    std::array<char, 4096> buffer;
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0) {
        output.append(buffer.data(), n);
    }
    if (pclose(pipe.release()) != 0) {
        throw std::runtime_error("command failed: " + command);
    }
    return output;
}

// Native (.z64) order.
inline void make_cartridge(const std::filesystem::path& out, const CartridgeSpec& spec = {}) {
    run(std::string(QVC_PYTHON) + " " + quote(QVC_TEST_CARTRIDGE_SCRIPT) + " " + quote(out) + " --name " +
        quote(spec.name) + " --code " + quote(spec.code) + " --size " + std::to_string(spec.size) + " --seed " +
        std::to_string(spec.seed));
}

// Byte-swapped in 16-bit units (.v64).
inline void make_v64(const std::filesystem::path& z64, const std::filesystem::path& out) {
    run("dd if=" + quote(z64) + " of=" + quote(out) + " conv=swab status=none");
}

// Little-endian 32-bit words (.n64); the input size must be a multiple of 4.
inline void make_n64(const std::filesystem::path& z64, const std::filesystem::path& out) {
    run("objcopy -I binary -O binary --reverse-bytes=4 " + quote(z64) + " " + quote(out));
}

// The default cartridge as cart.z64, cart.v64 and cart.n64 in `folder`.
inline void make_cartridge_in_every_order(const std::filesystem::path& folder) {
    make_cartridge(folder / "cart.z64");
    make_v64(folder / "cart.z64", folder / "cart.v64");
    make_n64(folder / "cart.z64", folder / "cart.n64");
}

inline std::string first_word(const std::string& text) { return text.substr(0, text.find_first_of(" \n")); }

inline std::string sha1sum(const std::filesystem::path& file) { return first_word(run("sha1sum " + quote(file))); }

// xxhsum prints "XXH3 (file) = digest" for XXH3.
inline std::string xxh3sum(const std::filesystem::path& file) {
    std::string out = run("xxhsum -H3 " + quote(file));
    const std::size_t eq = out.rfind("= ");
    return eq == std::string::npos ? first_word(out) : first_word(out.substr(eq + 2));
}

inline std::vector<std::uint8_t> read_bytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace qvc::testing
