// Fuzzes the cartridge check and the runtime's stored-image handling with arbitrary files.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "console/runtime/game_registry.h"
#include "console/runtime/rom_image.h"
#include "game/cartridge/rom_check.h"

// The registry's collaborators that this harness leaves out.
namespace vantic::mods {
void register_game(const std::string&) {}
}  // namespace vantic::mods
namespace palimon::error_handling {
void message_box(const char*) {}
// Aborting turns an exit requested by the runtime into a crash that the fuzzer reports with its
// input.
void quick_exit(const char*, int, const char*, int) { std::abort(); }
}  // namespace palimon::error_handling

namespace {

std::filesystem::path work_dir;
vantic::GameEntry game;
const qvc::CartridgeIdentity identity{"0123456789abcdef0123456789abcdef01234567", 0x1234, "QUORVAN VORNIX", "NQVE"};

}  // namespace

namespace qvc {
// Callers of supported_cartridge() get the same identity that the checks below use.
const CartridgeIdentity& supported_cartridge() { return identity; }
}  // namespace qvc

namespace {

// An ordinary function rather than assert, so the condition is evaluated and enforced in release
// builds too.
void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
    char pattern[] = "/tmp/qvc-fuzz-XXXXXX";
    require(mkdtemp(pattern) != nullptr, "temporary folder");
    work_dir = pattern;
    vantic::register_config_path(work_dir);
    game.rom_hash = identity.xxh3;
    game.header_name = identity.header_name;
    game.display_name = "Fuzz";
    game.game_id = "fuzz.game";
    vantic::register_game(game);
    // work_dir was constructed before this handler was registered, so it is destroyed after the
    // handler has run. An abort skips the handler and leaves the folder behind.
    std::atexit([] { std::filesystem::remove_all(work_dir); });
    return 0;
}

// Sends one input through the file check, the in-memory check and the runtime's own functions, and
// aborts when they disagree.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> input(data, data + size);
    const std::filesystem::path file = work_dir / "input.bin";
    {
        std::FILE* out = std::fopen(file.c_str(), "wb");
        require(out != nullptr, "write input");
        std::fwrite(data, 1, size, out);
        // Closing flushes the data, so the check below reads the complete file.
        std::fclose(out);
    }

    const qvc::RomCheck check = qvc::check_rom_file(file, identity);
    require(!qvc::rom_check_message(check, identity).empty(), "message");
    if (size == 0) {
        require(check.status == 3, "empty file");
    } else {
        const qvc::RomCheck from_bytes = qvc::check_rom_bytes(input, identity);
        // Reading from disk must change nothing: status, digest and normalised bytes are the same
        // either way.
        require(from_bytes.status == check.status && from_bytes.sha1 == check.sha1 && from_bytes.bytes == check.bytes,
                "file and bytes agree");
        if (check.status == 2) {
            require(check.bytes.empty() && check.sha1.empty() && check.header_name.empty(), "status 2 is empty");
        } else {
            require(check.status == 4 || check.status == 5, "status");
            // Padding only adds bytes, up to a multiple of four: an input of 5 bytes must give at
            // least 8. The digest is 40 hex digits.
            require(check.bytes.size() % 4 == 0 && check.bytes.size() >= size && check.sha1.size() == 40, "fields");
            require(check.game_code.size() == 4 && check.header_name.size() <= 20, "header fields");
        }
    }

    // The runtime's own reading must agree with the check's normalisation.
    std::vector<std::uint8_t> runtime_bytes = input;
    // Works in place on a copy; `input` stays raw for the digest comparison at the end.
    const bool normalised = vantic::pad_and_normalize(runtime_bytes);
    if (check.status == 4 || check.status == 5) {
        require(normalised && runtime_bytes == check.bytes, "both normalisations agree");
    }
    const int selected = vantic::select_rom(file, game.game_id);
    // Empty gives 1 and bytes that cannot be normalised give 2; anything else must match a direct
    // classification of the normalised bytes.
    const int expected = size == 0     ? 1
                         : !normalised ? 2
                                       : vantic::classify_rom(runtime_bytes, game.rom_hash, game.header_name);
    require(selected == expected, "select_rom result");

    // A stored image that reads completely with another digest is removed; nothing else is.
    const std::filesystem::path stored = work_dir / game.stored_filename();
    // A valid image from an earlier input may still be there, hence the overwrite.
    std::filesystem::copy_file(file, stored, std::filesystem::copy_options::overwrite_existing);
    const bool valid = vantic::check_stored_rom(game);
    // The stored copy is the raw file, so the digest is taken over `input` and not over the
    // normalised bytes.
    require(valid == (vantic::rom_digest(input) == game.rom_hash), "stored check");
    require(valid == std::filesystem::exists(stored), "stored file kept only when valid");
    return 0;
}
