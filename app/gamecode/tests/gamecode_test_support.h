/*
 * Builds a throwaway installation on disk for the gamecode tests. TempFolder owns a unique
 * directory, the write helpers fill it, and FakeInstall lays out a program and a data folder
 * inside it and points a PipelineInputs at them. Its constructor sets the paths first, because the
 * tool setters and store_image write to wherever inputs points. A test can then replace a tool or
 * the image through the same methods.
 */
#pragma once
// A program folder and data folder of its own for each test, with fake tools written as shell scripts.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "game/cartridge/sha1.h"
#include "gamecode_internal.h"
#include "qvc/version.h"

namespace qvc::gamecode::testing {

namespace fs = std::filesystem;

class TempFolder {
public:
    TempFolder() {
        // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
        // string; afterwards it holds the real folder name.
        std::string pattern = (fs::temp_directory_path() / "qvc-gamecode-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ec;
        // The error_code overload keeps a failed clean-up from throwing out of the destructor.
        fs::remove_all(path_, ec);
    }
    // A copy would remove the same folder a second time, while the first owner still uses it.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

inline std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_text(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // write_script changes the mode or a tool runs.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

inline void write_script(const fs::path& file, const std::string& body) {
    write_text(file, "#!/bin/sh\n" + body);
    chmod(file.c_str(), 0755);
}

// Translator: writes two C files. Microcode translator: writes its C++ file. Compiler: creates whatever follows
// "-o". Each prints its arguments into the log.
inline const char* kGoodTranslator =
    "echo \"translator $*\"\necho 'int a;' > VantickedFuncs/funcs_0.c\n"
    "echo 'int b;' > VantickedFuncs/funcs_1.c\necho skip > VantickedFuncs/funcs.h\n";
inline const char* kGoodMicrocode = "echo \"microcode $*\"\necho '// audio' > rsp/n_aspMain.cpp\n";
// The loop remembers the previous argument: for "-c a.c -o a.o" it sees a.o right after -o, and an
// empty a.o is created.
inline const char* kGoodCompiler =
    "out=\nprev=\nfor a in \"$@\"; do [ \"$prev\" = \"-o\" ] && out=$a; prev=$a; done\n"
    "echo \"cc $*\"\n: > \"$out\"\n";

// A program folder with the shipped inputs and fake tools, and a data folder holding a stored image.
struct FakeInstall {
    TempFolder root;
    detail::PipelineInputs inputs;

    FakeInstall() {
        const fs::path program = root.path() / "program";
        const fs::path data = root.path() / "data";
        inputs.exe_dir = program;
        inputs.cache_dir = data / "gamecode-cache";
        inputs.stored_rom = data / "qvc.n64.us.z64";
        inputs.app_version = QVC_PROGRAM_VERSION;
        inputs.hardware_threads = 2;
        write_text(program / "gamecode" / "qvc.us.toml",
                   "# main\nsymbols_file_path = \"x\"\nrom_file_path = \"y\"\noutput_func_path = \"z\"\n");
        write_text(program / "gamecode" / "n_aspMain.us.toml", "rom_file_path = \"y\"\noutput_file_path = \"z\"\n");
        write_text(program / "gamecode" / "qvc.syms.toml", "# symbols\n");
        write_text(program / "gamecode" / "glue" / "qvc_game_tables.cpp", "");
        write_text(program / "gamecode" / "glue" / "qvc_game_glue.cpp", "");
        fs::create_directories(program / "gamecode" / "include");
        translator(kGoodTranslator);
        microcode(kGoodMicrocode);
        compiler(kGoodCompiler);
        store_image("cartridge bytes");
    }

    void store_image(const std::string& bytes) {
        write_text(inputs.stored_rom, bytes);
        // The digest is taken from the bytes just stored, so the image counts as supported; for a
        // mismatch, write to inputs.stored_rom directly.
        inputs.supported_sha1 = qvc::sha1_hex({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    }
    fs::path tools() const { return inputs.exe_dir / "tools"; }
    void translator(const std::string& body) { write_script(tools() / "N64Vantic", body); }
    void microcode(const std::string& body) { write_script(tools() / "RSPVantic", body); }
    void compiler(const std::string& body) { write_script(inputs.exe_dir / "toolchain" / "bin" / "clang", body); }
    fs::path cache() const { return inputs.cache_dir; }
    fs::path build() const { return inputs.cache_dir / "build"; }
    // Worked out on each call, so it follows a later store_image.
    std::string stamp() const { return detail::stamp_text(QVC_PROGRAM_VERSION, inputs.supported_sha1); }
};

}  // namespace qvc::gamecode::testing
